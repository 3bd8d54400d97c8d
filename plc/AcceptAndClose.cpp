/*
 * Binds a listener, publishes its port, then until the thread is terminated takes each connection
 * that arrives and holds it only until the end of its loop pass, waking every 10 ms to check for
 * termination.
 */
#include "plc/AcceptAndClose.h"

#include "platform/Socket.h"
#include "platform/Thread.h"

#include <spdlog/spdlog.h>

namespace tarvix {

void AcceptAndCloseUntilTerminated(const CThread& thread, int port,
                                   std::atomic<uint16_t>& boundPort,
                                   std::atomic<int>& socketError) {
    // The range is checked before the uint16_t cast, which would otherwise turn 65536 into 0.
    if (port < 0 || port > 65535) {
        spdlog::warn("server: port {} is out of range", port);
        socketError = 1;
        return;
    }
    Socket listener = Socket::Listen(static_cast<uint16_t>(port), 256);
    if (!listener.Valid() || !listener.SetNonBlocking(true)) {
        spdlog::warn("server: cannot listen on port {}", port);
        socketError = 1;
        return;
    }
    boundPort = listener.LocalPort();
    while (!thread.Terminated()) {
        if (!WaitReadable(listener.Fd(), 10))
            continue;
        Socket client = listener.Accept();
    }
}

} // namespace tarvix
