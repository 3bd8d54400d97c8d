#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

namespace tarvix {

class Socket;

// The listening socket of a PLC server ("loop server 0", ...): non-blocking,
// on the low 16 bits of `port`. Invalid (and logged) when it cannot listen.
Socket ListenForClients(const char* server, int index, int port);

// Waits for the next client, polling every 10 ms, until `cancelled()` turns
// true. Returns it non-blocking with no send delay and with keep-alive probes
// that end the connection of a peer that vanished without closing it; invalid
// when cancelled or when the connection could not be set up (then
// `setupFailed` is true).
Socket AcceptClient(Socket& listener, const std::function<bool()>& cancelled, bool& setupFailed);

// Sends all `size` bytes on a non-blocking socket. While the socket's buffer
// is full it waits until it can write again; it gives up when the connection
// fails, when no byte could be written for `stallTimeoutMs`, or when
// `cancelled()` turns true. True only when every byte went out, so a record is
// never left half sent without the caller knowing the connection is spoilt.
bool SendAll(Socket& socket, const void* data, size_t size, uint32_t stallTimeoutMs,
             const std::function<bool()>& cancelled);

} // namespace tarvix
