#include "tests/plc/PlcTestSupport.h"

#include "core/ServerSettings.h"
#include "plc/TcpServerLoopThread.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tarvix {
namespace {

TEST(ServerSettings, PortWarningCoversTheFirstThreeLoopPortsOnly) {
    struct Case {
        std::array<int, 4> loop;
        bool warns;
    };
    const Case cases[] = {
        {{5000, 5001, 5002, 5003}, false},
        {{5000, 5000, 5002, 5003}, true},
        {{5000, 5001, 5000, 5003}, true},
        {{5000, 5001, 5002, 5000}, false}, // server 4 is not checked
    };
    for (const Case& c : cases) {
        ServerDialogValues v;
        v.LoopPort = c.loop;
        v.ResultPort = {5000, 5001, 5002, 5003}; // result ports are not checked either
        EXPECT_EQ(ServerDialogPortWarning(v) == "Please use different port numbers", c.warns)
            << c.loop[0] << " " << c.loop[1] << " " << c.loop[2] << " " << c.loop[3];
        if (!c.warns) {
            EXPECT_EQ(ServerDialogPortWarning(v), "");
        }
    }
}

TEST(ServerSettings, OkCreatesRecreatesAndRemovesPairs) {
    test::ProgramOnTempDir env;
    Program& program = env.program();
    program.CreateTCPThreads(0, 0, 0);
    program.CreateTCPThreads(0, 0, 1);
    const ServerDialogValues before = ServerDialogShow(program);
    EXPECT_TRUE(before.Active[0]);
    EXPECT_TRUE(before.Active[1]);
    EXPECT_FALSE(before.Active[2]);
    EXPECT_EQ(before.LoopPort[2], 5002); // from the settings

    CTcpServerLoopThread* keep = program.TcpServerLoopThreads[0].load();
    // Server 0 keeps its ports and its threads, server 1 gets new ports, server
    // 2 is switched on; port 0 binds any free port.
    ServerDialogValues changed = before;
    changed.LoopPort[1] = 0;
    changed.ResultPort[1] = 0;
    changed.Active[2] = true;
    changed.LoopPort[2] = 0;
    changed.ResultPort[2] = 0;
    ServerDialogApply(program, before, changed);

    EXPECT_EQ(program.TcpServerLoopThreads[0].load(), keep);
    EXPECT_NE(program.TcpServerLoopThreads[1].load(), nullptr);
    // Server 1 was stopped and created anew (the new object may take the old
    // one's address).
    EXPECT_EQ(std::count(program.LifeCycleLog().begin(), program.LifeCycleLog().end(),
                         "create TcpServerLoopThreads[1]"),
              2);
    EXPECT_NE(program.TcpServerLoopThreads[2].load(), nullptr);
    EXPECT_EQ(program.TcpServerLoopThreads[3].load(), nullptr);
    EXPECT_EQ(int(env.settings().ServerLoopPort[1]), 0);

    ServerDialogValues off = ServerDialogShow(program);
    off.Active = {false, false, false, false};
    ServerDialogApply(program, ServerDialogShow(program), off);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(program.TcpServerLoopThreads[i].load(), nullptr);
        EXPECT_EQ(program.TcpServerResultThreads[i].load(), nullptr);
    }
}

} // namespace
} // namespace tarvix
