#include "plc/ServerSocket.h"

#include "platform/Socket.h"
#include "platform/Tick.h"
#include "plc/ClientGate.h"

#include <spdlog/spdlog.h>

#include <poll.h>
#include <sys/socket.h>

namespace tarvix {

namespace {
// Waiting for a client: how often to look without a wake-up, and the longest
// sleep with one (nothing needs it; it only bounds a missed signal).
constexpr uint32_t kAcceptPollMs = 10;
constexpr uint32_t kAcceptSleepMs = 2000;
// A peer that has gone silent is probed after 10 s and dropped after five
// unanswered probes 2 s apart (about 20 s, so that a short network outage
// does not end the connection); one that rebooted answers the first probe
// with a reset. A live PLC answers probes from its TCP stack, so an idle but
// connected PLC is never dropped.
constexpr int kKeepAliveIdleSeconds = 10;
constexpr int kKeepAliveIntervalSeconds = 2;
constexpr int kKeepAliveProbes = 5;
constexpr uint32_t kUnackedTimeoutMs = 20000;
} // namespace

void KeepPlcConnectionAlive(Socket& client) {
    client.SetKeepAlive(kKeepAliveIdleSeconds, kKeepAliveIntervalSeconds, kKeepAliveProbes,
                        kUnackedTimeoutMs);
}

Socket ListenForClients(const char* server, int index, int port) {
    const auto p = static_cast<uint16_t>(port & 0xFFFF);
    Socket listener = Socket::Listen(p, 256);
    if (!listener.Valid() || !listener.SetNonBlocking(true)) {
        spdlog::warn("{} {}: cannot listen on port {}", server, index, p);
        return Socket();
    }
    spdlog::info("{} {}: listening on port {}", server, index, listener.LocalPort());
    return listener;
}

Socket AcceptClient(Socket& listener, CClientGate& gate, const std::function<bool()>& cancelled,
                    bool& setupFailed, std::string& address, const WakeUpFd* wake) {
    setupFailed = false;
    Socket client;
    while (!cancelled() && !client.Valid()) {
        gate.Pump(listener);
        client = gate.Next(address);
        if (client.Valid())
            break;
        if (wake == nullptr)
            WaitReadable(listener.Fd(), kAcceptPollMs);
        else if (gate.AcceptRetrying())
            // The listener stays readable while a connection cannot be taken:
            // wait for the retry without it.
            WaitReadable(wake->Fd(), kAcceptPollMs);
        else
            WaitReadable(listener.Fd(), *wake, kAcceptSleepMs);
    }
    if (client.Valid() && !client.SetNonBlocking(true)) {
        setupFailed = true;
        return Socket();
    }
    if (client.Valid()) {
        client.SetNoDelay(true);
        // A PLC that loses power never closes its connection, and the servers
        // send only when asked: without probes they would serve the dead one
        // for ever while its successor waits.
        KeepPlcConnectionAlive(client);
    }
    return client;
}

bool DiscardReceived(Socket& socket, size_t limit) {
    unsigned char scrap[4096];
    size_t dropped = 0;
    while (dropped < limit) {
        const SocketIo io = socket.Recv(scrap, sizeof scrap);
        if (io.bytes > 0) {
            dropped += io.bytes;
            continue;
        }
        return io.error == SocketError::WouldBlock || io.error == SocketError::Other;
    }
    return true;
}

void LimitSendBuffer(Socket& socket, int bytes) {
    ::setsockopt(socket.Fd(), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
}

SendResult SendAll(Socket& socket, const void* data, size_t size, uint32_t stallTimeoutMs,
                   const std::function<bool()>& cancelled) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    size_t sent = 0;
    uint32_t lastProgress = GetTickCount();
    while (sent < size) {
        const SocketIo io = socket.Send(bytes + sent, size - sent);
        if (io.bytes > 0) {
            sent += io.bytes;
            lastProgress = GetTickCount();
            continue;
        }
        if (io.error != SocketError::WouldBlock)
            return SendResult::Failed;
        if (cancelled())
            return SendResult::Cancelled;
        if (TicksSince(lastProgress) >= stallTimeoutMs)
            return SendResult::Stalled;
        pollfd pfd{socket.Fd(), POLLOUT, 0};
        ::poll(&pfd, 1, 10);
    }
    return SendResult::Sent;
}

} // namespace tarvix
