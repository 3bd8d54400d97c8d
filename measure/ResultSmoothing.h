#pragma once
// Smoothing of the diameter and single-measurement values over time: a median
// over the last SizeOfMedian snapshots, then a mean over the last
// SizeOfAverage medians. Four values are smoothed side by side.
#include <deque>
#include <mutex>

namespace tarvix {

class CResultSmoother {
public:
    // Adds one snapshot's four values. Returns true with the four smoothed
    // values in `out` once both windows are full; false while they fill.
    // Sizes below 1 count as 1.
    bool Add(const double values[4], int sizeOfMedian, int sizeOfAverage, double out[4]);

    // Empties all eight windows.
    void Clear();

private:
    std::deque<double> Median[4];
    std::deque<double> Average[4];
};

// Remembers the window sizes last used by one measuring type (shared by all
// workers); tells when they changed, so that the windows are emptied.
class CWindowSizes {
public:
    // Applies the rule "0 counts as 1" to both sizes and returns true when
    // the pair differs from the one seen before (remembering the new pair).
    bool Changed(int& sizeOfMedian, int& sizeOfAverage);

private:
    std::mutex Lock;
    int LastMedian = -1;
    int LastAverage = -1;
};

} // namespace tarvix
