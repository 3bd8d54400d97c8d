// Misbehaving clients on the PLC servers over loopback: stray bytes on the
// result port, a silent holder of the loop port, a result client that does not
// read, a crowd of waiting clients, addresses that are not allowed and a flood
// of random requests. The PLC is served in spite of each.
#include "PlcTestSupport.h"

#include "plc/ClientGate.h"
#include "plc/PlcLink.h"
#include "plc/TcpServerLoopThread.h"
#include "plc/TcpServerResultThread.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace tarvix {
namespace {

using test::Eventually;
using test::MakeObjectRecord;
using test::Request;
using test::TestClient;
using test_support::LogCapture;
using namespace std::chrono_literals;

class GuardTest : public ::testing::Test {
protected:
    LogCapture log; // in place before any server thread logs
    test::ProgramOnTempDir env;

    void TearDown() override { env.program().DeleteTCPThreads(0); }

    // Server pair 0 on free ports, with the guard settings as they are now.
    void StartPair() {
        env.program().CreateTCPThreads(0, 0, 0);
        ASSERT_TRUE(Eventually([&] { return Loop().BoundPort != 0 && Result().BoundPort != 0; }));
    }
    CTcpServerLoopThread& Loop() { return *env.program().TcpServerLoopThreads[0].load(); }
    CTcpServerResultThread& Result() { return *env.program().TcpServerResultThreads[0].load(); }
    CPlcLink& Link() { return env.program().PlcLinks[0]; }

    // Exchanges blocks until the answer echoes `echo`: the interpreter has
    // then seen the request, and a changed GetResultX has asked for a record.
    bool ExchangeUntilEcho(TestClient& client, uint8_t echo, uint8_t getResult = 255) {
        return Eventually([&] {
            const auto answer = client.Exchange(Request(echo, getResult));
            return answer.size() == 14 && answer[EchoResp] == echo;
        });
    }
    void StoreRecords() {
        ASSERT_TRUE(env.SelectMethod("Volume linear closed"));
        for (uint8_t i = 0; i < 10; ++i)
            Link().StoreObjectRecord(i, MakeObjectRecord(i, static_cast<int16_t>(10 + i)));
    }
    // Whole records from `client` until one of object `index` came.
    static bool ReceiveRecordOf(TestClient& client, uint8_t index,
                                std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            const auto bytes = client.Receive(sizeof(structObjectRecord), left);
            if (bytes.size() != sizeof(structObjectRecord))
                return false;
            if (bytes[3] == index && std::memcmp(bytes.data(), "STA", 3) == 0)
                return true;
        }
        return false;
    }
};

TEST_F(GuardTest, StrayBytesOnTheResultPortNeverHoldARecordBack) {
    StartPair();
    StoreRecords();
    TestClient plc;
    ASSERT_TRUE(plc.Connect(Loop().BoundPort));
    ASSERT_TRUE(ExchangeUntilEcho(plc, 1));
    {
        // 300 bytes, then gone: the next client is served at once.
        TestClient stray;
        ASSERT_TRUE(stray.Connect(Result().BoundPort));
        ASSERT_TRUE(Eventually([&] { return Result().ConnectionCount == 1; }));
        ASSERT_TRUE(stray.Send(std::vector<uint8_t>(300, 0x5A)));
    }
    TestClient results;
    ASSERT_TRUE(results.Connect(Result().BoundPort));
    ASSERT_TRUE(Eventually([&] { return Result().ConnectionCount == 2; }, 2s))
        << "the client after the stray one is not served";
    ASSERT_TRUE(ExchangeUntilEcho(plc, 2, 4));
    auto bytes = results.Receive(sizeof(structObjectRecord), 1000ms);
    ASSERT_EQ(bytes.size(), sizeof(structObjectRecord));
    EXPECT_EQ(bytes[3], 4);

    // A client that keeps sending still gets every record it asks for.
    std::vector<uint8_t> chatter(5000);
    for (size_t i = 0; i < chatter.size(); ++i)
        chatter[i] = static_cast<uint8_t>(i * 7);
    for (uint8_t index : {5, 6, 7}) {
        ASSERT_TRUE(results.Send(chatter));
        ASSERT_TRUE(ExchangeUntilEcho(plc, static_cast<uint8_t>(10 + index), index));
        bytes = results.Receive(sizeof(structObjectRecord), 1000ms);
        ASSERT_EQ(bytes.size(), sizeof(structObjectRecord)) << "record " << int(index);
        EXPECT_EQ(bytes[3], index);
    }
}

TEST_F(GuardTest, ASilentLoopClientIsDroppedAndThePlcThenMeasures) {
    env.settings().LoopReceiveTimeoutMs = 300;
    StartPair();
    TestClient silent;
    ASSERT_TRUE(silent.Connect(Loop().BoundPort));
    ASSERT_TRUE(Eventually([&] { return Loop().ClientConnected == 1; }));
    // The PLC reconnects behind it and asks to measure.
    TestClient plc;
    ASSERT_TRUE(plc.Connect(Loop().BoundPort));
    ASSERT_TRUE(plc.Send(Request(7, 255, 1)));
    EXPECT_EQ(plc.Receive(14, 10s).size(), 14u);
    EXPECT_TRUE(silent.ClosedByPeer());
    // The way's PLC side, as the measure manager asks it.
    const IWayPlc& way0 = env.program().PlcLinks[0];
    EXPECT_TRUE(Eventually([&] { return way0.MeasureEnable(); }));
    EXPECT_EQ(log.Warnings("loop server 0: no request from 127.0.0.1 for 300 ms"), 1u)
        << log.Text();

    // A PLC that keeps asking is never dropped, however long it stays.
    const auto until = std::chrono::steady_clock::now() + 1s;
    while (std::chrono::steady_clock::now() < until)
        ASSERT_EQ(plc.Exchange(Request(8, 255, 1)).size(), 14u);
    EXPECT_EQ(log.Warnings("no request from"), 1u) << log.Text();
    EXPECT_EQ(Loop().ClientConnected, 1);
}

TEST_F(GuardTest, ANonReadingResultClientIsDroppedAndThePlcGetsItsRecord) {
    StartPair();
    StoreRecords();
    TestClient plc;
    ASSERT_TRUE(plc.Connect(Loop().BoundPort));
    ASSERT_TRUE(ExchangeUntilEcho(plc, 1));
    TestClient stray; // connects first and never reads
    ASSERT_TRUE(stray.Connect(Result().BoundPort));
    ASSERT_TRUE(Eventually([&] { return Result().ConnectionCount == 1; }));
    TestClient results; // the PLC's own result client waits behind it
    ASSERT_TRUE(results.Connect(Result().BoundPort));

    // The records the PLC asks for go to the stray client until its buffers
    // are full and a record makes no progress for the send time-out.
    uint8_t echo = 2;
    ASSERT_TRUE(Eventually(
        [&] {
            ExchangeUntilEcho(plc, echo, echo % 2 ? 1 : 2);
            ++echo;
            return Result().ConnectionCount == 2;
        },
        60s))
        << "the client that does not read still holds the port\n"
        << log.Text();
    EXPECT_EQ(log.Warnings("result server 0: client 127.0.0.1 has not taken a record for"), 1u)
        << log.Text();
    EXPECT_TRUE(stray.ClosedByPeer());

    ASSERT_TRUE(ExchangeUntilEcho(plc, ++echo, 255));
    ASSERT_TRUE(ExchangeUntilEcho(plc, ++echo, 4));
    EXPECT_TRUE(ReceiveRecordOf(results, 4, 5s));
}

TEST_F(GuardTest, WaitingClientsAreServedInArrivalOrderAndACrowdIsTurnedAway) {
    StartPair();
    TestClient first;
    ASSERT_TRUE(first.Connect(Loop().BoundPort));
    ASSERT_TRUE(ExchangeUntilEcho(first, 1));

    std::vector<std::unique_ptr<TestClient>> waiting;
    for (size_t i = 0; i < CClientGate::kMaxWaiting; ++i) {
        waiting.push_back(std::make_unique<TestClient>());
        ASSERT_TRUE(waiting.back()->Connect(Loop().BoundPort));
        ASSERT_TRUE(waiting.back()->Send(Request(static_cast<uint8_t>(10 + i))));
    }
    // One more than the queue holds is closed at once, with a log line.
    TestClient extra;
    ASSERT_TRUE(extra.Connect(Loop().BoundPort));
    EXPECT_TRUE(extra.ClosedByPeer());
    EXPECT_EQ(log.Warnings("loop server 0: 8 clients already wait"), 1u) << log.Text();

    // Nobody waiting is answered while the first is served; one that gives
    // up leaves the queue; the others come in the order they arrived.
    EXPECT_TRUE(waiting[0]->Receive(1, 200ms).empty());
    waiting[2]->Close();
    first.Close();
    EXPECT_EQ(waiting[0]->Receive(14).size(), 14u);
    EXPECT_TRUE(waiting[1]->Receive(1, 200ms).empty());
    waiting[0]->Close();
    EXPECT_EQ(waiting[1]->Receive(14).size(), 14u);
    waiting[1]->Close();
    EXPECT_EQ(waiting[3]->Receive(14).size(), 14u);
    EXPECT_TRUE(waiting[4]->Receive(1, 200ms).empty());
}

TEST(GuardAddresses, OnlyListedPlcAddressesAreServedAndEachOtherOneWarnsOnce) {
    struct Case {
        const char* allowed;
        bool served;
    };
    for (const Case c :
         {Case{"10.200.0.1", false}, Case{"10.200.0.1, 127.0.0.0/8", true}, Case{"", true}}) {
        SCOPED_TRACE(c.allowed);
        LogCapture log;
        test::ProgramOnTempDir env;
        env.settings().AllowedPlcAddresses[0] = std::string(c.allowed);
        Program& program = env.program();
        program.CreateTCPThreads(0, 0, 0);
        CTcpServerLoopThread* loop = program.TcpServerLoopThreads[0].load();
        CTcpServerResultThread* result = program.TcpServerResultThreads[0].load();
        ASSERT_TRUE(Eventually([&] { return loop->BoundPort != 0 && result->BoundPort != 0; }));
        for (int attempt = 0; attempt < 5; ++attempt) {
            TestClient plc;
            ASSERT_TRUE(plc.Connect(loop->BoundPort));
            TestClient results;
            ASSERT_TRUE(results.Connect(result->BoundPort));
            if (c.served) {
                EXPECT_EQ(plc.Exchange(Request(9)).size(), 14u);
                EXPECT_TRUE(Eventually([&] { return result->ConnectionCount == attempt + 1; }));
            } else {
                EXPECT_TRUE(plc.ClosedByPeer());
                EXPECT_TRUE(results.ClosedByPeer());
            }
        }
        const size_t refusedFirst =
            log.Warnings("loop server 0: connection from 127.0.0.1 refused: not an allowed PLC "
                         "address (10.200.0.1)");
        const size_t refusedAgain = log.Warnings("loop server 0: connection from 127.0.0.1 "
                                                 "refused again");
        EXPECT_EQ(refusedFirst, c.served ? 0u : 1u) << log.Text();
        EXPECT_LE(refusedAgain, 1u) << log.Text(); // four repeats, at most one line
        EXPECT_EQ(log.Warnings("result server 0: connection from 127.0.0.1 refused:"),
                  c.served ? 0u : 1u)
            << log.Text();
        EXPECT_EQ(result->ConnectionCount, c.served ? 5 : 0);
        program.DeleteTCPThreads(0);
    }
}

TEST(GuardJobs, APlcJobSwitchIsLoggedAndAFloodOfRequestsWarnsAtALimitedRate) {
    LogCapture log;
    test::ProgramOnTempDir env;
    TDlgProgramSettings& s = env.settings();
    s.StartScannersAutomaticaly = false;
    s.StartServerAutomaticaly[0] = true;
    s.ServerLoopPort[0] = 0; // any free port
    s.ServerResultPort[0] = 0;
    Program& program = env.program();
    program.FormShow();
    CTcpServerLoopThread* loop = program.TcpServerLoopThreads[0].load();
    ASSERT_NE(loop, nullptr);
    ASSERT_TRUE(Eventually([&] { return loop->BoundPort != 0; }));
    TestClient plc;
    ASSERT_TRUE(plc.Connect(loop->BoundPort));

    std::vector<uint8_t> request = Request(1);
    request[JobIndex] = 3;
    ASSERT_TRUE(Eventually(
        [&] {
            MainThreadCalls::Instance().Drain(); // the job switch runs on the main thread
            plc.Exchange(request);
            return s.GetCurrentJob() == 3;
        },
        10s));
    EXPECT_TRUE(Eventually([&] {
        return log.Count(spdlog::level::info, "job 3 loaded: switched by the PLC") == 1;
    })) << log.Text();

    // Random requests: jobs out of range and missing job files, many a second.
    std::mt19937 random(27);
    for (int i = 0; i < 300; ++i) {
        std::vector<uint8_t> noise(kInputBlockSize);
        for (auto& b : noise)
            b = static_cast<uint8_t>(random());
        noise[StartStopMeasure] = 0;
        MainThreadCalls::Instance().Drain();
        ASSERT_EQ(plc.Exchange(noise).size(), 14u) << "request " << i;
    }
    MainThreadCalls::Instance().Drain();
    plc.Close();
    // The test runs well under a minute: a line every ten seconds at most.
    EXPECT_GE(log.Warnings("is outside 0..99; keeping job"), 1u) << log.Text();
    EXPECT_LE(log.Warnings("is outside 0..99; keeping job"), 6u) << log.Text();
    EXPECT_LE(log.Warnings("takes the job defaults"), 7u) << log.Text();
    EXPECT_GE(log.Count(spdlog::level::info, "switched by the PLC"), 2u) << log.Text();
    program.FormClose();
}

} // namespace
} // namespace tarvix
