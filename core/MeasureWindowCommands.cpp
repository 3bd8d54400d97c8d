/*
 * Carries out the main window's commands on the program's shared state: the settings object, the
 * measure manager thread, the scanner links and the alignment run. Most commands load the atomic
 * pointer to the manager or a scanner link first and return quietly when it is null. Zoom and
 * offsets live in view_ and are copied into the settings so the job keeps them; they are pushed to
 * picture_ and view3D_ only when those are attached. Mouse input on the picture goes through
 * editor_, which edits a copy of the current selection that is written back to the settings and
 * the picture only when the editor reports a change.
 */
#include "core/MeasureWindowCommands.h"

#include "calibration/AreaCommands.h"
#include "calibration/CalibrationRun.h"
#include "config/ProgramSettings.h"
#include "core/Program.h"
#include "measure/MeasureManager.h"
#include "scanner/Q3LNFormScanner.h"

#include <algorithm>
#include <cstdlib>
#include <spdlog/spdlog.h>

namespace tarvix {

CMeasureWindowCommands::CMeasureWindowCommands(Program& program, CSupervision& supervision,
                                               IMessagePresenter& presenter)
    : program_(program), supervision_(supervision), presenter_(presenter) {}

void CMeasureWindowCommands::HandViewToPicture() {
    TDlgProgramSettings& settings = *program_.DlgProgramSettings;
    // The zoom is clamped to 1..200, the same range Zoom uses, and the offsets are truncated to
    // int; view_ is refreshed even without a picture, so later PixelsPerMm calls use these values.
    view_.ZoomPosition = std::clamp(static_cast<int>(settings.ZoomFactor.load()), 1, 200);
    view_.OffsetX = static_cast<int>(settings.XPictureOffset.load());
    view_.OffsetY = static_cast<int>(settings.ZPictureOffset.load());
    if (!picture_)
        return;
    picture_->SetOffsets(view_.OffsetX, view_.OffsetY);
    picture_->SetZoom(view_.PixelsPerMm());
    picture_->SetRoiPolygon(settings.GetCurrentSelection());
    picture_->SetPolynomCoefsForBottom(settings.GetCoefsForBottomPolynom());
}

void CMeasureWindowCommands::StartStopClick() {
    if (!program_.MeasureManagerThread.load())
        return;
    // Without a measure manager the click is ignored; otherwise the start/stop logic decides what
    // the click means and supervision applies the result.
    supervision_.Apply(supervision_.StartStop().Click());
}

void CMeasureWindowCommands::ChangeJob(int job) {
    // The start/stop logic is told of the hand-made job change first; after SelectJob the view is
    // reloaded from the settings.
    supervision_.Apply(supervision_.StartStop().JobChangedByHand(supervision_.AnyLoopServer()));
    program_.DlgProgramSettings->SelectJob(job);
    HandViewToPicture();
}

void CMeasureWindowCommands::ResetEncoder(const std::function<void(int ms)>& pause) {
    TDlgProgramSettings& settings = *program_.DlgProgramSettings;
    const int m = settings.UpDownMasterScannerForIncoder;
    // The master scanner number is 1-based and 0 or less means none; it must also lie within
    // AmountOfScanners and the four links. Example: m = 2 with one scanner gives 1 >= 1, so
    // nothing is sent.
    if (m <= 0 || m - 1 >= settings.AmountOfScanners || m - 1 >= 4)
        return;
    TpQ3LNFormScanner* link = program_.pQ3LNFormScanner[m - 1].load();
    if (!link || !link->IsConnected())
        return;
    // The encoder-reset register write.
    const uint8_t command[8] = {0, 0, 0, 0, 0, 0x9A, 0, 1};
    link->SendCommand(command, sizeof command);
    spdlog::info("main window: encoder of scanner {} reset", m);
    // The pause is the caller's; the manager's reset request is set only after it returns, and is
    // skipped if the manager is gone.
    pause(100);
    if (CMeasureManager* manager = program_.MeasureManagerThread.load())
        manager->ResetEncoderRequest = true;
}

void CMeasureWindowCommands::StartScanner(int scanner, bool on, const std::string& address,
                                          unsigned port) {
    if (scanner < 0 || scanner >= 4)
        return;
    TpQ3LNFormScanner* link = program_.pQ3LNFormScanner[scanner].load();
    if (!link)
        return;
    // Switching happens only when the wanted state differs, so repeated calls with the same value
    // do nothing.
    if (on && !link->IsSwitchedOn())
        link->SwitchOn(address, port, scanner);
    else if (!on && link->IsSwitchedOn())
        link->SwitchOff();
}

bool CMeasureWindowCommands::ToggleServiceAccess(const std::string& code) {
    if (service_.Toggle(code))
        return true;
    presenter_.Error("Wrong password");
    return false;
}

void CMeasureWindowCommands::SaveOfflineClick() {
    CMeasureManager* manager = program_.MeasureManagerThread.load();
    if (!manager)
        return;
    // saveOn_ holds the switch state and the manager gets a copy; without a manager the state does
    // not flip.
    saveOn_ = !saveOn_;
    manager->SaveOffline = saveOn_;
}

void CMeasureWindowCommands::LoadClick(
    const std::function<std::optional<std::string>()>& chooseFile) {
    CMeasureManager* manager = program_.MeasureManagerThread.load();
    if (!manager)
        return;
    // Switching on sets ContinuousReplay before the file is chosen, and it stays set if the
    // chooser is cancelled; a cancel turns loadOn_ back off and leaves LoadOffline untouched.
    // Switching off rewrites the manager's current name unchanged.
    loadOn_ = !loadOn_;
    std::string name;
    if (loadOn_) {
        manager->ContinuousReplay = true;
        const std::optional<std::string> chosen = chooseFile();
        if (!chosen) {
            loadOn_ = false;
            return;
        }
        name = *chosen;
    } else {
        name = manager->LoadFileName();
    }
    // The name goes in before the switch.
    manager->SetLoadFileName(name);
    manager->LoadOffline = loadOn_;
}

void CMeasureWindowCommands::HideObject(bool hide) {
    if (CMeasureManager* manager = program_.MeasureManagerThread.load())
        manager->HideObject = hide;
}

void CMeasureWindowCommands::AdditionalAngle(int degrees) {
    for (auto& angle : program_.DlgProgramSettings->AdditionAngle)
        angle = static_cast<double>(degrees);
    // A successful alignment stores the bar's position as well.
    program_.Calibration().AdditionalAngle = degrees;
}

void CMeasureWindowCommands::ResetPictureErrors() {
    for (auto& entry : program_.pQ3LNFormScanner) {
        if (TpQ3LNFormScanner* link = entry.load())
            link->PictureErrorCount = 0;
    }
}

void CMeasureWindowCommands::DeleteVirtualBottom() {
    // Nothing is deleted unless the operator confirms.
    if (!presenter_.Ask("Do you really want to delete the bottom polynom?", "QEN"))
        return;
    program_.DlgProgramSettings->SetCoefsForBottomPolynom({});
    if (picture_)
        picture_->SetPolynomCoefsForBottom({});
    spdlog::info("main window: virtual bottom deleted (not saved until the job is saved)");
}

void CMeasureWindowCommands::Zoom(int position, bool save) {
    // Example: position 250 is stored as 200; with save the whole current job is written.
    view_.ZoomPosition = std::clamp(position, 1, 200);
    program_.DlgProgramSettings->ZoomFactor = static_cast<double>(view_.ZoomPosition);
    if (picture_)
        picture_->SetZoom(view_.PixelsPerMm());
    if (save)
        SaveJob();
}

void CMeasureWindowCommands::ResetView(int pictureHeight) {
    view_.OffsetX = 0;
    // Integer division: a picture 481 pixels high gives OffsetY -240.
    view_.OffsetY = -(pictureHeight / 2);
    TDlgProgramSettings& settings = *program_.DlgProgramSettings;
    settings.XPictureOffset = static_cast<double>(view_.OffsetX);
    settings.ZPictureOffset = static_cast<double>(view_.OffsetY);
    if (picture_)
        picture_->SetOffsets(view_.OffsetX, view_.OffsetY);
}

void CMeasureWindowCommands::PageChange(int page) {
    // Page 1 shows the 3D view, which runs only there, while the 2D picture pauses on that page;
    // the page index is kept in the settings.
    if (view3D_)
        view3D_->SetPaused(page != 1);
    if (picture_)
        picture_->SetPaused(page == 1);
    program_.DlgProgramSettings->LastPageControlIndex = page;
}

void CMeasureWindowCommands::Wheel(int delta) {
    if (!view3D_)
        return;
    supervision_.Step3D().Wheel();
    // Only the sign of delta counts: each call changes the scale by 20 up or down. The 3D step
    // supervision is told of the wheel first.
    view3D_->AddToScale(delta > 0 ? 20.0 : -20.0);
}

void CMeasureWindowCommands::ErasePicture() {
    if (view3D_)
        view3D_->RequestErase();
}

void CMeasureWindowCommands::DrawScannerRange(int scanner, bool on) {
    // Scanner numbers outside 0..3 are ignored.
    if (scanner >= 0 && scanner < 4)
        program_.DlgProgramSettings->ShowScannerRanges[scanner] = on;
}

void CMeasureWindowCommands::DrawAllScannerRanges(bool on) {
    for (auto& show : program_.DlgProgramSettings->ShowScannerRanges)
        show = on;
}

void CMeasureWindowCommands::SaveCurrentSetting(const std::array<std::string, 4>& addresses,
                                                const std::array<std::string, 4>& ports) {
    TDlgProgramSettings& settings = *program_.DlgProgramSettings;
    for (size_t s = 0; s < 4; ++s) {
        settings.IPScanner[s] = addresses[s];
        // atoi turns a port that is not a number into 0.
        settings.PortScanner[s] = std::atoi(ports[s].c_str());
    }
    // The program settings are saved before the job.
    settings.SaveSettings();
    SaveJob();
}

CSelectionEditor::Effect CMeasureWindowCommands::PicturePress(int x, int y, int width, int height,
                                                              uint32_t nowMs) {
    // The view size is stored before the editor runs, so it converts with the picture's current
    // size.
    view_.Width = width;
    view_.Height = height;
    TDlgProgramSettings& settings = *program_.DlgProgramSettings;
    TPolygon selection = settings.GetCurrentSelection();
    const auto effect = editor_.Press(x, y, view_, selection, nowMs);
    if (effect.SelectionChanged) {
        settings.SetCurrentSelection(selection);
        if (picture_)
            picture_->SetRoiPolygon(selection);
    }
    return effect;
}

CSelectionEditor::Effect CMeasureWindowCommands::PictureMove(int x, int y, int width, int height) {
    view_.Width = width;
    view_.Height = height;
    TDlgProgramSettings& settings = *program_.DlgProgramSettings;
    TPolygon selection = settings.GetCurrentSelection();
    const auto effect = editor_.Move(x, y, view_, selection);
    if (effect.SelectionChanged) {
        settings.SetCurrentSelection(selection);
        if (picture_)
            picture_->SetRoiPolygon(selection);
    }
    // A drag that pans the picture changes view_'s offsets, which are copied into the settings.
    if (effect.OffsetsChanged) {
        settings.XPictureOffset = static_cast<double>(view_.OffsetX);
        settings.ZPictureOffset = static_cast<double>(view_.OffsetY);
        if (picture_)
            picture_->SetOffsets(view_.OffsetX, view_.OffsetY);
    }
    return effect;
}

CSelectionEditor::Effect CMeasureWindowCommands::PictureRelease() {
    const auto effect = editor_.Release();
    // The job is saved on release only when the editor asks for it.
    if (effect.SaveJob)
        SaveJob();
    return effect;
}

void CMeasureWindowCommands::PicturePopup() {
    // The point the editor last recorded; the calibration and measuring areas under it are marked
    // inside WithRegions.
    const std::complex<double> point = editor_.MousePoint();
    program_.DlgProgramSettings->WithRegions([&](TSettingsRegions& regions) {
        MarkAreasUnderPoint(point, regions.CalibrationArea, regions.MeasuringArea);
    });
}

const char* CMeasureWindowCommands::AreaCommandCaption(AreaCommand command) {
    switch (command) {
    case AreaCommand::NewAreaForCalibration:
        return "New area for calibration";
    case AreaCommand::SameAreaForCalibrationForAllScanners:
        return "Same area for calibration for all scanners";
    case AreaCommand::DeleteAreaForCalibration:
        return "Delete area for calibration";
    case AreaCommand::NewAreaForMeasurement:
        return "New area for measurement...";
    case AreaCommand::DeleteAreaForMeasurement:
        return "Delete area for measurement";
    case AreaCommand::DeleteCurrentSelection:
        return "Delete current selection";
    case AreaCommand::DeleteTranslationParameters:
        return "Delete translation parameters...";
    }
    // Returned only for a value outside the listed commands.
    return "";
}

void CMeasureWindowCommands::RunAreaCommand(
    AreaCommand command, const std::function<std::optional<int>(const std::string&)>& askNumber,
    const std::function<void()>& repaint) {
    TDlgProgramSettings& settings = *program_.DlgProgramSettings;
    // The context's last callback sends the settings' current selection to the picture, when one
    // is attached, after an area command changes it.
    AreaCommandContext context{settings, presenter_, askNumber, repaint, [this, &settings] {
                                   if (picture_)
                                       picture_->SetRoiPolygon(settings.GetCurrentSelection());
                               }};
    switch (command) {
    case AreaCommand::NewAreaForCalibration:
        NewAreaForCalibration(context);
        break;
    case AreaCommand::SameAreaForCalibrationForAllScanners:
        SameAreaForCalibrationForAllScanners(context);
        break;
    case AreaCommand::DeleteAreaForCalibration:
        DeleteAreaForCalibration(context);
        break;
    case AreaCommand::NewAreaForMeasurement:
        NewAreaForMeasurement(context);
        break;
    case AreaCommand::DeleteAreaForMeasurement:
        DeleteAreaForMeasurement(context);
        break;
    case AreaCommand::DeleteCurrentSelection:
        DeleteCurrentSelection(context);
        break;
    case AreaCommand::DeleteTranslationParameters:
        // The deletion is logged only when the call reports that it happened.
        if (DeleteTranslationParameters(settings, presenter_))
            spdlog::info("main window: the alignment of all scanners was deleted");
        break;
    }
}

void CMeasureWindowCommands::SaveJob() {
    TDlgProgramSettings& settings = *program_.DlgProgramSettings;
    const int job = settings.GetCurrentJob();
    // A negative job number means no current job, so nothing is saved; a failed save is only
    // logged.
    if (job >= 0 && !settings.SaveJob(job))
        spdlog::warn("main window: job {} could not be saved", job);
}

} // namespace tarvix
