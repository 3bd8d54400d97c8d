#pragma once
// The per-way results text file of the diameter and single-measurement
// methods. The way's workers share one file under cs_for_saving_in_meas_thread.
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace tarvix {

class CResultsFile {
public:
    CResultsFile() = default;
    ~CResultsFile();
    CResultsFile(const CResultsFile&) = delete;
    CResultsFile& operator=(const CResultsFile&) = delete;

    // Once per worker cycle: closes the file when saving is off; creates it
    // (writing `header`) when saving is on and a name is set; creates it anew
    // when the name changed. A relative name lies in `dir`. `now` is the tick
    // count; a new file waits `SaveEachNResult` ms before its first line.
    void Maintain(bool save, const std::string& name, const std::filesystem::path& dir,
                  const std::string& header, uint32_t now);

    // Writes `line` when the file is open and at least `everyMs` ms have passed
    // since the last line. Returns whether it was written.
    bool WriteIfDue(const std::string& line, int everyMs, uint32_t now);

    bool IsOpen() const { return Stream != nullptr; }
    void Close();

private:
    bool Create(const std::filesystem::path& path, const std::string& header, uint32_t now);

    std::FILE* Stream = nullptr;
    std::string LastName;
    uint32_t LastLineTime = 0;
    // The file that could not be created last; it is tried again every cycle
    // but named in the log only once.
    std::string failedPath_;
};

// "dd.mm.yy hh:nn:ss"
std::string FormatResultTime(const std::tm& t);

// Header and data lines of the diameter method.
std::string DiameterHeader();
std::string DiameterLine(const std::string& time, double d, double dmin, double dmax, double o);

// Header and data lines of a single measurement with the given value names.
std::string SingleHeader(const std::vector<std::string>& names);
std::string SingleLine(const std::string& time, const double* values, int count);

} // namespace tarvix
