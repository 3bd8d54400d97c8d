#pragma once
// The 3D view's ring of the last 2400 snapshots: one row of points per
// snapshot, X across the conveyor, Z as height, the conveyor position as depth.
//
// Threads: one producer (the measure manager) stores snapshots; any thread may
// empty the ring; the 3D view reads it while both go on. Nobody waits for
// anybody: every field is an atomic (the point data through std::atomic_ref),
// each slot carries a sequence number that is odd while the slot is being
// written, so a reader can tell a slot that changed under it and leave it out,
// and emptying the ring is a new generation: slots stamped with an older one
// read as empty. The storage is allocated once, zeroed and committed lazily.
#include "platform/ZeroedMemory.h"

#include <atomic>
#include <complex>
#include <cstdint>
#include <memory>

namespace tarvix {

inline constexpr int k3DSlots = 2400;
inline constexpr int k3DSlotPoints = 5120;
// The position an empty slot reports.
inline constexpr double k3DEmptyPosition = 16777215.0;

class C3DSnapshotRing {
public:
    C3DSnapshotRing();
    C3DSnapshotRing(const C3DSnapshotRing&) = delete;
    C3DSnapshotRing& operator=(const C3DSnapshotRing&) = delete;

    // Stores 5120 points, 5120 intensities and `position` in the slot at
    // WriteIndex and advances WriteIndex (2399 wraps to 0), unless that slot
    // already holds `position`. Points are kept in single precision, as they
    // are drawn. Returns whether the snapshot was stored. One thread at a time.
    bool SetComplexVector(const std::complex<double>* points, double position,
                          const uint8_t* intensity);

    // Empties the ring: every slot reads as empty (position 16777215.0) and
    // WriteIndex is 0. Any thread, at any time; costs no more than a store.
    void Delete3DObject();

    uint32_t WriteIndex() const { return static_cast<uint32_t>(state_.load() & 0xFFFFFFFFu); }
    // The position held by `slot`, 16777215.0 when it is empty.
    double SlotPosition(int slot) const;
    // Grows with every stored snapshot and every emptying, so a reader knows
    // when the picture changed.
    uint64_t Version() const { return version_.load(std::memory_order_acquire); }

    // --- reading while the producer writes ---------------------------------
    // A consistent read of one slot: BeginRead gives a ticket (false for an
    // empty slot or one being written), the points are read with PointAt and
    // IntensityAt, and EndRead tells whether the slot stayed unchanged.
    struct ReadTicket {
        uint32_t sequence = 0;
        double position = k3DEmptyPosition;
    };
    bool BeginRead(int slot, ReadTicket& ticket) const;
    bool EndRead(int slot, const ReadTicket& ticket) const;
    // Point `i` of `slot` as (x, z).
    void PointAt(int slot, int i, float& x, float& z) const;
    uint8_t IntensityAt(int slot, int i) const;

private:
    struct SlotState {
        std::atomic<uint32_t> sequence{0};   // odd while the slot is being written
        std::atomic<uint32_t> generation{0}; // the ring's generation at the write; 0 = never
        std::atomic<double> position{k3DEmptyPosition};
    };
    uint32_t Generation() const { return static_cast<uint32_t>(state_.load() >> 32); }

    ZeroedArray<uint64_t> points_{static_cast<size_t>(k3DSlots) * k3DSlotPoints}; // x, z floats
    ZeroedArray<uint8_t> intensities_{static_cast<size_t>(k3DSlots) * k3DSlotPoints};
    std::unique_ptr<SlotState[]> slots_ = std::make_unique<SlotState[]>(k3DSlots);
    // Generation (high half) and WriteIndex (low half), changed together.
    std::atomic<uint64_t> state_{uint64_t{1} << 32};
    std::atomic<uint64_t> version_{0};
};

} // namespace tarvix
