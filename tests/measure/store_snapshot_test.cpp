/*
 * Exercises the snapshot slots of one measure buffer and the hand-off that fills, numbers, hands
 * out, frees and resets them. A slot moves from free to prepared through PutSnapshot or
 * ActivateSnap, to in measurement through TakeOldestPrepared, and back to free through FreeSlot;
 * RequestReset followed by ResetIfRequested frees every slot not in measurement. Each
 * SnapshotHandOff is built afresh over the shared buffer and lock, so all state, including the
 * queue of prepared slots and the sleeping workers, lives in those two objects. Workers attach
 * before waiting for prepared slots and detach when done.
 */
#include "measure/MeasureBuffer.h"
#include "platform/ZeroedMemory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

namespace tarvix {
namespace {

// The four per-way buffers as the program allocates them (zeroed).
struct Buffers {
    // The tests rely on zeroed memory reading as an empty buffer: every slot free, nothing
    // prepared, no reset requested.
    ZeroedArray<CMeasureBuffer> buffers{1};
    CriticalSection lock;
    CMeasureBuffer& buf() { return buffers[0]; }
    // A new wrapper per call is harmless because every call acts on buffers[0] and lock, which all
    // threads share.
    SnapshotHandOff handOff() { return SnapshotHandOff(buffers[0], lock); }
};

// Every point carries x, so a slot's content shows which put wrote it.
std::vector<Point> PointsOf(double x) {
    return std::vector<Point>(kSnapshotPoints, Point(x, -x));
}
const uint32_t kIntensities[4] = {10, 20, 30, 40};

TEST(MeasureBuffer, StartsEmptyAndActivateSnapFillsTheLowestFreeSlot) {
    Buffers b;
    EXPECT_EQ(b.buf().SearchForNextFreePositionToPrepareItForMeasurement(), 0u);
    EXPECT_EQ(b.buf().SearchForNextPreparedForMeasurementPosition(), kSnapshotSlots);
    EXPECT_EQ(b.buf().GetLoadingFactor(), 0.0);
    EXPECT_FALSE(b.buf().ResetRequested());

    const auto pts = PointsOf(2.5);
    // A sequence above 2^32 checks that the full 64-bit number is kept, not its low half.
    b.buf().ActivateSnap(0, pts.data(), 123.5, (int64_t{1} << 32) + 7, false, kIntensities);
    const SnapshotSlot& s = b.buf().Slots[0];
    EXPECT_EQ(s.State(), SnapPrepared);
    EXPECT_EQ(s.sequence, (uint64_t{1} << 32) + 7) << "the whole sequence number is stored";
    EXPECT_EQ(s.position, 123.5);
    EXPECT_EQ(s.points[kSnapshotPoints - 1], Point(2.5, -2.5));
    EXPECT_EQ(s.intensities[3], 40u);
    EXPECT_EQ(b.buf().SearchForNextFreePositionToPrepareItForMeasurement(), 1u);
    // The loading factor is the percentage of prepared slots: 1 of 1000 gives 0.1.
    EXPECT_EQ(b.buf().GetLoadingFactor(), 0.1);

    // An index equal to kSnapshotSlots is out of range, so nothing is stored and slot 1 stays the
    // lowest free one.
    b.buf().ActivateSnap(kSnapshotSlots, pts.data(), 0, 1, false, kIntensities); // ignored
    EXPECT_EQ(b.buf().SearchForNextFreePositionToPrepareItForMeasurement(), 1u);
}

// The oldest is the smallest sequence; ties go to the lower slot, and 0xFFFFFFFF counts as larger
// than 1, with no wrap-around.
TEST(MeasureBuffer, OldestPreparedIsTheSmallestSequenceNumber) {
    struct Prepared {
        unsigned slot;
        uint32_t sequence;
    };
    struct Case {
        std::vector<Prepared> prepared;
        unsigned expected;
    } cases[] = {
        {{{3, 7}, {900, 5}}, 900},       // older snapshot at a higher index
        {{{10, 4}, {2, 4}}, 2},          // equal numbers: the lower index
        {{{1, 0xFFFFFFFFu}, {2, 1}}, 2}, // unsigned comparison
        {{{5, 9}}, 5},
    };
    const auto pts = PointsOf(1);
    for (const Case& c : cases) {
        Buffers b;
        for (const Prepared& p : c.prepared)
            b.buf().ActivateSnap(p.slot, pts.data(), 0, p.sequence, false, kIntensities);
        // Slots in measurement are not candidates.
        b.buf().ActivateSnap(500, pts.data(), 0, 0, false, kIntensities);
        // Slot 500 carries sequence 0 and would win every case if slots in measurement were
        // candidates.
        b.buf().Slots[500].SetState(SnapInMeasurement);
        EXPECT_EQ(b.buf().SearchForNextPreparedForMeasurementPosition(), c.expected);
    }
}

// PutSnapshot returns the slot it filled, or kSnapshotSlots when none is free; it advances the
// caller's counter only on success, so 1000 puts from 0 number the snapshots 1 to 1000.
TEST(SnapshotHandOff, AFullBufferDropsTheSnapshotWithoutNumberingIt) {
    Buffers b;
    const auto pts = PointsOf(1);
    int64_t sequence = 0;
    for (unsigned i = 0; i < kSnapshotSlots; ++i)
        ASSERT_EQ(b.handOff().PutSnapshot(sequence, pts.data(), i, kIntensities), i);
    EXPECT_EQ(sequence, 1000);
    EXPECT_EQ(b.buf().GetLoadingFactor(), 100.0);
    EXPECT_EQ(b.handOff().PutSnapshot(sequence, pts.data(), 0, kIntensities), kSnapshotSlots);
    EXPECT_EQ(sequence, 1000);

    // A worker takes the oldest (sequence 1, slot 0), then frees it: the next
    // snapshot lands there.
    const unsigned taken = b.handOff().TakeOldestPrepared();
    ASSERT_EQ(taken, 0u);
    EXPECT_EQ(b.buf().Slots[0].State(), SnapInMeasurement);
    // 999 prepared of 1000 gives 99.9: a slot in measurement no longer counts as loaded.
    EXPECT_EQ(b.buf().GetLoadingFactor(), 99.9);
    // Slot 1 holds sequence 2, the next oldest.
    EXPECT_EQ(b.handOff().TakeOldestPrepared(), 1u);
    b.handOff().FreeSlot(taken);
    EXPECT_EQ(b.handOff().PutSnapshot(sequence, pts.data(), 0, kIntensities), 0u);
    // The freed slot 0 is the lowest free one again and gets the next number, 1001.
    EXPECT_EQ(b.buf().Slots[0].sequence, 1001u);
}

TEST(SnapshotHandOff, ResetFreesEverySlotOnceWhenRequested) {
    Buffers b;
    int64_t sequence = 0;
    for (int i = 0; i < 5; ++i)
        b.handOff().PutSnapshot(sequence, PointsOf(i + 1).data(), 0, kIntensities);
    const unsigned taken = b.handOff().TakeOldestPrepared();
    ASSERT_EQ(taken, 0u);
    // Without a request the call changes nothing and reports false.
    EXPECT_FALSE(b.handOff().ResetIfRequested());
    b.buf().RequestReset();
    EXPECT_TRUE(b.handOff().ResetIfRequested());
    EXPECT_EQ(b.buf().GetLoadingFactor(), 0.0);
    EXPECT_FALSE(b.buf().ResetRequested());
    // The reset clears the request, so it runs once per request.
    EXPECT_FALSE(b.handOff().ResetIfRequested());
    EXPECT_EQ(b.buf().SearchForNextPreparedForMeasurementPosition(), kSnapshotSlots);
    for (unsigned i = 1; i < kSnapshotSlots; ++i)
        ASSERT_EQ(b.buf().Slots[i].State(), SnapFree) << "slot " << i;

    // The slot a worker is still reading stays its own: the next snapshot goes
    // elsewhere, and the worker's later release does not free that snapshot.
    EXPECT_EQ(b.buf().Slots[taken].State(), SnapInMeasurement);
    const unsigned next = b.handOff().PutSnapshot(sequence, PointsOf(9).data(), 0, kIntensities);
    EXPECT_NE(next, taken);
    // The reset leaves the taken slot's content as the worker found it, sequence 1 from
    // PointsOf(1).
    EXPECT_EQ(b.buf().Slots[taken].points[0], Point(1, -1));
    b.handOff().FreeSlot(taken);
    // The late FreeSlot on the taken slot leaves the new snapshot prepared and first in line.
    EXPECT_EQ(b.handOff().TakeOldestPrepared(), next);
    EXPECT_EQ(b.buf().Slots[next].points[0], Point(9, -9));
}

// Starting at 0xFFFFFFFE gives 0xFFFFFFFF and 2^32; comparing only the low 32 bits would put the
// newer one, 0, first.
TEST(SnapshotHandOff, OrderHoldsWhenTheSequencePassesThirtyTwoBits) {
    Buffers b;
    int64_t sequence = 0xFFFFFFFE;
    const unsigned older = b.handOff().PutSnapshot(sequence, PointsOf(1).data(), 0, kIntensities);
    const unsigned newer = b.handOff().PutSnapshot(sequence, PointsOf(2).data(), 0, kIntensities);
    EXPECT_EQ(b.buf().Slots[newer].sequence, uint64_t{1} << 32);
    EXPECT_EQ(b.handOff().TakeOldestPrepared(), older);
    EXPECT_EQ(b.handOff().TakeOldestPrepared(), newer);
}

// A fixed seed makes the 20000 steps repeatable: about 50% puts, 35% takes, 12% frees, 2% direct
// state changes, 1% resets, with sequences below 400 so numbers repeat.
TEST(MeasureBuffer, TheQueueGivesTheSlotThatTheScanOfAllSlotsFinds) {
    // The workers take slots from the queue; the plain way looks at every
    // slot. Random puts (with repeated numbers), takes, frees, resets and slots
    // taken out of the prepared state behind the queue's back.
    Buffers b;
    std::mt19937 rng(99);
    const auto pts = PointsOf(1);
    std::vector<unsigned> inMeasurement;
    for (int step = 0; step < 20000; ++step) {
        const unsigned what = rng() % 100;
        if (what < 50) {
            // Any free slot, the lowest one if a random pick is not free.
            unsigned slot = rng() % kSnapshotSlots;
            if (b.buf().Slots[slot].State() != SnapFree)
                slot = b.buf().SearchForNextFreePositionToPrepareItForMeasurement();
            if (slot < kSnapshotSlots)
                b.buf().ActivateSnap(slot, pts.data(), 0, rng() % 400, false, kIntensities);
        } else if (what < 85) {
            const unsigned expected = b.buf().SearchForNextPreparedForMeasurementPosition();
            const unsigned slot = b.handOff().TakeOldestPrepared();
            ASSERT_EQ(slot, expected) << "step " << step;
            if (slot < kSnapshotSlots)
                inMeasurement.push_back(slot);
        } else if (what < 97) {
            if (!inMeasurement.empty()) {
                const size_t k = rng() % inMeasurement.size();
                b.handOff().FreeSlot(inMeasurement[k]);
                inMeasurement.erase(inMeasurement.begin() + long(k));
            }
        } else if (what < 99) {
            const unsigned slot = rng() % kSnapshotSlots;
            if (b.buf().Slots[slot].State() == SnapPrepared) {
                // The state is changed without the hand-off, so the queue must skip a slot that is
                // no longer prepared.
                b.buf().Slots[slot].SetState(SnapInMeasurement);
                inMeasurement.push_back(slot);
            }
        } else {
            b.buf().RequestReset();
            ASSERT_TRUE(b.handOff().ResetIfRequested());
        }
        // After every step the queue's head must equal the full scan's answer, kSnapshotSlots
        // included when nothing is prepared.
        ASSERT_EQ(b.buf().PeekQueued(), b.buf().SearchForNextPreparedForMeasurementPosition())
            << "step " << step;
    }
}

TEST(SnapshotHandOff, SleepingWorkersOfOneWayTakeEverySnapshotExactlyOnce) {
    // The workers sleep whenever nothing is prepared; a wake-up that got lost
    // would leave snapshots behind until the end of the minute-long sleep.
    Buffers b;
    constexpr int kSnapshots = 3000;
    constexpr int kWorkers = 4;
    // Sequences 1 to 3000 index themselves; a slot whose content does not match its number adds
    // 1000, so any such slot or a double take fails the final check.
    std::vector<std::atomic<int>> takenCount(kSnapshots + 1);
    std::atomic<int> taken{0};
    std::atomic<bool> stop{false};

    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&] {
            b.handOff().AttachWorker();
            while (!stop.load()) {
                const unsigned slot = b.handOff().TakeOldestPrepared();
                if (slot >= kSnapshotSlots) {
                    // 60000 is the minute-long sleep; only a wake-up ends it early.
                    b.handOff().WaitForPrepared(60000);
                    continue;
                }
                const SnapshotSlot& s = b.buf().Slots[slot];
                // The content must be the snapshot that carries this number.
                const bool consistent =
                    s.position == s.sequence && s.points[77].real() == s.sequence;
                takenCount[s.sequence % (kSnapshots + 1)] += consistent ? 1 : 1000;
                b.handOff().FreeSlot(slot);
                ++taken;
            }
            b.handOff().DetachWorker();
        });
    }
    std::vector<Point> pts(kSnapshotPoints);
    int64_t sequence = 0;
    std::mt19937 rng(5);
    while (sequence < kSnapshots) {
        const double next = static_cast<double>(sequence + 1);
        for (Point& p : pts)
            p = Point(next, 0);
        // On a full buffer the counter is not advanced, so the same number is retried after
        // yielding.
        if (b.handOff().PutSnapshot(sequence, pts.data(), next, kIntensities) >= kSnapshotSlots)
            std::this_thread::yield();
        // Now and then a pause, so that the workers fall asleep in between.
        if (rng() % 50 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(rng() % 2000));
    }
    // The 30 s deadline is shorter than the sleep, so a lost wake-up shows as a shortfall instead
    // of a minute's wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (taken.load() < kSnapshots && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(taken.load(), kSnapshots) << "snapshots left behind by sleeping workers";
    stop = true;
    // Setting stop first and then waking lets sleeping workers see it and leave their loops.
    b.handOff().WakeWorkers();
    for (auto& t : workers)
        t.join();
    // Index 0 stays unused because numbering starts at 1.
    for (int i = 1; i <= kSnapshots; ++i)
        ASSERT_EQ(takenCount[i].load(), 1) << "snapshot " << i;
}

// A reset request alone must end WaitForPrepared, even with nothing prepared.
TEST(SnapshotHandOff, AResetRequestWakesTheWorkers) {
    Buffers b;
    b.handOff().AttachWorker();
    std::atomic<bool> returned{false};
    std::thread worker([&] {
        b.handOff().WaitForPrepared(60000);
        returned = true;
    });
    // The pause gives the worker time to fall asleep before the request.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned.load()) << "nothing to do: the worker sleeps";
    b.buf().RequestReset();
    worker.join(); // a lost wake-up would hold the test for a minute
    // Waking does not consume the request; only ResetIfRequested clears it.
    EXPECT_TRUE(b.buf().ResetRequested());
    b.handOff().DetachWorker();
}

} // namespace
} // namespace tarvix
