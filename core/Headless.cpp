#include "core/Headless.h"

#include "calibration/CalibrationRun.h"
#include "config/ProgramSettings.h"
#include "core/Program.h"
#include "measure/MeasureManager.h"
#include "platform/Thread.h"
#include "scanner/Q3LNFormScanner.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <string>

namespace tarvix {

namespace {

std::atomic<int> g_stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "used from a signal handler");

void OnStopSignal(int sig) {
    g_stopSignal = sig;
}

void InstallSignalHandlers() {
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // A peer that went away must not kill the program on the next send.
    std::signal(SIGPIPE, SIG_IGN);
}

// One line for whoever watches the service: the scan indexes the measure
// manager took in the last full second, each scanner's frames in its last
// second, and per way the snapshots handed to the workers and those dropped
// because the way's buffer was full.
void LogStatus(Program& program) {
    std::string frames, snapshots, overflow;
    for (auto& entry : program.pQ3LNFormScanner) {
        const TpQ3LNFormScanner* link = entry.load();
        frames +=
            fmt::format("{}{}", frames.empty() ? "" : " ", link ? link->FramesPerSecond.load() : 0);
    }
    const CMeasureManager* manager = program.MeasureManagerThread.load();
    for (int way = 0; way < kMaxWays; ++way) {
        const char* sep = way == 0 ? "" : " ";
        snapshots += fmt::format("{}{}", sep, manager ? manager->SequenceCounter[way].load() : 0);
        overflow += fmt::format("{}{}", sep, manager ? manager->OverflowCount[way].load() : 0);
    }
    spdlog::info("status: snaps/s {} frames/s [{}] snapshots [{}] overflow [{}]",
                 program.Display.SnapsPerSecond.load(), frames, snapshots, overflow);
}

} // namespace

int RunHeadless(const ProgramOptions& options) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kTick = std::chrono::milliseconds(100);
    constexpr auto kCalibTick = std::chrono::milliseconds(CCalibrationRun::kTickMs);

    g_stopSignal = 0;
    InstallSignalHandlers();

    // No live picture to show on: it takes everything and shows nothing; the
    // diagrams' histories fill as with a window, and no 3D view thread exists.
    // The sinks outlive the program's threads.
    CNoLivePicture noLivePicture;
    Program program(options.configDir);
    program.DlgProgramSettings->LoadSettings();
    program.SetDisplaySinks(noLivePicture, program.View3DSink, program.XTDiagramSink);
    program.FormShow();
    if (CMeasureManager* manager = program.MeasureManagerThread.load()) {
        if (!options.replay.empty()) {
            // The name is written before the switch, as the load button does.
            manager->SetLoadFileName(std::filesystem::absolute(options.replay).string());
            manager->ContinuousReplay = true;
            manager->LoadOffline = true;
        }
        if (options.startMeasuring)
            manager->StartMeasurement();
    }
    spdlog::info("tarvix: running headless (instance {}, config dir {}); SIGINT or SIGTERM stops",
                 options.instance, options.configDir);

    MainThreadCalls& calls = MainThreadCalls::Instance();
    uint64_t seen = calls.WakeCount();
    auto nextTick = Clock::now() + kTick;
    // The alignment run's 10 ms tick, while a run is on.
    auto nextCalibTick = Clock::now();
    const auto statusEvery = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(options.statusInterval));
    auto nextStatus = Clock::now() + statusEvery;
    while (g_stopSignal == 0) {
        const auto now = Clock::now();
        if (options.statusInterval > 0 && now >= nextStatus) {
            LogStatus(program);
            nextStatus = std::max(nextStatus + statusEvery, now);
        }
        if (now >= nextTick) {
            program.Timer1Timer();
            nextTick = std::max(nextTick + kTick, now);
            continue;
        }
        const bool calibrating = program.Calibration().TimerEnabled();
        if (calibrating && now >= nextCalibTick) {
            program.TimerCalibTimer();
            nextCalibTick = std::max(nextCalibTick + kCalibTick, now);
            continue;
        }
        if (!calibrating)
            nextCalibTick = now + kCalibTick;
        const auto until = calibrating ? std::min(nextTick, nextCalibTick) : nextTick;
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
        calls.WaitAndDrain(seen, static_cast<uint32_t>(wait.count()) + 1);
        seen = calls.WakeCount();
    }

    spdlog::info("tarvix: signal {} received, closing", g_stopSignal.load());
    program.FormClose();
    spdlog::info("tarvix: settings saved, all threads stopped");
    return 0;
}

} // namespace tarvix
