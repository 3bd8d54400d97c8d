#pragma once
// The door of one PLC server. A server serves one client at a time; the gate
// takes every other connection off the listening socket as soon as it arrives,
// so that none is left to the kernel's backlog, and
//  - closes at once a client whose address is not on the pair's allowed list
//    (one warning per address, repeats rate-limited), so that it never queues
//    in front of the PLC;
//  - holds the others unread, in arrival order, until the server is free; a
//    waiting client that closes meanwhile simply leaves the queue;
//  - closes at once, with a rate-limited warning, a client that finds
//    kMaxWaiting others already waiting.
// Used by the server's own thread only.
#include "platform/RateLimitedLog.h"
#include "platform/Socket.h"
#include "plc/AllowedAddresses.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <set>
#include <string>

namespace tarvix {

// What the creator of a server pair tells both its servers about clients.
struct ServerGuard {
    static constexpr uint32_t kDefaultLoopReceiveTimeoutMs = 5000;

    // The PLC addresses served; others are refused (default: anyone).
    CAllowedAddresses Allowed;
    // The loop server drops a client that has sent no request for this long
    // (a PLC repeats its request as soon as it has the answer); 0 = never.
    uint32_t LoopReceiveTimeoutMs = kDefaultLoopReceiveTimeoutMs;
};

class CClientGate {
public:
    static constexpr size_t kMaxWaiting = 8;

    // `server` and `index` name the server in log lines ("loop server", 0).
    CClientGate(std::string server, int index, CAllowedAddresses allowed);

    // Takes every pending connection off the non-blocking `listener`, screens
    // and queues it, and lets waiting clients that have closed go. Cheap when
    // nothing happened; call it every few milliseconds, also while serving.
    void Pump(Socket& listener);

    // The client that has waited longest (`address` its dotted address), or
    // an invalid socket when none waits.
    Socket Next(std::string& address);

    size_t Waiting() const { return waiting_.size(); }

private:
    struct WaitingClient {
        Socket socket;
        uint32_t address;
    };
    void Refuse(Socket socket, uint32_t address);
    void DropClosedWaiting();

    std::string name_; // "loop server 0"
    CAllowedAddresses allowed_;
    std::deque<WaitingClient> waiting_;
    std::set<uint32_t> warnedAddresses_;
    CRateLimitedLog refusedLog_;
    CRateLimitedLog queueFullLog_;
    bool acceptFailing_ = false;
    uint32_t acceptRetryAt_ = 0;
};

// Whether the peer of a connected socket has closed (or reset) it.
bool HasClosed(const Socket& socket);

// The IPv4 address of the peer of a connected socket (host byte order), 0
// when unknown.
uint32_t PeerAddress(const Socket& socket);

} // namespace tarvix
