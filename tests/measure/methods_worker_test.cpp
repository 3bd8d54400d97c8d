// The diameter method inside a running cross-section worker: snapshots of a
// round bar are recorded to a file, replayed into a way's snapshot buffer as
// the measure manager does, and measured by the program's measuring methods,
// which every worker uses unless told otherwise.
#include "methods_fixtures.h"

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
#include <mutex>
#include <thread>
#include <vector>

namespace tarvix {
namespace {

using methods_test::Circle;
using methods_test::TempDir;

bool WaitUntil(const std::function<bool()>& done, int ms = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Records the diameter records and displays the worker hands on.
class RecordingPeers : public IMeasureWorkerPeers {
public:
    bool WayActive(int) const override { return true; }
    void SendMeasurementRecord(int, bool diameter, const structMeasurementRecord& r) override {
        std::lock_guard lock(Lock);
        if (diameter)
            Records.push_back(r);
    }
    void ShowDiameter(int, const structMeasureDiameterResult& r) override {
        std::lock_guard lock(Lock);
        Shown.push_back(r);
    }
    size_t RecordCount() {
        std::lock_guard lock(Lock);
        return Records.size();
    }

    std::mutex Lock;
    std::vector<structMeasurementRecord> Records;
    std::vector<structMeasureDiameterResult> Shown;
};

// Bar radii of the recorded run: one 80 mm outlier the median removes, then
// a bar of 50.4 mm.
const double kRadii[] = {50.4, 50.4, 80.0, 50.4, 50.4, 50.4, 50.4, 50.4, 50.4, 50.4};
constexpr int kSnaps = 10;

TEST(MethodsWorkerTest, ReplayedDiameterRunFillsOneRecordPerSmoothedResult) {
    TempDir dir;
    Program program(dir.path().string());
    TDlgProgramSettings& s = *program.DlgProgramSettings;
    s.LoadSettings();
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
    s.SaveMeasuringResult[0] = true;
    s.FileNameForSavingResults[0] = std::string("diameters.txt");
    s.SaveEachNResult[0] = 0;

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

    RecordingPeers peers;
    CMeasureThread worker(program);
    worker.Way = 0;
    worker.cs_for_measure_thread = &program.cs_for_measure_thread[0];
    worker.cs_for_fill_results_measure_thread = &program.cs_for_fill_results_measure_thread[0];
    worker.cs_for_saving_in_meas_thread = &program.cs_for_saving_in_meas_thread[0];
    worker.Peers = &peers;
    worker.Start();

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
    EXPECT_TRUE(WaitUntil([&] {
        return program.IsMeasureThreadActive[0].load() == uint32_t(replayed) &&
               peers.RecordCount() >= expected;
    }));
    worker.StopRequest = true;
    worker.Terminate();
    worker.WaitFor();

    ASSERT_EQ(replayed, kSnaps);
    ASSERT_EQ(peers.Records.size(), expected);
    for (const auto& shown : peers.Shown)
        EXPECT_LT(shown.Diameter, 101.0) << "the outlier got through the median";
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

    std::ifstream file(dir.path() / "diameters.txt");
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line + "\n");
    ASSERT_EQ(lines.size(), 1 + peers.Records.size());
    EXPECT_EQ(lines[0], DiameterHeader());
    EXPECT_NE(lines.back().find("100.80          100.80          100.80          0.00"),
              std::string::npos)
        << lines.back();
}

} // namespace
} // namespace tarvix
