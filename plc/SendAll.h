#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

namespace tarvix {

class Socket;

// Sends all `size` bytes on a non-blocking socket. While the socket's buffer
// is full it waits until it can write again; it gives up when the connection
// fails, when no byte could be written for `stallTimeoutMs`, or when
// `cancelled()` turns true. True only when every byte went out, so a record is
// never left half sent without the caller knowing the connection is spoilt.
bool SendAll(Socket& socket, const void* data, size_t size, uint32_t stallTimeoutMs,
             const std::function<bool()>& cancelled);

} // namespace tarvix
