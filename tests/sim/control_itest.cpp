// tarvix's scanner control thread brings the simulated scanners into step:
// the start sequence succeeds with 1, 2 and 4 scanners, every scanner's
// profile of one scan index carries the same encoder count, and the profiles
// in the profile store are the scene's true points.
#include "config/ProgramSettings.h"
#include "core/Program.h"
#include "scanner/Q3LNFormScanner.h"
#include "scanner/ScannerThread.h"
#include "sim/Renderer.h"
#include "sim/Simulator.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <thread>
#include <unistd.h>

namespace {

using tarvix::test_support::Eventually;

// The fixture is parameterised by the scanner count. Each instance gets its own temporary program
// directory, named by process id and count, so runs of different counts never share settings
// files.
class SimControl : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        dir_ =
            std::filesystem::temp_directory_path() /
            ("tarvix_sim_control_" + std::to_string(::getpid()) + "_" + std::to_string(GetParam()));
        std::filesystem::create_directories(dir_);
        program_ = std::make_unique<tarvix::Program>(dir_.string());
    }
    void TearDown() override {
        // The thread is terminated and joined before anything is destroyed, so no worker still
        // runs while the program it holds is reset. The simulator is stopped only after the
        // program and its scanners are gone.
        if (control_) {
            control_->Terminate();
            control_->WaitFor();
        }
        control_.reset(); // it is attached to the program's control status
        program_.reset();
        if (sim_)
            sim_->Stop();
        std::filesystem::remove_all(dir_);
    }

    std::filesystem::path dir_;
    std::unique_ptr<tarvix::Program> program_;
    std::unique_ptr<tarvix::CScannerThread> control_;
    std::unique_ptr<tarvix::sim::Simulator> sim_;
};

} // namespace

TEST_P(SimControl, StartSequenceSucceedsAndProfilesAreTheTruePoints) {
    const int n = GetParam();
    tarvix::sim::Scene scene = *tarvix::sim::BuiltinScene("ring4");
    // Cuts ring4's scanner list to the parameter; scanners 0 to n−1 are used throughout.
    scene.scanners.resize(static_cast<size_t>(n));
    tarvix::sim::SimOptions opt;
    // Port base 0 leaves the port choice to the simulator; each scanner's port is read back with
    // Port(i).
    opt.portBase = 0;
    sim_ = std::make_unique<tarvix::sim::Simulator>(scene, opt);
    std::string error;
    ASSERT_TRUE(sim_->Start(error)) << error;

    auto& settings = *program_->DlgProgramSettings;
    settings.AmountOfScanners = n;
    settings.UpDownMasterScanner = 1;
    // All four entries are set, even when fewer scanners run; scanner 0's line time is checked
    // after the start.
    for (int i = 0; i < 4; ++i)
        settings.Frequency[i] = 100; // 10000 us lines: 5 mm of conveyor per line
    for (int i = 0; i < n; ++i)
        program_->pQ3LNFormScanner[i].load()->SwitchOn("127.0.0.1", sim_->Port(i), i);
    // The thread gets the program, its scanner array, the control status, and a callback that
    // resets the program for a synchronised start.
    control_ = std::make_unique<tarvix::CScannerThread>(
        *program_, program_->pQ3LNFormScanner, program_->ScannerControl,
        [this] { program_->ResetForSynchronisedStart(); });
    control_->Start();

    // Allows up to 30 s for the whole start sequence; on failure the count of sync failures is
    // printed.
    ASSERT_TRUE(
        Eventually([&] { return control_->ScannersRunning.load(); }, std::chrono::seconds(30)))
        << "sync failures: " << control_->SyncFailures.load();
    EXPECT_EQ(control_->SyncFailures.load(), 0);
    for (int i = 0; i < n; ++i) {
        const auto st = sim_->Status(i);
        EXPECT_TRUE(st.acquiring);
        // Scanner 0 must end with trigger source 0 and function 2, and every other scanner with 1
        // and 3. Every scanner must have loaded its table.
        EXPECT_EQ(st.triggerSource, i == 0 ? 0 : 1);
        EXPECT_EQ(st.ea3Function, i == 0 ? 2 : 3);
        EXPECT_TRUE(program_->pQ3LNFormScanner[i].load()->LinDataLoaded());
    }
    EXPECT_EQ(sim_->Status(0).lineTimeUs, 10000);

    // Let the first cylinder (200..800 mm of travel) pass, then stop the
    // writers and look at the stored profiles.
    ASSERT_TRUE(Eventually([&] { return program_->ManagerBufferCounterForBuffer.load() >= 150; },
                           std::chrono::seconds(30)));
    // The writers are stopped before the ring and the store are read, so neither changes while the
    // profiles are inspected.
    control_->Terminate();
    control_->WaitFor();
    for (int i = 0; i < n; ++i)
        program_->pQ3LNFormScanner[i].load()->SwitchOff();
    const auto& ring = program_->BufferOfArrayIdexesWithReadyData;
    const auto& store = program_->BufferClassContainer;
    const int written = program_->ManagerBufferCounterForBuffer.load();
    uint32_t slot = 0;
    double travel = -1;
    // Walks the announced slots in order and keeps the first whose scanner-0 encoder, in
    // millimetres, lies between 400 and 600. For example, 5000 counts at 10 counts per mm is 500
    // mm. If no slot qualifies, travel stays −1 and the assertion below fails.
    for (int k = 0; k < written && travel < 0; ++k) {
        const uint32_t s = ring[k].scanIndex.load();
        const double t = store.Record(0, s).encoder / scene.countsPerMm;
        if (t >= 400 && t <= 600) {
            slot = s;
            travel = t;
        }
    }
    ASSERT_GE(travel, 0) << "no announced profile while the cylinder is in the plane";
    size_t points = 0;
    // Within one slot, every scanner must carry scanner 0's encoder count, and each column must
    // match the true point at that travel.
    for (int s = 0; s < n; ++s) {
        SCOPED_TRACE(s);
        const tarvix::ProfileRecord& rec = store.Record(s, slot);
        EXPECT_EQ(rec.encoder, store.Record(0, slot).encoder);
        const tarvix::sim::ScannerRenderer r(sim_->GetScene(), static_cast<size_t>(s));
        for (int k = 0; k < r.Columns(); ++k) {
            const auto truth = r.TruePoint(k, travel);
            const auto p = rec.points[k];
            // A zero point means "no point": a stored point must be non-zero exactly in the
            // columns where the renderer has a true point.
            ASSERT_EQ(p != tarvix::Point(0, 0), truth.has_value()) << "column " << k;
            if (!truth)
                continue;
            ++points;
            // The stored point holds x as its real part and z as its imaginary part; it must lie
            // within 0.01 mm of the true point.
            EXPECT_LT(std::hypot(p.real() - truth->x, p.imag() - truth->z), 0.01) << "column " << k;
        }
    }
    // More than 500 checked points per scanner keeps the test from passing on nearly empty
    // profiles.
    EXPECT_GT(points, static_cast<size_t>(n) * 500);
}

INSTANTIATE_TEST_SUITE_P(Scanners, SimControl, ::testing::Values(1, 2, 4));
