// The scanner dialogs under the offscreen platform, against the simulator on
// loopback: one scanner looks down on a belt with a box standing still in its
// laser plane, so its profile is the same frame after frame. The dialogs'
// buttons are clicked and what the simulator then does is seen through
// tarvix's own scanner link and the dialog's live picture.
#include "config/ProgramSettings.h"
#include "core/Program.h"
#include "platform/Thread.h"
#include "scanner/Q3LNFormScanner.h"
#include "scanner/ScannerThread.h"
#include "scanner/ui/ScannerPictures.h"
#include "scanner/ui/TDlgScannerMatrixSettings.h"
#include "scanner/ui/TDlgScannerPositionsControl.h"
#include "scanner/ui/TDlgScannerSettings.h"
#include "tests/config/RecordingPresenter.h"
#include "tests/e2e/E2eSession.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <optional>

namespace tarvix {
namespace {

using namespace std::chrono_literals;

// One application for all tests; the drawing threads' calls for the main
// thread run from its event loop, as in the program.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QApplication>(argc_, argv_);
        MainThreadCalls::Instance().SetWakeHook([] {
            QMetaObject::invokeMethod(
                qApp, [] { MainThreadCalls::Instance().Drain(); }, Qt::QueuedConnection);
        });
    }
    void TearDown() override {
        MainThreadCalls::Instance().SetWakeHook(nullptr);
        app_.reset();
    }

private:
    int argc_ = 1;
    char name_[24] = "scanner_dialogs_gtest";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// The scene: a 1280-column scanner 600 mm above the belt looking straight
// down, and a box 120 mm wide and 150 mm high from x = 0 to 120 that stands in
// the laser plane for the whole test (the belt crawls at 1 mm/s).
constexpr double kScannerHeight = 600;
constexpr double kBoxTop = 150;
constexpr const char* kScene = R"({
  "name": "still box", "speed": 1, "rate": 100, "repeat": false,
  "belt": {"z": 0, "width": 1000},
  "scanners": [{"x": 0, "z": 600, "angle": 0, "sensor": "1280"}],
  "objects": [{"shape": "box", "at": -50000, "x": 60, "width": 120, "height": 150,
               "length": 100000}]
})";

// The simulator streaming the scene, a program with scanner 0 switched on and
// its control thread running, and the three dialogs over the real links.
class ScannerDialogsOnSim : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string scene = (dir_.path() / "scene.json").string();
        test_support::WriteText(scene, kScene);
        const int port = e2e::FreePortBlock(1);
        const int loop = e2e::FreePortBlock(1, {port});
        const int result = e2e::FreePortBlock(1, {port, loop});
        e2e::Child writer("tarvix_scanner_sim",
                          {"--port-base", std::to_string(port), "--scene", scene, "--write-config",
                           dir_.str(), "--loop-port", std::to_string(loop), "--result-port",
                           std::to_string(result)},
                          dir_.path(), "write");
        ASSERT_EQ(writer.Wait(30s), 0) << writer.Err();
        sim_.emplace(
            "tarvix_scanner_sim",
            std::vector<std::string>{"--port-base", std::to_string(port), "--scene", scene},
            dir_.path(), "sim");

        program_ = std::make_unique<Program>(dir_.str());
        TDlgProgramSettings& s = Settings();
        s.LoadSettings();
        ASSERT_EQ(s.AmountOfScanners, 1);
        ASSERT_EQ(s.Frequency[0], 100);
        Link().SwitchOn(s.IPScanner[0], unsigned(int(s.PortScanner[0])), 0);
        program_->CreateScannerThread();
        hardware_ = std::make_unique<CScannerLinks>(
            [this](int i) { return program_->pQ3LNFormScanner[i].load(); },
            [this] { return program_->ScannerControlThread.load(); });
        matrix_ = std::make_unique<TDlgScannerMatrixSettings>(*hardware_);
        dialog_ = std::make_unique<TDlgScannerSettings>(s, *hardware_, presenter_, matrix_.get());
        ASSERT_TRUE(e2e::WaitUntil([&] { return Control().ScannersRunning.load(); }, 60s))
            << "the scanner never ran; sync failures " << Control().SyncFailures.load() << "\n"
            << sim_->Err();
        ASSERT_TRUE(Link().LinDataLoaded());
    }
    void TearDown() override {
        dialog_.reset();
        matrix_.reset();
        if (program_) {
            program_->DeleteScannerThread();
            Link().SwitchOff();
        }
        program_.reset();
        sim_.reset();
    }

    TDlgProgramSettings& Settings() { return *program_->DlgProgramSettings; }
    TpQ3LNFormScanner& Link() { return *program_->pQ3LNFormScanner[0].load(); }
    CScannerThread& Control() { return *program_->ScannerControlThread.load(); }

    // Points of the profile stored for the latest frame of scanner 0.
    int PointsOfLatestFrame() {
        const ProfileRecord& r = program_->BufferClassContainer.Record(0, Link().CurrentSlot);
        return int(std::count_if(std::begin(r.points), std::end(r.points),
                                 [](Point p) { return p != Point(0, 0); }));
    }
    // Waits until `frames` more frames have been handed off.
    bool WaitFrames(uint32_t frames) {
        const uint32_t from = Link().CurrentSlot;
        return PumpUntil([&] { return ((Link().CurrentSlot - from) & 0xFFF) >= frames; }, 20s);
    }
    void ShowDialog() {
        dialog_->SetStartTab(0);
        dialog_->show();
        ASSERT_TRUE(PumpUntil([&] { return dialog_->ButtonLaserOnOff[0]->isEnabled(); }, 5s));
    }

    test_support::TempDir dir_{"tarvix_scanner_dialogs_sim"};
    std::optional<e2e::Child> sim_;
    std::unique_ptr<Program> program_;
    std::unique_ptr<CScannerLinks> hardware_;
    test_support::RecordingPresenter presenter_;
    std::unique_ptr<TDlgScannerMatrixSettings> matrix_;
    std::unique_ptr<TDlgScannerSettings> dialog_;
};

TEST_F(ScannerDialogsOnSim, TheLivePictureShowsTheSimulatorsPointsInWhiteUntilEscapeClosesIt) {
    ShowDialog();
    EXPECT_TRUE(Link().LiveViewAttached());
    EXPECT_TRUE(dialog_->Model().LiveViewActive());
    ASSERT_TRUE(PumpUntil([&] { return dialog_->Model().Picture().Profile.size() > 500; }, 10s))
        << "the live picture shows " << dialog_->Model().Picture().Profile.size() << " points";
    const QImage image = dialog_->Picture().copy();
    const int w = image.width(), h = image.height();
    ASSERT_EQ(dialog_->Model().Picture().Width, w);
    const LinRange r = Link().Range();
    const double g = (w - 1) / double(r.XRangeAtEnd), v = (h - 1) / double(r.ZRange);
    // The pixel of a point x across, z below the scanner.
    auto pixel = [&](double x, double z) {
        return QPoint(int(w * 0.5 + x * g + 0.5), int((z - r.ZRangeBegin) * v));
    };
    auto whiteNear = [&](QPoint at, int radius) {
        for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx)
                if (image.valid(at.x() + dx, at.y() + dy) &&
                    (image.pixel(at.x() + dx, at.y() + dy) & 0xFFFFFF) == 0xFFFFFF)
                    return true;
        return false;
    };
    // The box top, and the belt left of the box and right of its shadow.
    const double top = kScannerHeight - kBoxTop;
    for (const auto& [x, z] : {std::pair{10.0, top},
                               {60.0, top},
                               {110.0, top},
                               {-150.0, kScannerHeight},
                               {-60.0, kScannerHeight},
                               {200.0, kScannerHeight}}) {
        EXPECT_TRUE(whiteNear(pixel(x, z), 1)) << "no profile at x " << x << ", z " << z;
    }
    // Nothing above the box, nor under it where the scanner cannot see.
    for (const auto& [x, z] : {std::pair{60.0, top - 60}, {60.0, top + 60}, {-60.0, top}})
        EXPECT_FALSE(whiteNear(pixel(x, z), 2)) << "a point at x " << x << ", z " << z;
    // The measuring field's left side in grey.
    const int mid = h / 2;
    const double half =
        (r.XRangeAtStart + (r.XRangeAtEnd - r.XRangeAtStart) * (mid - 1) / (h - 2.0)) * g *
        0.5; // between its ends at rows 1 and h - 1
    bool grey = false;
    for (int dx = -2; dx <= 2; ++dx)
        grey = grey || (image.pixel(int(w / 2 - half) + dx, mid) & 0xFFFFFF) == 0xC0C0C0;
    EXPECT_TRUE(grey);

    QTest::keyClick(dialog_.get(), Qt::Key_Escape);
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_FALSE(dialog_->Model().LiveViewActive());
    EXPECT_FALSE(dialog_->Model().DrawingThreadRuns());
    EXPECT_FALSE(Link().LiveViewAttached());
}

TEST_F(ScannerDialogsOnSim, TheLaserButtonMakesTheProfileVanishAndComeBack) {
    ShowDialog();
    ASSERT_TRUE(PumpUntil([&] { return PointsOfLatestFrame() > 500; }, 10s));
    EXPECT_EQ(dialog_->ButtonLaserOnOff[0]->text(), "Laser Off");

    dialog_->ButtonLaserOnOff[0]->click();
    EXPECT_EQ(dialog_->ButtonLaserOnOff[0]->text(), "Laser On");
    EXPECT_FALSE(Link().LaserIsOn);
    ASSERT_TRUE(WaitFrames(3));
    EXPECT_TRUE(PumpUntil([&] { return PointsOfLatestFrame() == 0; }, 5s))
        << PointsOfLatestFrame() << " points with the laser off";
    EXPECT_TRUE(PumpUntil([&] { return dialog_->Model().Picture().Profile.empty(); }, 5s));
    EXPECT_TRUE(Control().ScannersRunning); // frames keep coming, only without points

    dialog_->ButtonLaserOnOff[0]->click();
    EXPECT_EQ(dialog_->ButtonLaserOnOff[0]->text(), "Laser Off");
    EXPECT_TRUE(PumpUntil([&] { return PointsOfLatestFrame() > 500; }, 5s));
    EXPECT_TRUE(PumpUntil([&] { return dialog_->Model().Picture().Profile.size() > 500; }, 5s));
}

TEST_F(ScannerDialogsOnSim, SetSendsTheRowWindowAndTheLineTimeThatTheSimulatorFollows) {
    ShowDialog();
    ASSERT_TRUE(PumpUntil([&] { return Link().FramesPerSecond >= 80; }, 10s))
        << "at 100 Hz the link counts " << Link().FramesPerSecond << " frames per second";
    ASSERT_GT(PointsOfLatestFrame(), 500);

    // The first ten rows only: the sensor sees nothing that near.
    dialog_->EditStartZScanner[0]->setText("0");
    dialog_->EditAmountOfLinesScanner[0]->setText("10");
    dialog_->EditScannerFrequency->setText("40");
    dialog_->ButtonActivateMatrixSettings[0]->click();
    EXPECT_TRUE(presenter_.Messages.empty());
    EXPECT_EQ(Settings().AmountOfLines[0], 10);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Settings().Frequency[i], 40);
    EXPECT_TRUE(PumpUntil([&] { return PointsOfLatestFrame() == 0; }, 10s))
        << PointsOfLatestFrame() << " points outside the window of rows 0..9";
    // The master now runs on a 25000 us line: 40 frames a second.
    EXPECT_TRUE(PumpUntil(
        [&] {
            const int fps = Link().FramesPerSecond;
            return fps >= 30 && fps <= 50;
        },
        10s))
        << Link().FramesPerSecond << " frames per second at 40 Hz";

    dialog_->EditAmountOfLinesScanner[0]->setText("1024");
    dialog_->ButtonSetMatrixSettingsForAllScanners[0]->click();
    EXPECT_EQ(dialog_->EditAmountOfLinesScanner[3]->text(), "1024");
    EXPECT_TRUE(PumpUntil([&] { return PointsOfLatestFrame() > 500; }, 10s));
}

TEST_F(ScannerDialogsOnSim, ResetAllScannersRunsTheStartSequenceAgainAndMeasuringResumes) {
    ShowDialog();
    ASSERT_TRUE(PumpUntil([&] { return program_->ManagerBufferCounterForBuffer >= 50; }, 10s));
    const int32_t failures = Control().SyncFailures;
    dialog_->Button12->click();
    // The start sequence clears the running flag, stops and restarts the
    // scanner and starts the ready ring over.
    EXPECT_TRUE(PumpUntil([&] { return !Control().ScannersRunning; }, 5s));
    EXPECT_TRUE(PumpUntil([&] { return Control().ScannersRunning.load(); }, 30s));
    EXPECT_LT(program_->ManagerBufferCounterForBuffer, 50);
    EXPECT_TRUE(PumpUntil([&] { return program_->ManagerBufferCounterForBuffer >= 50; }, 10s));
    EXPECT_EQ(Control().SyncFailures, failures);
    EXPECT_GT(PointsOfLatestFrame(), 500);
}

TEST_F(ScannerDialogsOnSim, AnInvertedScannersProfileIsMirroredFromTheNextFrame) {
    TDlgScannerPositionsControl positions(Settings());
    ASSERT_TRUE(PumpUntil([&] { return PointsOfLatestFrame() > 500; }, 10s));
    // Escape after a flip writes nothing.
    positions.show();
    positions.SpeedButtonScanner[0]->click();
    EXPECT_EQ(positions.LabelScanner[0]->text(), "Inverted");
    QTest::keyClick(&positions, Qt::Key_Escape);
    EXPECT_FALSE(positions.isVisible());
    EXPECT_FALSE(Settings().ScannerInverted[0]);

    const auto& store = program_->BufferClassContainer;
    const uint32_t before = Link().CurrentSlot;
    std::vector<Point> upright(store.Record(0, before).points,
                               store.Record(0, before).points + kProfilePoints);
    positions.show();
    EXPECT_EQ(positions.LabelScanner[0]->text(), "Not inverted");
    positions.SpeedButtonScanner[0]->click();
    positions.ButtonOk->click();
    EXPECT_TRUE(Settings().ScannerInverted[0]);
    const uint32_t clicked = Link().CurrentSlot;
    // The frame being handed off at the click may be either; the one after is mirrored.
    ASSERT_TRUE(WaitFrames(3));
    const ProfileRecord& mirrored = store.Record(0, (clicked + 2) & 0xFFF);
    // Every point seen in both frames is the mirror image; the column that
    // grazes the box's corner may see the belt in one frame and not in the
    // other, so a couple of points may be present in only one of them.
    int points = 0, onlyInOne = 0;
    for (int k = 0; k < kProfilePoints; ++k) {
        const Point was = upright[size_t(k)];
        const Point now = mirrored.points[kProfilePoints - 1 - k];
        if (was == Point(0, 0) || now == Point(0, 0)) {
            onlyInOne += was != now;
            continue;
        }
        ASSERT_EQ(now, Point(-was.real(), was.imag())) << "point " << k;
        ++points;
    }
    EXPECT_GT(points, 500);
    EXPECT_LE(onlyInOne, 2);
}

TEST_F(ScannerDialogsOnSim, TheMatrixWindowShowsThePictureOfTheConnectedScannersSensorType) {
    ShowDialog();
    dialog_->ButtonHelp[0]->click();
    EXPECT_TRUE(matrix_->isVisible());
    EXPECT_TRUE(matrix_->PageControl->isVisible());
    EXPECT_EQ(matrix_->PageControl->currentIndex(), 1); // the scene's 1280-column sensor
    EXPECT_FALSE(matrix_->PageControl->isTabVisible(0));
    matrix_->ScannerIndex = 2; // not connected
    matrix_->LoadPicture();
    EXPECT_FALSE(matrix_->PageControl->isVisible());
    EXPECT_TRUE(matrix_->LabelNotConnected->isVisible());
    matrix_->ButtonClose->click();
    EXPECT_FALSE(matrix_->isVisible());
    EXPECT_TRUE(dialog_->isVisible()); // modeless: the settings stay open
}

} // namespace
} // namespace tarvix

namespace tarvix {
namespace {

// The live picture painted byte for byte: black, the field's lines in grey,
// the field of view in red, 3 x 3 white squares for the points and single
// yellow pixels for the intensities, drawn last.
TEST(LivePicturePaint, PaintsEachElementInItsColourOnBlack) {
    TLivePicture p;
    p.Width = 40;
    p.Height = 30;
    p.Drawn = true;
    p.MeasuringField = {PixelLine{{10, 1}, {30, 1}}, PixelLine{{0, 29}, {39, 29}},
                        PixelLine{{10, 1}, {0, 29}}, PixelLine{{30, 1}, {39, 29}}};
    p.FieldOfView = {PixelLine{{12, 5}, {28, 5}}};
    p.Profile = {{20, 15}, {39, 10}}; // the second is cut by the right edge
    p.Intensity = {{20, 16}, {5, 3}};
    QImage image(40, 30, QImage::Format_RGB32);
    PaintLivePicture(image, p);
    auto at = [&](int x, int y) { return image.pixel(x, y) & 0xFFFFFF; };
    EXPECT_EQ(at(10, 1), 0xC0C0C0u);
    EXPECT_EQ(at(20, 1), 0xC0C0C0u);
    EXPECT_EQ(at(20, 29), 0xC0C0C0u);
    EXPECT_EQ(at(20, 5), 0xFF0000u); // red as 0xRRGGBB
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            if (dx != 0 || dy != 1) {
                EXPECT_EQ(at(20 + dx, 15 + dy), 0xFFFFFFu) << dx << "," << dy;
            }
        }
    }
    EXPECT_EQ(at(20, 16), 0xFFFF00u); // the intensity over the point
    EXPECT_EQ(at(5, 3), 0xFFFF00u);
    EXPECT_EQ(at(38, 10), 0xFFFFFFu);
    EXPECT_EQ(at(22, 15), 0u);
    EXPECT_EQ(at(20, 10), 0u);
    int lit = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            lit += at(x, y) != 0;
    EXPECT_LT(lit, 200); // lines and squares only, the rest black

    p.Drawn = false;
    PaintLivePicture(image, p);
    EXPECT_EQ(at(20, 15), 0u);
    EXPECT_EQ(at(10, 1), 0u);
}

// Screenshots of the matrix pictures of both sensor types and of the
// alignment pictures, for people to look at (with TARVIX_SCREENSHOT_DIR set).
TEST(ScannerDialogScreenshots, MatrixAndOrientationPictures) {
    const QString outDir = qEnvironmentVariable("TARVIX_SCREENSHOT_DIR");
    if (outDir.isEmpty())
        GTEST_SKIP() << "set TARVIX_SCREENSHOT_DIR to write the screenshots";
    std::filesystem::create_directories(outDir.toStdString());
    for (int columns : {2048, 1280}) {
        TMatrixPicture picture(columns);
        picture.resize(picture.sizeHint());
        const QString file = outDir + QStringLiteral("/scanner_matrix_%1.png").arg(columns);
        EXPECT_TRUE(picture.grab().save(file)) << file.toStdString();
    }
    for (bool inverted : {false, true}) {
        const QString file =
            outDir + QStringLiteral("/scanner_orientation_%1.png").arg(inverted ? 1 : 0);
        EXPECT_TRUE(OrientationPicture(inverted, {264, 192}).save(file)) << file.toStdString();
    }
}

} // namespace
} // namespace tarvix
