// The alignment run as the progress window's timer (or the headless loop)
// drives it, against a stand-in for the measure manager and the PLC.
#include "BodyViews.h"
#include "FakeCalibrationPeers.h"
#include "calibration/CalibrationRun.h"
#include "calibration/CoupleFile.h"
#include "config/ProgramSettings.h"
#include "platform/MessagePresenter.h"
#include "tests/config/RecordingPresenter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <numbers>

namespace tarvix {
namespace {

using namespace test_bodies;
using test_support::RecordingPresenter;
using test_support::TempDir;

class RunTest : public ::testing::Test {
protected:
    RunTest() : settings(dir.path()), run(settings, peers) {
        settings.AmountOfScanners = 4;
        settings.UseOldCalibration = true;
        settings.CalibWidth = 100;
    }
    // Up to `ticks` ticks 10 ms apart from `from` on, while the timer is on;
    // the manager delivers `views` before every `every`-th tick.
    void Drive(uint32_t from, int ticks, const RingViews& views, int every = 2) {
        uint32_t now = from;
        for (int i = 0; i < ticks && run.TimerEnabled(); ++i, now += 10) {
            if (i % every == 0)
                peers.Snapshot(views.views);
            run.TimerCalibTimer(now);
        }
    }
    TempDir dir;
    TDlgProgramSettings settings;
    FakePeers peers;
    CCalibrationRun run;
};

TEST_F(RunTest, TenSnapshotsGiveTheParametersAndAReportToThePlc) {
    settings.AdditionAngle[2] = 33;
    run.AdditionalAngle = 0;
    ASSERT_TRUE(run.DoCalibration(1000));
    EXPECT_TRUE(peers.captureMode);
    EXPECT_TRUE(run.WindowOpen());
    Drive(1010, 1000, SquareViews());
    EXPECT_EQ(run.LastOutcome(), CCalibrationRun::Outcome::Succeeded);
    EXPECT_EQ(run.Progress(), 10);
    EXPECT_FALSE(run.TimerEnabled());
    EXPECT_FALSE(run.WindowOpen());
    EXPECT_FALSE(peers.captureMode);
    EXPECT_EQ(peers.systemError, 0);
    EXPECT_EQ(peers.sent, std::vector<int>{1});
    EXPECT_EQ(run.ResultCounter(), 1);
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        EXPECT_NEAR(settings.YOffset[s], 70.71, 0.005);
        EXPECT_DOUBLE_EQ(settings.SensorAngle[s], s * std::numbers::pi / 2);
        // A scanner turned by t sees the body turned by -t.
        EXPECT_NEAR(settings.OwnAngle[s], -2 * 0.05 * s, 1e-9);
        EXPECT_EQ(settings.AdditionAngle[s], 0.0);
    }
}

// Each value's median is taken on its own: x of the apex grows from
// snapshot to snapshot while z falls, so the snapshot that gives the median
// of one is not the one that gives the median of the other.
TEST_F(RunTest, TheMedianIsTakenPerValue) {
    ASSERT_TRUE(run.DoCalibration(0));
    const int order[10] = {3, 9, 1, 10, 5, 7, 2, 8, 4, 6};
    peers.Snapshot(SquareViews().views); // the first capture never counts
    run.TimerCalibTimer(10);
    uint32_t now = 20;
    for (int k : order) {
        // Moving scanner 0 by (-k, +k) puts its apex at (k, -k) from the ideal one.
        peers.Snapshot(SquareViews(-k, k).views);
        run.TimerCalibTimer(now += 10);
    }
    ASSERT_EQ(run.LastOutcome(), CCalibrationRun::Outcome::Succeeded);
    const double x0 = ToScanner(RingPose(0, 500), SquareCorner(0, 100)).real();
    const double z0 = ToScanner(RingPose(0, 500), SquareCorner(0, 100)).imag();
    // Sorted, 1..10 gives element 5, the value 6; -10..-1 gives -5.
    EXPECT_NEAR(settings.XTranslation[0], x0 + 6, 1e-6);
    EXPECT_NEAR(settings.YTranslation[0], z0 - 5, 1e-6);
}

TEST_F(RunTest, ASnapshotInWhichOneScannerSeesNoCornerGivesNoSample) {
    ASSERT_TRUE(run.DoCalibration(0));
    RingViews views = SquareViews();
    views.views[3].assign(kProfilePoints, Point());
    Drive(10, 1399, views);
    EXPECT_EQ(run.Progress(), 0);
    EXPECT_TRUE(run.TimerEnabled());
}

// No corner for 15 s: the run ends, reports SystemError 1 and closes the
// window; the time-out counts from the start, not from the last sample.
TEST_F(RunTest, NoCornerWithin15SecondsIsAFailureForThePlc) {
    settings.XTranslation[1] = 5; // what the manager left: the run changes nothing
    ASSERT_TRUE(run.DoCalibration(4'294'960'000u)); // the tick count wraps on the way
    RingViews empty;
    for (auto& v : empty.views)
        v.assign(kProfilePoints, Point());
    Drive(4'294'960'010u, 1500, empty);
    EXPECT_TRUE(run.TimerEnabled()) << "15000 ms are not more than 15000 ms";
    run.TimerCalibTimer(4'294'960'000u + 15001);
    EXPECT_EQ(run.LastOutcome(), CCalibrationRun::Outcome::TimedOut);
    EXPECT_FALSE(run.TimerEnabled());
    EXPECT_FALSE(run.WindowOpen());
    EXPECT_FALSE(peers.captureMode);
    EXPECT_EQ(peers.systemError, 1);
    EXPECT_EQ(peers.sent, std::vector<int>{1});
    EXPECT_EQ(settings.XTranslation[1], 5.0);
}

TEST_F(RunTest, ClosingTheWindowStopsTheRunWithoutChangingAnything) {
    for (int s = 0; s < 4; ++s)
        settings.XTranslation[s] = 0.5 * s;
    ASSERT_TRUE(run.DoCalibration(0));
    Drive(10, 6, SquareViews(), 1);
    ASSERT_GT(run.Progress(), 0);
    run.CloseWindow();
    peers.Snapshot(SquareViews().views);
    run.TimerCalibTimer(70);
    EXPECT_EQ(run.LastOutcome(), CCalibrationRun::Outcome::Aborted);
    EXPECT_FALSE(run.TimerEnabled());
    EXPECT_FALSE(peers.captureMode);
    EXPECT_EQ(peers.systemError, -1) << "nothing is reported";
    EXPECT_TRUE(peers.sent.empty());
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(settings.XTranslation[s], 0.5 * s);
    run.TimerCalibTimer(80);
    EXPECT_FALSE(run.TimerEnabled());
}

// A second run starts with empty lists, and the capture still lying in the
// manager from the first run is not taken for a sample of the second.
TEST_F(RunTest, ASecondRunStartsEmpty) {
    ASSERT_TRUE(run.DoCalibration(0));
    Drive(10, 10, SquareViews(-30, 30), 1);
    ASSERT_GE(run.Progress(), 5);
    run.CloseWindow();
    run.TimerCalibTimer(110);

    ASSERT_TRUE(run.DoCalibration(200));
    EXPECT_EQ(run.Progress(), 0);
    peers.updated = true; // the manager's last capture, of the first run's body
    run.TimerCalibTimer(210);
    EXPECT_EQ(run.Progress(), 0);
    Drive(220, 1000, SquareViews());
    ASSERT_EQ(run.LastOutcome(), CCalibrationRun::Outcome::Succeeded);
    const double x0 = ToScanner(RingPose(0, 500), SquareCorner(0, 100)).real();
    EXPECT_NEAR(settings.XTranslation[0], x0, 1e-6);
}

TEST_F(RunTest, TheSampleCounterOfTheReportsWrapsFrom9To0) {
    RingViews empty;
    for (auto& v : empty.views)
        v.assign(kProfilePoints, Point());
    for (int r = 1; r <= 11; ++r) {
        ASSERT_TRUE(run.DoCalibration(0));
        run.TimerCalibTimer(15001);
    }
    EXPECT_EQ(peers.sent, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1}));
    peers.volumeThread = false;
    ASSERT_TRUE(run.DoCalibration(0));
    run.TimerCalibTimer(15001);
    EXPECT_EQ(run.ResultCounter(), 1) << "without way 0's volume thread the counter stays";
}

// The taught-in method reads the couple file at every start; without it no
// run starts, and the PLC hears of the failure at once.
TEST_F(RunTest, TaughtInMethodNeedsTheCoupleFile) {
    settings.UseOldCalibration = false;
    settings.TransformationFileName = std::string("body.ccpl");
    RecordingPresenter messages;
    run.SetMessagePresenter(&messages);
    peers.plc = false;
    EXPECT_FALSE(run.DoCalibration(0));
    EXPECT_FALSE(run.TimerEnabled());
    EXPECT_FALSE(peers.captureMode);
    EXPECT_EQ(peers.systemError, 1);
    EXPECT_EQ(messages.Texts(),
              std::vector<std::string>{"Could not open ccpl file for calibration"});

    // The square as a taught-in body: each vertex assigned to its scanner.
    std::vector<structCalibTeachInProperty> scheme;
    for (int s = 0; s < 4; ++s) {
        structCalibTeachInProperty v;
        v.point = SquareCorner(s, 100);
        v.Angle = 90 + 90 * s;
        v.ScannerIndex = s;
        scheme.push_back(v);
    }
    ASSERT_TRUE(WriteCoupleFile(dir.path() / "body.ccpl", scheme));
    ASSERT_TRUE(run.DoCalibration(0));
    Drive(10, 1000, SquareViews());
    ASSERT_EQ(run.LastOutcome(), CCalibrationRun::Outcome::Succeeded);
    for (int s = 0; s < 4; ++s) {
        EXPECT_NEAR(settings.XOffset[s], SquareCorner(s, 100).real(), 1e-9);
        EXPECT_NEAR(settings.YOffset[s], SquareCorner(s, 100).imag(), 1e-9);
        EXPECT_NEAR(settings.SensorAngle[s], s * std::numbers::pi / 2, 1e-12);
    }
}

} // namespace
} // namespace tarvix
