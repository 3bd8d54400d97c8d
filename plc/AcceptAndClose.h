#pragma once
#include <atomic>
#include <cstdint>

namespace tarvix {

class CThread;

// Listens on `port` (0 = any free port), stores the bound port in `boundPort`
// and accepts and closes every connection, polling every 10 ms, until `thread`
// is terminated. On a socket error sets `socketError` to 1 and returns.
void AcceptAndCloseUntilTerminated(const CThread& thread, int port,
                                   std::atomic<uint16_t>& boundPort, std::atomic<int>& socketError);

} // namespace tarvix
