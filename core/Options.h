#pragma once
#include <string>

namespace CLI {
class App;
}

namespace tarvix {

// The command line of `tarvix`. Add a field and its flag in AddProgramOptions
// for every new switch.
struct ProgramOptions {
    bool headless = false;
    std::string configDir;           // empty: the executable's folder
    std::string instance = "Tarvix"; // single-instance name
    std::string logLevel = "info";
    bool startMeasuring = false; // as the operator's "Start measurement"
    std::string replay;          // replay this recorded file instead of the scanners
    double statusInterval = 0;   // seconds between status log lines; 0: none
    std::string screenshots;     // window mode: write PNGs of the windows here, then close
};

// Declares the options on `app`, writing into `options`.
void AddProgramOptions(CLI::App& app, ProgramOptions& options);

// The folder of the running executable ("beside the program").
std::string ExecutableDir();

} // namespace tarvix
