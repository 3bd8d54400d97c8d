#include "core/Headless.h"

#include "config/ProgramSettings.h"
#include "core/Program.h"
#include "measure/MeasureManager.h"
#include "platform/Thread.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <spdlog/spdlog.h>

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

} // namespace

int RunHeadless(const ProgramOptions& options) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kTick = std::chrono::milliseconds(100);

    g_stopSignal = 0;
    InstallSignalHandlers();

    Program program(options.configDir);
    program.DlgProgramSettings->LoadSettings();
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
    while (g_stopSignal == 0) {
        const auto now = Clock::now();
        if (now >= nextTick) {
            program.Timer1Timer();
            nextTick = std::max(nextTick + kTick, now);
            continue;
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextTick - now);
        calls.WaitAndDrain(seen, static_cast<uint32_t>(wait.count()) + 1);
        seen = calls.WakeCount();
    }

    spdlog::info("tarvix: signal {} received, closing", g_stopSignal.load());
    program.FormClose();
    spdlog::info("tarvix: settings saved, all threads stopped");
    return 0;
}

} // namespace tarvix
