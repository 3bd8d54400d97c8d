#pragma once
#include "measure/SnapshotMerge.h"

#include <complex>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace tarvix {

// Recorded snapshots ("offline" file): plain text, one line per point,
//   X   e   Z   intensity
// written with "%0.4lf   %0.4d   %0.4lf   %d\n" (X and Z in mm, already
// transformed and mirrored; e is the snapshot's encoder count or time value).
// Each snapshot is one block of 1280 lines per scanner in use, in scanner
// order, points without data included as zeros.

// File name of a new recording started at `when`: "dd_mm_yyyy hh_nn_ss.txt".
std::string OfflineFileName(const std::tm& when);

// Writes one point line.
void WriteOfflinePoint(std::FILE* file, double x, int32_t e, double z, int intensity);

// Writes one snapshot: `scanners` blocks of 1280 lines taken from the merged
// points and intensities (point k of scanner s at s * 1280 + k).
void WriteOfflineSnapshot(std::FILE* file, const std::complex<double>* points,
                          const uint8_t* intensities, int scanners, int32_t e);

// One snapshot read back from a file.
struct OfflineSnapshot {
    MergedProfile Profile; // points and intensities; MeanIntensity unused
    int32_t E = 0;         // encoder count of the first line
    int Lines = 0;         // point lines read (short at a truncated end)
};

// Replays a recorded file. Open() indexes it: the start of every snapshot is
// noted until the end of the file (or the first line that is not four
// numbers), so the last entry marks where the data ends and is never
// replayed itself. Step() reads the snapshot at the replay index and moves on.
class COfflineSnapshotReader {
public:
    COfflineSnapshotReader() = default;
    ~COfflineSnapshotReader();
    COfflineSnapshotReader(const COfflineSnapshotReader&) = delete;
    COfflineSnapshotReader& operator=(const COfflineSnapshotReader&) = delete;

    // Opens and indexes `path` for `scanners` blocks per snapshot. False if
    // the file cannot be opened (the reader stays closed).
    bool Open(const std::filesystem::path& path, int scanners);
    void Close();
    bool IsOpen() const { return file_ != nullptr; }

    // Start of each snapshot in the file (file positions).
    const std::vector<long>& SnapshotPositions() const { return positions_; }
    // Complete snapshots that Step() will deliver.
    size_t ReplayableSnapshots() const { return positions_.empty() ? 0 : positions_.size() - 1; }
    int ReplayIndex() const { return replayIndex_; }
    bool AtEnd() const {
        return positions_.empty() || replayIndex_ + 1 >= static_cast<int>(positions_.size());
    }
    // True when indexing stopped at a line that is not four numbers.
    bool HitBadLine() const { return badLine_; }
    // 1-based number of the bad line (0 if none).
    long BadLineNumber() const { return badLineNumber_; }
    // Point lines of an incomplete last snapshot (0 when the data ends on a
    // snapshot boundary); that snapshot is not replayed.
    int PartialLines() const { return partialLines_; }

    // Reads the snapshot at the replay index into `out` and advances. False
    // at the end of the replay (the index stays there) or on a read error.
    bool Step(OfflineSnapshot& out);

private:
    // Reads one point line; false at end of file or on a line that is not four numbers.
    bool ReadLine(double& x, int& e, double& z, int& intensity);

    std::FILE* file_ = nullptr;
    int scanners_ = 0;
    std::vector<long> positions_;
    int replayIndex_ = 0;
    bool badLine_ = false;
    long badLineNumber_ = 0;
    int partialLines_ = 0;
    bool lastReadWasBad_ = false;
};

} // namespace tarvix
