// The loop and result servers of one server pair, driven over loopback by a
// test PLC and a test result client.
#include "PlcTestSupport.h"

#include "plc/CommandInterpreter.h"
#include "plc/PlcBlocks.h"
#include "plc/TcpServerLoopThread.h"
#include "plc/TcpServerResultThread.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tarvix {
namespace {

using test::Eventually;
using test::MakeObjectRecord;
using test::Request;
using test::TestClient;

class ServersTest : public ::testing::Test {
protected:
    test::ProgramOnTempDir env;

    void SetUp() override {
        env.program().CreateTCPThreads(0, 0, 0);
        ASSERT_TRUE(Eventually([&] { return Loop().BoundPort != 0 && Result().BoundPort != 0; }));
        ASSERT_NE(Plc(), nullptr);
    }
    void TearDown() override { env.program().DeleteTCPThreads(0); }

    CTcpServerLoopThread& Loop() { return *env.program().TcpServerLoopThreads[0].load(); }
    CTcpServerResultThread& Result() { return *env.program().TcpServerResultThreads[0].load(); }
    // The way's PLC link while its command interpreter runs, else null.
    CPlcLink* Plc() {
        CPlcLink& link = Link();
        return link.PlcRuns() ? &link : nullptr;
    }
    CPlcLink& Link() { return env.program().PlcLinks[0]; }

    // Exchanges blocks until the answer echoes `echo` (the interpreter takes
    // up to one 5 ms cycle to see a request).
    std::vector<uint8_t> ExchangeUntilEcho(TestClient& client, uint8_t echo,
                                           uint8_t getResult = 255) {
        std::vector<uint8_t> answer;
        Eventually([&] {
            answer = client.Exchange(Request(echo, getResult));
            return answer.size() == 14 && answer[EchoResp] == echo;
        });
        return answer;
    }
};

TEST_F(ServersTest, LoopAnswersEveryRequestWithTheOutputBlock) {
    TestClient client;
    ASSERT_TRUE(client.Connect(Loop().BoundPort));
    const auto answer = ExchangeUntilEcho(client, 33, 7);
    ASSERT_EQ(answer.size(), 14u);
    EXPECT_EQ(answer[EchoResp], 33);
    EXPECT_EQ(answer[OutGetResultX], 7);
    EXPECT_EQ(answer[LastMeasuredObj], 255);
    EXPECT_TRUE(Eventually([&] { return Loop().ClientConnected == 1; }));
    // The heartbeat toggles about once a second.
    const uint8_t beat = answer[HeartbitSignal];
    EXPECT_TRUE(Eventually([&] {
        const auto a = client.Exchange(Request(33, 7));
        return a.size() == 14 && a[HeartbitSignal] != beat;
    }));
}

TEST_F(ServersTest, ShortAndLongRequestsAreAnsweredAndOnlyCarriedElementsChange) {
    TestClient client;
    ASSERT_TRUE(client.Connect(Loop().BoundPort));
    ExchangeUntilEcho(client, 5);
    // One byte: only StartStopMeasure changes.
    EXPECT_EQ(client.Exchange({1}).size(), 14u);
    EXPECT_TRUE(Eventually([&] { return Plc()->InputBlock[StartStopMeasure] == 1; }));
    EXPECT_EQ(Plc()->InputBlock[EchoReq], 5);
    // Three bytes.
    EXPECT_EQ(client.Exchange({0, 4, 0}).size(), 14u);
    EXPECT_TRUE(Eventually([&] { return Plc()->InputBlock[JobIndex] == 4; }));
    EXPECT_EQ(Plc()->InputBlock[EchoReq], 5);
    // A thousand bytes of garbage are taken in pieces of at most 11 bytes and
    // each piece is answered; the next PLC is served as before.
    std::vector<uint8_t> garbage(1000);
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<uint8_t>(i * 37 + 11);
    ASSERT_TRUE(client.Send(garbage));
    const auto answers = client.Receive(14 * 91, std::chrono::milliseconds(10000));
    EXPECT_EQ(answers.size(), 14u * 91);
    client.Close();
    TestClient next;
    ASSERT_TRUE(next.Connect(Loop().BoundPort));
    EXPECT_EQ(ExchangeUntilEcho(next, 77)[EchoResp], 77);
}

TEST_F(ServersTest, DisconnectRestoresIdleInputAndTheNextPlcIsServed) {
    {
        TestClient first;
        ASSERT_TRUE(first.Connect(Loop().BoundPort));
        std::vector<uint8_t> busy(kInputBlockSize, 1);
        busy[EchoReq] = 9;
        Eventually([&] {
            const auto a = first.Exchange(busy);
            return a.size() == 14 && a[EchoResp] == 9;
        });
        EXPECT_EQ(Plc()->InputBlock[StartStopMeasure], 1);

        // A second PLC waits in the backlog until the first one is gone.
        TestClient second;
        ASSERT_TRUE(second.Connect(Loop().BoundPort));
        ASSERT_TRUE(second.Send(Request(44)));
        EXPECT_TRUE(second.Receive(14, std::chrono::milliseconds(300)).empty());
        first.Close();
        const auto answer = second.Receive(14);
        ASSERT_EQ(answer.size(), 14u);
        EXPECT_EQ(Plc()->InputBlock[StartStopMeasure], 0);
    }
    EXPECT_TRUE(Eventually([&] {
        return Loop().ClientConnected == 0 && Plc()->InputBlock[InGetResultX] == 255 &&
               Plc()->InputBlock[StartStopMeasure] == 0 && Plc()->InputBlock[LaserOff] == 0;
    }));
}

TEST_F(ServersTest, ManyConnectCyclesLeaveBothServersServing) {
    for (int i = 0; i < 200; ++i) {
        TestClient plc;
        ASSERT_TRUE(plc.Connect(Loop().BoundPort)) << "cycle " << i;
        if (i % 2 == 0)
            plc.Send(Request(1)); // leave while the answer is on its way
    }
    // The result server notices a gone client at its next 100 ms wait, so
    // fewer cycles there. Clients that closed while they waited leave the
    // queue without being served.
    for (int i = 0; i < 20; ++i) {
        TestClient results;
        ASSERT_TRUE(results.Connect(Result().BoundPort)) << "cycle " << i;
    }
    TestClient plc;
    ASSERT_TRUE(plc.Connect(Loop().BoundPort));
    EXPECT_EQ(ExchangeUntilEcho(plc, 99)[EchoResp], 99);
    EXPECT_TRUE(Eventually([&] { return Result().ClientConnected == 0; }));
    const int32_t served = Result().ConnectionCount;
    EXPECT_LE(served, 20);
    TestClient results;
    ASSERT_TRUE(results.Connect(Result().BoundPort));
    EXPECT_TRUE(Eventually([&] { return Result().ClientConnected == 1; }));
    EXPECT_EQ(Result().ConnectionCount, served + 1);
}

TEST_F(ServersTest, APeerThatVanishesWithoutClosingIsDroppedAndTheNextOneServed) {
    // A PLC or result client that loses power never closes its connection. The
    // servers must find out by themselves, or its successor waits for ever.
    // (Nothing is exchanged first: an answer the peer had not yet acknowledged
    // would be retransmitted and draw a reset that gives the vanish away.)
    TestClient plc;
    ASSERT_TRUE(plc.Connect(Loop().BoundPort));
    TestClient results;
    ASSERT_TRUE(results.Connect(Result().BoundPort));
    ASSERT_TRUE(
        Eventually([&] { return Loop().ClientConnected == 1 && Result().ClientConnected == 1; }));
    // The successors wait in the backlog (connected first, so that none of them
    // can take over a vanished one's port).
    TestClient nextPlc;
    ASSERT_TRUE(nextPlc.Connect(Loop().BoundPort));
    TestClient nextResults;
    ASSERT_TRUE(nextResults.Connect(Result().BoundPort));
    if (!plc.Vanish() || !results.Vanish())
        GTEST_SKIP() << "TCP repair mode is not permitted here";

    std::vector<uint8_t> answer;
    EXPECT_TRUE(Eventually(
        [&] {
            answer = nextPlc.Exchange(Request(22));
            return answer.size() == 14 && answer[EchoResp] == 22;
        },
        std::chrono::seconds(30)))
        << "the next PLC got " << answer.size() << " bytes";
    EXPECT_TRUE(Eventually([&] { return Result().ConnectionCount == 2; }, std::chrono::seconds(30)))
        << "result server connections: " << Result().ConnectionCount;
}

TEST_F(ServersTest, VolumeMethodSendsTheRequestedObjectRecordWhole) {
    ASSERT_TRUE(env.SelectMethod("Volume linear closed"));
    for (uint8_t i = 0; i < 10; ++i)
        Link().StoreObjectRecord(i, MakeObjectRecord(i, static_cast<int16_t>(10 * i + 1)));

    TestClient results;
    ASSERT_TRUE(results.Connect(Result().BoundPort));
    ASSERT_TRUE(Eventually([&] { return Result().ClientConnected == 1; }));
    TestClient plc;
    ASSERT_TRUE(plc.Connect(Loop().BoundPort));
    ExchangeUntilEcho(plc, 1, 255);
    ExchangeUntilEcho(plc, 2, 4); // GetResultX 255 -> 4

    const auto bytes = results.Receive(sizeof(structObjectRecord));
    ASSERT_EQ(bytes.size(), sizeof(structObjectRecord));
    const structObjectRecord expected = MakeObjectRecord(4, 41);
    EXPECT_EQ(std::memcmp(bytes.data(), &expected, sizeof expected), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), 3), "STA");
    EXPECT_EQ(bytes[3], 4);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + 9740, 3), "END");
    EXPECT_TRUE(Eventually([&] { return Result().LastSentObject == 4; }));
    // The same GetResultX again sends nothing more.
    ExchangeUntilEcho(plc, 3, 4);
    EXPECT_TRUE(results.Receive(1, std::chrono::milliseconds(300)).empty());
}

TEST_F(ServersTest, DiameterMethodSendsEachMeasurementRecord) {
    ASSERT_TRUE(env.SelectMethod("Diameter"));
    TestClient results;
    ASSERT_TRUE(results.Connect(Result().BoundPort));
    ASSERT_TRUE(Eventually([&] { return Result().ClientConnected == 1; }));

    IWayPlc& peers = Link();
    for (int k = 0; k < 3; ++k) {
        structMeasurementRecord r{};
        r.Values[0] = 100.0 + k;
        r.InTolerance[0] = 1;
        r.InWarning[3] = 1;
        peers.SendMeasurementRecord(true, r);
        const auto bytes = results.Receive(sizeof r);
        ASSERT_EQ(bytes.size(), sizeof r) << "record " << k;
        EXPECT_EQ(std::memcmp(bytes.data(), &r, sizeof r), 0) << "record " << k;
    }
    // With the diameter method an object request sends the diameter record.
    TestClient plc;
    ASSERT_TRUE(plc.Connect(Loop().BoundPort));
    ExchangeUntilEcho(plc, 1, 255);
    ExchangeUntilEcho(plc, 2, 3);
    EXPECT_EQ(results.Receive(336).size(), 336u);
}

TEST_F(ServersTest, BuildingMethodsSendNothing) {
    ASSERT_TRUE(env.SelectMethod("Calibration"));
    TestClient results;
    ASSERT_TRUE(results.Connect(Result().BoundPort));
    ASSERT_TRUE(Eventually([&] { return Result().ClientConnected == 1; }));
    Link().CanSendToClients(0);
    EXPECT_TRUE(results.Receive(1, std::chrono::milliseconds(300)).empty());
}

TEST_F(ServersTest, ARequestWithoutClientWaitsForTheNextConnection) {
    ASSERT_TRUE(env.SelectMethod("Volume linear closed"));
    Link().StoreObjectRecord(2, MakeObjectRecord(2, 5));
    Link().CanSendToClients(2);
    TestClient results;
    ASSERT_TRUE(results.Connect(Result().BoundPort));
    const auto bytes = results.Receive(sizeof(structObjectRecord));
    ASSERT_EQ(bytes.size(), sizeof(structObjectRecord));
    EXPECT_EQ(bytes[3], 2);
}

// The way's PLC side as the workers and the volume thread use it.
TEST_F(ServersTest, WayPlcDrivesTheOutputBlockAndTheRecords) {
    IWayPlc& peers = Link();
    IWayPlc& way1 = env.program().PlcLinks[1];
    EXPECT_TRUE(peers.ServerPairRuns());
    EXPECT_FALSE(way1.ServerPairRuns());
    peers.SetBusyAndMeasurementNotReady(true);
    EXPECT_EQ(Plc()->OutputBlock[IsBusyAndMeasurementNotReady], 1);
    peers.SetLastMeasuredObj(6);
    EXPECT_EQ(Plc()->OutputBlock[LastMeasuredObj], 6);

    structObjectRecord* slot = peers.ObjectRecordSlot(6);
    ASSERT_NE(slot, nullptr);
    *slot = MakeObjectRecord(6, 3);
    // Nothing reaches the server before the record is published whole.
    EXPECT_EQ(Link().ObjectRecord(6).AreaCount, 0);
    peers.PublishObjectRecord(6);
    EXPECT_EQ(Link().ObjectRecord(6).AreaCount, 3);
    peers.ClearObjectRecords();
    EXPECT_EQ(Link().ObjectRecord(6).AreaCount, 0);
    EXPECT_EQ(way1.ObjectRecordSlot(0), nullptr); // no server on way 1
    // Without an interpreter the output block is left alone.
    way1.SetLastMeasuredObj(3);
    EXPECT_EQ(env.program().PlcLinks[1].OutputBlock[LastMeasuredObj], 255);
}

TEST_F(ServersTest, StartStopCommandIsDisabledWhileALoopServerRuns) {
    Program& program = env.program();
    program.Timer1Timer();
    EXPECT_FALSE(program.StartStopEnabled());
    program.DeleteTCPThreads(0);
    program.Timer1Timer();
    EXPECT_TRUE(program.StartStopEnabled());
    program.CreateTCPThreads(0, 0, 0); // for TearDown
    ASSERT_TRUE(Eventually([&] { return Plc() != nullptr; }));
}

TEST(ServerPorts, APortInUseSetsSocketError) {
    test::ProgramOnTempDir env;
    Program& program = env.program();
    program.CreateTCPThreads(0, 0, 0);
    auto* loop0 = program.TcpServerLoopThreads[0].load();
    ASSERT_TRUE(Eventually([&] { return loop0->BoundPort != 0; }));
    program.CreateTCPThreads(loop0->BoundPort, 0, 1);
    auto* loop1 = program.TcpServerLoopThreads[1].load();
    EXPECT_TRUE(Eventually([&] { return loop1->SocketError == 1; }));
    // Its interpreter goes with the failed loop server.
    EXPECT_TRUE(Eventually([&] { return !program.PlcLinks[1].PlcRuns(); }));
    program.DeleteTCPThreads(1);
    program.DeleteTCPThreads(0);
}

} // namespace
} // namespace tarvix
