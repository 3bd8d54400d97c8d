#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "measure/ResultBuffer.h"

namespace tarvix {
namespace {

class DetectionTest : public ::testing::Test {
protected:
    std::unique_ptr<CResultBuffer> rb = std::make_unique<CResultBuffer>();
    CWayObjectTracker& t = rb->Detection;
    uint64_t seq = 0;
    std::vector<DetectionStep> steps;
    const uint32_t intensities[4] = {10, 20, 30, 40};

    // Runs a sequence of snapshots through one worker: 'G' good, 'B' bad.
    void Run(const std::string& s, unsigned minGood, int worker = 0, int workers = 1) {
        for (char c : s) {
            t.Taken(worker);
            ++seq;
            if (c == 'G') {
                structAreaEncoderAndIndex e{100.0 + seq, 1000.0 + seq, seq, 50};
                steps.push_back(t.Good(worker, *rb, e, intensities, 2));
            } else {
                steps.push_back(t.Bad(worker, workers, minGood, *rb));
            }
        }
    }
    int Ends() const {
        int n = 0;
        for (const auto& s : steps)
            n += s.Ended;
        return n;
    }
    int Starts() const {
        int n = 0;
        for (const auto& s : steps)
            n += s.Started;
        return n;
    }
};

TEST_F(DetectionTest, SequencesOfGoodAndBadSnapshots) {
    struct Case {
        std::string snaps;
        int ends;
        int starts;
        unsigned good;  // GoodSnapCount afterwards
        bool detected;  // ObjectDetected afterwards
        unsigned index; // ObjectIndex afterwards
    };
    // The minimum number of good snapshots is 3 throughout.
    const std::vector<Case> cases = {
        {"GGGB", 0, 1, 0, true, 0},         // a candidate is discarded, the flags stay
        {"GGGGBBBB", 1, 1, 0, false, 1},    // confirmed, ends at the fourth bad one
        {"GGGGBBB", 0, 1, 4, true, 0},      // three bad ones are not enough
        {"GGGGBBGBBBB", 1, 1, 0, false, 1}, // a good one interrupts the ending
        {"GGBGGGGBBBB", 1, 1, 0, false, 1}, // discarded, recounted, no second start
        {"GGGGBBBBGGGGBBBB", 2, 2, 0, false, 2},
        {"BBBB", 0, 0, 0, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.snaps);
        rb->ClearAll();
        t.Reset();
        t.BadSnapCount = 0;
        t.ObjectDetected = false;
        steps.clear();
        Run(c.snaps, 3);
        EXPECT_EQ(Ends(), c.ends);
        EXPECT_EQ(Starts(), c.starts);
        EXPECT_EQ(t.GoodSnapCount, c.good);
        EXPECT_EQ(t.ObjectDetected.load(), c.detected);
        EXPECT_EQ(t.ObjectIndex, c.index);
    }
}

TEST_F(DetectionTest, EntriesOfTheObjectAreWrittenAndDiscardedRunsCleared) {
    Run("GGB", 3);
    EXPECT_EQ(rb->Objects[0].Entries[0].Sequence, 0u); // discarded
    Run("GGGGGBBBB", 3);
    ASSERT_EQ(Ends(), 1);
    EXPECT_EQ(steps.back().EndedIndex, 0u);
    const auto& obj = rb->Objects[0];
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(obj.Entries[i].Sequence, 4u + i);
        EXPECT_EQ(obj.Entries[i].Area, 104.0 + i);
        EXPECT_EQ(obj.Entries[i].PointCount, 50);
        EXPECT_EQ(obj.Intensities[0][i], 10u);
        EXPECT_EQ(obj.Intensities[1][i], 20u);
        EXPECT_EQ(obj.Intensities[2][i], 0u); // only two scanners in use
    }
    EXPECT_EQ(obj.Entries[5].Sequence, 0u);

    // A good snapshot clears the record's volume-ready flag.
    rb->Objects[1].VolumeReady = true;
    Run("G", 3);
    EXPECT_FALSE(rb->Objects[1].VolumeReady);
}

TEST_F(DetectionTest, LongObjectOverwritesItsLastEntry) {
    Run(std::string(2405, 'G'), 3);
    EXPECT_EQ(t.GoodSnapCount, 2399u);
    EXPECT_EQ(rb->Objects[0].Entries[2398].Sequence, 2399u);
    EXPECT_EQ(rb->Objects[0].Entries[2399].Sequence, 2405u);
}

TEST_F(DetectionTest, EleventhObjectReusesRecordZero) {
    for (int i = 0; i < 10; ++i)
        Run("GGGGBBBB", 3);
    ASSERT_EQ(Ends(), 10);
    EXPECT_EQ(steps.back().EndedIndex, 9u);
    EXPECT_EQ(t.ObjectIndex, 0u);
    // Record 0 was cleared at the wrap, record 9 is left for the volume thread.
    EXPECT_EQ(rb->Objects[0].Entries[0].Sequence, 0u);
    EXPECT_NE(rb->Objects[9].Entries[0].Sequence, 0u);
    Run("GGGGBBBB", 3);
    EXPECT_EQ(steps.back().EndedIndex, 0u);
}

TEST_F(DetectionTest, ReusedRecordHoldsOnlyItsNewObject) {
    // Objects of 30 and later 25 good snapshots; the volume thread computes
    // each record when its object ends, which sorts the entries to its end.
    const VolumeParameters p;
    auto object = [&](int good) {
        Run(std::string(static_cast<size_t>(good), 'G') + "BBBB", 3);
        rb->CalculateVolume(steps.back().EndedIndex, p);
    };
    for (int i = 0; i < 11; ++i)
        object(30);
    ASSERT_EQ(t.ObjectIndex, 1u);
    const uint64_t firstOfNew = seq + 1;
    object(25);
    ASSERT_EQ(steps.back().EndedIndex, 1u);

    const structObjectAccumulator& obj = rb->Objects[1];
    int filled = 0;
    for (const structAreaEncoderAndIndex& e : obj.Entries) {
        if (e.Sequence == 0)
            continue;
        ++filled;
        EXPECT_GE(e.Sequence, firstOfNew) << "entry of an earlier object";
    }
    EXPECT_EQ(filled, 25);
    EXPECT_EQ(obj.StartPosition, 1000.0 + static_cast<double>(firstOfNew));
    EXPECT_EQ(obj.EndPosition, 1000.0 + static_cast<double>(firstOfNew + 24));
}

TEST_F(DetectionTest, EndWaitsForEveryWorkerOfTheWay) {
    Run("GGGG", 3, 0, 2);
    t.Taken(1); // worker 1 is still measuring a snapshot
    Run("BBBBBB", 3, 0, 2);
    EXPECT_EQ(Ends(), 0);
    // Worker 1 counts its snapshot as bad: now every worker is done.
    steps.push_back(t.Bad(1, 2, 3, *rb));
    EXPECT_EQ(Ends(), 1);
}

TEST_F(DetectionTest, AnIdleWorkerDoesNotHoldUpTheEnd) {
    // Worker 1 has not measured any snapshot since the start; it looks, finds
    // nothing, and has nothing in hand while worker 0 sees the object end.
    Run("GGGG", 3, 0, 2);
    steps.push_back(t.Idle(1, 2, true, 3, *rb));
    Run("BBBB", 3, 0, 2);
    EXPECT_EQ(Ends(), 1);

    // Worker 1 is looking for a slot when worker 0 counts the deciding bad
    // snapshot; it finds none, and the end is made then, not only when the
    // next snapshot comes (which it may not: the conveyor can stop).
    Run("GGGG", 3, 0, 2);
    t.Taken(1);
    Run("BBBB", 3, 0, 2);
    EXPECT_EQ(Ends(), 1);
    steps.push_back(t.Idle(1, 2, true, 3, *rb));
    EXPECT_EQ(Ends(), 2);
}

TEST_F(DetectionTest, SwitchingTheWayOffEndsTheObjectOnce) {
    Run("GGGGGG", 3, 0, 2);
    // Way still active: nothing ends however long the workers are idle.
    steps.push_back(t.Idle(0, 2, true, 3, *rb));
    steps.push_back(t.Idle(1, 2, true, 3, *rb));
    EXPECT_EQ(Ends(), 0);
    // Switched off: ends when the last worker is idle, and only once.
    t.Taken(1);
    steps.push_back(t.Idle(0, 2, false, 3, *rb));
    EXPECT_EQ(Ends(), 0);
    steps.push_back(t.Idle(1, 2, false, 3, *rb));
    EXPECT_EQ(Ends(), 1);
    Run("G", 3, 0, 2);
    t.BadSnapCount = 1; // counts that would allow another end
    steps.push_back(t.Idle(0, 2, false, 3, *rb));
    steps.push_back(t.Idle(1, 2, false, 3, *rb));
    EXPECT_EQ(Ends(), 1);
    // Switched on and off again: the next object can end the same way.
    steps.push_back(t.Idle(0, 2, true, 3, *rb));
    steps.push_back(t.Idle(0, 2, false, 3, *rb));
    EXPECT_EQ(Ends(), 2);
}

TEST(AsUnsignedCountTest, PositionsAsUnsigned32BitCounts) {
    EXPECT_EQ(AsUnsignedCount(123.0), 123.0);
    EXPECT_EQ(AsUnsignedCount(4294967295.0), 4294967295.0);
    EXPECT_EQ(AsUnsignedCount(4294967296.0 + 5), 5.0);
    EXPECT_EQ(AsUnsignedCount(-1.0), 4294967295.0);
    EXPECT_EQ(AsUnsignedCount(std::numeric_limits<double>::quiet_NaN()), 0.0);
}

} // namespace
} // namespace tarvix
