/*
 * Implements the dialog models. The settings model copies the program settings into per-tab
 * control state on show. Each control change is written straight back into the settings, and the
 * hardware interface is asked to act. Showing attaches the live buffers to the hardware and starts
 * the drawing thread; FormClose detaches them and ends the thread. DrawAll takes the active
 * scanner's newest profile and maps it into the picture. The positions model edits a copy of the
 * inversion flags that only ButtonOkClick writes back.
 */
#include "scanner/ScannerSettingsModel.h"

#include "config/ProgramSettings.h"
#include "platform/IniFile.h"
#include "platform/MessagePresenter.h"
#include "scanner/ScannerSettingsDrawingThread.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace tarvix {

namespace {

constexpr int kRegisterMax = 0xFFFF; // "Start Z" and the line count go out as two bytes

size_t At(int scanner) {
    return static_cast<size_t>(scanner);
}

// The integer of a number field, or the conversion message and nothing.
std::optional<int> IntegerOf(const std::string& text, IMessagePresenter& presenter) {
    // On failure the message is shown here, so callers only return false.
    const std::optional<int> value = ParseIniInteger(text);
    if (!value)
        presenter.Error(fmt::format("'{}' is not a valid integer value", text));
    return value;
}

struct MatrixValues {
    int startZ = 0;
    int lines = 0;
    int frequency = 0;
};

// The three fields of a matrix "Set", all checked before anything is stored.
std::optional<MatrixValues> ReadMatrixFields(const TScannerTabControls& tab,
                                             const std::string& frequency,
                                             IMessagePresenter& presenter) {
    MatrixValues v;
    // One loop parses and range-checks the three fields in order. The first failure shows its own
    // message and returns, so at most one message appears and nothing reaches the settings. For
    // example, a "Start Z" of 70000 gives "70000 is out of the range 0..65535 of "Start Z"".
    const struct {
        const std::string& text;
        int& value;
        const char* caption;
        int max;
    } fields[] = {{tab.StartZText, v.startZ, "Start Z", kRegisterMax},
                  {tab.AmountOfLinesText, v.lines, "Amount of lines to read", kRegisterMax},
                  {frequency, v.frequency, "Measurement rate", INT32_MAX}};
    for (const auto& f : fields) {
        const std::optional<int> parsed = IntegerOf(f.text, presenter);
        if (!parsed)
            return std::nullopt;
        if (*parsed < 0 || *parsed > f.max) {
            presenter.Error(
                fmt::format("{} is out of the range 0..{} of \"{}\"", *parsed, f.max, f.caption));
            return std::nullopt;
        }
        f.value = *parsed;
    }
    return v;
}

} // namespace

TScannerSettingsModel::TScannerSettingsModel(TDlgProgramSettings& settings,
                                             IScannerHardware& hardware,
                                             IMessagePresenter& presenter)
    : settings_(settings), hardware_(hardware), presenter_(presenter),
      live_(std::make_unique<CScannerLiveBuffers>()) {}

TScannerSettingsModel::~TScannerSettingsModel() {
    FormClose();
}

void TScannerSettingsModel::FormShow(int tab, std::function<void()> drawAll) {
    // Detaches the old buffers and joins the old drawing thread before drawingThread_ is replaced
    // below.
    FormClose(); // a second show without a close starts afresh
    const int amount = std::clamp(int(settings_.AmountOfScanners), 1, kMaxScanners);
    // Out-of-range tabs fall back to 0. For example, with two scanners configured a requested tab
    // 3 gives tab 0; a count of 0 or 9 is first clamped to 1..kMaxScanners.
    ActiveTab = tab >= 0 && tab < amount ? tab : 0;
    for (int i = 0; i < kMaxScanners; ++i) {
        TScannerTabControls& t = Tabs[At(i)];
        t.TabVisible = i < amount;
        t.StartZText = fmt::format("{}", int(settings_.StartZ[i]));
        t.AmountOfLinesText = fmt::format("{}", int(settings_.AmountOfLines[i]));
        // The cast shows a negative stored sensitivity as a large unsigned number, for example -1
        // as 4294967295 with a 32-bit unsigned.
        t.SensibilityText = fmt::format("{}", static_cast<unsigned>(int(settings_.Sensibility[i])));
        t.SortPicsChecked = settings_.DoSortPics[i];
        ShowShutter(i);
    }
    FrequencyText = fmt::format("{}", int(settings_.Frequency[0]));
    // Sets the enabled states now instead of leaving them stale until the first timer tick.
    Timer1Timer();

    // Clear may run only while no link writes, so it comes before AttachLiveView.
    live_->Clear();
    hardware_.AttachLiveView(live_.get());
    liveViewActive_ = true;
    drawingThread_ = std::make_unique<CScannerSettingsDrawingThread>(std::move(drawAll));
    drawingThread_->Start();
}

void TScannerSettingsModel::FormClose() {
    // The flag keeps a second call, such as the destructor's after an explicit close, from
    // detaching twice. The links are detached before the drawing thread ends.
    if (liveViewActive_) {
        liveViewActive_ = false;
        hardware_.AttachLiveView(nullptr);
    }
    if (drawingThread_) {
        drawingThread_->Terminate();
        drawingThread_->WaitFor();
        drawingThread_.reset();
    }
}

void TScannerSettingsModel::ShowShutter(int scanner) {
    TScannerTabControls& t = Tabs[At(scanner)];
    // Clamps only what the bar shows; the stored exposure is not changed here.
    t.ShutterPosition = std::clamp(int(settings_.ShutterTime[scanner]), 0, kShutterTimeMax);
    t.ShutterText = fmt::format("{}", t.ShutterPosition);
}

void TScannerSettingsModel::ParentTabControlChange(int tab) {
    if (tab < 0 || tab >= kMaxScanners)
        return;
    ActiveTab = tab;
    ShowShutter(tab);
}

void TScannerSettingsModel::Timer1Timer() {
    for (int i = 0; i < kMaxScanners; ++i) {
        TScannerTabControls& t = Tabs[At(i)];
        const bool connected = hardware_.IsConnected(i);
        t.ShutterEnabled = connected;
        t.LaserEnabled = connected;
        t.SortPicsEnabled = connected;
        if (connected)
            t.LaserCaption = hardware_.LaserIsOn(i) ? "Laser Off" : "Laser On";
    }
}

void TScannerSettingsModel::ScrollBarShutterChange(int scanner, int position) {
    // Unlike ShowShutter, this clamped value is written into the settings before the hardware is
    // told of the change.
    position = std::clamp(position, 0, kShutterTimeMax);
    settings_.ShutterTime[scanner] = position;
    hardware_.RequestSettingsChanged();
    TScannerTabControls& t = Tabs[At(scanner)];
    t.ShutterPosition = position;
    t.ShutterText = fmt::format("{}", position);
}

void TScannerSettingsModel::ButtonLaserOnOffClick(int scanner) {
    if (!hardware_.IsConnected(scanner))
        return;
    TScannerTabControls& t = Tabs[At(scanner)];
    // Each caption names what the next press does, so turning the laser on shows "Laser Off".
    if (hardware_.LaserIsOn(scanner)) {
        hardware_.TurnLaserOff(scanner);
        t.LaserCaption = "Laser On";
    } else {
        hardware_.TurnLaserOn(scanner);
        t.LaserCaption = "Laser Off";
    }
}

void TScannerSettingsModel::CheckBoxSortPicsScannerClick(int scanner, bool checked) {
    settings_.DoSortPics[scanner] = checked;
    Tabs[At(scanner)].SortPicsChecked = checked;
    // The setting is kept even when the scanner is offline; UpdateSettingsAfterNewStart sends it
    // at the next start.
    if (hardware_.IsConnected(scanner))
        hardware_.SetMaxPeakMethod(scanner, checked ? 1 : 0);
}

bool TScannerSettingsModel::ButtonActivateMatrixSettingsClick() {
    const int s = ActiveTab;
    const std::optional<MatrixValues> v = ReadMatrixFields(Tabs[At(s)], FrequencyText, presenter_);
    if (!v)
        return false;
    settings_.StartZ[s] = v->startZ;
    settings_.AmountOfLines[s] = v->lines;
    // The single rate field goes to every scanner's Frequency, while Start Z and the line count go
    // to the active tab only.
    for (auto& frequency : settings_.Frequency)
        frequency = v->frequency;
    hardware_.RequestApplyMatrixSettings();
    return true;
}

bool TScannerSettingsModel::ButtonSetMatrixSettingsForAllScannersClick() {
    // A copy made before the loop overwrites the texts of every tab, the active one included.
    const TScannerTabControls active = Tabs[At(ActiveTab)];
    const std::optional<MatrixValues> v = ReadMatrixFields(active, FrequencyText, presenter_);
    if (!v)
        return false;
    // Covers all kMaxScanners entries, including scanners that are not configured.
    for (int i = 0; i < kMaxScanners; ++i) {
        settings_.StartZ[i] = v->startZ;
        settings_.AmountOfLines[i] = v->lines;
        settings_.Frequency[i] = v->frequency;
        Tabs[At(i)].StartZText = active.StartZText;
        Tabs[At(i)].AmountOfLinesText = active.AmountOfLinesText;
    }
    hardware_.RequestApplyMatrixSettings();
    return true;
}

bool TScannerSettingsModel::ButtonSetSensibilityClick() {
    const int s = ActiveTab;
    const std::optional<int> v = IntegerOf(Tabs[At(s)].SensibilityText, presenter_);
    if (!v)
        return false;
    const int stored = ClampSensibility(*v);
    // Any value that ClampSensibility changes makes the field show "255"; per the header, 300
    // would be stored as 255.
    if (stored != *v)
        Tabs[At(s)].SensibilityText = "255";
    // Only the setting changes here; the register is sent by UpdateSettingsAfterNewStart at the
    // next start.
    settings_.Sensibility[s] = stored;
    return true;
}

void TScannerSettingsModel::ButtonAllLaserOffClick() {
    for (int i = 0; i < kMaxScanners; ++i) {
        if (!hardware_.IsConnected(i))
            continue;
        // Tag 0 switches every connected laser off and sets the caption to offer "All lasers on";
        // the tag then flips between 0 and 1.
        if (AllLasersTag == 0)
            hardware_.TurnLaserOff(i);
        else
            hardware_.TurnLaserOn(i);
    }
    AllLasersCaption = AllLasersTag == 0 ? "All lasers on" : "All lasers off";
    AllLasersTag = 1 - AllLasersTag;
}

void TScannerSettingsModel::Button12Click() {
    // Builds the command once and sends it to each connected scanner before the restart is
    // requested.
    const ScannerRegisterCommand reset = RegisterCommand(scanner_register::kResetAll99, 2);
    for (int i = 0; i < kMaxScanners; ++i) {
        if (hardware_.IsConnected(i))
            hardware_.SendCommand(i, reset);
    }
    hardware_.RequestRestart();
}

const TLivePicture& TScannerSettingsModel::DrawAll(int width, int height) {
    const int s = ActiveTab;
    // The result is ignored: when nothing new arrived, the previous profile is drawn again.
    live_->TakeNewest(s);
    TLiveField field;
    field.Connected = hardware_.IsConnected(s);
    // A disconnected scanner leaves Range and Fov at the defaults of TLiveField.
    if (field.Connected) {
        field.Range = hardware_.Range(s);
        field.Fov = hardware_.FieldOfViewCorners(s);
    }
    // picture_ is reused, so the returned reference shows each later DrawAll's result.
    MapLivePicture(width, height, field, live_->LivePoints(s), live_->LiveIntensities(s), picture_);
    return picture_;
}

int MatrixPictureTab(const IScannerHardware& hardware, int scanner) {
    if (!hardware.IsConnected(scanner))
        return -1;
    return hardware.GetTypeOfScanner(scanner) == 1280 ? 1 : 0;
}

void TScannerPositionsModel::FormShow() {
    // Reads the flags once on show; until ButtonOkClick, clicks change only copy_, so closing
    // without Ok leaves the settings unchanged.
    for (int i = 0; i < kMaxScanners; ++i)
        copy_[At(i)] = settings_.ScannerInverted[i];
}

void TScannerPositionsModel::SpeedButtonScannerClick(int scanner) {
    copy_[At(scanner)] = !copy_[At(scanner)];
}

void TScannerPositionsModel::ButtonOkClick() {
    for (int i = 0; i < kMaxScanners; ++i)
        settings_.ScannerInverted[i] = copy_[At(i)];
}

} // namespace tarvix
