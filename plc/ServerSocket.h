#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace tarvix {

class CClientGate;
class Socket;
class WakeUpFd;

// The listening socket of a PLC server ("loop server 0", ...): non-blocking,
// on the low 16 bits of `port`. Invalid (and logged) when it cannot listen.
Socket ListenForClients(const char* server, int index, int port);

// Waits for the next client the gate lets in, taking connections off
// `listener` as they come, until `cancelled()` turns true. Returns it
// non-blocking with no send delay and with keep-alive probes that end the
// connection of a peer that vanished without closing it (`address` its dotted
// address); invalid when cancelled or when the connection could not be set up
// (then `setupFailed` is true). With a `wake`, the wait for a connection
// sleeps until one comes or `wake` is signalled (the server's Terminate()
// signals it and `cancelled()` then turns true), so that a server without a
// client costs nothing; without one it looks every 10 ms.
Socket AcceptClient(Socket& listener, CClientGate& gate, const std::function<bool()>& cancelled,
                    bool& setupFailed, std::string& address, const WakeUpFd* wake = nullptr);

// Keep-alive probes that end the connection of a PLC that vanished without
// closing it (lost power, pulled cable), as AcceptClient sets them.
void KeepPlcConnectionAlive(Socket& client);

// Reads and drops whatever the client has sent, up to `limit` bytes, without
// waiting. False when the connection is over (closed, reset or aborted).
bool DiscardReceived(Socket& socket, size_t limit);

// Fixes the send buffer of a connection at `bytes` (the kernel doubles it for
// its bookkeeping) instead of letting it grow.
void LimitSendBuffer(Socket& socket, int bytes);

enum class SendResult { Sent, Stalled, Failed, Cancelled };

// Sends all `size` bytes on a non-blocking socket. While the socket's buffer
// is full it waits until it can write again; it gives up when the connection
// fails (Failed), when no byte could be written for `stallTimeoutMs` (Stalled:
// the peer does not read), or when `cancelled()` turns true (Cancelled). Sent
// only when every byte went out, so a record is never left half sent without
// the caller knowing the connection is spoilt.
SendResult SendAll(Socket& socket, const void* data, size_t size, uint32_t stallTimeoutMs,
                   const std::function<bool()>& cancelled);

} // namespace tarvix
