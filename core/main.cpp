// tarvix: the measuring program.
#include "core/Headless.h"
#include "core/Options.h"
#ifdef TARVIX_WITH_WINDOW
#include "core/ui/WindowMain.h"
#endif
#include "platform/InstanceLock.h"
#include "platform/Log.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <spdlog/spdlog.h>
#include <string_view>

#ifdef TARVIX_WITH_WINDOW
namespace {

// A window needs an X or Wayland display, or a Qt platform that draws
// without one (offscreen, used for screenshots and tests).
bool HaveDisplay() {
    // A variable counts only when it exists and is not empty.
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    if (set("DISPLAY") || set("WAYLAND_DISPLAY"))
        return true;
    // Without an X or Wayland display, a QT_QPA_PLATFORM value that begins with one of the listed
    // names still allows the window; an unset one does not.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (!platform)
        return false;
    const std::string_view p(platform);
    return p.starts_with("offscreen") || p.starts_with("minimal") || p.starts_with("vnc") ||
           p.starts_with("linuxfb") || p.starts_with("eglfs");
}

} // namespace
#endif

// Exit codes are 0 after help or version output and when another process holds the instance, and 1
// when the run ends with an exception. They are 2 for bad options, a missing display or window
// support, a bad instance name, an unknown log level, a config dir that is not a folder, or a lock
// that fails for any other reason.
int main(int argc, char** argv) {
    using namespace tarvix;
    CLI::App app{"tarvix - laser line scanner measuring system for conveyors.\n"
                 "Shows its main window on the display; --headless runs it without windows."};
    ProgramOptions options;
    AddProgramOptions(app, options);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11's exit prints the message and returns 0 for help and version requests; any other
        // parse error ends with 2.
        return app.exit(e) == 0 ? 0 : 2;
    }

#ifdef TARVIX_WITH_WINDOW
    const bool haveDisplay = HaveDisplay();
    if (!options.headless && !haveDisplay) {
        std::fprintf(stderr, "tarvix: no display to show the window on; run with --headless\n");
        return 2;
    }
#else
    if (!options.headless) {
        std::fprintf(stderr, "tarvix: this build has no windows; run with --headless\n");
        return 2;
    }
#endif
    if (!InstanceLock::ValidName(options.instance)) {
        std::fprintf(stderr,
                     "tarvix: instance name '%s' is not usable (letters, digits, '.', '_', '-')\n",
                     options.instance.c_str());
        return 2;
    }
    // One process per instance name: a second one ends at once, without a word.
    InstanceLock::Status status{};
    // The lock is taken before logging is set up, so a second process ends without writing any log
    // line.
    auto lock = InstanceLock::Acquire(options.instance, InstanceLock::RuntimeDir(), &status);
    if (!lock)
        return status == InstanceLock::Status::HeldByOther ? 0 : 2;

    if (!SetupLogging(options.logLevel)) {
        std::fprintf(stderr, "tarvix: unknown log level '%s' (%s)\n", options.logLevel.c_str(),
                     LogLevelNames().c_str());
        return 2;
    }
    // An empty config dir means the folder of the executable.
    if (options.configDir.empty())
        options.configDir = ExecutableDir();
    if (!std::filesystem::is_directory(options.configDir)) {
        spdlog::error("tarvix: config dir {} is not a folder", options.configDir);
        return 2;
    }

    try {
#ifdef TARVIX_WITH_WINDOW
        // With window support built in, the window runs unless --headless was given; otherwise the
        // headless run is the only path.
        if (!options.headless)
            return RunWindow(argc, argv, options);
#endif
        return RunHeadless(options);
    } catch (const std::exception& e) {
        spdlog::critical("tarvix: stopped by an error: {}", e.what());
    } catch (...) {
        spdlog::critical("tarvix: stopped by an unknown error");
    }
    return 1;
}
