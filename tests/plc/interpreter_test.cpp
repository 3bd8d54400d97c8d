/*
 * Tests the PLC command interpreter against the program's PLC links and measure buffers without
 * any network. The fixture builds one interpreter on way 0's link, way 0's measure buffer and the
 * program's scanner control. Tests that need another way or their own scanner status construct a
 * second interpreter locally. Each test writes the input block or the shared state, calls Cycle
 * with a millisecond tick, and then reads the output block, the buffer's reset flag or the input
 * block.
 */
#include "PlcTestSupport.h"

#include "plc/CommandInterpreter.h"
#include "plc/PlcBlocks.h"

#include <gtest/gtest.h>

#include <functional>

namespace tarvix {
namespace {

// Output texts run from "0-1" to "10-11", 11 in all. The 14 input texts go from "11-12" at index
// 11 straight to "13-14" at index 12, so no text names the pair 12-13.
TEST(PlcBlocks, AddressTextsSkipThePairTwelveThirteen) {
    EXPECT_EQ(SPS_TO_QEN_ADDR().size(), 11u);
    EXPECT_EQ(SPS_TO_QEN_ADDR().at(0), "0-1");
    EXPECT_EQ(SPS_TO_QEN_ADDR().at(10), "10-11");
    EXPECT_EQ(QEN_TO_SPS_ADDR().size(), 14u);
    EXPECT_EQ(QEN_TO_SPS_ADDR().at(11), "11-12");
    EXPECT_EQ(QEN_TO_SPS_ADDR().at(12), "13-14");
    EXPECT_EQ(QEN_TO_SPS_ADDR().at(13), "14-15");
    EXPECT_STREQ(InputElementName(LaserOff), "Laser Off");
    EXPECT_STREQ(OutputElementName(LastMeasuredObj), "LastMeasuredObj");
}

class InterpreterTest : public ::testing::Test {
protected:
    test::ProgramOnTempDir env;
    // `env` is declared before `plc`, so the program exists when Link(0) and the buffer references
    // are taken. Reversing the two members would bind the interpreter to unconstructed storage.
    CCommandInterpreter plc{Link(0), env.program().MeasureBuffer[0], env.program().ScannerControl};

    CPlcLink& Link(int way) { return env.program().PlcLinks[way]; }

    // Every call puts the same all-zero snapshot with sequence 0, so only the number of waiting
    // snapshots in the way's hand-off changes.
    void FillPrepared(int way, int count) {
        static const Point points[5120] = {};
        const uint32_t intensities[4] = {};
        int64_t sequence = 0;
        for (int i = 0; i < count; ++i)
            env.program().SnapshotHandOffOf(way).PutSnapshot(sequence, points, 0.0, intensities);
    }
};

// After construction, every byte of both blocks is 0 except two that start at 255: LastMeasuredObj
// in the output block and InGetResultX in the input block.
TEST_F(InterpreterTest, StartsWithTheDocumentedBlocks) {
    for (int i = 0; i < kOutputBlockSize; ++i)
        EXPECT_EQ(plc.OutputBlock[i], i == LastMeasuredObj ? 255 : 0) << "output " << i;
    for (int i = 0; i < kInputBlockSize; ++i)
        EXPECT_EQ(plc.InputBlock[i], i == InGetResultX ? 255 : 0) << "input " << i;
}

TEST_F(InterpreterTest, EchoesAndMirrorsTheRequest) {
    plc.InputBlock[EchoReq] = 33;
    plc.InputBlock[InGetResultX] = 7;
    // Entries 0 and 2 are set and entry 1 is left at 0, so the check below shows each status
    // copied to its own slot from ScannerStatus0 on.
    plc.ScannerStatus[0] = 1;
    plc.ScannerStatus[2] = 1;
    plc.Cycle(0);
    EXPECT_EQ(plc.OutputBlock[EchoResp], 33);
    EXPECT_EQ(plc.OutputBlock[OutGetResultX], 7);
    EXPECT_EQ(plc.OutputBlock[ScannerStatus0 + 0], 1);
    EXPECT_EQ(plc.OutputBlock[ScannerStatus0 + 1], 0);
    EXPECT_EQ(plc.OutputBlock[ScannerStatus0 + 2], 1);
    EXPECT_EQ(plc.OutputBlock[SystemNustBeCalibrated], 0);
    // Without a scanner control thread SystemReady is left as it is.
    EXPECT_EQ(plc.OutputBlock[SystemReady], 0);
}

// SystemReady follows the scanner control thread while one exists and keeps
// its value before the first and after the last.
TEST_F(InterpreterTest, SystemReadyFollowsTheScannerControlThreadWhileItExists) {
    CScannerControlStatus scanners;
    // This local interpreter hides the fixture's and uses way 1 with a scanner status the test
    // owns, so Attach, Detach and ScannersRunning are under the test's control.
    CCommandInterpreter plc{Link(1), env.program().MeasureBuffer[1], scanners};
    struct Step {
        const char* what;
        std::function<void()> change;
        uint8_t systemReady;
    } steps[] = {
        {"no thread yet", [&] { plc.OutputBlock[SystemReady] = 1; }, 1},
        {"a thread starts", [&] { scanners.Attach(); }, 0},
        {"all scanners run", [&] { scanners.ScannersRunning = true; }, 1},
        {"a scanner is lost", [&] { scanners.ScannersRunning = false; }, 0},
        {"running again", [&] { scanners.ScannersRunning = true; }, 1},
        {"the thread goes", [&] { scanners.Detach(); }, 1},
        {"nothing runs any more", [&] { scanners.ScannersRunning = false; }, 1},
        {"a new thread starts", [&] { scanners.Attach(); }, 0},
    };
    // Each step advances the tick by 5 ms, so the heartbeat period never comes into play.
    uint32_t now = 0;
    for (const Step& step : steps) {
        step.change();
        plc.Cycle(now += 5);
        EXPECT_EQ(plc.OutputBlock[SystemReady], step.systemReady) << step.what;
    }
}

TEST_F(InterpreterTest, ResetIsRequestedOnAChangeToNonZeroOnly) {
    CCommandInterpreter plc{Link(2), env.program().MeasureBuffer[2], env.program().ScannerControl};
    CMeasureBuffer& buffer = env.program().MeasureBuffer[2];
    plc.Cycle(0);
    EXPECT_FALSE(buffer.ResetRequested());
    // A change from 0 to 1 is an edge, so one Cycle raises the request, and only on way 2's
    // buffer.
    plc.InputBlock[ResetBuffer] = 1;
    plc.Cycle(5);
    EXPECT_TRUE(buffer.ResetRequested());
    EXPECT_FALSE(env.program().MeasureBuffer[0].ResetRequested());

    // The worker performs it; the same value again asks for nothing.
    EXPECT_TRUE(env.program().SnapshotHandOffOf(2).ResetIfRequested());
    // ResetBuffer is still 1 with no change, so no new request is raised. It must drop to 0 and
    // then become nonzero (here 2) to ask again.
    plc.Cycle(10);
    EXPECT_FALSE(buffer.ResetRequested());
    plc.InputBlock[ResetBuffer] = 0;
    plc.Cycle(15);
    plc.InputBlock[ResetBuffer] = 2;
    plc.Cycle(20);
    EXPECT_TRUE(buffer.ResetRequested());
}

// With 10 waiting snapshots the way still counts as real time; the eleventh clears IsInRealTime.
TEST_F(InterpreterTest, RealTimeWhileAtMostTenSnapshotsWait) {
    FillPrepared(0, 10);
    plc.Cycle(0);
    EXPECT_EQ(plc.OutputBlock[IsInRealTime], 1);
    FillPrepared(0, 1);
    plc.Cycle(5);
    EXPECT_EQ(plc.OutputBlock[IsInRealTime], 0);
}

TEST_F(InterpreterTest, HeartbeatTogglesAfter1001Milliseconds) {
    const uint32_t t0 = 0xFFFFFF00u; // across the tick counter's wrap
    plc.Cycle(t0);                   // the period started at 0: far more than 1001 ms ago
    const uint8_t first = plc.OutputBlock[HeartbitSignal];
    plc.Cycle(t0 + 1000);
    EXPECT_EQ(plc.OutputBlock[HeartbitSignal], first);
    // t0 + 1000 wraps to 744, and 744 − 0xFFFFFF00 in uint32 is 1000, so the toggle depends on
    // unsigned subtraction across the wrap. At 1001 it flips.
    plc.Cycle(t0 + 1001);
    EXPECT_NE(plc.OutputBlock[HeartbitSignal], first);
    // The period restarts at the toggle (t0 + 1001), so t0 + 2002 is another 1001 ms and flips the
    // signal back.
    plc.Cycle(t0 + 2002);
    EXPECT_EQ(plc.OutputBlock[HeartbitSignal], first);
}

TEST_F(InterpreterTest, IdleInputAfterADisconnect) {
    for (int i = 0; i < kInputBlockSize; ++i)
        plc.InputBlock[i] = 9;
    // Only inputs 0 to 7 return to their start values; the fill of 9 shows which bytes are left
    // untouched.
    plc.SetIdleInput();
    for (int i = 0; i <= 7; ++i)
        EXPECT_EQ(plc.InputBlock[i], i == InGetResultX ? 255 : 0) << "input " << i;
    EXPECT_EQ(plc.InputBlock[8], 9); // Reserved3..5 keep their values
}

} // namespace
} // namespace tarvix
