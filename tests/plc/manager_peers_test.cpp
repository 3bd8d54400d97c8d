#include "PlcTestSupport.h"

#include "core/ProgramManagerPeers.h"
#include "measure/MeasureThread.h"
#include "plc/CommandInterpreter.h"

#include <gtest/gtest.h>

namespace tarvix {
namespace {

// What the measure manager asks of a way's PLC side: whether a PLC controls
// the way, its measure-enable signal and (server 0) the job it asks for.
TEST(WayPlc, PlcDecidesMeasuringAndJob) {
    test::ProgramOnTempDir env;
    Program& program = env.program();
    const IWayPlc& way0 = program.PlcLinks[0];
    EXPECT_FALSE(way0.PlcRuns());
    EXPECT_FALSE(way0.MeasureEnable());
    EXPECT_EQ(way0.RequestedJob(), -1);

    program.CreateTCPThreads(0, 0, 0);
    ASSERT_TRUE(test::Eventually([&] { return way0.PlcRuns(); }));
    EXPECT_FALSE(static_cast<const IWayPlc&>(program.PlcLinks[1]).PlcRuns());
    program.PlcLinks[0].InputBlock[StartStopMeasure] = 1;
    program.PlcLinks[0].InputBlock[JobIndex] = 7;
    EXPECT_TRUE(way0.MeasureEnable());
    EXPECT_EQ(way0.RequestedJob(), 7);

    // The signals count only while the interpreter runs.
    program.DeleteTCPThreads(0);
    EXPECT_FALSE(way0.MeasureEnable());
    EXPECT_EQ(way0.RequestedJob(), -1);
}

TEST(ProgramManagerPeers, TheFirstWorkerOfTheWayTeachesTheBottom) {
    test::ProgramOnTempDir env;
    Program& program = env.program();
    env.settings().StartScannersAutomaticaly = false;
    program.FormShow();
    CProgramManagerPeers peers(program);

    peers.RequestBottomTeach(2);
    EXPECT_TRUE(program.MeasureThreads[20].load()->BottomTeachRequest.load());
    EXPECT_FALSE(program.MeasureThreads[0].load()->BottomTeachRequest.load());
    peers.RequestBottomTeach(9); // no such way: ignored

    // No scanner has sent a linearisation table: no field of view is known.
    Point corners[4];
    EXPECT_FALSE(peers.ScannerRangeCorners(0, corners));
    EXPECT_FALSE(peers.ScannerRangeCorners(4, corners));

    program.FormClose();
}

} // namespace
} // namespace tarvix
