/*
 * Runs the TCP client against local peers. It checks retry pacing when nothing listens, receiving
 * and sending through the registered callbacks, that sends from several threads stay whole, and
 * dropping and reconnecting on a receive time-out or a closing peer. It also checks that a new
 * address given while the client runs is used at the next connection. The client reports through
 * plain function pointers that get the Events object back as a void pointer, so each test's
 * fixture registers it before the client is started.
 */
#include "scanner/Ethernet.h"
#include "tests/scanner/ScannerPeer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace tarvix {
namespace {

using namespace tarvix::testing;

// Counts the client's notifications; used as the sender object.
struct Events {
    // The counters are atomic because the client calls back on its own thread while the test
    // thread reads them.
    std::atomic<int> connected{0};
    std::atomic<int> disconnected{0};
    std::atomic<size_t> received{0};
    // The mutex guards bytes. received is raised after the append, so a test that waits on the
    // count finds the bytes already stored.
    std::mutex mutex;
    Bytes bytes;

    static void Connected(void* s) { ++static_cast<Events*>(s)->connected; }
    static void Disconnected(void* s) { ++static_cast<Events*>(s)->disconnected; }
    static void Received(void* s, const uint8_t* b, size_t n) {
        auto* e = static_cast<Events*>(s);
        std::lock_guard lock(e->mutex);
        e->bytes.insert(e->bytes.end(), b, b + n);
        e->received += n;
    }
};

struct EthernetTest : ::testing::Test {
    Events events;
    CEthernet client;
    void SetUp() override {
        // The first argument is left null; the second is the pointer every callback receives as
        // its sender.
        client.InitVariablen(nullptr, &events);
        // The second slot is passed null, so no callback is registered there.
        client.TCPClientSetFunctionsPointer(&Events::Connected, nullptr, &Events::Disconnected,
                                            &Events::Received);
    }
};

TEST_F(EthernetTest, UnreachableScannerIsRetriedAboutEvery200msAndStopReturnsPromptly) {
    client.TCPClientStart("127.0.0.1", std::to_string(UnusedPort()));
    // With about 200 ms between attempts, roughly five failed attempts fit into 1000 ms. The
    // bounds of 3 and 8 allow for scheduling jitter but still fail a client that retries in a
    // tight loop.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(client.TCPClientIsConnected(), 0);
    EXPECT_EQ(events.connected.load(), 0);
    // Each failed attempt is reported once; attempts are paced, not spun.
    EXPECT_GE(events.disconnected.load(), 3);
    EXPECT_LE(events.disconnected.load(), 8);
    const auto before = std::chrono::steady_clock::now();
    // Stop has to return within a second even while the client sits between retries.
    client.TCPClientStop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1000));
    const uint8_t byte = 1;
    // Once stopped, a send returns 0 instead of a byte count.
    EXPECT_EQ(client.TCPClientSendData(&byte, 1), 0);
}

TEST_F(EthernetTest, ConnectsReceivesAndSends) {
    ScannerPeer::Options o;
    o.onConnect = Bytes{'h', 'e', 'l', 'l', 'o'};
    ScannerPeer peer(o);
    const uint8_t byte = 7;
    EXPECT_EQ(client.TCPClientSendData(&byte, 1), 0); // stopped: nothing sent
    client.TCPClientStart("127.0.0.1", peer.PortText());
    // Waiting on the received count rather than on the connected flag makes sure all five greeting
    // bytes are stored before the contents are compared.
    ASSERT_TRUE(WaitUntil([&] { return events.received.load() == 5; }));
    EXPECT_EQ(events.connected.load(), 1);
    EXPECT_EQ(client.TCPClientIsConnected(), 1);
    {
        std::lock_guard lock(events.mutex);
        EXPECT_EQ(events.bytes, (Bytes{'h', 'e', 'l', 'l', 'o'}));
    }
    const std::string command = "SetAcquisitionStop\r";
    // A successful send returns the number of bytes written.
    EXPECT_EQ(client.TCPClientSendData(command.data(), command.size()), long(command.size()));
    ASSERT_TRUE(WaitUntil([&] { return peer.CountOf(command) == 1; }));
    client.TCPClientStop();
    EXPECT_EQ(client.TCPClientIsConnected(), 0);
    EXPECT_EQ(events.disconnected.load(), 1);
}

TEST_F(EthernetTest, SendsFromSeveralThreadsArriveAsWholeCommands) {
    ScannerPeer peer;
    client.TCPClientStart("127.0.0.1", peer.PortText());
    ASSERT_TRUE(WaitUntil([&] { return client.TCPClientIsConnected() == 1; }));
    std::vector<std::thread> senders;
    // Four threads send 50 commands each. The peer must see exactly 200 commands, each one of the
    // four texts, which shows that no command was cut or interleaved with another.
    for (int t = 0; t < 4; ++t) {
        senders.emplace_back([&, t] {
            const std::string c = "SetExposureTime=" + std::to_string(t) + "\r";
            for (int k = 0; k < 50; ++k)
                client.TCPClientSendData(c.data(), c.size());
        });
    }
    for (auto& s : senders)
        s.join();
    ASSERT_TRUE(WaitUntil([&] { return peer.Commands().size() == 200; }));
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(peer.CountOf("SetExposureTime=" + std::to_string(t) + "\r"), 50u);
}

TEST_F(EthernetTest, SilentScannerIsDroppedAfterTheTimeOutAndReconnected) {
    ScannerPeer::Options o;
    o.silent = true;
    ScannerPeer peer(o);
    client.TCPClientStart("127.0.0.1", peer.PortText());
    // The time-out is set after the start. Because the peer never sends, the client gives up on
    // the connection after 300 without data and connects again.
    client.TCPClientSetRecvTimeOut(300);
    // The peer sees the second connection a moment before the client reports
    // it (the client counts a connection once its greeting is out).
    ASSERT_TRUE(WaitUntil([&] {
        return peer.Connections() >= 2 && events.connected.load() >= 2 &&
               events.disconnected.load() >= 1;
    })) << "peer connections "
        << peer.Connections() << ", connected " << events.connected.load() << ", disconnected "
        << events.disconnected.load();
}

TEST_F(EthernetTest, TimeOutZeroDropsAConnectedIdleClientAtOnce) {
    ScannerPeer peer;
    client.TCPClientStart("127.0.0.1", peer.PortText());
    ASSERT_TRUE(WaitUntil([&] { return client.TCPClientIsConnected() == 1; }));
    // A time-out of 0 ends the idle connection at the next check, without waiting for any data.
    client.TCPClientSetRecvTimeOut(0);
    ASSERT_TRUE(WaitUntil([&] { return events.disconnected.load() >= 1; }, 1000));
    // It reconnects at once (and drops again: 0 is meant to precede a stop).
    ASSERT_TRUE(WaitUntil([&] { return peer.Connections() >= 2; }, 1000));
    client.TCPClientStop();
    EXPECT_EQ(client.TCPClientIsConnected(), 0);
}

TEST_F(EthernetTest, PeerClosingLeadsToReconnectAndANewAddressIsUsedThen) {
    ScannerPeer first;
    ScannerPeer second;
    client.TCPClientStart("127.0.0.1", first.PortText());
    ASSERT_TRUE(WaitUntil([&] { return client.TCPClientIsConnected() == 1; }));
    // While the client is running, Start only stores the new address, so nothing connects to
    // second until the first connection ends.
    client.TCPClientStart("127.0.0.1", second.PortText()); // thread runs: address only
    EXPECT_EQ(second.Connections(), 0);
    first.DropConnection();
    ASSERT_TRUE(WaitUntil([&] { return second.Connections() == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return client.TCPClientIsConnected() == 1; }));
    // One disconnect and two connects: the loss of first, then the connection to second.
    EXPECT_EQ(events.disconnected.load(), 1);
    EXPECT_EQ(events.connected.load(), 2);
    EXPECT_EQ(first.Connections(), 1);
}

} // namespace
} // namespace tarvix
