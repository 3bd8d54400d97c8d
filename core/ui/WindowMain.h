#pragma once
#include "core/Options.h"

namespace tarvix {

// Runs the measuring program with its main window: loads the settings,
// creates the threads, shows the window and runs the event loop until the
// window closes (or SIGINT/SIGTERM closes it), then saves and stops as the
// headless program does. Returns the process exit code.
int RunWindow(int& argc, char** argv, const ProgramOptions& options);

} // namespace tarvix
