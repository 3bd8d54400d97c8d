// The measure manager's cycle on the real stores: gating, distribution to the
// measure ways, the hand-off with sequence numbers and overflow, the
// calibration and virtual-bottom one-shots, PLC control, capture mode and
// recording then replaying snapshots.
#include "ManagerTestRig.h"

#include "measure/OfflineSnapshotFile.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <thread>

namespace tarvix {
namespace {

using testing::ManagerRig;
using Cycle = CMeasureManager::Cycle;

// Two squares meeting at x = 0: kLeft spans x −1000..0 and kRight x 0..1000, both with z 0..1000.
const std::vector<Point> kLeft{{-1000, 0}, {0, 0}, {0, 1000}, {-1000, 1000}};
const std::vector<Point> kRight{{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}};

// A slot holds every scanner's block, with scanner s at offset s*kProfilePoints. The left way
// keeps only scanner 0's points and the right way only scanner 1's.
TEST(ManagerLoopTest, DistributesTheMergedProfileToTheWaysByPolygon) {
    ManagerRig rig(2);
    rig.SetWayPolygon(0, kLeft);
    rig.SetWayPolygon(1, kRight);
    rig.manager->Measuring = true;
    // Scanner 0 sees a point on the left, scanner 1 one on the right.
    rig.Announce(0, 0, [](int s, ProfileRecord& rec) {
        rec.points[3] = {s == 0 ? -10.0 : 10.0, 5.0};
        rec.intensities[3] = static_cast<uint8_t>(s == 0 ? 30 : 90);
        rec.points[4] = {s == 0 ? -20.0 : 20.0, 5.0};
        rec.intensities[4] = static_cast<uint8_t>(s == 0 ? 50 : 90);
    });
    EXPECT_EQ(rig.manager->RunCycle(), Cycle::Taken);
    // A second cycle with no new scan index takes nothing.
    EXPECT_EQ(rig.manager->RunCycle(), Cycle::Idle);

    ASSERT_EQ(rig.Prepared(0), 1);
    ASSERT_EQ(rig.Prepared(1), 1);
    EXPECT_EQ(rig.Prepared(2), 0);
    const SnapshotSlot& left = rig.Buffer(0).Slots[0];
    const SnapshotSlot& right = rig.Buffer(1).Slots[0];
    EXPECT_EQ(left.points[3], Point(-10, 5));
    EXPECT_EQ(left.points[kProfilePoints + 3], Point(0, 0));
    EXPECT_EQ(right.points[kProfilePoints + 4], Point(20, 5));
    EXPECT_EQ(right.points[3], Point(0, 0));
    EXPECT_EQ(left.sequence, 1u);
    EXPECT_EQ(rig.manager->SequenceCounter[0].load(), 1);
    // The slot carries each scanner's mean intensity over the whole profile,
    // the way's mean is over its own points.
    EXPECT_EQ(left.intensities[0], 40u);
    // Scanner 0's mean is (30 + 50) / 2 = 40 and scanner 1's is 90. Way 0 holds only scanner 0's
    // points, so its mean is 40, and way 2 without a polygon shows 0.
    EXPECT_EQ(left.intensities[1], 90u);
    EXPECT_EQ(rig.manager->MeanIntensity[0].load(), 40);
    EXPECT_EQ(rig.manager->MeanIntensity[1].load(), 90);
    EXPECT_EQ(rig.manager->MeanIntensity[2].load(), 0);
    EXPECT_EQ(rig.peers.liveProfiles.load(), 1);

    // AnnounceSimple puts (−100, 50) and (−99, 50) in the left square, so way 0 gets its second
    // slot with sequence 2.
    rig.AnnounceSimple(1, 0);
    EXPECT_EQ(rig.manager->RunCycle(), Cycle::Taken);
    EXPECT_EQ(rig.Buffer(0).Slots[1].sequence, 2u);
}

// What the supervision tick shows lives in the stores, not in the manager: it
// is still there once the manager that wrote it is gone.
TEST(ManagerLoopTest, DisplayValuesOutliveTheManager) {
    ManagerRig rig(1);
    rig.SetWayPolygon(0, kLeft);
    rig.manager->Measuring = true;
    EXPECT_TRUE(rig.program->Display.ManagerExists.load());
    rig.AnnounceSimple(0, 0);
    rig.AnnounceSimple(1, 0);
    EXPECT_EQ(rig.manager->RunCycle(), Cycle::Taken);
    EXPECT_EQ(rig.manager->RunCycle(), Cycle::Taken);
    rig.manager.reset();

    const CStationDisplay& shown = rig.program->Display;
    EXPECT_FALSE(shown.ManagerExists.load());
    // Two scan indexes were read, so the stored read position is 2, and scanner 0's intensity from
    // AnnounceSimple is 40.
    EXPECT_EQ(shown.ReadPosition.load(), 2u);
    EXPECT_EQ(shown.MeanIntensity[0].load(), 40);
    EXPECT_TRUE(rig.program->Switches.WayActive[0].load());
}

// Every way's result buffer gets the temperatures of the latest live profile,
// for the object records.
TEST(ManagerLoopTest, ScannerTemperaturesReachEveryWay) {
    ManagerRig rig(2);
    // Every way gets both scanners' values, whether or not it has a polygon.
    rig.AnnounceSimple(0, 0); // scanner s reports 20 + s degrees
    EXPECT_EQ(rig.manager->RunCycle(), Cycle::Taken);
    for (int w = 0; w < kMaxWays; ++w) {
        EXPECT_EQ(rig.program->ResultBuffer[w].Temperatures[0].load(), 20) << "way " << w;
        EXPECT_EQ(rig.program->ResultBuffer[w].Temperatures[1].load(), 21) << "way " << w;
    }
}

// A configured scanner's known field of view goes to the live picture moved
// like its points: calibration transform, then mirroring.
TEST(ManagerLoopTest, ScannerRangesAreShownWhereThePointsAre) {
    // With the new method, XOffset 100 shifts x, and MirrorY negates z. A corner (x, z) is
    // therefore shown at (x + 100, −z).
    ManagerRig rig(2);
    rig.settings->UseOldCalibration = false;
    rig.settings->XOffset[0] = 100.0;
    rig.settings->MirrorY = true;
    const Point corners[4] = {{-10, -20}, {10, -20}, {-30, -200}, {30, -200}};
    std::copy(corners, corners + 4, rig.peers.corners[0]);
    rig.peers.cornersKnown[0] = true;
    // Scanner 2's corners are known but it is not configured, and scanner 1's are unknown, so
    // exactly one range is shown.
    rig.peers.cornersKnown[2] = true; // only two scanners are configured
    rig.AnnounceSimple(0, 0);
    EXPECT_EQ(rig.manager->RunCycle(), Cycle::Taken);

    ASSERT_EQ(rig.peers.shownRanges.size(), 1u);
    EXPECT_EQ(rig.peers.shownRanges[0].first, 0);
    for (int i = 0; i < 4; ++i) {
        const Point expected(corners[i].real() + 100.0, -corners[i].imag());
        EXPECT_NEAR(rig.peers.shownRanges[0].second[i].real(), expected.real(), 1e-9) << i;
        EXPECT_NEAR(rig.peers.shownRanges[0].second[i].imag(), expected.imag(), 1e-9) << i;
    }
}

// First: measuring but no polygon, so no way gets a slot. Then: a polygon but not measuring and no
// PLC, so way 0 is inactive and gets nothing.
TEST(ManagerLoopTest, NoSlotWithoutAPolygonOrWhileNotMeasuring) {
    ManagerRig rig(1);
    rig.manager->Measuring = true;
    rig.AnnounceSimple(0, 0);
    EXPECT_EQ(rig.manager->RunCycle(), Cycle::Taken);
    for (int w = 0; w < kMaxWays; ++w)
        EXPECT_EQ(rig.Prepared(w), 0) << "way " << w;

    rig.SetWayPolygon(0, kLeft);
    rig.manager->Measuring = false;
    rig.AnnounceSimple(1, 0);
    rig.manager->RunCycle();
    EXPECT_EQ(rig.Prepared(0), 0);
    EXPECT_FALSE(rig.manager->WayActive[0].load());
}

TEST(ManagerLoopTest, FullBufferCountsAnOverflowAndKeepsTheSequence) {
    ManagerRig rig(1);
    rig.SetWayPolygon(0, kLeft);
    rig.manager->Measuring = true;
    rig.AnnounceSimple(0, 0);
    rig.manager->RunCycle();
    // With every slot prepared, the next snapshot finds no free slot. It is counted as an overflow
    // and takes no sequence number.
    for (SnapshotSlot& slot : rig.Buffer(0).Slots)
        slot.SetState(SnapPrepared);
    rig.AnnounceSimple(1, 0);
    rig.manager->RunCycle();
    EXPECT_EQ(rig.manager->OverflowCount[0].load(), 1);
    EXPECT_EQ(rig.manager->SequenceCounter[0].load(), 1);
    // The next snapshot goes to whichever slot is free, here slot 500, and gets sequence 2. The
    // flag marks that one before it was lost.
    rig.Buffer(0).Slots[500].SetState(SnapFree);
    rig.AnnounceSimple(2, 0);
    rig.manager->RunCycle();
    EXPECT_EQ(rig.Buffer(0).Slots[500].sequence, 2u);
    EXPECT_EQ(rig.manager->OverflowCount[0].load(), 1);
    // The snapshot after the dropped one tells the workers that one is missing.
    EXPECT_FALSE(rig.Buffer(0).Slots[0].flag);
    EXPECT_TRUE(rig.Buffer(0).Slots[500].flag);
    EXPECT_FALSE(rig.Buffer(0).Interrupted());
}

TEST(ManagerLoopTest, ALostScannerLinkMarksEveryWayInterruptedUntilItsNextSnapshot) {
    ManagerRig rig(1);
    rig.SetWayPolygon(0, kLeft);
    rig.manager->Measuring = true;
    rig.AnnounceSimple(0, 0);
    rig.manager->RunCycle();
    EXPECT_FALSE(rig.Buffer(0).Slots[0].flag);
    // A change in the lost-link count is noticed in a cycle without any profile. The next snapshot
    // on each way carries the flag and clears the interrupted state; the one after does not.
    rig.peers.linksLost = 1;
    EXPECT_EQ(rig.manager->RunCycle(), Cycle::Idle); // noticed without any profile
    for (int w = 0; w < kMaxWays; ++w)
        EXPECT_TRUE(rig.Buffer(w).Interrupted()) << "way " << w;
    rig.AnnounceSimple(1, 0);
    rig.manager->RunCycle();
    EXPECT_TRUE(rig.Buffer(0).Slots[1].flag);
    EXPECT_FALSE(rig.Buffer(0).Interrupted());
    rig.AnnounceSimple(2, 0);
    rig.manager->RunCycle();
    EXPECT_FALSE(rig.Buffer(0).Slots[2].flag);
}

TEST(ManagerLoopTest, EncoderGatingOnTheMasterScanner) {
    ManagerRig rig(2);
    rig.SetWayPolygon(0, kLeft);
    rig.settings->RadioGroupEncoderOderTime = 0;
    // With two scanners, master 2 reads scanner index 1's records. Steps of 20 counts are 2 mm at
    // 0.1 mm per count, so 45 is 25 counts from 20 and is taken.
    rig.settings->UpDownMasterScannerForIncoder = 2;
    rig.settings->EncoderResolution = 2.0;
    rig.settings->EncoderCoef = 0.1;
    rig.manager->Measuring = true;
    struct Step {
        int32_t encoder;
        Cycle result;
    };
    const Step steps[] = {{10, Cycle::Dropped},     {20, Cycle::Taken},
                          {30, Cycle::Dropped},     {45, Cycle::Taken},
                          {20, Cycle::Dropped},     {100000100, Cycle::Dropped},
                          {100000140, Cycle::Taken}};
    uint32_t r = 0;
    for (const Step& step : steps) {
        rig.AnnounceSimple(r, step.encoder);
        EXPECT_EQ(rig.manager->RunCycle(), step.result) << "encoder " << step.encoder;
        // CurrentEncoder follows every master count, taken or dropped.
        EXPECT_EQ(rig.manager->CurrentEncoder.load(), step.encoder);
        // The master's encoder field is cleared once a snapshot is accepted.
        EXPECT_EQ(rig.program->BufferClassContainer.Record(1, r).encoder,
                  step.result == Cycle::Taken ? 0 : step.encoder);
        ++r;
    }
    ASSERT_EQ(rig.Prepared(0), 3);
    // In encoder mode a slot's position is the accepted count itself.
    EXPECT_EQ(rig.Buffer(0).Slots[0].position, 20.0);
    EXPECT_EQ(rig.Buffer(0).Slots[1].position, 45.0);
    EXPECT_EQ(rig.Buffer(0).Slots[2].position, 100000140.0);
    EXPECT_EQ(rig.manager->LastEncoder.load(), 100000140);
}

// Master 2 with one scanner reads no encoder: position 0, and the record keeps its 500. With
// master 1 and both directions, −3 is backward from 0 and only re-references. Then −2 is taken,
// and its position is −2 read as unsigned: 2^32 − 2 = 4294967294.
TEST(ManagerLoopTest, MasterOutOfRangeUsesZeroAndNegativeCountsArePositionsModulo2To32) {
    ManagerRig rig(1);
    rig.SetWayPolygon(0, kLeft);
    rig.settings->RadioGroupEncoderOderTime = 0;
    rig.settings->EncoderResolution = 0.0;
    rig.settings->UpDownMasterScannerForIncoder = 2; // only one scanner in use
    rig.manager->Measuring = true;
    rig.AnnounceSimple(0, 500);
    EXPECT_EQ(rig.manager->RunCycle(), Cycle::Taken);
    EXPECT_EQ(rig.Buffer(0).Slots[0].position, 0.0);
    EXPECT_EQ(rig.program->BufferClassContainer.Record(0, 0).encoder, 500);

    rig.settings->UpDownMasterScannerForIncoder = 1;
    rig.settings->CheckBoxMoveInBothDirections = true;
    rig.AnnounceSimple(1, -3);
    EXPECT_EQ(rig.manager->RunCycle(), Cycle::Dropped); // backwards: re-referenced
    rig.AnnounceSimple(2, -2);
    EXPECT_EQ(rig.manager->RunCycle(), Cycle::Taken);
    EXPECT_EQ(rig.Buffer(0).Slots[1].position, 4294967294.0);
}

// The rig defaults to time mode. Positions 2, 5 and 7 are 2.5, 5.0 and 7.5 truncated, and the
// profile's count 77 still shows as CurrentEncoder.
TEST(ManagerLoopTest, TimeModeNumbersSnapshotsByTheTimeBase) {
    ManagerRig rig(1);
    rig.SetWayPolygon(0, kLeft);
    rig.settings->TimeResolution = 2.5;
    rig.manager->Measuring = true;
    for (uint32_t r = 0; r < 3; ++r) {
        rig.AnnounceSimple(r, 77);
        EXPECT_EQ(rig.manager->RunCycle(), Cycle::Taken);
    }
    EXPECT_EQ(rig.Buffer(0).Slots[0].position, 2.0);
    EXPECT_EQ(rig.Buffer(0).Slots[1].position, 5.0);
    EXPECT_EQ(rig.Buffer(0).Slots[2].position, 7.0);
    EXPECT_EQ(rig.manager->CurrentEncoder.load(), 77);
}

TEST(ManagerLoopTest, CalibrationStartsOncePerMeasuringPeriodWithoutSlots) {
    ManagerRig rig(1); // no measure-way polygon: the calibration type uses every way
    rig.SetMeasuringType(MeasureTypeCalibration);
    rig.settings->XTranslation[0] = 12.0;
    rig.settings->AdditionAngle[3] = 45.0;
    uint32_t r = 0;
    // Before StartMeasurement no calibration runs.
    rig.AnnounceSimple(r++, 0);
    rig.manager->RunCycle();
    EXPECT_EQ(rig.peers.calibrations.load(), 0); // not measuring
    rig.manager->StartMeasurement();
    // Three measuring cycles start exactly one calibration. It zeroes the calibration settings
    // first, and no way gets a slot.
    for (int i = 0; i < 3; ++i) {
        rig.AnnounceSimple(r++, 0);
        rig.manager->RunCycle();
    }
    EXPECT_EQ(rig.peers.calibrations.load(), 1);
    EXPECT_TRUE(rig.manager->CalibrationStarted.load());
    EXPECT_EQ(rig.settings->XTranslation[0].load(), 0.0);
    EXPECT_EQ(rig.settings->AdditionAngle[3].load(), 0.0);
    for (int w = 0; w < kMaxWays; ++w)
        EXPECT_EQ(rig.Prepared(w), 0);

    // Stopping clears CalibrationStarted, so the next start calibrates again.
    rig.manager->StopMeasurement();
    rig.AnnounceSimple(r++, 0);
    rig.manager->RunCycle();
    EXPECT_FALSE(rig.manager->CalibrationStarted.load());
    rig.manager->StartMeasurement();
    rig.AnnounceSimple(r++, 0);
    rig.manager->RunCycle();
    EXPECT_EQ(rig.peers.calibrations.load(), 2);
}

// The teach for way 1 is requested once per measuring period, while that way's snapshots still
// fill slots. Stopping and starting again requests it a second time.
TEST(ManagerLoopTest, VirtualBottomTeachIsArmedOncePerPeriod) {
    ManagerRig rig(1);
    rig.SetMeasuringType(MeasureTypeVirtualBottom);
    rig.SetWayPolygon(1, kLeft);
    rig.manager->Measuring = true;
    for (uint32_t r = 0; r < 3; ++r) {
        rig.AnnounceSimple(r, 0);
        rig.manager->RunCycle();
    }
    EXPECT_EQ(rig.peers.bottomTeach[1].load(), 1);
    EXPECT_EQ(rig.Prepared(1), 3);
    rig.manager->Measuring = false;
    rig.AnnounceSimple(3, 0);
    rig.manager->RunCycle();
    rig.manager->Measuring = true;
    rig.AnnounceSimple(4, 0);
    rig.manager->RunCycle();
    EXPECT_EQ(rig.peers.bottomTeach[1].load(), 2);
}

TEST(ManagerLoopTest, PlcEnableControlsItsWayAndTheOperatorTheOthers) {
    ManagerRig rig(1);
    rig.SetWayPolygon(0, kLeft);
    rig.SetWayPolygon(1, kLeft);
    // A connected PLC with its enable off keeps way 0 inactive even though the operator is
    // measuring. Way 1 has no PLC and follows the operator.
    rig.PlcConnects(0);
    rig.manager->Measuring = true;
    rig.AnnounceSimple(0, 0);
    rig.manager->RunCycle();
    EXPECT_FALSE(rig.manager->WayActive[0].load());
    EXPECT_TRUE(rig.manager->WayActive[1].load());
    EXPECT_EQ(rig.Prepared(0), 0);
    EXPECT_EQ(rig.Prepared(1), 1);

    // With the PLC enabled and the operator stopped, way 0 measures and way 1 takes nothing more.
    rig.plc[0].InputBlock[StartStopMeasure] = 1;
    rig.manager->Measuring = false;
    rig.AnnounceSimple(1, 0);
    rig.manager->RunCycle();
    EXPECT_TRUE(rig.manager->WayActive[0].load());
    EXPECT_EQ(rig.Prepared(0), 1);
    EXPECT_EQ(rig.Prepared(1), 1);
}

TEST(ManagerLoopTest, FollowsTheJobThePlcAsksFor) {
    ManagerRig rig(1);
    // The job follows the PLC's number only when that number changes. An operator choice holds
    // while the PLC still reports 3, and the PLC's 4 then switches.
    rig.PlcConnects(0, false, 3);
    rig.manager->RunCycle();
    EXPECT_EQ(rig.settings->GetCurrentJob(), 3);
    rig.settings->SelectJob(5); // the operator changes the job; the PLC's number stays 3
    rig.manager->RunCycle();
    EXPECT_EQ(rig.settings->GetCurrentJob(), 5);
    rig.plc[0].InputBlock[JobIndex] = 4;
    rig.manager->RunCycle();
    EXPECT_EQ(rig.settings->GetCurrentJob(), 4);
}

// The job switch and the calibration start run on the main thread; the
// manager's thread only queues them and measures on while the main thread is
// busy (here: not draining at all, as under a modal dialog).
TEST(ManagerLoopTest, MainThreadWorkIsQueuedAndNeverAwaited) {
    struct Case {
        const char* name;
        int type;
    } cases[] = {{"job switch", MeasureTypeVolumeLinearClosed},
                 {"calibration start", MeasureTypeCalibration}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManagerRig rig(1);
        rig.SetMeasuringType(c.type);
        rig.SetWayPolygon(0, kLeft);
        rig.PlcConnects(0, true, 3);
        // The manager runs on its own thread here, so the test waits for ReadPosition rather than
        // calling RunCycle.
        rig.manager->Start();
        for (uint32_t r = 0; r < 5; ++r)
            rig.AnnounceSimple(r, 0);
        // Every announced index is taken although the main thread ran nothing.
        EXPECT_TRUE(
            test_support::Eventually([&] { return rig.manager->ReadPosition.load() == 5; }));
        // Nothing queued has run yet: still job 0 and no calibration.
        EXPECT_EQ(rig.settings->GetCurrentJob(), 0);
        EXPECT_EQ(rig.peers.calibrations.load(), 0);

        // The main thread gets round to it.
        EXPECT_GT(MainThreadCalls::Instance().Drain(), 0);
        EXPECT_EQ(rig.settings->GetCurrentJob(), 3);
        EXPECT_EQ(rig.peers.calibrations.load(), c.type == MeasureTypeCalibration ? 1 : 0);
        // The thread is asked to end, then joined before the rig is destroyed.
        rig.manager->Terminate();
        rig.manager->WaitFor();
    }
}

// Capture mode keeps raw points, so XOffset 500 moves nothing. Scanner 0 keeps only points inside
// its area (x −200..0, z 0..100); scanner 1 has no area and keeps both of its points.
TEST(ManagerLoopTest, CaptureModeKeepsRawPointsInTheCalibrationArea) {
    ManagerRig rig(2);
    rig.settings->XOffset[0] = 500.0; // would move the point if it were transformed
    rig.settings->UseOldCalibration = false;
    rig.SetCalibrationPolygon(0, {{-200, 0}, {0, 0}, {0, 100}, {-200, 100}});
    rig.manager->CaptureMode = true;
    rig.Announce(0, 0, [](int s, ProfileRecord& rec) {
        rec.points[1] = {-100.0 + s, 50.0}; // inside scanner 0's area
        rec.points[2] = {300.0, 50.0};      // outside it
    });
    rig.manager->RunCycle();
    EXPECT_TRUE(rig.manager->CaptureUpdated.load());
    Point captured[kProfilePoints];
    rig.manager->CopyCaptureBuffer(0, captured);
    EXPECT_EQ(captured[1], Point(-100, 50));
    EXPECT_EQ(captured[2], Point(0, 0));
    rig.manager->CopyCaptureBuffer(1, captured); // no area: everything
    EXPECT_EQ(captured[1], Point(-99, 50));
    EXPECT_EQ(captured[2], Point(300, 50));
}

// A hidden object still prepares a slot, but with an empty profile and a mean intensity of 0.
TEST(ManagerLoopTest, HideObjectEmptiesTheSnapshots) {
    ManagerRig rig(1);
    rig.SetWayPolygon(0, kLeft);
    rig.manager->Measuring = true;
    rig.manager->HideObject = true;
    rig.AnnounceSimple(0, 0);
    rig.manager->RunCycle();
    ASSERT_EQ(rig.Prepared(0), 1);
    EXPECT_EQ(rig.Buffer(0).Slots[0].points[10], Point(0, 0));
    EXPECT_EQ(rig.manager->MeanIntensity[0].load(), 0);
}

// Records a few snapshots, then replays the file into fresh buffers.
TEST(ManagerReplayTest, RecordingThenReplayingGivesTheSameSnapshots) {
    ManagerRig rig(2);
    rig.SetWayPolygon(0, kLeft);
    rig.SetWayPolygon(1, kRight);
    rig.settings->RadioGroupEncoderOderTime = 0;
    rig.settings->EncoderResolution = 0.0;
    rig.settings->MirrorX = true;
    rig.settings->UseOldCalibration = false;
    rig.settings->XOffset[1] = 0.125;
    rig.manager->Measuring = true;
    // Four live snapshots are written to a text file in the rig's folder. The next cycle with
    // saving off closes it.
    rig.manager->SaveOffline = true;
    for (uint32_t r = 0; r < 4; ++r) {
        rig.Announce(r, static_cast<int32_t>(100 + 10 * r), [r](int s, ProfileRecord& rec) {
            for (int k = 0; k < kProfilePoints; k += 7) {
                rec.points[k] = {(s == 0 ? 1.0 : -1.0) * (k * 0.25 + r), 10.0 + k % 13};
                rec.intensities[k] = static_cast<uint8_t>((k + r) % 256);
            }
        });
        ASSERT_EQ(rig.manager->RunCycle(), Cycle::Taken);
    }
    rig.manager->SaveOffline = false;
    rig.manager->RunCycle(); // closes the file
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(rig.dir))
        if (entry.path().extension() == ".txt")
            files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    // "dd_mm_yyyy hh_nn_ss.txt": digits where the pattern has letters.
    const std::string name = files[0].filename().string();
    const std::string shape = "00_00_0000 00_00_00.txt";
    ASSERT_EQ(name.size(), shape.size()) << name;
    for (size_t i = 0; i < name.size(); ++i) {
        const bool fits = shape[i] == '0' ? std::isdigit(static_cast<unsigned char>(name[i])) != 0
                                          : name[i] == shape[i];
        EXPECT_TRUE(fits) << name << " at " << i;
    }

    // What live measuring put into the slots.
    std::vector<std::vector<Point>> live[2];
    std::vector<double> livePositions;
    for (int w = 0; w < 2; ++w)
        for (unsigned i = 0; i < 4; ++i) {
            const SnapshotSlot& slot = rig.Buffer(w).Slots[i];
            live[w].emplace_back(slot.points, slot.points + kSnapshotPoints);
            if (w == 0)
                livePositions.push_back(slot.position);
        }
    // Slots are freed so that replay fills slots 0..3 again.
    for (int w = 0; w < 2; ++w)
        rig.Buffer(w).FreeAllSlots();

    rig.manager->SetLoadFileName(files[0].string());
    rig.manager->LoadOffline = true;
    // The first replay cycle indexes the file and reports reading complete, with four snapshots
    // found.
    EXPECT_EQ(rig.manager->RunCycle(), Cycle::ReplayIndexed);
    EXPECT_EQ(rig.peers.readingComplete.load(), 1);
    EXPECT_EQ(rig.manager->ReplaySnapshots.load(), 4);
    // The encoder restarts below the last live count: reset it, as after a new start.
    rig.manager->LastEncoder = 0;
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(rig.manager->RunCycle(), Cycle::Taken) << i;
    // Past the last snapshot each cycle returns ReplayEnd.
    EXPECT_EQ(rig.manager->RunCycle(), Cycle::ReplayEnd);
    EXPECT_EQ(rig.manager->RunCycle(), Cycle::ReplayEnd);

    for (int w = 0; w < 2; ++w)
        for (unsigned i = 0; i < 4; ++i) {
            const SnapshotSlot& slot = rig.Buffer(w).Slots[i];
            EXPECT_EQ(slot.intensities[0], 127u);
            EXPECT_EQ(slot.position, livePositions[i]);
            for (int k = 0; k < kSnapshotPoints; ++k) {
                // Replayed points match the live ones within 5e-5, not bit for bit.
                ASSERT_NEAR(slot.points[k].real(), live[w][i][k].real(), 5e-5)
                    << w << "/" << i << "/" << k;
                ASSERT_NEAR(slot.points[k].imag(), live[w][i][k].imag(), 5e-5)
                    << w << "/" << i << "/" << k;
            }
        }

    // Switching replay off closes the file; on again indexes it anew.
    rig.manager->LoadOffline = false;
    rig.manager->RunCycle();
    EXPECT_EQ(rig.manager->ReplaySnapshots.load(), 0);
    rig.manager->LoadOffline = true;
    EXPECT_EQ(rig.manager->RunCycle(), Cycle::ReplayIndexed);
    EXPECT_EQ(rig.peers.readingComplete.load(), 2);
}

// Three snapshots are written directly with WriteOfflineSnapshot. Starting replay switches saving
// off.
TEST(ManagerReplayTest, ReplayStopsSavingAndWaitsWhileTheWayIsFull) {
    ManagerRig rig(1);
    rig.SetWayPolygon(0, kLeft);
    rig.manager->Measuring = true;
    const auto path = rig.dir / "replay.txt";
    {
        std::FILE* f = std::fopen(path.c_str(), "w");
        auto m = std::make_unique<MergedProfile>();
        m->Points[10] = {-5.0, 5.0};
        for (int n = 0; n < 3; ++n)
            WriteOfflineSnapshot(f, m->Points.data(), m->Intensities.data(), 1, n);
        std::fclose(f);
    }
    rig.manager->SaveOffline = true;
    rig.manager->SetLoadFileName(path.string());
    rig.manager->LoadOffline = true;
    EXPECT_EQ(rig.manager->RunCycle(), Cycle::ReplayIndexed);
    EXPECT_FALSE(rig.manager->SaveOffline.load());
    EXPECT_EQ(rig.manager->RunCycle(), Cycle::Taken);
    for (SnapshotSlot& slot : rig.Buffer(0).Slots)
        slot.SetState(SnapPrepared);
    // When the way is full, replay waits: the index stays at 1 and no overflow is counted. Freeing
    // slot 7 lets the next snapshot in.
    EXPECT_EQ(rig.manager->RunCycle(), Cycle::Idle);
    EXPECT_EQ(rig.manager->ReplayIndex.load(), 1);
    EXPECT_EQ(rig.manager->OverflowCount[0].load(), 0);
    rig.Buffer(0).Slots[7].SetState(SnapFree);
    EXPECT_EQ(rig.manager->RunCycle(), Cycle::Taken);
    EXPECT_EQ(rig.manager->ReplayIndex.load(), 2);
}

TEST(ManagerReplayTest, AFolderGivenAsReplayFileIsNamedOnceAndNothingIsReplayed) {
    test_support::LogCapture log;
    ManagerRig rig(1);
    rig.manager->SetLoadFileName(rig.dir.string());
    rig.manager->LoadOffline = true;
    // Five cycles on a folder log a single warning and index nothing.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(rig.manager->RunCycle(), Cycle::Idle);
    EXPECT_EQ(rig.peers.readingComplete.load(), 0);
    EXPECT_EQ(log.Warnings("replay: \"" + rig.dir.string() + "\" is a folder"), 1u) << log.Text();
}

TEST(ManagerReplayTest, MissingFileLeavesTheManagerIdle) {
    ManagerRig rig(1);
    rig.manager->SetLoadFileName((rig.dir / "nothing.txt").string());
    rig.manager->LoadOffline = true;
    // A missing file is not indexed, and the cycles stay idle.
    EXPECT_EQ(rig.manager->RunCycle(), Cycle::Idle);
    EXPECT_EQ(rig.manager->RunCycle(), Cycle::Idle);
    EXPECT_EQ(rig.peers.readingComplete.load(), 0);
    // Live measuring goes on once replay is switched off.
    rig.manager->LoadOffline = false;
    rig.AnnounceSimple(0, 0);
    EXPECT_EQ(rig.manager->RunCycle(), Cycle::Taken);
}

// The manager as a thread: profiles announced from another thread arrive as
// snapshots, and the thread ends on request.
TEST(ManagerThreadTest, RunsUntilTerminated) {
    ManagerRig rig(2);
    rig.SetWayPolygon(0, kLeft);
    rig.manager->Measuring = true;
    rig.manager->Start();
    for (uint32_t r = 0; r < 50; ++r)
        rig.AnnounceSimple(r, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int prepared = 0;
    // Poll under way 0's lock until all 50 slots are prepared or ten seconds pass.
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard lock(rig.program->cs_for_measure_thread[0]);
            prepared = 0;
            for (const SnapshotSlot& slot : rig.Buffer(0).Slots)
                prepared += slot.State() == SnapPrepared;
        }
        if (prepared == 50)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(prepared, 50);
    rig.manager->Terminate();
    rig.manager->WaitFor();
    EXPECT_TRUE(rig.manager->Finished());
}

} // namespace
} // namespace tarvix
