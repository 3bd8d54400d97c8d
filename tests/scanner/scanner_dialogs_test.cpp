// The rules of the scanner hardware dialogs without a display: what each
// control of "Scanner settings" does to the settings, the scanners and the
// control thread; the live picture's pixel mapping and its lock-free buffers;
// the matrix picture choice; the working copy of "Scanner alignment".
#include "config/ProgramSettings.h"
#include "platform/Thread.h"
#include "scanner/ScannerSettingsModel.h"
#include "tests/config/RecordingPresenter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace tarvix {
namespace {

using test_support::RecordingPresenter;

// Scanners and control thread as the dialogs see them; every action that
// would reach a scanner or the control thread is logged as a line.
class FakeHardware : public IScannerHardware {
public:
    // Each scanner starts connected, with its laser on and of type 2048; tests change these arrays
    // directly to steer what the model sees.
    std::array<bool, 4> connected{true, true, true, true};
    std::array<bool, 4> laserOn{true, true, true, true};
    std::array<int, 4> type{2048, 2048, 2048, 2048};
    LinRange range;
    FieldOfView fov;
    // Set only by AttachLiveView: the show test expects the model's live buffers here while shown
    // and nullptr after close.
    ILiveProfileSink* sink = nullptr;
    // One line per action in call order, so tests can compare whole sequences, and an empty log
    // proves nothing reached the hardware.
    std::vector<std::string> log;

    // The index goes unchecked into a four-element array, so s must be 0..3.
    bool IsConnected(int s) const override { return connected[size_t(s)]; }
    bool LaserIsOn(int s) const override { return laserOn[size_t(s)]; }
    void TurnLaserOn(int s) override {
        laserOn[size_t(s)] = true;
        log.push_back("laser on " + std::to_string(s));
    }
    void TurnLaserOff(int s) override {
        laserOn[size_t(s)] = false;
        log.push_back("laser off " + std::to_string(s));
    }
    // Unchecking "sort pics" on scanner 0 is expected to arrive here as "peak 0=0".
    void SetMaxPeakMethod(int s, int v) override {
        log.push_back("peak " + std::to_string(s) + "=" + std::to_string(v));
    }
    // Each of the eight command bytes is written as two hex digits, so the reset test can compare
    // the exact register bytes as text.
    void SendCommand(int s, const ScannerRegisterCommand& c) override {
        char text[64];
        std::snprintf(text, sizeof text, "bytes %d: %02x %02x %02x %02x %02x %02x %02x %02x", s,
                      c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
        log.push_back(text);
    }
    int GetTypeOfScanner(int s) const override { return type[size_t(s)]; }
    // Range and field of view ignore the scanner index: every scanner reports the same values.
    LinRange Range(int) const override { return range; }
    FieldOfView FieldOfViewCorners(int) const override { return fov; }
    void AttachLiveView(ILiveProfileSink* s) override { sink = s; }
    // The three control-thread requests are logged as words only, so tests see their order among
    // the scanner actions.
    void RequestSettingsChanged() override { log.push_back("settings changed"); }
    void RequestApplyMatrixSettings() override { log.push_back("apply matrix"); }
    void RequestRestart() override { log.push_back("restart"); }
};

class ScannerSettingsRules : public ::testing::Test {
protected:
    // Members are built in declaration order: dir before settings, which reads dir.path(), and
    // settings, hardware and presenter before the model that is built from them.
    ScannerSettingsRules() : settings(dir.path()), model(settings, hardware, presenter) {}

    void Show(int tab = 0) {
        // The callback only counts draws; the drawing thread queues it for the main thread, so it
        // runs only when MainThreadCalls is drained.
        model.FormShow(tab, [this] { ++draws; });
    }

    test_support::TempDir dir{"tarvix_scanner_dialogs"};
    TDlgProgramSettings settings;
    FakeHardware hardware;
    RecordingPresenter presenter;
    TScannerSettingsModel model;
    int draws = 0;
};

TEST_F(ScannerSettingsRules, ShowFillsTheTabsOfTheConfiguredScannersAndRunsTheLiveViewUntilClose) {
    settings.AmountOfScanners = 2;
    settings.StartZ[1] = 12;
    settings.AmountOfLines[1] = 900;
    settings.Sensibility[1] = 77;
    settings.Frequency[0] = 250;
    settings.Frequency[1] = 99;
    settings.ShutterTime[1] = 345;
    settings.DoSortPics[1] = false;
    hardware.connected[1] = false;

    Show(3); // the tab of a scanner not in use is not shown: the first is
    EXPECT_EQ(model.ActiveTab, 0);
    // Only the first AmountOfScanners tabs are visible, here 2.
    const bool visible[4] = {true, true, false, false};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(model.Tabs[size_t(k)].TabVisible, visible[k]) << "tab " << k;
    const TScannerTabControls& t = model.Tabs[1];
    EXPECT_EQ(t.StartZText, "12");
    EXPECT_EQ(t.AmountOfLinesText, "900");
    EXPECT_EQ(t.SensibilityText, "77");
    EXPECT_EQ(t.ShutterPosition, 345);
    EXPECT_EQ(t.ShutterText, "345");
    EXPECT_FALSE(t.SortPicsChecked);
    // The rate field shows scanner 0's rate (250), not that of the other configured scanner (99).
    EXPECT_EQ(model.FrequencyText, "250");
    // A scanner that is not connected: its three hardware controls are off
    // from the start, not only after the first timer tick.
    EXPECT_FALSE(t.ShutterEnabled);
    EXPECT_FALSE(t.LaserEnabled);
    EXPECT_FALSE(t.SortPicsEnabled);
    EXPECT_TRUE(model.Tabs[0].ShutterEnabled);

    EXPECT_TRUE(model.LiveViewActive());
    EXPECT_EQ(hardware.sink, &model.LiveBuffers());
    ASSERT_TRUE(model.DrawingThreadRuns());
    // The drawing thread has DrawAll run on this (the main) thread.
    EXPECT_TRUE(test_support::Eventually([&] {
        // Runs the DrawAll calls queued by the drawing thread; without it draws would never grow.
        MainThreadCalls::Instance().Drain();
        return draws >= 2;
    }));

    model.FormClose();
    EXPECT_FALSE(model.LiveViewActive());
    EXPECT_EQ(hardware.sink, nullptr);
    EXPECT_FALSE(model.DrawingThreadRuns());
    // After close no draw may still be queued: draining once more must leave the count unchanged.
    const int after = draws;
    MainThreadCalls::Instance().Drain();
    EXPECT_EQ(draws, after);
    // The message reads log[0] only when the check fails, that is when the log is not empty.
    EXPECT_TRUE(hardware.log.empty()) << "showing and closing sent " << hardware.log[0];
}

TEST_F(ScannerSettingsRules, TheTimerEnablesTheHardwareControlsByConnection) {
    Show();
    hardware.connected = {true, false, true, false};
    hardware.laserOn = {false, true, true, true};
    // One tick re-reads the connection and laser state of each of the four scanners, configured or
    // not.
    model.Timer1Timer();
    for (int i = 0; i < 4; ++i) {
        const TScannerTabControls& t = model.Tabs[size_t(i)];
        SCOPED_TRACE(i);
        EXPECT_EQ(t.ShutterEnabled, hardware.connected[size_t(i)]);
        EXPECT_EQ(t.LaserEnabled, hardware.connected[size_t(i)]);
        EXPECT_EQ(t.SortPicsEnabled, hardware.connected[size_t(i)]);
    }
    // The caption names what the button will do, so an off laser shows "Laser On".
    EXPECT_EQ(model.Tabs[0].LaserCaption, "Laser On"); // its laser is off
    EXPECT_EQ(model.Tabs[2].LaserCaption, "Laser Off");
}

TEST_F(ScannerSettingsRules, ExposureLaserAndPeakSelectionActOnTheirScanner) {
    Show();
    // Moving the exposure bar stores the value, updates its text and, by the expected log, asks
    // for a settings change.
    model.ScrollBarShutterChange(2, 1234);
    EXPECT_EQ(settings.ShutterTime[2], 1234);
    EXPECT_EQ(model.Tabs[2].ShutterText, "1234");

    model.ButtonLaserOnOffClick(1); // on -> off
    EXPECT_EQ(model.Tabs[1].LaserCaption, "Laser On");
    model.ButtonLaserOnOffClick(1); // off -> on
    EXPECT_EQ(model.Tabs[1].LaserCaption, "Laser Off");
    // From here scanner 3 counts as not connected for the laser button and the sort check box.
    hardware.connected[3] = false;
    model.ButtonLaserOnOffClick(3); // not connected: nothing

    model.CheckBoxSortPicsScannerClick(0, false);
    EXPECT_FALSE(settings.DoSortPics[0]);
    model.CheckBoxSortPicsScannerClick(3, false); // stored, but not sent
    EXPECT_FALSE(settings.DoSortPics[3]);

    // The shutter change's request comes first; the two laser actions and the peak method follow
    // in click order, and scanner 3 adds nothing.
    const std::vector<std::string> want{"settings changed", "laser off 1", "laser on 1",
                                        "peak 0=0"};
    EXPECT_EQ(hardware.log, want);
}

TEST_F(ScannerSettingsRules, SensitivityOf256OrMoreOrNegativeIsStoredAs255) {
    Show();
    const struct {
        const char* typed;
        int stored;
        const char* shown;
    } cases[] = {{"300", 255, "255"}, {"-1", 255, "255"}, {"256", 255, "255"},
                 {"255", 255, "255"}, {"0", 0, "0"},      {" 17", 17, " 17"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Reset before every case, so the stored value can only come from this case's click.
        settings.Sensibility[0] = 120;
        model.Tabs[0].SensibilityText = c.typed;
        EXPECT_TRUE(model.ButtonSetSensibilityClick());
        EXPECT_EQ(settings.Sensibility[0], c.stored);
        EXPECT_EQ(model.Tabs[0].SensibilityText, c.shown);
    }
    settings.Sensibility[0] = 120;
    model.Tabs[0].SensibilityText = "12a";
    // Text that is no integer makes the click return false, keeps the old value and shows exactly
    // one error message.
    EXPECT_FALSE(model.ButtonSetSensibilityClick());
    EXPECT_EQ(settings.Sensibility[0], 120);
    ASSERT_EQ(presenter.Messages.size(), 1u);
    EXPECT_EQ(presenter.Messages[0].Text, "'12a' is not a valid integer value");
    EXPECT_EQ(presenter.Messages[0].Caption, "Error");
    EXPECT_TRUE(hardware.log.empty()); // the register goes out at the next start
}

TEST_F(ScannerSettingsRules, MatrixSetTakesTheActiveTabAndTheRateForAllFourScanners) {
    settings.AmountOfScanners = 2;
    // Tab 1 is active, so the single-scanner button reads only tab 1's fields.
    Show(1);
    model.Tabs[1].StartZText = "100";
    model.Tabs[1].AmountOfLinesText = "600";
    model.FrequencyText = "50";
    ASSERT_TRUE(model.ButtonActivateMatrixSettingsClick());
    EXPECT_EQ(settings.StartZ[1], 100);
    EXPECT_EQ(settings.AmountOfLines[1], 600);
    // Scanner 0 keeps the defaults it started with: Start Z 0 and 2048 lines.
    EXPECT_EQ(settings.StartZ[0], 0);
    EXPECT_EQ(settings.AmountOfLines[0], 2048);
    for (int i = 0; i < 4; ++i) // scanners 2 and 3 are not in use, and still take it
        EXPECT_EQ(settings.Frequency[i], 50) << "scanner " << i;
    // Storing the matrix values sends exactly one request, to apply them, and no command to a
    // scanner.
    EXPECT_EQ(hardware.log, std::vector<std::string>{"apply matrix"});

    model.ParentTabControlChange(0);
    model.Tabs[0].StartZText = "7";
    model.Tabs[0].AmountOfLinesText = "512";
    model.FrequencyText = "80";
    // The all-scanners button copies tab 0's fields into every scanner's settings and into every
    // tab's text.
    ASSERT_TRUE(model.ButtonSetMatrixSettingsForAllScannersClick());
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(settings.StartZ[i], 7);
        EXPECT_EQ(settings.AmountOfLines[i], 512);
        EXPECT_EQ(settings.Frequency[i], 80);
        EXPECT_EQ(model.Tabs[size_t(i)].StartZText, "7");
        EXPECT_EQ(model.Tabs[size_t(i)].AmountOfLinesText, "512");
    }
    // The second button adds exactly one more line to the log.
    EXPECT_EQ(hardware.log.size(), 2u);
}

TEST_F(ScannerSettingsRules, AMatrixFieldThatIsNoRegisterValueStoresAndRequestsNothing) {
    Show();
    const struct {
        const char* startZ;
        const char* lines;
        const char* rate;
        const char* message;
    } cases[] = {
        {"1x", "600", "50", "'1x' is not a valid integer value"},
        {"100", "", "50", "'' is not a valid integer value"},
        {"100", "600", "fast", "'fast' is not a valid integer value"},
        {"70000", "600", "50", "70000 is out of the range 0..65535 of \"Start Z\""},
        {"100", "-1", "50", "-1 is out of the range 0..65535 of \"Amount of lines to read\""},
        {"100", "600", "-5", "-5 is out of the range 0..2147483647 of \"Measurement rate\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        model.Tabs[0].StartZText = c.startZ;
        model.Tabs[0].AmountOfLinesText = c.lines;
        model.FrequencyText = c.rate;
        // Cleared per case, so the count below covers only this case's two clicks, one message
        // each.
        presenter.Messages.clear();
        EXPECT_FALSE(model.ButtonActivateMatrixSettingsClick());
        EXPECT_FALSE(model.ButtonSetMatrixSettingsForAllScannersClick());
        ASSERT_EQ(presenter.Messages.size(), 2u);
        EXPECT_EQ(presenter.Messages[0].Text, c.message);
        EXPECT_EQ(settings.StartZ[0], 0);
        EXPECT_EQ(settings.AmountOfLines[0], 2048);
        // Neither button stores anything from a bad form: the defaults stay, down to scanner 3's
        // rate.
        EXPECT_EQ(settings.Frequency[3], 178);
    }
    EXPECT_TRUE(hardware.log.empty());
}

TEST_F(ScannerSettingsRules, AllLasersOffPressedTwiceSwitchesEveryConnectedLaserOffThenOn) {
    // Set before Show, so only scanners 0 and 2 are switched; 1 and 3 get no command.
    hardware.connected = {true, false, true, false};
    Show();
    // The caption names the next action and flips on each press.
    EXPECT_EQ(model.AllLasersCaption, "All lasers off");
    model.ButtonAllLaserOffClick();
    EXPECT_EQ(model.AllLasersCaption, "All lasers on");
    model.ButtonAllLaserOffClick();
    EXPECT_EQ(model.AllLasersCaption, "All lasers off");
    const std::vector<std::string> want{"laser off 0", "laser off 2", "laser on 0", "laser on 2"};
    EXPECT_EQ(hardware.log, want);
}

TEST_F(ScannerSettingsRules, ResetAllScannersWritesRegister99ToTheConnectedOnesThenRestarts) {
    hardware.connected = {false, true, true, false};
    Show();
    // Each connected scanner, here 1 and 2, gets the same register command in index order, then a
    // single restart request.
    model.Button12Click();
    const std::vector<std::string> want{"bytes 1: 00 00 00 00 00 99 00 02",
                                        "bytes 2: 00 00 00 00 00 99 00 02", "restart"};
    EXPECT_EQ(hardware.log, want);
}

// ---- the live picture --------------------------------------------------------

// A 101 x 51 picture of a field 100 mm wide at its far end, 50 mm deep from
// 200 mm on: one pixel per mm, column = 50.5 + x + 0.5, row = z - 200.
struct PictureCase {
    TLiveField field;
    std::array<Point, kProfilePoints> points{};
    std::array<uint8_t, kProfilePoints> intensities{};
    TLivePicture picture;

    PictureCase() {
        field.Connected = true;
        // With the 40 mm width at the near end, the top edge of the field is 20 pixels either side
        // of the middle column 50.
        field.Range = {200, 50, 40, 100};
    }
    // 101 x 51 pixels gives the stated one pixel per mm for this field.
    const TLivePicture& Map(int w = 101, int h = 51) {
        MapLivePicture(w, h, field, points.data(), intensities.data(), picture);
        return picture;
    }
};

TEST(LivePicture, MapsFieldProfileAndIntensityAsTheScannerSeesThem) {
    PictureCase c;
    c.field.Fov.valid = true;
    // The corners at z -210 and -240 land on rows 10 and 40; x of +-25 and +-45 land on columns
    // 26, 76, 6 and 96 by the column rule.
    c.field.Fov.corners[0] = {-25, -210};
    c.field.Fov.corners[1] = {25, -210};
    c.field.Fov.corners[2] = {-45, -240};
    c.field.Fov.corners[3] = {45, -240};
    c.points[0] = {-30.2, -220}; // column 50.5 - 30.2 + 0.5 = 20.8 -> 20, row 20
    c.intensities[0] = 255;      // row 51 - 255 * 50 / 255 = 1
    c.points[5] = {10, -249.9};  // column 61, row 49.9 -> 49
    c.intensities[5] = 0;        // row 51: below the picture, not drawn
    c.points[7] = {0, -230};     // x exactly 0: no point
    c.intensities[7] = 200;
    c.points[9] = {20, -225};
    c.intensities[9] = 128; // row 51 - 128 * 50 / 255 = 51 - 25 = 26
    const TLivePicture& p = c.Map();

    ASSERT_TRUE(p.Drawn);
    // a = 40 * 1 * 0.5 = 20, b = 50; the picture's middle is 101 / 2 = 50.
    const std::array<PixelLine, 4> field{PixelLine{{30, 1}, {70, 1}}, PixelLine{{0, 50}, {100, 50}},
                                         PixelLine{{30, 1}, {0, 50}},
                                         PixelLine{{70, 1}, {100, 50}}};
    EXPECT_EQ(p.MeasuringField, field);
    // Only the near and far edges of the field of view are expected, each as one line.
    const std::vector<PixelLine> fov{PixelLine{{26, 10}, {76, 10}}, PixelLine{{6, 40}, {96, 40}}};
    EXPECT_EQ(p.FieldOfView, fov);
    const std::vector<PixelPoint> profile{{20, 20}, {61, 49}, {71, 25}};
    EXPECT_EQ(p.Profile, profile);
    // Point 5 has no intensity pixel (row 51) and point 7 none at all; only points 0 and 9 remain.
    const std::vector<PixelPoint> intensity{{20, 1}, {71, 26}};
    EXPECT_EQ(p.Intensity, intensity);
}

TEST(LivePicture, NothingIsDrawnWithoutConnectionOrTableRanges) {
    PictureCase c;
    // A single valid point, so the first map is known to draw before each case breaks it.
    c.points[0] = {5, -210};
    EXPECT_TRUE(c.Map().Drawn);
    const struct {
        bool connected;
        LinRange range;
    } cases[] = {{false, {200, 50, 40, 100}},
                 {true, {200, 50, 40, 0}},
                 {true, {200, 0, 40, 100}},
                 {true, {}}};
    for (const auto& k : cases) {
        c.field.Connected = k.connected;
        c.field.Range = k.range;
        // The same picture object is mapped again, so empty lists prove Map clears what the
        // earlier call filled.
        const TLivePicture& p = c.Map();
        EXPECT_FALSE(p.Drawn);
        EXPECT_TRUE(p.Profile.empty());
        EXPECT_TRUE(p.Intensity.empty());
    }
}

TEST_F(ScannerSettingsRules, DrawAllShowsTheNewestProfileOfTheActiveTabsScanner) {
    hardware.range = {200, 50, 40, 100};
    settings.AmountOfScanners = 2;
    Show(1);
    std::array<Point, kProfilePoints> points{};
    std::array<uint8_t, kProfilePoints> intensities{};
    // x -10 at z -225 maps to column 50.5 - 10 + 0.5 = 41 and row 25.
    points[3] = {-10, -225};
    hardware.sink->LiveProfile(1, points.data(), intensities.data());
    // Clears the point so scanner 0's profile holds only point 4, at column 61.
    points[3] = {0, 0};
    points[4] = {10, -225};
    hardware.sink->LiveProfile(0, points.data(), intensities.data()); // another scanner's
    // Tab 1 is active, so scanner 1's profile is drawn although scanner 0's arrived later.
    EXPECT_EQ(model.DrawAll(101, 51).Profile, (std::vector<PixelPoint>{{41, 25}}));
    // Without a new profile the last one stays.
    EXPECT_EQ(model.DrawAll(101, 51).Profile, (std::vector<PixelPoint>{{41, 25}}));
    hardware.connected[1] = false;
    // A scanner that goes off the connection stops drawing even though its profile is still
    // buffered.
    EXPECT_FALSE(model.DrawAll(101, 51).Drawn);
    model.ParentTabControlChange(0);
    // Switching tabs shows the other scanner's buffered profile without a new one arriving.
    EXPECT_EQ(model.DrawAll(101, 51).Profile, (std::vector<PixelPoint>{{61, 25}}));

    // A new show starts with empty buffers, not with the last session's profile.
    model.FormClose();
    Show(0);
    EXPECT_TRUE(model.DrawAll(101, 51).Profile.empty());
}

// One receive thread writes profiles whose every point carries the same
// number; the main thread must never see two numbers in one profile.
TEST(LiveBuffers, AProfileIsNeverTornWhileTheWriterRuns) {
    CScannerLiveBuffers buffers;
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        std::array<Point, kProfilePoints> points{};
        std::array<uint8_t, kProfilePoints> intensities{};
        // Every point of profile n is (n, -n) and its intensities come from the same n, so a mixed
        // profile would show two values.
        for (int n = 1; !stop.load(); ++n) {
            points.fill(Point(n, -n));
            intensities.fill(uint8_t(n));
            buffers.LiveProfile(2, points.data(), intensities.data());
        }
    });
    int taken = 0;
    double last = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < deadline) {
        // False means nothing new since the last take; the loop then polls again until the
        // deadline.
        if (!buffers.TakeNewest(2))
            continue;
        ++taken;
        const Point* p = buffers.LivePoints(2);
        const uint8_t* in = buffers.LiveIntensities(2);
        ASSERT_TRUE(std::all_of(p, p + kProfilePoints, [&](Point q) { return q == p[0]; }));
        ASSERT_TRUE(std::all_of(in, in + kProfilePoints, [&](uint8_t v) { return v == in[0]; }));
        ASSERT_EQ(in[0], uint8_t(p[0].real()));
        // Strictly greater: the same profile is never taken twice and an older one never follows a
        // newer one.
        ASSERT_GT(p[0].real(), last); // always newer than the one before
        last = p[0].real();
    }
    stop = true;
    writer.join();
    // At least two takes show the reader kept getting new profiles while the writer ran.
    EXPECT_GT(taken, 1);
    EXPECT_EQ(buffers.LivePoints(0)[0], Point(0, 0)); // the other scanners untouched
}

TEST(MatrixPicture, ShowsTheTabOfTheSensorTypeOnlyForAConnectedScanner) {
    FakeHardware hw;
    hw.type = {1280, 2048, 1280, 2048};
    hw.connected = {true, true, false, false};
    // 1280 picks tab 1 and 2048 tab 0; a scanner that is not connected gets -1 whatever its type.
    const int want[4] = {1, 0, -1, -1};
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(MatrixPictureTab(hw, s), want[s]) << "scanner " << s;
}

TEST(ScannerPositions, CancelLeavesTheFlagsOkWritesTheWorkingCopy) {
    test_support::TempDir dir{"tarvix_positions"};
    TDlgProgramSettings settings(dir.path());
    settings.ScannerInverted[1] = true;
    TScannerPositionsModel model(settings);
    // FormShow copies the stored flags into the model's working copy; clicks change only that
    // copy.
    model.FormShow();
    EXPECT_FALSE(model.Inverted(0));
    EXPECT_TRUE(model.Inverted(1));
    // Each click flips one scanner's flag: scanner 0 to inverted, scanner 1 back to not inverted.
    model.SpeedButtonScannerClick(0);
    model.SpeedButtonScannerClick(1);
    EXPECT_TRUE(model.Inverted(0));
    EXPECT_EQ(std::string(TScannerPositionsModel::Caption(model.Inverted(0))), "Inverted");
    EXPECT_EQ(std::string(TScannerPositionsModel::Caption(model.Inverted(1))), "Not inverted");
    // Cancel: nothing written; the next show starts from the settings again.
    EXPECT_FALSE(settings.ScannerInverted[0]);
    EXPECT_TRUE(settings.ScannerInverted[1]);
    // Showing again discards the unsaved clicks and starts from the stored flags.
    model.FormShow();
    EXPECT_FALSE(model.Inverted(0));
    model.SpeedButtonScannerClick(0);
    model.SpeedButtonScannerClick(1);
    // OK writes the whole working copy: scanner 0 inverted, scanner 1 cleared, the rest unchanged.
    model.ButtonOkClick();
    const bool want[4] = {true, false, false, false};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(settings.ScannerInverted[i], want[i]) << "scanner " << i;
}

} // namespace
} // namespace tarvix
