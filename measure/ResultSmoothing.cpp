/*
 * Smooths four values per snapshot in two stages: each value's recent samples go through a running
 * median, and those medians through a running mean. Add gives no result until both windows hold
 * their full size. CWindowSizes keeps one pair of sizes behind a mutex and reports when a caller's
 * pair differs, so that the caller can Clear its smoother.
 */
#include "measure/ResultSmoothing.h"

#include <algorithm>
#include <vector>

namespace tarvix {

bool CResultSmoother::Add(const double values[4], int sizeOfMedian, int sizeOfAverage,
                          double out[4]) {
    const size_t medianSize = static_cast<size_t>(std::max(sizeOfMedian, 1));
    const size_t averageSize = static_cast<size_t>(std::max(sizeOfAverage, 1));
    // The window fills to medianSize samples before the first median is taken. With a size of 3,
    // for example, the first three calls only store values and the fourth call gives the first
    // median.
    if (Median[0].size() < medianSize) {
        for (int i = 0; i < 4; ++i)
            Median[i].push_back(values[i]);
        return false;
    }
    double medians[4];
    std::vector<double> sorted;
    for (int i = 0; i < 4; ++i) {
        Median[i].pop_front();
        Median[i].push_back(values[i]);
        // The sizes are remembered for all workers together, so a worker may
        // see smaller sizes without having emptied its windows: trim them.
        while (Median[i].size() > medianSize)
            Median[i].pop_front();
        sorted.assign(Median[i].begin(), Median[i].end());
        std::sort(sorted.begin(), sorted.end());
        // This is the middle element of the sorted copy. For an even window it is the upper of the
        // two middle values, so {1, 2, 3, 4} gives 3.
        medians[i] = sorted[sorted.size() / 2];
    }
    // Medians fill the mean window only once the median window is full. With sizes 3 and 2, calls
    // 4 and 5 fill it, and call 6 is the first to return true.
    if (Average[0].size() < averageSize) {
        for (int i = 0; i < 4; ++i)
            Average[i].push_back(medians[i]);
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        Average[i].pop_front();
        Average[i].push_back(medians[i]);
        while (Average[i].size() > averageSize)
            Average[i].pop_front();
        double sum = 0.0;
        for (double v : Average[i])
            sum += v;
        out[i] = sum / static_cast<double>(Average[i].size());
    }
    return true;
}

void CResultSmoother::Clear() {
    for (int i = 0; i < 4; ++i) {
        Median[i].clear();
        Average[i].clear();
    }
}

bool CWindowSizes::Changed(int& sizeOfMedian, int& sizeOfAverage) {
    // Only 0 is mapped to 1 here; negative sizes are stored and compared as given.
    if (sizeOfMedian == 0)
        sizeOfMedian = 1;
    if (sizeOfAverage == 0)
        sizeOfAverage = 1;
    std::lock_guard lock(Lock);
    // The stored sizes start at -1, so the first call with sizes of 0 or more reports a change.
    if (sizeOfMedian == LastMedian && sizeOfAverage == LastAverage)
        return false;
    LastMedian = sizeOfMedian;
    LastAverage = sizeOfAverage;
    return true;
}

} // namespace tarvix
