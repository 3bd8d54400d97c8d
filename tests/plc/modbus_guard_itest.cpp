// Misbehaving clients on the Modbus TCP server over loopback: addresses that
// may not use a unit or no unit at all, and a client that sends its request
// one byte at a time. Raw bytes, so that the test decides how they arrive.
#include "PlcTestSupport.h"

#include "plc/ModbusServer.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace tarvix {
namespace {

using test::Eventually;
using test::TestClient;
using test_support::LogCapture;
using namespace std::chrono_literals;

// Read input register 0 of `unit` (function 4, one register).
std::vector<uint8_t> ReadRequest(uint8_t unit, uint8_t transaction = 7) {
    return {0, transaction, 0, 0, 0, 6, unit, 0x04, 0, 0, 0, 1};
}

// The program's Modbus server on a free port, with the settings a test made
// before Start(); stopped after each test.
class ModbusGuard : public ::testing::Test {
protected:
    LogCapture log; // in place before the server thread logs
    test::ProgramOnTempDir env;
    uint16_t port = 0;

    void Start() {
        env.settings().ModbusEnabled = true;
        env.settings().ModbusPort = 0;
        env.program().CreateModbusServer();
        CModbusServer* modbus = env.program().ModbusServerThread.load();
        ASSERT_NE(modbus, nullptr);
        ASSERT_TRUE(Eventually([&] { return modbus->BoundPort.load() != 0; }));
        port = modbus->BoundPort.load();
    }
    void TearDown() override { env.program().DeleteModbusServer(); }
};

TEST_F(ModbusGuard, AUnitServesOnlyTheAddressesItsWayAllows) {
    env.settings().AllowedPlcAddresses[0] = std::string("10.200.0.1"); // unit 1
    env.settings().AllowedPlcAddresses[1] = std::string("127.0.0.0/8"); // unit 2
    ASSERT_NO_FATAL_FAILURE(Start());
    TestClient plc;
    ASSERT_TRUE(plc.Connect(port));
    struct Case {
        uint8_t unit;
        std::vector<uint8_t> answerHead; // the first 9 bytes of the answer
    };
    for (const Case& c : {
             Case{1, {0, 7, 0, 0, 0, 3, 1, 0x84, 0x0B}}, // exception 11: no such unit for us
             Case{2, {0, 7, 0, 0, 0, 5, 2, 0x04, 2}},    // the register
             Case{3, {0, 7, 0, 0, 0, 5, 3, 0x04, 2}},    // an empty list: anyone
             Case{1, {0, 7, 0, 0, 0, 3, 1, 0x84, 0x0B}}, // asked again: still no
         }) {
        SCOPED_TRACE(int(c.unit));
        ASSERT_TRUE(plc.Send(ReadRequest(c.unit)));
        const std::vector<uint8_t> answer = plc.Receive(c.answerHead.size());
        EXPECT_EQ(answer, c.answerHead);
        if (c.answerHead[7] == 0x04) {
            EXPECT_EQ(plc.Receive(2).size(), 2u);
        }
    }
    EXPECT_EQ(log.Warnings("Modbus server: client 127.0.0.1"), 1u)
        << "one warning for the repeated refusal\n"
        << log.Text();
}

TEST_F(ModbusGuard, AConnectionFromAnAddressNoUnitAllowsIsClosed) {
    for (int w = 0; w < 4; ++w)
        env.settings().AllowedPlcAddresses[w] = std::string("10.200.0.0/16");
    ASSERT_NO_FATAL_FAILURE(Start());
    TestClient stranger;
    ASSERT_TRUE(stranger.Connect(port));
    stranger.Send(ReadRequest(1));
    EXPECT_TRUE(stranger.ClosedByPeer());
    EXPECT_EQ(log.Warnings("refused: not an allowed PLC address of any unit"), 1u) << log.Text();
    EXPECT_EQ(env.program().ModbusServerThread.load()->ClientCount.load(), 0);
}

// A request whose header claims fewer bytes than its own register count
// needs would have libmodbus write values the request does not carry; such a
// client is no Modbus client and loses its connection, and nothing is written.
TEST_F(ModbusGuard, ARequestShorterThanItsOwnCountsEndsItsConnection) {
    ASSERT_NO_FATAL_FAILURE(Start());
    TestClient liar;
    ASSERT_TRUE(liar.Connect(port));
    // A proper write first (register 3, GetResultX, = 7), so that the bytes
    // after the next request's end are not zero.
    ASSERT_TRUE(liar.Send({0, 1, 0, 0, 0, 9, 1, 0x10, 0, 3, 0, 1, 2, 0, 7}));
    ASSERT_EQ(liar.Receive(12), (std::vector<uint8_t>{0, 1, 0, 0, 0, 6, 1, 0x10, 0, 3, 0, 1}));
    // Write multiple registers (16) at 4, one register, two bytes of data
    // announced, none sent: the header counts unit, function, address,
    // count and byte count only.
    ASSERT_TRUE(liar.Send({0, 2, 0, 0, 0, 7, 1, 0x10, 0, 4, 0, 1, 2}));
    EXPECT_TRUE(liar.ClosedByPeer());
    TestClient plc;
    ASSERT_TRUE(plc.Connect(port));
    // Read holding register 4 (EchoReq) of unit 1: still 0.
    ASSERT_TRUE(plc.Send({0, 3, 0, 0, 0, 6, 1, 0x03, 0, 4, 0, 1}));
    EXPECT_EQ(plc.Receive(11), (std::vector<uint8_t>{0, 3, 0, 0, 0, 5, 1, 0x03, 2, 0, 0}));
    EXPECT_EQ(log.Count(spdlog::level::info, "not a Modbus TCP request"), 1u) << log.Text();
}

// A client that sends its request a byte every 300 ms (each byte within
// libmodbus's own byte time-out) would hold a server that waits for whole
// requests for 3.6 s; here the PLC beside it is answered at once, and the
// slow client loses its connection when its request has not come whole
// within a second.
TEST_F(ModbusGuard, AClientThatSendsSlowlyHoldsNobodyUp) {
    ASSERT_NO_FATAL_FAILURE(Start());
    TestClient plc;
    ASSERT_TRUE(plc.Connect(port));
    TestClient slow;
    ASSERT_TRUE(slow.Connect(port));
    const std::vector<uint8_t> request = ReadRequest(1, 9);
    std::atomic<size_t> sent{0};
    std::thread dripping([&] {
        for (size_t k = 0; k < request.size(); ++k) {
            if (!slow.Send({request[k]}))
                return;
            sent = k + 1;
            std::this_thread::sleep_for(300ms);
        }
    });
    ASSERT_TRUE(Eventually([&] { return sent.load() >= 2; }));
    for (uint8_t t = 1; t <= 3; ++t) {
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(plc.Send(ReadRequest(1, t)));
        EXPECT_EQ(plc.Receive(11, 2000ms).size(), 11u) << "request " << int(t);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2000ms);
    }
    EXPECT_TRUE(slow.ClosedByPeer(3000ms));
    dripping.join();
    EXPECT_LT(sent.load(), request.size()) << "closed before its request was whole";
    EXPECT_EQ(log.Count(spdlog::level::info, "did not arrive whole within 1000 ms"), 1u) << log.Text();
}

} // namespace
} // namespace tarvix
