#pragma once
// Why a settings or job file cannot be what it should be: an INI text file of
// "[section]" headers and "key=value" lines. Such a file is read as if it held
// nothing, so every value takes its default; the loaders say so in the log.
#include <filesystem>
#include <string>

namespace tarvix {

// Empty when `file` looks like INI text; otherwise what is wrong with it:
// "does not exist", "is empty", "is UTF-16 text", "holds binary data",
// "holds no [section] with key=value lines", "cannot be read".
std::string SettingsFileProblem(const std::filesystem::path& file);

} // namespace tarvix
