// The diameter method inside a running cross-section worker: snapshots of a
// round bar are recorded to a file, replayed into a way's snapshot buffer as
// the measure manager does, and measured by the program's measuring methods,
// which every worker uses unless told otherwise.
#include "methods_fixtures.h"
#include "tests/support/TestSupport.h"

#include "core/Program.h"
#include "measure/MeasureThread.h"
#include "measure/OfflineSnapshotFile.h"
#include "measure/ResultsFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tarvix {
namespace {

using methods_test::Circle;
using methods_test::TempDir;

using test_support::Eventually;

// Records the measurement records the worker hands to the PLC side of its
// way and the drawings it hands to the live picture.
class RecordingPeers : public IWayPlc, public ILivePictureSink {
public:
    bool PlcRuns() const override { return false; }
    bool MeasureEnable() const override { return false; }
    int RequestedJob() const override { return -1; }
    bool ServerPairRuns() const override { return true; }
    void SetBusyAndMeasurementNotReady(bool) override {}
    void SetLastMeasuredObj(int) override {}
    structObjectRecord* ObjectRecordSlot(int) override { return nullptr; }
    void PublishObjectRecord(int) override {}
    void SendMeasurementRecord(bool diameter, const structMeasurementRecord& r) override {
        std::lock_guard lock(Lock);
        (diameter ? Records : SingleRecords).push_back(r);
    }
    void ClearObjectRecords() override {}

    void ShowScannerRange(int, const Point[4]) override {}
    void ShowLiveProfile(const Point*, int) override {}
    void ShowContour(int, const std::vector<Point>&, bool) override {}
    void ClearResultDisplay(int) override {}
    void ShowProofCheck(int, const structProofCheckResult&) override {}
    // The diameter first, as shown beside the circle.
    void ShowDiameterCircle(int, const double* values5) override {
        std::lock_guard lock(Lock);
        if (values5)
            ShownDiameters.push_back(values5[0]);
    }
    void ShowSingleMeasurement(int, const structSingleMeasDataForDrawing* d) override {
        std::lock_guard lock(Lock);
        if (d)
            Drawings.push_back(*d);
    }
    size_t RecordCount() {
        std::lock_guard lock(Lock);
        return Records.size() + SingleRecords.size();
    }

    std::mutex Lock;
    std::vector<structMeasurementRecord> Records;
    std::vector<structMeasurementRecord> SingleRecords;
    std::vector<structSingleMeasDataForDrawing> Drawings;
    std::vector<double> ShownDiameters;
};

// Bar radii of the recorded run: one 80 mm outlier the median removes, then
// a bar of 50.4 mm.
const double kRadii[] = {50.4, 50.4, 80.0, 50.4, 50.4, 50.4, 50.4, 50.4, 50.4, 50.4};
constexpr int kSnaps = 10;

// One worker of way 0 with the program's measuring methods and recording peers.
class MethodsWorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings.LoadSettings();
        program.Switches.WayActive[0] = true;
        settings.SaveMeasuringResult[0] = true;
        settings.SaveEachNResult[0] = 0;
    }
    void TearDown() override {
        if (worker) {
            worker->StopRequest = true;
            worker->Terminate();
            worker->WaitFor();
        }
    }
    void StartWorker() {
        worker =
            std::make_unique<CMeasureThread>(program, peers, DisplaySinks{peers, no3D, noDiagrams});
        worker->Way = 0;
        worker->cs_for_measure_thread = &program.cs_for_measure_thread[0];
        worker->cs_for_fill_results_measure_thread = &program.cs_for_fill_results_measure_thread[0];
        worker->cs_for_saving_in_meas_thread = &program.cs_for_saving_in_meas_thread[0];
        worker->Start();
    }
    void StopWorker() {
        worker->StopRequest = true;
        worker->Terminate();
        worker->WaitFor();
        worker.reset();
    }
    // Waits until the worker took `taken` snapshots and sent `records` records.
    bool WaitFor(int taken, size_t records) {
        return Eventually(
            [&] {
                return program.IsMeasureThreadActive[0].load() == uint32_t(taken) &&
                       peers.RecordCount() >= records;
            },
            std::chrono::seconds(20));
    }
    std::vector<std::string> ResultLines(const std::string& name) {
        std::ifstream file(dir.path() / name);
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);)
            lines.push_back(line + "\n");
        return lines;
    }

    TempDir dir;
    Program program{dir.path().string()};
    TDlgProgramSettings& settings = *program.DlgProgramSettings;
    RecordingPeers peers;
    CNo3DView no3D;
    CNoDiagrams noDiagrams;
    std::unique_ptr<CMeasureThread> worker;
};

TEST_F(MethodsWorkerTest, ReplayedDiameterRunFillsOneRecordPerSmoothedResult) {
    TDlgProgramSettings& s = settings;
    methods_test::SelectMethod(s, "Diameter");
    s.SizeOfMedian = 3;
    s.SizeOfAverage = 2;
    s.MaxDiamLowerTolerance = 99.0; // 100.8 inside
    s.MaxDiamUpperTolerance = 101.0;
    s.MaxDiamWarningLowerRange = 99.5; // 100.8 outside
    s.MaxDiamWarningUpperRange = 100.5;
    s.MinDiamLowerTolerance = 101.0; // outside
    s.MinDiamUpperTolerance = 102.0;
    s.MinDiamWarningLowerRange = 100.0; // inside
    s.MinDiamWarningUpperRange = 101.0;
    s.AverageDiamLowerTolerance = 0.0; // outside
    s.AverageDiamUpperTolerance = 100.0;
    s.AverageDiamWarningLowerRange = 100.0; // inside
    s.AverageDiamWarningUpperRange = 200.0;
    s.OvalityLowerTolerance = 0.0;
    s.OvalityUpperTolerance = 0.1;
    s.OvalityWarningLowerRange = 0.05;
    s.OvalityWarningUpperRange = 0.1;
    s.FileNameForSavingResults[0] = std::string("diameters.txt");

    // Record the run as the measure manager records snapshots ...
    const auto recording = dir.path() / "run.txt";
    {
        std::FILE* f = std::fopen(recording.c_str(), "w");
        ASSERT_NE(f, nullptr);
        const uint8_t intensities[kSnapshotPoints] = {};
        for (int i = 0; i < kSnaps; ++i) {
            std::vector<Point> snap(kSnapshotPoints);
            const auto bar = Circle(kRadii[i], 600);
            std::copy(bar.begin(), bar.end(), snap.begin());
            WriteOfflineSnapshot(f, snap.data(), intensities, 1, 1000 + i);
        }
        std::fclose(f);
    }

    StartWorker();

    // ... and replay it into the way, one snapshot after the other.
    COfflineSnapshotReader reader;
    ASSERT_TRUE(reader.Open(recording, 1));
    ASSERT_EQ(reader.ReplayableSnapshots(), size_t(kSnaps));
    const SnapshotHandOff handOff = program.SnapshotHandOffOf(0);
    int64_t sequence = 0;
    const uint32_t intensities[4] = {};
    OfflineSnapshot snap;
    int replayed = 0;
    while (reader.Step(snap)) {
        ASSERT_LT(handOff.PutSnapshot(sequence, snap.Profile.Points.data(), snap.E, intensities),
                  kSnapshotSlots);
        ++replayed;
    }
    // Three snapshots fill the median windows, two the average windows; from
    // then on every snapshot gives one record.
    const size_t expected = size_t(replayed - 5);
    EXPECT_TRUE(WaitFor(replayed, expected));
    StopWorker();

    ASSERT_EQ(replayed, kSnaps);
    ASSERT_EQ(peers.Records.size(), expected);
    ASSERT_EQ(peers.ShownDiameters.size(), expected);
    for (const double shown : peers.ShownDiameters)
        EXPECT_LT(shown, 101.0) << "the outlier got through the median";
    // The main window's labels show the last one: diameter, minimum, maximum,
    // the fit's centre and the ovality.
    const CStationDisplay& display = program.Display;
    EXPECT_NEAR(display.DiameterDisplay[0][0].load(), 100.8, 1e-3);
    EXPECT_NEAR(display.DiameterDisplay[0][1].load(), 100.8, 1e-3);
    EXPECT_NEAR(display.DiameterDisplay[0][2].load(), 100.8, 1e-3);
    EXPECT_NEAR(display.DiameterDisplay[0][5].load(), 0.0, 1e-3);
    EXPECT_NEAR(display.WayArea[0].load(), 100.8, 1e-3);
    const structMeasurementRecord& last = peers.Records.back();
    unsigned char bytes[sizeof last];
    std::memcpy(bytes, &last, sizeof last);
    double values[4];
    std::memcpy(values, bytes, sizeof values);
    EXPECT_NEAR(values[0], 100.8, 1e-3); // maximum diameter
    EXPECT_NEAR(values[1], 100.8, 1e-3); // minimum diameter
    EXPECT_NEAR(values[2], 100.8, 1e-3); // diameter
    EXPECT_NEAR(values[3], 0.0, 1e-3);   // ovality
    const unsigned char tolerance[4] = {1, 0, 0, 1}, warning[4] = {0, 1, 1, 0};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(bytes[192 + k], tolerance[k]) << "tolerance flag " << k;
        EXPECT_EQ(bytes[216 + k], warning[k]) << "warning flag " << k;
    }
    for (size_t i = 32; i < 192; ++i)
        ASSERT_EQ(bytes[i], 0) << "byte " << i;
    for (size_t i = 196; i < 216; ++i)
        ASSERT_EQ(bytes[i], 0) << "byte " << i;
    for (size_t i = 220; i < sizeof bytes; ++i)
        ASSERT_EQ(bytes[i], 0) << "byte " << i;

    const auto lines = ResultLines("diameters.txt");
    ASSERT_EQ(lines.size(), 1 + peers.Records.size());
    EXPECT_EQ(lines[0], DiameterHeader());
    EXPECT_NE(lines.back().find("100.80          100.80          100.80          0.00"),
              std::string::npos)
        << lines.back();
}

// The width of a trapezoid, smoothed over single snapshots: one record from
// the third snapshot on, with the bands of the "Width" measurement.
TEST_F(MethodsWorkerTest, WidthRunSendsTheSelectedMeasurementOnly) {
    methods_test::SelectMethod(settings, "Width");
    settings.SizeOfMedian = 1;
    settings.SizeOfAverage = 1;
    structSingleMeasurement& width = settings.SingleMeasurements[0].Measurements[0];
    width.LowerTolerance = 100.0;
    width.UpperTolerance = 102.0;
    width.LowerWarning = 101.5;
    width.UpperWarning = 102.0;
    settings.FileNameForSavingResults[0] = std::string("widths.txt");
    StartWorker();

    std::vector<Point> snap(kSnapshotPoints);
    const auto trapezoid = methods_test::Trapezoid();
    std::copy(trapezoid.begin(), trapezoid.end(), snap.begin() + 1280);
    const SnapshotHandOff handOff = program.SnapshotHandOffOf(0);
    int64_t sequence = 0;
    const uint32_t intensities[4] = {};
    for (int i = 0; i < 5; ++i)
        ASSERT_LT(handOff.PutSnapshot(sequence, snap.data(), i, intensities), kSnapshotSlots);
    EXPECT_TRUE(WaitFor(5, 3));
    StopWorker();

    ASSERT_EQ(peers.SingleRecords.size(), 3u);
    EXPECT_TRUE(peers.Records.empty());
    for (const structMeasurementRecord& r : peers.SingleRecords) {
        EXPECT_NEAR(r.Values[0], 101.05, 0.05);
        EXPECT_EQ(r.InTolerance[0], 1);
        EXPECT_EQ(r.InWarning[0], 0);
        for (int k = 1; k < 24; ++k) {
            EXPECT_EQ(r.Values[k], 0.0) << "value " << k;
            EXPECT_EQ(r.InTolerance[k], 0) << "flag " << k;
            EXPECT_EQ(r.InWarning[k], 0) << "flag " << k;
        }
    }
    EXPECT_NEAR(program.Display.SingleDisplay[0][0].load(), 101.05, 0.05);
    ASSERT_EQ(peers.Drawings.size(), 3u);
    EXPECT_TRUE(peers.Drawings.back().Valid);
    EXPECT_NEAR(peers.Drawings.back().LeftEdge.real(), -50.525, 0.02);

    const auto lines = ResultLines("widths.txt");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], SingleHeader({"Width"}));
    EXPECT_NE(lines[3].find("101.0"), std::string::npos) << lines[3];
}

} // namespace
} // namespace tarvix
