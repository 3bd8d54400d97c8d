#include "plc/ClientGate.h"

#include "platform/Tick.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace tarvix {

namespace {
// Addresses warned about one by one; beyond this many, the rate-limited line
// alone speaks for the rest.
constexpr size_t kMaxWarnedAddresses = 256;
// After a connection could not be taken (out of descriptors), the next try.
constexpr uint32_t kAcceptRetryMs = 100;
// Connections taken in one call, so that a storm cannot keep the server from
// its own client; the rest are taken by the next calls.
constexpr int kMaxAcceptsPerPump = 64;
} // namespace

uint32_t PeerAddress(const Socket& socket) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (!socket.Valid() ||
        ::getpeername(socket.Fd(), reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        addr.sin_family != AF_INET)
        return 0;
    return ntohl(addr.sin_addr.s_addr);
}

bool HasClosed(const Socket& socket) {
    pollfd p{socket.Fd(), POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

CClientGate::CClientGate(std::string server, int index, CAllowedAddresses allowed)
    : name_(std::move(server) + " " + std::to_string(index)), allowed_(std::move(allowed)) {}

void CClientGate::Pump(Socket& listener) {
    DropClosedWaiting();
    if (acceptFailing_ && int32_t(GetTickCount() - acceptRetryAt_) < 0)
        return;
    // A look first: accept() on an empty queue costs the kernel a socket it
    // then throws away, and the servers pump with every request they answer.
    if (!WaitReadable(listener.Fd(), 0)) {
        acceptFailing_ = false;
        return;
    }
    for (int taken = 0; taken < kMaxAcceptsPerPump; ++taken) {
        SocketError error = SocketError::None;
        Socket client = listener.Accept(&error);
        if (!client.Valid()) {
            if (error == SocketError::WouldBlock) {
                acceptFailing_ = false;
                return;
            }
            if (error == SocketError::Aborted)
                continue; // the peer gave up before it was taken
            // A connection waits but cannot be taken (out of file descriptors,
            // say): say so once and try again a little later.
            if (!acceptFailing_)
                spdlog::warn("{}: cannot accept a connection: {}; trying again", name_,
                             std::strerror(errno));
            acceptFailing_ = true;
            acceptRetryAt_ = GetTickCount() + kAcceptRetryMs;
            return;
        }
        acceptFailing_ = false;
        const uint32_t address = PeerAddress(client);
        if (!allowed_.Allows(address)) {
            Refuse(std::move(client), address);
            continue;
        }
        if (HasClosed(client))
            continue; // gave up before it was taken
        if (waiting_.size() >= kMaxWaiting)
            DropClosedWaiting();
        if (waiting_.size() >= kMaxWaiting) {
            queueFullLog_.Warn("{}: {} clients already wait; the connection from {} is closed",
                               name_, waiting_.size(), AddressText(address));
            continue; // closed as it goes
        }
        spdlog::debug("{}: {} waits (place {})", name_, AddressText(address), waiting_.size() + 1);
        waiting_.push_back({std::move(client), address});
    }
}

void CClientGate::Refuse(Socket socket, uint32_t address) {
    socket.Close();
    if (warnedAddresses_.size() < kMaxWarnedAddresses && warnedAddresses_.insert(address).second) {
        spdlog::warn("{}: connection from {} refused: not an allowed PLC address ({})", name_,
                     AddressText(address), allowed_.Text());
        return;
    }
    refusedLog_.Warn("{}: connection from {} refused again: not an allowed PLC address", name_,
                     AddressText(address));
}

void CClientGate::DropClosedWaiting() {
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        if (!HasClosed(it->socket)) {
            ++it;
            continue;
        }
        spdlog::debug("{}: {} closed while it waited", name_, AddressText(it->address));
        it = waiting_.erase(it);
    }
}

Socket CClientGate::Next(std::string& address) {
    if (waiting_.empty())
        return Socket();
    WaitingClient next = std::move(waiting_.front());
    waiting_.pop_front();
    address = AddressText(next.address);
    return std::move(next.socket);
}

} // namespace tarvix
