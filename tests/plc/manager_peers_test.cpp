#include "PlcTestSupport.h"

#include "core/ProgramManagerPeers.h"
#include "measure/MeasureThread.h"
#include "plc/CommandInterpreter.h"

#include <gtest/gtest.h>

namespace tarvix {
namespace {

TEST(ProgramManagerPeers, PlcDecidesMeasuringAndJobAndWorkersTeachTheBottom) {
    test::ProgramOnTempDir env;
    Program& program = env.program();
    env.settings().StartScannersAutomaticaly = false;
    program.FormShow();
    CProgramManagerPeers peers(program);

    EXPECT_FALSE(peers.PlcRuns(0));
    EXPECT_FALSE(peers.PlcMeasureEnable(0));
    EXPECT_EQ(peers.PlcRequestedJob(), -1);

    program.CreateTCPThreads(0, 0, 0);
    ASSERT_TRUE(test::Eventually([&] { return peers.PlcRuns(0); }));
    EXPECT_FALSE(peers.PlcRuns(1));
    CPlcLink* plc = &program.PlcLinks[0];
    plc->InputBlock[StartStopMeasure] = 1;
    plc->InputBlock[JobIndex] = 7;
    EXPECT_TRUE(peers.PlcMeasureEnable(0));
    EXPECT_EQ(peers.PlcRequestedJob(), 7);

    // The first worker of the way gets the teach-in request.
    peers.RequestBottomTeach(2);
    EXPECT_TRUE(program.MeasureThreads[20].load()->BottomTeachRequest.load());
    EXPECT_FALSE(program.MeasureThreads[0].load()->BottomTeachRequest.load());
    peers.RequestBottomTeach(9); // no such way: ignored

    program.FormClose();
}

} // namespace
} // namespace tarvix
