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

void CMeasureBuffer::ActivateSnap(unsigned slot, const Point* points, double position,
                                  int64_t sequence, bool flag, const uint32_t* intensities) {
    if (slot >= kSnapshotSlots)
        return;
    std::copy(points, points + kSnapshotPoints, Slots[slot].points);
    PrepareSlot(slot, position, sequence, flag, intensities);
}

void CMeasureBuffer::PrepareSlot(unsigned slot, double position, int64_t sequence, bool flag,
                                 const uint32_t* intensities) {
    if (slot >= kSnapshotSlots)
        return;
    SnapshotSlot& s = Slots[slot];
    if (s.State() != SnapPrepared)
        std::atomic_ref<int32_t>(preparedCount_).fetch_add(1);
    s.position = position;
    s.sequence = static_cast<uint64_t>(sequence);
    std::copy(intensities, intensities + kMaxScanners, s.intensities);
    s.flag = flag;
    s.SetState(SnapPrepared);
    Enqueue(slot);
}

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

namespace {

// Heap order: the smaller sequence first, on a tie the lower slot.
template <typename Entry> bool Before(const Entry& a, const Entry& b) {
    return a.sequence != b.sequence ? a.sequence < b.sequence : a.slot < b.slot;
}

template <typename Entry> void SiftUp(Entry* heap, int32_t at) {
    while (at > 0) {
        const int32_t parent = (at - 1) / 2;
        if (!Before(heap[at], heap[parent]))
            return;
        std::swap(heap[at], heap[parent]);
        at = parent;
    }
}

template <typename Entry> void SiftDown(Entry* heap, int32_t size, int32_t at) {
    for (;;) {
        const int32_t left = 2 * at + 1;
        if (left >= size)
            return;
        const int32_t right = left + 1;
        const int32_t first = right < size && Before(heap[right], heap[left]) ? right : left;
        if (!Before(heap[first], heap[at]))
            return;
        std::swap(heap[at], heap[first]);
        at = first;
    }
}

} // namespace

bool CMeasureBuffer::EntryValid(const QueueEntry& e) const {
    return Slots[e.slot].State() == SnapPrepared && Slots[e.slot].sequence == e.sequence;
}

void CMeasureBuffer::RebuildQueue() {
    queueSize_ = 0;
    for (unsigned i = 0; i < kSnapshotSlots; ++i) {
        if (Slots[i].State() != SnapPrepared)
            continue;
        queue_[queueSize_] = {Slots[i].sequence, i};
        SiftUp(queue_, queueSize_++);
    }
}

void CMeasureBuffer::Enqueue(unsigned slot) {
    if (queueSize_ >= static_cast<int32_t>(kSnapshotSlots)) {
        RebuildQueue(); // void entries filled it; the slot is prepared already
        return;
    }
    queue_[queueSize_] = {Slots[slot].sequence, slot};
    SiftUp(queue_, queueSize_++);
}

unsigned CMeasureBuffer::PeekQueued() {
    while (queueSize_ > 0 && !EntryValid(queue_[0])) {
        queue_[0] = queue_[--queueSize_];
        SiftDown(queue_, queueSize_, 0);
    }
    return queueSize_ > 0 ? queue_[0].slot : kSnapshotSlots;
}

unsigned CMeasureBuffer::TakeQueued() {
    const unsigned slot = PeekQueued();
    if (slot < kSnapshotSlots) {
        queue_[0] = queue_[--queueSize_];
        SiftDown(queue_, queueSize_, 0);
        Slots[slot].SetState(SnapInMeasurement);
        std::atomic_ref<int32_t>(preparedCount_).fetch_sub(1);
    }
    return slot;
}

double CMeasureBuffer::GetLoadingFactor() const {
    const int32_t prepared = std::atomic_ref<int32_t>(const_cast<int32_t&>(preparedCount_)).load();
    return prepared * 100.0 / kSnapshotSlots;
}

void CMeasureBuffer::RequestReset() {
    std::atomic_ref<bool>(resetRequest_).store(true);
    // Ends the sleep of the way's workers without the way's lock (the PLC side
    // holds only the buffer); each counts itself awake as it leaves its sleep.
    std::atomic_ref<int32_t>(wakeWord_).fetch_add(1);
    WakeWordSleepers(&wakeWord_, 0);
}

void CMeasureBuffer::FreeAllSlots() {
    for (SnapshotSlot& s : Slots)
        if (s.State() == SnapPrepared)
            s.SetState(SnapFree);
    queueSize_ = 0;
    std::atomic_ref<int32_t>(preparedCount_).store(0);
    std::atomic_ref<bool>(resetRequest_).store(false);
}

unsigned SnapshotHandOff::PutSnapshot(int64_t& sequence, const Point* points, double position,
                                      const uint32_t* intensities) const {
    bool wake = false;
    unsigned slot = kSnapshotSlots;
    {
        std::lock_guard lock(lock_);
        slot = buffer_.SearchForNextFreePositionToPrepareItForMeasurement();
        if (slot >= kSnapshotSlots) {
            // The object passing now loses this cross-section.
            buffer_.MarkInterrupted();
            return kSnapshotSlots;
        }
        ++sequence;
        buffer_.ActivateSnap(slot, points, position, sequence, buffer_.TakeInterrupted(),
                             intensities);
        wake = WakeNeeded(false);
    }
    if (wake)
        WakeWordSleepers(&buffer_.wakeWord_, 1);
    return slot;
}

unsigned SnapshotHandOff::FindFreeSlot() const {
    std::lock_guard lock(lock_);
    const unsigned slot = buffer_.SearchForNextFreePositionToPrepareItForMeasurement();
    if (slot >= kSnapshotSlots)
        buffer_.MarkInterrupted(); // the object passing now loses this cross-section
    return slot;
}

bool SnapshotHandOff::PublishSlot(unsigned slot, int64_t& sequence, double position,
                                  const uint32_t* intensities) const {
    if (slot >= kSnapshotSlots)
        return false;
    bool wake = false;
    bool later = false;
    {
        std::lock_guard lock(lock_);
        ++sequence;
        buffer_.PrepareSlot(slot, position, sequence, buffer_.TakeInterrupted(), intensities);
        wake = WakeNeeded(true);
        later = !wake && buffer_.sleepers_ > buffer_.wakesGiven_;
    }
    if (wake)
        WakeWordSleepers(&buffer_.wakeWord_, 1);
    return later;
}

void SnapshotHandOff::WakeForQueued() const {
    bool wake = false;
    {
        std::lock_guard lock(lock_);
        wake = buffer_.PeekQueued() < kSnapshotSlots && WakeNeeded(false);
    }
    if (wake)
        WakeWordSleepers(&buffer_.wakeWord_, 1);
}

bool SnapshotHandOff::WakeNeeded(bool soon) const {
    CMeasureBuffer& b = buffer_;
    if (b.sleepers_ <= b.wakesGiven_)
        return false; // nobody sleeps
    const int32_t awake = b.workers_ - b.sleepers_ + b.wakesGiven_;
    // One awake worker takes a short queue alone: another one is woken only
    // when the queue grows beyond what the awake ones keep up with.
    const int32_t enough = (awake > 0 ? awake : (soon ? 1 : 0)) * kQueuePerAwakeWorker;
    if (b.queueSize_ <= enough)
        return false;
    ++b.wakesGiven_;
    std::atomic_ref<int32_t>(b.wakeWord_).fetch_add(1);
    return true;
}

unsigned SnapshotHandOff::TakeOldestPrepared() const {
    std::lock_guard lock(lock_);
    return buffer_.TakeQueued();
}

void SnapshotHandOff::FreeSlot(unsigned slot) const {
    if (slot >= kSnapshotSlots)
        return;
    std::lock_guard lock(lock_);
    buffer_.Slots[slot].SetState(SnapFree);
}

bool SnapshotHandOff::ResetIfRequested() const {
    if (!buffer_.ResetRequested())
        return false;
    std::lock_guard lock(lock_);
    if (!buffer_.ResetRequested())
        return false;
    buffer_.FreeAllSlots();
    return true;
}

void SnapshotHandOff::AttachWorker() const {
    std::lock_guard lock(lock_);
    ++buffer_.workers_;
}

void SnapshotHandOff::DetachWorker() const {
    std::lock_guard lock(lock_);
    --buffer_.workers_;
}

void SnapshotHandOff::WaitForPrepared(uint32_t timeoutMs) const {
    int32_t word = 0;
    {
        std::lock_guard lock(lock_);
        if (buffer_.PeekQueued() < kSnapshotSlots)
            return;
        ++buffer_.sleepers_;
        word = std::atomic_ref<int32_t>(buffer_.wakeWord_).load();
    }
    SleepWhileWordIs(&buffer_.wakeWord_, word, timeoutMs);
    std::lock_guard lock(lock_);
    --buffer_.sleepers_;
    // Whichever sleeper leaves first takes a wake-up given to the sleepers.
    if (buffer_.wakesGiven_ > 0)
        --buffer_.wakesGiven_;
}

void SnapshotHandOff::WakeWorkers() const {
    {
        std::lock_guard lock(lock_);
        buffer_.wakesGiven_ = buffer_.sleepers_;
        std::atomic_ref<int32_t>(buffer_.wakeWord_).fetch_add(1);
    }
    WakeWordSleepers(&buffer_.wakeWord_, 0);
}

} // namespace tarvix
