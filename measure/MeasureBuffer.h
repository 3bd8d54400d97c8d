#pragma once
#include "measure/Limits.h"
#include "platform/Sync.h"

#include <atomic>
#include <cstdint>

namespace tarvix {

// States of a snapshot slot.
enum SnapState : int32_t { SnapFree = 0, SnapPrepared = 1, SnapInMeasurement = 2 };

// One way's snapshot as the measure manager hands it to the cross-section
// workers. The content is written before the state becomes prepared and read
// after a worker set it to in-measurement; the state is the only field that
// several threads touch at once and is accessed atomically.
struct SnapshotSlot {
    Point points[kSnapshotPoints]; // point k of scanner s at s*1280+k; (0, 0) outside the way
    uint64_t sequence;             // per-way running number, 1 = first after start; smaller = older
    double position;               // encoder count (time mode: accumulated time value)
    uint32_t intensities[kMaxScanners]; // mean intensity per scanner
    bool flag; // measuring of the way was interrupted just before this snapshot

    int32_t State() const { return std::atomic_ref<int32_t>(const_cast<int32_t&>(state_)).load(); }
    void SetState(int32_t s) { std::atomic_ref<int32_t>(state_).store(s); }

private:
    int32_t state_; // SnapState
};

// The snapshot buffer of one measure way: 1000 slots and a reset flag, the
// queue of prepared slots and the sleep of the way's idle workers. Plain data,
// so that the four buffers live in zeroed, lazily committed memory (all zero:
// every slot free, the queue empty, no worker). The slot operations take no
// lock: the caller holds the way's cs_for_measure_thread (display code may
// read without it).
class CMeasureBuffer {
public:
    SnapshotSlot Slots[kSnapshotSlots];

    // Index of the lowest free slot; 1000 when none is free.
    unsigned SearchForNextFreePositionToPrepareItForMeasurement() const;

    // Copies the 5120 points, the position, the sequence and the four
    // intensities into `slot`, then marks it prepared (last step) and queues
    // it. The whole 64-bit sequence is kept: a 32-bit number would wrap after
    // some months of measuring and put the newest snapshots first.
    // An index outside the buffer is ignored.
    void ActivateSnap(unsigned slot, const Point* points, double position, int64_t sequence,
                      bool flag, const uint32_t* intensities);
    // ActivateSnap for a slot whose points are written already.
    void PrepareSlot(unsigned slot, double position, int64_t sequence, bool flag,
                     const uint32_t* intensities);

    // The prepared slot with the smallest sequence number (unsigned; on a tie
    // the lower index); 1000 when none is prepared. Looks at every slot.
    unsigned SearchForNextPreparedForMeasurementPosition() const;

    // The same slot from the queue, without looking at every slot: slots
    // become prepared only through ActivateSnap/PrepareSlot, which queue them.
    // TakeQueued() also removes it from the queue and marks it in measurement.
    unsigned PeekQueued();
    unsigned TakeQueued();

    // Prepared slots x 100 / 1000: the percentage of slots waiting for
    // measurement. Counted as slots are prepared, taken and reset, so that it
    // does not read the state of every slot (each on pages of its own).
    double GetLoadingFactor() const;

    // The reset flag: set by the PLC side, performed by the next worker.
    // Also wakes the way's sleeping workers.
    void RequestReset();
    bool ResetRequested() const {
        return std::atomic_ref<bool>(const_cast<bool&>(resetRequest_)).load();
    }

    // Measuring of the way was interrupted (a scanner link lost, a snapshot
    // dropped for a full buffer): the next snapshot handed over carries the
    // mark in its `flag`, and an object in progress is incomplete.
    void MarkInterrupted() { std::atomic_ref<bool>(interrupted_).store(true); }
    bool Interrupted() const {
        return std::atomic_ref<bool>(const_cast<bool&>(interrupted_)).load();
    }
    bool TakeInterrupted() { return std::atomic_ref<bool>(interrupted_).exchange(false); }

    // Frees every slot that waits for measurement and clears the reset flag
    // (caller holds the way's lock). A slot in measurement is still being
    // read by its worker, which frees it when done; freeing it here would let
    // the manager overwrite it under the worker and lose the next snapshot.
    void FreeAllSlots();

private:
    friend class SnapshotHandOff;

    // A queued slot with the sequence number it was prepared with: the entry
    // is void once the slot holds another state or number.
    struct QueueEntry {
        uint64_t sequence;
        uint32_t slot;
    };
    void Enqueue(unsigned slot);
    bool EntryValid(const QueueEntry& e) const;
    void RebuildQueue();

    bool resetRequest_;
    bool interrupted_;
    // Min-heap on (sequence, slot) of the prepared slots; void entries leave
    // it when they come to the top.
    QueueEntry queue_[kSnapshotSlots];
    int32_t queueSize_;
    int32_t preparedCount_; // slots prepared through this buffer and not yet taken or reset
    // The way's workers, under the way's lock: attached ones, sleeping ones,
    // wake-ups given and not yet taken, and the word the sleepers sleep on.
    int32_t workers_;
    int32_t sleepers_;
    int32_t wakesGiven_;
    int32_t wakeWord_;
};

// Both sides of the snapshot hand-off of one way, over the way's buffer and
// its cs_for_measure_thread lock.
class SnapshotHandOff {
public:
    SnapshotHandOff(CMeasureBuffer& buffer, CriticalSection& lock) : buffer_(buffer), lock_(lock) {}

    // Measure manager: puts one snapshot into the first free slot and numbers
    // it with ++sequence; it carries the buffer's interruption mark. Returns
    // the slot, or 1000 when the buffer is full (the snapshot is dropped,
    // `sequence` unchanged, the buffer marked interrupted; the caller counts
    // the overflow). Wakes a sleeping worker when no worker is awake, or when
    // the awake ones have more than four prepared slots each before them.
    unsigned PutSnapshot(int64_t& sequence, const Point* points, double position,
                         const uint32_t* intensities) const;

    // Measure manager, in two steps: the first free slot (1000 when none),
    // whose points the manager then writes itself (a free slot is nobody
    // else's; a full buffer is marked interrupted), and the snapshot's
    // numbering, interruption mark and hand-off as PutSnapshot does.
    // PublishSlot leaves a sleeping way woken by WakeForQueued() once the
    // manager has no further scan index at hand, so that a worker takes the
    // snapshots of one reading of the scanners together; it wakes one at
    // once only when four snapshots wait per awake worker (or nobody is
    // awake). Returns true when a WakeForQueued() is due.
    unsigned FindFreeSlot() const;
    bool PublishSlot(unsigned slot, int64_t& sequence, double position,
                     const uint32_t* intensities) const;
    // Wakes a sleeping worker if snapshots wait and no worker is awake.
    void WakeForQueued() const;

    // Worker: takes the oldest prepared slot and marks it in measurement, in
    // one step so that no two workers take the same slot. 1000 when none.
    unsigned TakeOldestPrepared() const;

    // Worker: gives a slot back once its data is no longer needed.
    void FreeSlot(unsigned slot) const;

    // Worker: if the way's reset flag is set, frees every waiting slot, clears
    // the flag and returns true (the caller then clears the way's results).
    bool ResetIfRequested() const;

    // Worker: counts itself among the way's workers while it runs.
    void AttachWorker() const;
    void DetachWorker() const;
    // Worker with nothing to do: sleeps until a slot is prepared, WakeWorkers()
    // or `timeoutMs`; returns at once when a slot is prepared already.
    void WaitForPrepared(uint32_t timeoutMs) const;
    // Wakes every sleeping worker of the way (to stop, or to look at a
    // changed switch).
    void WakeWorkers() const;

private:
    // Prepared slots that one awake worker of a way takes alone before a
    // sleeping one is woken to help.
    static constexpr int32_t kQueuePerAwakeWorker = 8;
    // With the lock held, after a slot was queued: whether to wake a sleeper
    // now (and then counts the wake-up given). `soon`: a later
    // WakeForQueued() follows, so that a short queue may wait for it.
    bool WakeNeeded(bool soon) const;

    CMeasureBuffer& buffer_;
    CriticalSection& lock_;
};

} // namespace tarvix
