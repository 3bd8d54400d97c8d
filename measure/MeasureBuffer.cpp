/*
 * Slot search, filling and selection for one way's snapshot buffer, plus the locked hand-off steps
 * built on them. The manager fills a free slot, a worker takes the oldest prepared slot and frees
 * it when done, and a reset frees every waiting slot.
 */
#include "measure/MeasureBuffer.h"

#include <algorithm>
#include <mutex>

namespace tarvix {

unsigned CMeasureBuffer::SearchForNextFreePositionToPrepareItForMeasurement() const {
    for (unsigned i = 0; i < kSnapshotSlots; ++i) {
        if (Slots[i].State() == SnapFree)
            return i;
    }
    return kSnapshotSlots;
}

// The state is stored last and atomically, so a thread that reads "prepared" also sees the points,
// position and intensities written before it.
void CMeasureBuffer::ActivateSnap(unsigned slot, const Point* points, double position,
                                  int64_t sequence, bool flag, const uint32_t* intensities) {
    if (slot >= kSnapshotSlots)
        return;
    SnapshotSlot& s = Slots[slot];
    std::copy(points, points + kSnapshotPoints, s.points);
    s.position = position;
    s.sequence = static_cast<uint64_t>(sequence);
    std::copy(intensities, intensities + kMaxScanners, s.intensities);
    s.flag = flag;
    s.SetState(SnapPrepared);
}

// The strict < keeps the lower index on equal sequence numbers. Example: sequence 7 in slot 4 and
// sequence 5 in slot 9 give slot 9.
unsigned CMeasureBuffer::SearchForNextPreparedForMeasurementPosition() const {
    unsigned best = kSnapshotSlots;
    for (unsigned i = 0; i < kSnapshotSlots; ++i) {
        if (Slots[i].State() != SnapPrepared)
            continue;
        if (best == kSnapshotSlots || Slots[i].sequence < Slots[best].sequence)
            best = i;
    }
    return best;
}

// Counts by reading every slot's state; example: 250 prepared slots give 25.0.
double CMeasureBuffer::GetLoadingFactor() const {
    unsigned prepared = 0;
    for (const SnapshotSlot& s : Slots)
        prepared += s.State() == SnapPrepared ? 1 : 0;
    return prepared * 100.0 / kSnapshotSlots;
}

void CMeasureBuffer::FreeAllSlots() {
    for (SnapshotSlot& s : Slots)
        if (s.State() == SnapPrepared)
            s.SetState(SnapFree);
    // The flag is cleared even though slots in measurement stay taken; their workers free those.
    std::atomic_ref<bool>(resetRequest_).store(false);
}

unsigned SnapshotHandOff::PutSnapshot(int64_t& sequence, const Point* points, double position,
                                      const uint32_t* intensities) const {
    std::lock_guard lock(lock_);
    const unsigned slot = buffer_.SearchForNextFreePositionToPrepareItForMeasurement();
    if (slot >= kSnapshotSlots) {
        // The object passing now loses this cross-section.
        buffer_.MarkInterrupted();
        return kSnapshotSlots;
    }
    // The number grows only when a snapshot is stored, so a dropped snapshot leaves no gap in the
    // sequence.
    ++sequence;
    // TakeInterrupted clears the mark as it hands it to this snapshot's flag, so one snapshot
    // carries it.
    buffer_.ActivateSnap(slot, points, position, sequence, buffer_.TakeInterrupted(), intensities);
    return slot;
}

unsigned SnapshotHandOff::TakeOldestPrepared() const {
    std::lock_guard lock(lock_);
    const unsigned slot = buffer_.SearchForNextPreparedForMeasurementPosition();
    if (slot < kSnapshotSlots)
        buffer_.Slots[slot].SetState(SnapInMeasurement);
    return slot;
}

void SnapshotHandOff::FreeSlot(unsigned slot) const {
    if (slot >= kSnapshotSlots)
        return;
    std::lock_guard lock(lock_);
    buffer_.Slots[slot].SetState(SnapFree);
}

bool SnapshotHandOff::ResetIfRequested() const {
    // The first check avoids the lock when no reset is requested; the second, under the lock, lets
    // only one of several workers perform the reset.
    if (!buffer_.ResetRequested())
        return false;
    std::lock_guard lock(lock_);
    if (!buffer_.ResetRequested())
        return false;
    buffer_.FreeAllSlots();
    return true;
}

} // namespace tarvix
