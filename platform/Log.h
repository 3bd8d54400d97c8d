#pragma once
#include <string>
#include <string_view>

namespace tarvix {

// Sets up the program's debug output (spdlog, to stderr) at `level`: one of
// trace, debug, info, warn, error, critical, off. Returns false, and leaves the
// level unchanged, for an unknown level name.
bool SetupLogging(std::string_view level);

// The level names SetupLogging accepts, for a command line's help text.
std::string LogLevelNames();

} // namespace tarvix
