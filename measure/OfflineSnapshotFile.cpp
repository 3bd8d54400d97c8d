/*
 * Writes and replays offline snapshot text files, which hold one line per point (x, encoder count,
 * z, intensity) and kMergeScannerPoints lines per scanner for each snapshot. Open scans the whole
 * file once, storing the offset where each snapshot starts, and notes a trailing incomplete or
 * unparsable snapshot, then rewinds. Step seeks to the next stored offset and reads one snapshot's
 * lines.
 */
#include "measure/OfflineSnapshotFile.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace tarvix {

namespace {

// The pointer advances only on success; empty, out-of-range or non-finite text fails. strtod skips
// leading spaces, so the separators need no handling.
bool ParseDouble(const char*& p, double& out) {
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(p, &end);
    if (end == p || errno == ERANGE || !std::isfinite(v))
        return false;
    out = v;
    p = end;
    return true;
}

bool ParseInt(const char*& p, int& out) {
    char* end = nullptr;
    errno = 0;
    // Checked against int range because long may be wider; on a 64-bit long, 5000000000 parses but
    // is rejected.
    const long v = std::strtol(p, &end, 10);
    if (end == p || errno == ERANGE || v < std::numeric_limits<int>::min() ||
        v > std::numeric_limits<int>::max())
        return false;
    out = static_cast<int>(v);
    p = end;
    return true;
}

} // namespace

std::string OfflineFileName(const std::tm& when) {
    char name[64];
    // tm_mon counts from 0 and tm_year from 1900, hence the +1 and +1900.
    std::snprintf(name, sizeof name, "%02d_%02d_%04d %02d_%02d_%02d.txt", when.tm_mday,
                  when.tm_mon + 1, when.tm_year + 1900, when.tm_hour, when.tm_min, when.tm_sec);
    return name;
}

void WriteOfflinePoint(std::FILE* file, double x, int32_t e, double z, int intensity) {
    // "%0.4lf   %0.4d   %0.4lf   %d\n"; the '0' flag is a no-op beside a
    // precision, so it is left out here and the output is the same.
    std::fprintf(file, "%.4f   %.4d   %.4f   %d\n", x, static_cast<int>(e), z, intensity);
}

void WriteOfflineSnapshot(std::FILE* file, const std::complex<double>* points,
                          const uint8_t* intensities, int scanners, int32_t e) {
    // Negative scanner counts write nothing; points and intensities must hold this many entries.
    const int lines = std::clamp(scanners, 0, kMergeScanners) * kMergeScannerPoints;
    for (int i = 0; i < lines; ++i)
        WriteOfflinePoint(file, points[i].real(), e, points[i].imag(), intensities[i]);
}

COfflineSnapshotReader::~COfflineSnapshotReader() {
    Close();
}

void COfflineSnapshotReader::Close() {
    if (file_ != nullptr)
        std::fclose(file_);
    file_ = nullptr;
    positions_.clear();
    replayIndex_ = 0;
    badLine_ = false;
    badLineNumber_ = 0;
    partialLines_ = 0;
}

bool COfflineSnapshotReader::ReadLine(double& x, int& e, double& z, int& intensity) {
    char line[256];
    lastReadWasBad_ = false;
    // End of file returns false with lastReadWasBad_ still false, so Open can tell a clean end
    // from a bad line.
    if (std::fgets(line, sizeof line, file_) == nullptr)
        return false;
    const char* p = line;
    // Text after the fourth field is ignored.
    if (ParseDouble(p, x) && ParseInt(p, e) && ParseDouble(p, z) && ParseInt(p, intensity))
        return true;
    lastReadWasBad_ = true;
    return false;
}

bool COfflineSnapshotReader::Open(const std::filesystem::path& path, int scanners) {
    Close();
    file_ = std::fopen(path.c_str(), "r");
    if (file_ == nullptr)
        return false;
    // At least one scanner, so every snapshot has lines.
    scanners_ = std::clamp(scanners, 1, kMergeScanners);
    const int linesPerSnapshot = scanners_ * kMergeScannerPoints;
    long lineNumber = 0;
    double x = 0.0, z = 0.0;
    int e = 0, intensity = 0;
    for (;;) {
        // Recorded before reading, so the last entry is the offset just after the final full
        // snapshot.
        positions_.push_back(std::ftell(file_));
        int read = 0;
        while (read < linesPerSnapshot && ReadLine(x, e, z, intensity)) {
            ++read;
            ++lineNumber;
        }
        if (read == linesPerSnapshot)
            continue;
        // 0 when the file ends exactly on a snapshot boundary.
        partialLines_ = read;
        if (lastReadWasBad_) {
            badLine_ = true;
            // lineNumber counts parsed lines only, so the failing line is the next one: 250 good
            // lines and then a bad one give 251.
            badLineNumber_ = lineNumber + 1;
        }
        break;
    }
    // Rewinding clears end-of-file so later seeks and reads work.
    std::rewind(file_);
    return true;
}

bool COfflineSnapshotReader::Step(OfflineSnapshot& out) {
    if (file_ == nullptr || AtEnd())
        return false;
    const long position = positions_[static_cast<size_t>(replayIndex_)];
    // The index advances before reading, so a failing snapshot is passed over on the next call.
    ++replayIndex_;
    // The output is zeroed first; after a failure it holds the lines read so far, and Lines counts
    // them.
    out.Profile.Points.fill({0.0, 0.0});
    out.Profile.Intensities.fill(0);
    out.Profile.MeanIntensity.fill(0);
    out.E = 0;
    out.Lines = 0;
    if (std::fseek(file_, position, SEEK_SET) != 0)
        return false;
    const int lines = scanners_ * kMergeScannerPoints;
    double x = 0.0, z = 0.0;
    int e = 0, intensity = 0;
    for (int i = 0; i < lines; ++i) {
        if (!ReadLine(x, e, z, intensity)) {
            spdlog::warn("replay: snapshot {} ends after {} of {} lines", replayIndex_ - 1, i,
                         lines);
            return false;
        }
        if (i == 0)
            out.E = e;
        out.Profile.Points[static_cast<size_t>(i)] = {x, z};
        // Intensities are clamped into 0..255 to fit uint8_t.
        out.Profile.Intensities[static_cast<size_t>(i)] =
            static_cast<uint8_t>(std::clamp(intensity, 0, 255));
        ++out.Lines;
    }
    return true;
}

} // namespace tarvix
