/*
 * Keeps snapshots in a fixed ring without locks. The single producer writes the slot at the write
 * index, stamps it with the ring's generation and advances the index, while a reader checks the
 * slot's sequence and generation before reading points and the sequence again after. The
 * generation and write index share one 64-bit atomic, so emptying resets both in one
 * compare-exchange and a write racing with it cannot advance the index. The version counter tells
 * readers that anything changed.
 */
#include "view/View3DRing.h"

#include <bit>

namespace tarvix {

namespace {

uint64_t Pack(float x, float z) {
    // x sits in the low 32 bits and z in the high; one 64-bit atomic store keeps each pair whole
    // for a reader.
    return uint64_t{std::bit_cast<uint32_t>(x)} | (uint64_t{std::bit_cast<uint32_t>(z)} << 32);
}

size_t Offset(int slot, int i) {
    // Slot-major layout: slot s's points start at s * 5120.
    return static_cast<size_t>(slot) * k3DSlotPoints + static_cast<size_t>(i);
}

bool ValidSlot(int slot) {
    return slot >= 0 && slot < k3DSlots;
}

} // namespace

C3DSnapshotRing::C3DSnapshotRing() = default;

double C3DSnapshotRing::SlotPosition(int slot) const {
    if (!ValidSlot(slot))
        return k3DEmptyPosition;
    const SlotState& s = slots_[static_cast<size_t>(slot)];
    // A slot from an older generation, or one never written (generation 0, which state_ never
    // carries), reads as empty.
    if (s.generation.load(std::memory_order_acquire) != Generation())
        return k3DEmptyPosition;
    return s.position.load(std::memory_order_relaxed);
}

bool C3DSnapshotRing::SetComplexVector(const std::complex<double>* points, double position,
                                       const uint8_t* intensity) {
    uint64_t state = state_.load();
    const auto index = static_cast<int>(state & 0xFFFFFFFFu);
    const auto generation = static_cast<uint32_t>(state >> 32);
    // The comparison is with the slot about to be overwritten. On a match, nothing changes and the
    // index stays put.
    if (SlotPosition(index) == position)
        return false;

    SlotState& slot = slots_[static_cast<size_t>(index)];
    // Odd while being written. Each point is a release store, so a reader that
    // sees a new point (an acquire load) also sees the odd sequence number.
    slot.sequence.fetch_add(1, std::memory_order_relaxed);
    uint64_t* dst = &points_[Offset(index, 0)];
    uint8_t* dstIntensity = &intensities_[Offset(index, 0)];
    // points and intensity must each hold at least k3DSlotPoints entries.
    for (int i = 0; i < k3DSlotPoints; ++i) {
        std::atomic_ref<uint64_t>(dst[i]).store(
            Pack(static_cast<float>(points[i].real()), static_cast<float>(points[i].imag())),
            std::memory_order_release);
        std::atomic_ref<uint8_t>(dstIntensity[i]).store(intensity[i], std::memory_order_release);
    }
    // The position and generation are stored before the closing increment, so a reader whose
    // EndRead succeeds saw them together with the points.
    slot.position.store(position, std::memory_order_release);
    slot.generation.store(generation, std::memory_order_release);
    slot.sequence.fetch_add(1, std::memory_order_release); // even: complete

    // Advance unless the ring was emptied meanwhile: then the slot just written
    // carries the old generation and reads as empty, and WriteIndex stays 0.
    const uint64_t next = (state & ~uint64_t{0xFFFFFFFFu}) |
                          static_cast<uint64_t>(index + 1 == k3DSlots ? 0 : index + 1);
    // For example, index 2399 advances to 0. If Delete3DObject ran since the load, the compare
    // fails and the emptied state stands.
    state_.compare_exchange_strong(state, next);
    version_.fetch_add(1, std::memory_order_release);
    return true;
}

void C3DSnapshotRing::Delete3DObject() {
    uint64_t state = state_.load();
    for (;;) {
        uint32_t generation = static_cast<uint32_t>(state >> 32) + 1;
        // A generation of 0xFFFFFFFF wraps to 0 and is moved on to 1.
        if (generation == 0) // 0 marks a slot never written
            generation = 1;
        // The whole word is replaced, so the index becomes 0. On failure state is reloaded, and a
        // concurrent advance is retried against.
        if (state_.compare_exchange_weak(state, uint64_t{generation} << 32))
            break;
    }
    version_.fetch_add(1, std::memory_order_release);
}

bool C3DSnapshotRing::BeginRead(int slot, ReadTicket& ticket) const {
    if (!ValidSlot(slot))
        return false;
    const SlotState& s = slots_[static_cast<size_t>(slot)];
    ticket.sequence = s.sequence.load(std::memory_order_acquire);
    // An odd sequence means a write is in progress, so the read is refused rather than waited for.
    if (ticket.sequence & 1u)
        return false;
    if (s.generation.load(std::memory_order_acquire) != Generation())
        return false;
    ticket.position = s.position.load(std::memory_order_acquire);
    return true;
}

bool C3DSnapshotRing::EndRead(int slot, const ReadTicket& ticket) const {
    // Comes after the point loads, which are acquire loads.
    return slots_[static_cast<size_t>(slot)].sequence.load(std::memory_order_relaxed) ==
           ticket.sequence;
}

void C3DSnapshotRing::PointAt(int slot, int i, float& x, float& z) const {
    const uint64_t v =
        std::atomic_ref<uint64_t>(points_[Offset(slot, i)]).load(std::memory_order_acquire);
    x = std::bit_cast<float>(static_cast<uint32_t>(v & 0xFFFFFFFFu));
    z = std::bit_cast<float>(static_cast<uint32_t>(v >> 32));
}

uint8_t C3DSnapshotRing::IntensityAt(int slot, int i) const {
    return std::atomic_ref<uint8_t>(intensities_[Offset(slot, i)]).load(std::memory_order_acquire);
}

} // namespace tarvix
