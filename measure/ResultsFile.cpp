/*
 * Keeps one results text file and builds its fixed-width lines. Maintain runs each cycle and
 * opens, reopens or closes the file as the save flag and the name require. Create truncates the
 * file, writes the header and starts the line timer. WriteIfDue appends a line only once the
 * interval has passed. A failed creation is tried again on every Maintain call but logged once per
 * path.
 */
#include "measure/ResultsFile.h"

#include <spdlog/spdlog.h>

#include <cerrno>
#include <cstring>

namespace tarvix {

namespace {

template <typename... Args> std::string Printf(const char* pattern, Args... args) {
    char buf[256];
    // snprintf returns the full length it needs. A result longer than 255 characters is formatted
    // a second time into a string of that length plus the terminator, and the terminator is then
    // cut off. A negative return gives an empty string.
    const int n = std::snprintf(buf, sizeof buf, pattern, args...);
    if (n < 0)
        return {};
    if (static_cast<size_t>(n) < sizeof buf)
        return std::string(buf, static_cast<size_t>(n));
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), pattern, args...);
    big.resize(static_cast<size_t>(n));
    return big;
}

} // namespace

CResultsFile::~CResultsFile() {
    Close();
}

void CResultsFile::Close() {
    if (Stream)
        std::fclose(Stream);
    Stream = nullptr;
}

bool CResultsFile::Create(const std::filesystem::path& path, const std::string& header,
                          uint32_t now) {
    // Mode "w" truncates an existing file of the same name.
    Stream = std::fopen(path.c_str(), "w");
    if (!Stream) {
        const int err = errno;
        // A repeated failure on the same path stays silent; a new path is logged again.
        if (failedPath_ != path.string())
            spdlog::warn("results file {} cannot be created ({}); no results are written until "
                         "it can be",
                         path.string(), std::strerror(err));
        failedPath_ = path.string();
        return false;
    }
    failedPath_.clear();
    std::fputs(header.c_str(), Stream);
    std::fflush(Stream);
    // The line timer starts at creation, so the first data line comes at least everyMs after the
    // header.
    LastLineTime = now;
    return true;
}

void CResultsFile::Maintain(bool save, const std::string& name, const std::filesystem::path& dir,
                            const std::string& header, uint32_t now) {
    if (!save) {
        Close();
        failedPath_.clear();
        return;
    }
    if (name.empty())
        return;
    // With the same name and no open stream (after a failed Create), control falls through and
    // creation is tried again.
    if (Stream && name == LastName)
        return;
    Close();
    LastName = name;
    const std::filesystem::path file(name);
    Create(file.is_absolute() ? file : dir / file, header, now);
}

bool CResultsFile::WriteIfDue(const std::string& line, int everyMs, uint32_t now) {
    if (!Stream)
        return false;
    // The unsigned subtraction survives wraparound of the tick count: a last time of 4294967290
    // and now = 5 give 11 ms.
    if (static_cast<int64_t>(now - LastLineTime) < static_cast<int64_t>(everyMs))
        return false;
    std::fputs(line.c_str(), Stream);
    std::fflush(Stream);
    LastLineTime = now;
    return true;
}

std::string FormatResultTime(const std::tm& t) {
    // tm_mon counts from 0, so it gets 1 added; tm_year % 100 gives the two-digit year.
    return Printf("%02d.%02d.%02d %02d:%02d:%02d", t.tm_mday, t.tm_mon + 1, t.tm_year % 100,
                  t.tm_hour, t.tm_min, t.tm_sec);
}

std::string DiameterHeader() {
    return Printf("%-20s %-15s %-15s %-15s %-15s\n", "Date and time", "Diameter", "Min diameter",
                  "Max diameter", "Ovality");
}

std::string DiameterLine(const std::string& time, double d, double dmin, double dmax, double o) {
    return Printf("%-20s %-15.2f %-15.2f %-15.2f %-15.2f\n", time.c_str(), d, dmin, dmax, o);
}

// Each name is padded to 15 columns. A longer name is not cut and shifts the columns after it.
std::string SingleHeader(const std::vector<std::string>& names) {
    std::string s = Printf("%-20s", "Date and time");
    for (const auto& n : names)
        s += Printf("%-15s", n.c_str());
    return s + "\n";
}

std::string SingleLine(const std::string& time, const double* values, int count) {
    std::string s = Printf("%-20s", time.c_str());
    for (int i = 0; i < count; ++i)
        s += Printf("%-15.2f", values[i]);
    return s + "\n";
}

} // namespace tarvix
