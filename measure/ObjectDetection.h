#pragma once
// Object start and end on one measure way. The workers of a way share one
// tracker and call it only while holding the way's fill lock
// (cs_for_fill_results_measure_thread); the tracker itself does not lock.
//
// States: Idle (nothing detected), Candidate (good snapshots counted, not
// more than the minimum), Confirmed (more good snapshots than the minimum),
// Ending (bad snapshots counted after a confirmed object). The object ends
// when the bad count exceeds the minimum, or when the way is switched off,
// and in both cases only once every worker of the way has finished its snapshot.
#include <atomic>
#include <cstdint>

#include "measure/Limits.h"

namespace tarvix {

class CResultBuffer;
struct structAreaEncoderAndIndex;

// What a call changed, for the worker to pass on (flags, displays, volume thread).
struct DetectionStep {
    bool Started = false; // first good snapshot since the last object end
    bool Ended = false;   // the object ended; EndedIndex is the record to compute
    unsigned EndedIndex = 0;
};

class CWayObjectTracker {
public:
    unsigned GoodSnapCount = 0; // index of the next entry of the current object, 0..2399
    unsigned BadSnapCount = 0;
    unsigned ObjectIndex = 0;  // record being filled, 0..9
    bool EndHandled = false;   // the end was handled while the way was switched off
    uint32_t LastRateTime = 0; // tick of the way's last rate update
    bool Done[kMaxWorkersPerWay] = {};
    // Read by the workers of other ways without this way's lock.
    std::atomic<bool> ObjectDetected{false};

    // Buffer reset of the way: start again with record 0.
    void Reset();

    // Measuring of the way was interrupted (a scanner link lost, a snapshot
    // dropped for a full buffer): the object in progress, if any, misses
    // cross-sections and its record is marked incomplete.
    void Interrupted(CResultBuffer& rb);

    // A worker is about to take a snapshot: until it has counted it (or found
    // none), the object cannot end.
    void Taken(int worker);

    // Counts a good snapshot of `worker` into the current object record of `rb`.
    // `intensities` are the snapshot's per-scanner mean intensities; scanners
    // from `scanners` on are stored as 0.
    DetectionStep Good(int worker, CResultBuffer& rb, const structAreaEncoderAndIndex& entry,
                       const uint32_t intensities[4], int scanners);

    // Counts a bad snapshot of `worker`. `minGood` is
    // MinAmountOfGoodSnapsToSayThatObjectDetected, `workers` the workers of the way.
    DetectionStep Bad(int worker, int workers, unsigned minGood, CResultBuffer& rb);

    // A worker found nothing to measure, so it holds up no object end. It
    // makes an end that bad snapshots had decided while it was looking
    // (`minGood` as for Bad). While the way is switched off this ends an
    // object in progress once all workers are idle.
    DetectionStep Idle(int worker, int workers, bool wayActive, unsigned minGood,
                       CResultBuffer& rb);

private:
    bool AllDone(int workers) const;
    DetectionStep End(CResultBuffer& rb);
};

// A snapshot position as the unsigned 32-bit count stored in the entries.
double AsUnsignedCount(double position);

} // namespace tarvix
