// Which scan indexes become snapshots: encoder travel, direction, jumps,
// the encoder reset request and the two time bases.
#include "measure/EncoderGate.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace tarvix {
namespace {

// One encoder count, whether the gate should accept it, and the reference count the gate should
// leave in `last`.
struct Step {
    int32_t e;
    bool accepted;
    int32_t lastAfter;
};

// The gate keeps its reference count in the fixture's `last`, so tests can preset it and read it
// after each call.
class GateTest : public ::testing::Test {
protected:
    std::atomic<int32_t> last{0};
    std::atomic<bool> resetRequest{false};
    CEncoderGate gate{last};
    GateSettings s;

    void Run(const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            // The last argument is true for the live path. ReplaySkipsTheTravelTest passes false
            // and no longer gets the minimum travel check.
            const GateResult r = gate.Encoder(step.e, false, resetRequest, s, true);
            EXPECT_EQ(r.Accepted, step.accepted) << "encoder " << step.e;
            EXPECT_EQ(last.load(), step.lastAfter) << "after encoder " << step.e;
        }
    }
};

// 0.1 mm per count and 2 mm minimum travel give 20 counts. From reference 20, the count 39 is only
// 1.9 mm, so it is dropped and 40 is taken.
TEST_F(GateTest, MinimumTravelInMillimetres) {
    s.EncoderResolution = 2.0;
    s.EncoderCoef = 0.1;
    // 10 counts are 1 mm: dropped until 20 counts from the last accepted one.
    Run({{10, false, 0}, {20, true, 20}, {30, false, 20}, {39, false, 20}, {40, true, 40}});
}

// With the coefficient read as 1, count 4 is 4 mm, below the 5 mm minimum, and count 5 reaches it.
TEST_F(GateTest, ZeroEncoderCoefIsReadAsOne) {
    s.EncoderResolution = 5.0;
    s.EncoderCoef = 0.0;
    Run({{4, false, 0}, {5, true, 5}});
}

// Zero resolution takes any forward step. Backward counts are dropped and keep 120 as the
// reference, so 121 is the next count taken.
TEST_F(GateTest, BackwardMovementOneDirection) {
    s.EncoderResolution = 0.0;
    Run({{100, true, 100},
         {120, true, 120},
         {110, false, 120},
         {115, false, 120},
         {121, true, 121}});
}

// With both directions allowed, a backward count is still dropped but becomes the new reference.
// The count 115 is then 5 forward from 110.
TEST_F(GateTest, BackwardMovementBothDirectionsReReferences) {
    s.EncoderResolution = 0.0;
    s.MoveInBothDirections = true;
    Run({{100, true, 100}, {120, true, 120}, {110, false, 110}, {115, true, 115}});
}

TEST_F(GateTest, JumpIsDroppedAndBecomesTheReference) {
    s.EncoderResolution = 0.0;
    // A large step is dropped yet becomes the reference, so the next 10 counts are taken. A large
    // fall back to 10 is likewise only re-referenced.
    Run({{100000000, false, 100000000}, {100000010, true, 100000010}, {10, false, 10}});
    // The extremes of the 32-bit range: no overflow, just a jump.
    last = std::numeric_limits<int32_t>::max();
    Run({{std::numeric_limits<int32_t>::min(), false, std::numeric_limits<int32_t>::min()}});
}

// The request is consumed by the next call and sets the reference to 0. The count 3 is dropped
// there, and 5 then counts from 0 and is taken.
TEST_F(GateTest, ResetRequestRestartsTheReferenceAtZero) {
    s.EncoderResolution = 1.0;
    last = 5000;
    resetRequest = true;
    Run({{3, false, 0}});
    EXPECT_FALSE(resetRequest.load());
    Run({{5, true, 5}});
    // Without a request a drop of the count is backward movement.
    last = 5000;
    Run({{3, false, 5000}, {5, false, 5000}});
}

// Backward movement itself asks for nothing. The first snapshot accepted after it carries Clear3D,
// and the one after that no longer does.
TEST_F(GateTest, BackwardMovementAsksOnceForA3DReset) {
    s.EncoderResolution = 0.0;
    EXPECT_FALSE(gate.Encoder(100, false, resetRequest, s, true).Clear3D);
    EXPECT_FALSE(gate.Encoder(90, false, resetRequest, s, true).Accepted);
    const GateResult next = gate.Encoder(101, false, resetRequest, s, true);
    EXPECT_TRUE(next.Accepted);
    EXPECT_TRUE(next.Clear3D);
    EXPECT_FALSE(gate.Encoder(102, false, resetRequest, s, true).Clear3D);
}

// D is travel in millimetres since the last accepted snapshot without an object. For example,
// (1010 − 1000) × 0.5 = 5 and (1030 − 1000) × 0.5 = 15, while after the gap at 1040, (1042 − 1040)
// × 0.5 = 1.
TEST_F(GateTest, TravelOfAnObjectCountsFromItsFirstSnapshot) {
    s.EncoderResolution = 0.0;
    s.EncoderCoef = 0.5;
    EXPECT_EQ(gate.Encoder(1000, false, resetRequest, s, true).D, 0.0);
    EXPECT_EQ(gate.Encoder(1010, true, resetRequest, s, true).D, 5.0);
    EXPECT_EQ(gate.Encoder(1030, true, resetRequest, s, true).D, 15.0);
    EXPECT_EQ(gate.Encoder(1040, false, resetRequest, s, true).D, 0.0);
    EXPECT_EQ(gate.Encoder(1042, true, resetRequest, s, true).D, 1.0);
}

// The travel check is skipped in replay, so counts 1 and 2 pass despite 100 mm resolution, but the
// fall back to 1 is still dropped.
TEST_F(GateTest, ReplaySkipsTheTravelTestButNotTheDirection) {
    s.EncoderResolution = 100.0;
    EXPECT_TRUE(gate.Encoder(1, false, resetRequest, s, false).Accepted);
    EXPECT_TRUE(gate.Encoder(2, false, resetRequest, s, false).Accepted);
    EXPECT_FALSE(gate.Encoder(1, false, resetRequest, s, false).Accepted);
}

// Every time-mode call is accepted and `last` mirrors E. D stays 0 on the first snapshot with an
// object, then grows by 0.5 per snapshot.
TEST_F(GateTest, TimeModeAccumulates) {
    s.TimeResolution = 0.5;
    const int32_t wantE[] = {0, 1, 1, 2};
    const double wantD[] = {0.0, 0.0, 0.5, 1.0}; // object from the second snapshot on
    const bool running[] = {false, false, true, true};
    for (int i = 0; i < 4; ++i) {
        const GateResult r = gate.Time(running[i], s);
        EXPECT_TRUE(r.Accepted);
        EXPECT_EQ(r.E, wantE[i]) << i;
        EXPECT_DOUBLE_EQ(r.D, wantD[i]) << i;
        EXPECT_EQ(last.load(), wantE[i]) << i;
    }
}

// In replay, E and D restart at 0 whenever no object is present and grow by one resolution step
// per snapshot while it is.
TEST_F(GateTest, ReplayTimeRestartsWithoutAnObject) {
    s.TimeResolution = 1.0;
    EXPECT_EQ(gate.ReplayTime(false, s).E, 0);
    EXPECT_EQ(gate.ReplayTime(false, s).E, 0);
    EXPECT_EQ(gate.ReplayTime(true, s).E, 1);
    const GateResult r = gate.ReplayTime(true, s);
    EXPECT_EQ(r.E, 2);
    EXPECT_EQ(r.D, 2.0);
    EXPECT_EQ(gate.ReplayTime(false, s).E, 0);
}

// Six steps of 1e9 pass 2^31 and 2^32. For example, step 5 is 5e9 − 4294967296 = 705032704, while
// the unsigned difference to the previous step stays 1e9.
TEST_F(GateTest, TimeValuesRunOnAsUnsigned32BitCounts) {
    // A time base that runs for weeks passes 2^31 and 2^32: the positions
    // must keep advancing by one step (modulo 2^32, as encoder counts do).
    s.TimeResolution = 1e9;
    uint32_t previous = 0;
    for (uint64_t i = 1; i <= 6; ++i) {
        const GateResult r = gate.Time(true, s);
        const uint32_t position = static_cast<uint32_t>(r.E);
        EXPECT_EQ(position, static_cast<uint32_t>(i * 1000000000u % (uint64_t{1} << 32))) << i;
        EXPECT_EQ(position - previous, 1000000000u) << i;
        previous = position;
    }
}

// Values are truncated toward zero and wrapped modulo 2^32. For example, 2^31 becomes INT32_MIN
// and 2^32 + 5.5 becomes 5; NaN and infinity give 0.
TEST(WrapToInt32Test, TruncatesAndWrapsModulo2To32) {
    EXPECT_EQ(WrapToInt32(2.9), 2);
    EXPECT_EQ(WrapToInt32(-2.9), -2);
    EXPECT_EQ(WrapToInt32(2147483648.0), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(WrapToInt32(4294967296.0 + 5.5), 5);
    EXPECT_EQ(WrapToInt32(-4294967296.0 - 5.5), -5);
    EXPECT_EQ(WrapToInt32(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(WrapToInt32(std::numeric_limits<double>::infinity()), 0);
}

} // namespace
} // namespace tarvix
