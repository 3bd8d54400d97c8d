/*
 * Declares the program's command-line switches on a CLI11 app, each bound to a field of
 * ProgramOptions, and finds the folder of the running executable.
 */
#include "core/Options.h"

#include "platform/Log.h"

#include <CLI/CLI.hpp>
#include <filesystem>

namespace tarvix {

void AddProgramOptions(CLI::App& app, ProgramOptions& options) {
    app.add_flag("--headless", options.headless,
                 "Run without windows: the whole measuring program, stopped by SIGINT/SIGTERM");
    app.add_option("--config-dir", options.configDir,
                   "Folder of ProgramSettings.ini, the job files, recordings and result files "
                   "(default: the folder of the executable)");
    // capture_default_str shows the field's initial value in the help text.
    app.add_option(
           "--instance", options.instance,
           "Instance name; one process per name runs at a time (letters, digits, '.', '_', '-')")
        ->capture_default_str();
    app.add_option("--log-level", options.logLevel, "Debug output level: " + LogLevelNames())
        ->capture_default_str();
    app.add_flag("--start-measuring", options.startMeasuring,
                 "Start measuring at once, as the \"Start measurement\" command does");
    app.add_option("--replay", options.replay,
                   "Replay this recorded snapshot file in place of the scanners, as the "
                   "\"Load\" button does");
    app.add_option("--status-interval", options.statusInterval,
                   "Log a status line (snapshot rate, frame rates, overflows) at info level "
                   "every S seconds; 0: never")
        ->capture_default_str()
        ->check(CLI::Range(0.0, 86400.0));
    app.add_option("--screenshots", options.screenshots,
                   "With the window: after some seconds of running, write a PNG of the main "
                   "window (both pages) and of its dialogs into this folder, then close");
}

std::string ExecutableDir() {
    std::error_code ec;
    // The Linux link /proc/self/exe resolves to the executable's path; when it can't be read, the
    // working directory "." is used instead.
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : exe.parent_path().string();
}

} // namespace tarvix
