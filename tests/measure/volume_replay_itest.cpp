// End to end without scanners: a recorded snapshot file of a known object is
// replayed by the measure manager and measured by the way's cross-section
// workers and volume thread, as the running program does after FormShow.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "config/ProgramSettings.h"
#include "core/Program.h"
#include "measure/MeasureManager.h"
#include "measure/OfflineSnapshotFile.h"
#include "measure/ResultBuffer.h"
#include "tests/support/NoDisplays.h"

namespace tarvix {
namespace {

namespace fs = std::filesystem;

// One recorded snapshot: scanner s's 1280 points at s * 1280 + k.
using Profile = std::vector<Point>;

class ReplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "tarvix_volume_XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        program = std::make_unique<Program>(dir.string());
        s = program->DlgProgramSettings.get();
        s->LoadSettings();
        const auto items = s->GetMethodSelectorItems();
        for (size_t i = 0; i < items.size(); ++i)
            if (s->MeasuringTypeOfName(items[i]) == MeasureTypeVolumeLinearClosed)
                s->SetMethodSelectorPosition(static_cast<int>(i));
        ASSERT_EQ(s->GetCurrentMeasuringType(), MeasureTypeVolumeLinearClosed);
        s->StartScannersAutomaticaly = false;
        s->RadioGroupEncoderOderTime = 0; // positions are encoder counts ...
        s->EncoderCoef = 1.0;             // ... of 1 mm
        s->EncoderResolution = 1.0;       // raster step 1 mm
        s->MoveToCenter = true;
        s->MinAreaToSayThatObjectDetected = 50;
        s->MinAmountGoodCoordinates = 10;
        s->MinAmountOfGoodSnapsToSayThatObjectDetected = 10;
        s->WithRegions([](TSettingsRegions& r) {
            r.MeasuringArea[0].Polygon = {{-500, -500}, {500, -500}, {500, 500}, {-500, 500}};
        });
    }

    void TearDown() override {
        if (shown)
            program->FormClose();
        program.reset();
        fs::remove_all(dir);
    }

    // Writes `count` snapshots, snapshot i at encoder count i.
    fs::path Record(int scanners, int count, const std::function<Profile(int)>& snapshot) {
        const fs::path file = dir / "object.txt";
        std::FILE* f = std::fopen(file.c_str(), "w");
        EXPECT_NE(f, nullptr);
        const std::vector<uint8_t> intensities(kSnapshotPoints, 100);
        for (int i = 0; i < count; ++i) {
            const Profile p = snapshot(i);
            WriteOfflineSnapshot(f, p.data(), intensities.data(), scanners, i);
        }
        std::fclose(f);
        return file;
    }

    // Starts every thread as the program does and replays `file`.
    void Replay(const fs::path& file) {
        test_support::ConnectNoDisplays(*program);
        program->FormShow();
        shown = true;
        CMeasureManager* manager = program->MeasureManagerThread.load();
        ASSERT_NE(manager, nullptr);
        manager->SetLoadFileName(file.string());
        manager->LoadOffline = true;
        manager->StartMeasurement();
    }

    // Waits (running the calls handed to the main thread) until `done` holds.
    bool WaitUntil(const std::function<bool()>& done, int ms = 120000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            MainThreadCalls::Instance().Drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    // Waits until the replay is through and every snapshot of way 0 measured.
    bool ReplayMeasured(int snapshots) {
        return WaitUntil([&] {
            CMeasureManager* manager = program->MeasureManagerThread.load();
            uint32_t taken = 0;
            for (int j = 0; j < kMaxWorkersPerWay; ++j)
                taken += program->IsMeasureThreadActive[j].load();
            return manager->ReplayIndex.load() + 1 >= snapshots && taken >= uint32_t(snapshots);
        });
    }

    fs::path dir;
    std::unique_ptr<Program> program;
    TDlgProgramSettings* s = nullptr;
    bool shown = false;
};

TEST_F(ReplayTest, BoxSeenFromAboveWithTheVirtualBottom) {
    // One scanner above the belt sees the top of a box 100 mm wide, 50 mm high
    // and 200 mm long, and the belt (z = 0) beside it. The taught bottom is the
    // belt, so the contour is closed along it; the box's walls are not seen.
    s->AmountOfScanners = 1;
    s->CheckBoxUseVirtualBottom = true;
    s->SetCoefsForBottomPolynom({0.0, 0.0, 0.0, 0.0});
    s->BottomDistanceForFilter = 5.0;
    s->FillHolesInContour = true;
    const int first = 20, length = 200, count = 260;
    const fs::path file = Record(1, count, [&](int i) {
        Profile p(kSnapshotPoints);
        const bool box = i >= first && i < first + length;
        for (int k = 0; k < kProfilePoints; ++k) {
            const double x = -160.0 + k * 0.25;
            p[k] = Point(x, box && std::fabs(x) <= 50.0 ? 50.0 : 0.0);
        }
        return p;
    });
    Replay(file);
    ASSERT_TRUE(ReplayMeasured(count));
    CResultBuffer& rb = program->ResultBuffer[0];
    const std::atomic<double>& shownVolume = program->Display.ResultsForShowing[0];
    // The volume is published after the record is computed.
    ASSERT_TRUE(WaitUntil([&] { return shownVolume.load() > 0.0; }));
    {
        std::lock_guard lock(program->cs_for_fill_results_measure_thread[0]);
        EXPECT_EQ(rb.Detection.ObjectIndex, 1u) << "exactly one object";
        EXPECT_EQ(rb.Objects[1].Entries[0].Sequence, 0u);
    }
    RecordProperty("volume", std::to_string(shownVolume.load()));
    RecordProperty("length", std::to_string(rb.Objects[0].Length));
    const double truth = 100.0 * 50.0 * length;
    EXPECT_NEAR(shownVolume.load(), truth, truth * 0.01);
    EXPECT_NEAR(rb.Objects[0].Length, length, s->EncoderResolution);
    EXPECT_EQ(rb.Objects[0].StartPosition, first);
    EXPECT_EQ(rb.Objects[0].MeanIntensity[0], 127); // replayed snapshots carry 127
    EXPECT_FALSE(program->MeasureManagerThread.load()->ObjectInProgress.load());
}

TEST_F(ReplayTest, CylinderSeenFromAllRoundByFourScanners) {
    // Four scanners each see a quarter of a cylinder of radius 100 mm lying
    // along the belt, 300 mm long; two workers share the way.
    s->AmountOfScanners = 4;
    s->MAX_MEASURE_THREADS = 2;
    const double radius = 100.0;
    // With two workers a late good snapshot restarts the count of bad ones
    // after the object, as on a running belt: give the end enough empty belt.
    const int first = 15, length = 300, count = 415;
    const fs::path file = Record(4, count, [&](int i) {
        Profile p(kSnapshotPoints);
        if (i < first || i >= first + length)
            return p;
        for (int sc = 0; sc < 4; ++sc) {
            for (int k = 0; k < kProfilePoints; ++k) {
                const double a = (sc * 90.0 + k * 90.0 / kProfilePoints) * std::numbers::pi / 180;
                p[sc * kProfilePoints + k] =
                    Point(30.0 + radius * std::cos(a), 250.0 + radius * std::sin(a));
            }
        }
        return p;
    });
    Replay(file);
    ASSERT_EQ(program->MaxMeasureThreads(), 2);
    ASSERT_TRUE(ReplayMeasured(count));
    CResultBuffer& rb = program->ResultBuffer[0];
    const std::atomic<double>& shownVolume = program->Display.ResultsForShowing[0];
    ASSERT_TRUE(WaitUntil([&] { return shownVolume.load() > 0.0; }));
    {
        std::lock_guard lock(program->cs_for_fill_results_measure_thread[0]);
        EXPECT_EQ(rb.Detection.ObjectIndex, 1u) << "exactly one object";
    }
    RecordProperty("volume", std::to_string(shownVolume.load()));
    RecordProperty("length", std::to_string(rb.Objects[0].Length));
    const double truth = std::numbers::pi * radius * radius * length;
    EXPECT_NEAR(shownVolume.load(), truth, truth * 0.01);
    EXPECT_NEAR(rb.Objects[0].Length, length, s->EncoderResolution);
    // Both workers took snapshots of the way.
    EXPECT_GT(program->IsMeasureThreadActive[0].load(), 0u);
    EXPECT_GT(program->IsMeasureThreadActive[1].load(), 0u);
}

} // namespace
} // namespace tarvix
