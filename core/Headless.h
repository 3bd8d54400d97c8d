#pragma once
#include "core/Options.h"

namespace tarvix {

class Program;

// Runs the measuring program without windows: loads the settings, creates the
// threads as the main window's first showing does, runs the main loop (the
// calls worker threads hand to the main thread, the 100 ms supervision tick
// and, while an alignment runs, its 10 ms tick) until SIGINT or SIGTERM, then
// closes as the main window does (settings and job saved, threads stopped).
// Returns the process exit code.
int RunHeadless(const ProgramOptions& options);

} // namespace tarvix
