/*
 * Tests the Socket wrapper over loopback: errno values mapped to SocketError, a non-blocking
 * listen, connect and accept sequence, send and receive results as SocketIo, and refused or
 * failing setups. LoopbackPair builds the connected trio that the transfer tests share. Its Open
 * must succeed before any of the sockets is used.
 */
#include "platform/Socket.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/socket.h>

namespace tarvix {
namespace {

// EAGAIN and EINPROGRESS both count as WouldBlock, and EPIPE joins ECONNRESET as Reset, so callers
// handle a few outcomes instead of raw errno values.
TEST(SocketError, ErrnoValuesMapToWhatTheProgramDecidesOn) {
    struct Case {
        int err;
        SocketError expected;
    } cases[] = {
        {0, SocketError::None},
        {EAGAIN, SocketError::WouldBlock},
        {EINPROGRESS, SocketError::WouldBlock},
        {ECONNABORTED, SocketError::Aborted},
        {ECONNRESET, SocketError::Reset},
        {EPIPE, SocketError::Reset},
        {EBADF, SocketError::Other},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SocketErrorFromErrno(c.err), c.expected) << std::strerror(c.err);
}

// A connected pair over loopback: a listener on a free port, a client that
// connected without blocking, and the accepted server side.
struct LoopbackPair {
    Socket listener, client, server;

    void Open() {
        // Port 0 asks the system for a free port, and LocalPort reads back the one it chose.
        listener = Socket::Listen(0, 4, "127.0.0.1");
        ASSERT_TRUE(listener.Valid());
        ASSERT_NE(listener.LocalPort(), 0);
        ASSERT_TRUE(listener.SetNonBlocking(true));

        SocketError err{};
        // Accepting before anyone connected checks that a non-blocking listener reports WouldBlock
        // instead of waiting.
        listener.Accept(&err);
        EXPECT_EQ(err, SocketError::WouldBlock) << "nobody connected yet";

        client = Socket::CreateTcp();
        ASSERT_TRUE(client.SetNonBlocking(true));
        ConnectState state = client.ConnectStart("127.0.0.1", listener.LocalPort());
        // At most 50 rounds of ConnectWait(200) bound the wait, and the loop stops as soon as the
        // state leaves InProgress.
        for (int i = 0; i < 50 && state == ConnectState::InProgress; ++i)
            state = client.ConnectWait(200);
        ASSERT_EQ(state, ConnectState::Connected);

        // Waiting until the listener is readable makes sure the Accept below finds the pending
        // connection instead of returning WouldBlock.
        ASSERT_TRUE(WaitReadable(listener.Fd(), 5000));
        server = listener.Accept(&err);
        ASSERT_TRUE(server.Valid());
        ASSERT_TRUE(server.SetNonBlocking(true));
    }
};

TEST(Socket, NonBlockingConnectSendAndReceiveOverLoopback) {
    LoopbackPair p;
    ASSERT_NO_FATAL_FAILURE(p.Open());

    char buf[16] = {};
    // Nothing has been sent yet, so a non-blocking receive gives zero bytes with WouldBlock, which
    // differs from the Closed seen after the peer closes.
    SocketIo io = p.server.Recv(buf, sizeof buf);
    EXPECT_EQ(io.bytes, 0u);
    EXPECT_EQ(io.error, SocketError::WouldBlock);

    const std::string msg = "hello";
    io = p.client.Send(msg.data(), msg.size());
    EXPECT_EQ(io.bytes, msg.size());
    ASSERT_TRUE(WaitReadable(p.server.Fd(), 5000));
    io = p.server.Recv(buf, sizeof buf);
    EXPECT_EQ(std::string(buf, io.bytes), msg);

    p.client.Close();
    ASSERT_TRUE(WaitReadable(p.server.Fd(), 5000));
    io = p.server.Recv(buf, sizeof buf);
    // After an orderly close by the client, the readable server socket reads end of stream, which
    // Recv reports as Closed.
    EXPECT_EQ(io.error, SocketError::Closed);
}

TEST(Socket, AnAbortiveCloseOfThePeerIsReportedAsReset) {
    LoopbackPair p;
    ASSERT_NO_FATAL_FAILURE(p.Open());
    linger lg{1, 0}; // close sends RST
    ASSERT_EQ(setsockopt(p.client.Fd(), SOL_SOCKET, SO_LINGER, &lg, sizeof lg), 0);
    p.client.Close();
    ASSERT_TRUE(WaitReadable(p.server.Fd(), 5000));
    char buf[4];
    EXPECT_EQ(p.server.Recv(buf, sizeof buf).error, SocketError::Reset);
    // Sending on a reset connection neither raises SIGPIPE nor succeeds.
    SocketIo io{};
    // The first sends after a reset may still be accepted locally, so the loop sends up to ten
    // times until an error appears.
    for (int i = 0; i < 10 && io.error == SocketError::None; ++i)
        io = p.server.Send("x", 1);
    EXPECT_EQ(io.error, SocketError::Reset);
}

TEST(Socket, ConnectFailsForAnUnparsableAddressAndARefusedPort) {
    Socket s = Socket::CreateTcp();
    EXPECT_EQ(s.ConnectStart("", 1), ConnectState::Failed);
    // An address with only three parts is refused, just like the empty string.
    EXPECT_EQ(s.ConnectStart("192.168.1", 1), ConnectState::Failed);

    // A port that was free a moment ago refuses the connection.
    uint16_t port = 0;
    {
        // The listener lives only inside this block. Once it is destroyed, nothing listens on its
        // port, so the connect below is refused.
        Socket l = Socket::Listen(0, 1, "127.0.0.1");
        port = l.LocalPort();
    }
    Socket c = Socket::CreateTcp();
    ASSERT_TRUE(c.SetNonBlocking(true));
    ConnectState state = c.ConnectStart("127.0.0.1", port);
    for (int i = 0; i < 50 && state == ConnectState::InProgress; ++i)
        state = c.ConnectWait(200);
    EXPECT_EQ(state, ConnectState::Failed);
}

TEST(Socket, ListeningTwiceOnOnePortFails) {
    Socket a = Socket::Listen(0, 1, "127.0.0.1");
    ASSERT_TRUE(a.Valid());
    // Binding a port that the first listener already holds gives an invalid socket, and so does an
    // address that is not a numeric IPv4 literal.
    Socket b = Socket::Listen(a.LocalPort(), 1, "127.0.0.1");
    EXPECT_FALSE(b.Valid());
    EXPECT_FALSE(Socket::Listen(0, 1, "not an address").Valid());
}

} // namespace
} // namespace tarvix
