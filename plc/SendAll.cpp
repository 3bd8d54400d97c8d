/*
 * Calls Send on a non-blocking socket until every byte is out, waiting up to 10 ms for writability
 * between attempts.
 */
#include "plc/SendAll.h"

#include "platform/Socket.h"
#include "platform/Tick.h"

#include <poll.h>

namespace tarvix {

bool SendAll(Socket& socket, const void* data, size_t size, uint32_t stallTimeoutMs,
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
            return false;
        // The stall clock restarts at every partial write, so a slow peer that still reads is not
        // cut off. Only WouldBlock with no progress counts toward the limit.
        if (cancelled() || TicksSince(lastProgress) >= stallTimeoutMs)
            return false;
        pollfd pfd{socket.Fd(), POLLOUT, 0};
        ::poll(&pfd, 1, 10);
    }
    return true;
}

} // namespace tarvix
