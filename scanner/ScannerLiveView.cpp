/*
 * Implements the lock-free triple buffer behind the live view. For each scanner, the receive
 * thread copies a profile into its `writing` buffer and publishes it by swapping it into `spare`
 * with kFresh set. The main thread's TakeNewest swaps `reading` with `spare` only when that bit is
 * set, and LivePoints and LiveIntensities then show `reading`.
 */
#include "scanner/ScannerLiveView.h"

#include <algorithm>
#include <cstring>

namespace tarvix {

CScannerLiveBuffers::CScannerLiveBuffers() : scanners_(new Scanner[kMaxScanners]) {
    Clear();
}

void CScannerLiveBuffers::LiveProfile(int scanner, const Point* points,
                                      const uint8_t* intensities) {
    if (scanner < 0 || scanner >= kMaxScanners)
        return;
    Scanner& s = scanners_[static_cast<size_t>(scanner)];
    Profile& p = s.profile[s.writing];
    std::copy(points, points + kProfilePoints, p.points);
    std::memcpy(p.intensities, intensities, kProfilePoints);
    // The exchange publishes the copy and returns the old spare as the next write target, and
    // kIndex strips kFresh from it. For example, an untaken spare of 6 (index 2, fresh) gives
    // writing 2, so an unread older profile is simply overwritten.
    s.writing = s.spare.exchange(uint8_t(s.writing | kFresh), std::memory_order_acq_rel) & kIndex;
}

bool CScannerLiveBuffers::TakeNewest(int scanner) {
    Scanner& s = scanners_[static_cast<size_t>(scanner)];
    if ((s.spare.load(std::memory_order_relaxed) & kFresh) == 0)
        return false;
    // Stores the bare index without kFresh, so later calls return false until the writer swaps
    // again.
    s.reading = s.spare.exchange(s.reading, std::memory_order_acq_rel) & kIndex;
    return true;
}

const Point* CScannerLiveBuffers::LivePoints(int scanner) const {
    const Scanner& s = scanners_[static_cast<size_t>(scanner)];
    return s.profile[s.reading].points;
}

const uint8_t* CScannerLiveBuffers::LiveIntensities(int scanner) const {
    const Scanner& s = scanners_[static_cast<size_t>(scanner)];
    return s.profile[s.reading].intensities;
}

void CScannerLiveBuffers::Clear() {
    for (int i = 0; i < kMaxScanners; ++i) {
        Scanner& s = scanners_[static_cast<size_t>(i)];
        for (Profile& p : s.profile) {
            std::fill(std::begin(p.points), std::end(p.points), Point(0, 0));
            std::memset(p.intensities, 0, sizeof p.intensities);
        }
        s.writing = 0;
        s.reading = 1;
        // Three distinct indexes and no kFresh: TakeNewest returns false until the first profile
        // arrives.
        s.spare.store(2, std::memory_order_release);
    }
}

} // namespace tarvix
