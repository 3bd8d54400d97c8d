// The alignment's progress window under the offscreen platform, and its
// previews on images.
//
// With TARVIX_SCREENSHOT_DIR set, Screenshot writes a PNG of the window in
// the middle of a run into that directory (and keeps it shown for
// TARVIX_SCREENSHOT_HOLD_MS, to be photographed on a display).
#include "FakeCalibrationPeers.h"
#include "calibration/ui/CalibrationPreviewImage.h"
#include "calibration/ui/TDlgCalibWindow.h"
#include "config/ProgramSettings.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QProgressBar>
#include <QTest>

#include <memory>

namespace tarvix {
namespace {

using namespace test_bodies;
using test_support::TempDir;

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char name_[20] = "calib_window_gtest";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

class CalibWindow : public ::testing::Test {
protected:
    CalibWindow()
        : settings(dir.path()), run(settings, peers), window(run, settings, [this] {
              // The manager takes a snapshot every other tick.
              if (++ticks % 2 == 0)
                  peers.Snapshot(SquareViews().views);
              run.TimerCalibTimer(now += 10);
          }) {
        settings.AmountOfScanners = 4;
        settings.UseOldCalibration = true;
        settings.CalibWidth = 100;
    }
    bool Start() {
        if (!run.DoCalibration(now))
            return false;
        window.Open();
        return true;
    }
    // Whether the pixel at (u, v), or one next to it, has the colour.
    static bool ColourNear(const QImage& image, double u, double v, QColor colour) {
        for (int du = -1; du <= 1; ++du)
            for (int dv = -1; dv <= 1; ++dv)
                if (image.pixelColor(int(u) + du, int(v) + dv) == colour)
                    return true;
        return false;
    }

    TempDir dir;
    TDlgProgramSettings settings;
    FakePeers peers;
    CCalibrationRun run;
    TDlgCalibWindow window;
    uint32_t now = 0;
    int ticks = 0;
};

TEST_F(CalibWindow, ItsTimerDrivesTheRunToTheEndAndThenCloses) {
    ASSERT_TRUE(Start());
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 10000))
        << "the window did not close";
    EXPECT_EQ(run.LastOutcome(), CCalibrationRun::Outcome::Succeeded);
    EXPECT_EQ(window.findChild<QProgressBar*>("ProgressBar")->value(), 10);
}

// Escape closes the window; the run stops at the next tick without a result.
TEST_F(CalibWindow, EscapeStopsTheRun) {
    ASSERT_TRUE(Start());
    window.TimerCalibTimer();
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(run.WindowOpen());
    window.TimerCalibTimer();
    EXPECT_EQ(run.LastOutcome(), CCalibrationRun::Outcome::Aborted);
    EXPECT_FALSE(peers.captureMode);
    EXPECT_EQ(peers.systemError, -1);
}

// The aligned preview shows every scanner's faces on the square around the
// origin, each in its colour; the raw one each scanner's roof with its apex.
TEST_F(CalibWindow, PreviewsShowTheCornersWhereTheyAre) {
    ASSERT_TRUE(run.DoCalibration(0));
    peers.Snapshot(SquareViews().views);
    run.TimerCalibTimer(10);
    peers.Snapshot(SquareViews().views);
    run.TimerCalibTimer(20);
    ASSERT_EQ(run.Progress(), 1);

    const PreviewMapping aligned{400, 300, 2, Point()};
    for (int s = 0; s < 4; ++s) {
        // Two scanners see each face; scanner s is drawn last here.
        const QImage image = RenderCalibrationPreview(run, s + 1, true, aligned);
        // A point of the face from scanner s's corner to the next one.
        const Point nearCorner = SquareCorner(s, 100) * 0.9 + SquareCorner(s + 1, 100) * 0.1;
        const auto [u, v] = aligned.ToPixel(nearCorner);
        EXPECT_TRUE(ColourNear(image, u, v, PreviewScannerColour(s))) << s;
    }
    const QImage image = RenderCalibrationPreview(run, 4, true, aligned);
    EXPECT_EQ(image.pixelColor(30, 150), QColor(Qt::black)) << "the x axis of the grid";

    const PreviewMapping raw{400, 300, 2, RawPreviewCentre(run, 4)};
    const QImage rawImage = RenderCalibrationPreview(run, 4, false, raw);
    const auto [u, v] = raw.ToPixel(run.Preview(0).Apex);
    EXPECT_TRUE(ColourNear(rawImage, u, v - 4, QColor(Qt::black))) << "the apex's circle";
}

TEST_F(CalibWindow, Screenshot) {
    const QByteArray dirName = qgetenv("TARVIX_SCREENSHOT_DIR");
    if (dirName.isEmpty())
        GTEST_SKIP() << "TARVIX_SCREENSHOT_DIR not set";
    // Driven tick by tick here, so the run stays in its middle.
    ASSERT_TRUE(run.DoCalibration(now));
    window.show();
    for (int i = 0; i < 9; ++i)
        window.TimerCalibTimer();
    QApplication::processEvents();
    const QString file = QString::fromUtf8(dirName) + "/calib_window.png";
    EXPECT_TRUE(window.grab().save(file)) << file.toStdString();
    const int holdMs = qEnvironmentVariableIntValue("TARVIX_SCREENSHOT_HOLD_MS");
    if (holdMs > 0)
        QTest::qWait(holdMs);
}

} // namespace
} // namespace tarvix
