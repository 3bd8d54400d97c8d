#include "measure/ObjectDetection.h"

#include "measure/ResultBuffer.h"

#include <cmath>

namespace tarvix {

void CWayObjectTracker::Reset() {
    GoodSnapCount = 0;
    ObjectIndex = 0;
}

void CWayObjectTracker::Interrupted(CResultBuffer& rb) {
    if (ObjectDetected.load())
        rb.Objects[ObjectIndex].Incomplete = true;
}

void CWayObjectTracker::Taken(int worker) {
    if (worker >= 0 && worker < kMaxWorkersPerWay)
        Done[worker] = false;
}

bool CWayObjectTracker::AllDone(int workers) const {
    for (int i = 0; i < workers && i < kMaxWorkersPerWay; ++i)
        if (!Done[i])
            return false;
    return true;
}

DetectionStep CWayObjectTracker::End(CResultBuffer& rb) {
    DetectionStep step;
    step.Ended = true;
    step.EndedIndex = ObjectIndex;
    ObjectDetected.store(false);
    ++ObjectIndex;
    GoodSnapCount = 0;
    BadSnapCount = 0;
    if (ObjectIndex > kObjectsPerWay - 1)
        ObjectIndex = 0;
    // The record still holds the object of ten ends ago (sorted to its end by
    // the volume calculation); the next object must not be computed with it.
    rb.ClearObject(ObjectIndex);
    return step;
}

DetectionStep CWayObjectTracker::Good(int worker, CResultBuffer& rb,
                                      const structAreaEncoderAndIndex& entry,
                                      const uint32_t intensities[4], int scanners) {
    DetectionStep step;
    if (!ObjectDetected.load()) {
        ObjectDetected.store(true);
        step.Started = true;
    }
    BadSnapCount = 0;
    if (worker >= 0 && worker < kMaxWorkersPerWay)
        Done[worker] = true;
    structObjectAccumulator& obj = rb.Objects[ObjectIndex];
    obj.VolumeReady = false;
    obj.Entries[GoodSnapCount] = entry;
    for (int s = 0; s < 4; ++s)
        obj.Intensities[s][GoodSnapCount] = s < scanners ? intensities[s] : 0;
    // A longer object keeps overwriting its last entry.
    if (GoodSnapCount < kMaxEntriesPerObject - 1)
        ++GoodSnapCount;
    return step;
}

DetectionStep CWayObjectTracker::Bad(int worker, int workers, unsigned minGood, CResultBuffer& rb) {
    // The snapshot is counted either way, so this worker no longer holds up an
    // object end.
    if (worker >= 0 && worker < kMaxWorkersPerWay)
        Done[worker] = true;
    if (GoodSnapCount > minGood) {
        ++BadSnapCount;
        if (BadSnapCount > minGood && AllDone(workers))
            return End(rb);
        return {};
    }
    // A short run of good snapshots was not an object: drop its entries.
    rb.ClearObject(ObjectIndex);
    GoodSnapCount = 0;
    return {};
}

DetectionStep CWayObjectTracker::Idle(int worker, int workers, bool wayActive, unsigned minGood,
                                      CResultBuffer& rb) {
    // Nothing in hand: this worker holds up no object end.
    if (worker >= 0 && worker < kMaxWorkersPerWay)
        Done[worker] = true;
    if (wayActive) {
        EndHandled = false;
        // The deciding bad snapshot may have been counted while this worker
        // was still looking: make the end it had to leave.
        if (GoodSnapCount > minGood && BadSnapCount > minGood && AllDone(workers))
            return End(rb);
        return {};
    }
    if (EndHandled)
        return {};
    if (AllDone(workers) && (GoodSnapCount > 0 || BadSnapCount > 0)) {
        EndHandled = true;
        return End(rb);
    }
    return {};
}

double AsUnsignedCount(double position) {
    if (!std::isfinite(position))
        return 0.0;
    if (position >= 0.0 && position < 4294967296.0)
        return std::floor(position);
    // Outside the 32-bit range the count wraps as the encoder counter does.
    const double wrapped = std::fmod(std::floor(position), 4294967296.0);
    return wrapped < 0.0 ? wrapped + 4294967296.0 : wrapped;
}

} // namespace tarvix
