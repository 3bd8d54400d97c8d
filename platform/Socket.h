#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace tarvix {

// What went wrong with a socket call, in the terms the program logic decides
// on: would-block (nothing to do yet), aborted and reset (the connection is
// gone), closed (orderly end by the peer), anything else.
enum class SocketError { None, WouldBlock, Aborted, Reset, Closed, Other };

// Maps an errno value of a socket call to a SocketError.
SocketError SocketErrorFromErrno(int err);

// Result of Recv/Send: bytes moved (> 0), or 0 with `error` set.
struct SocketIo {
    size_t bytes = 0;
    SocketError error = SocketError::None;
    int sysError = 0; // errno, for log lines
};

// Progress of a non-blocking connect.
enum class ConnectState { Connected, InProgress, Failed };

// An owned TCP socket (IPv4). Closed when destroyed; move-only.
class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() { Close(); }
    Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // A new TCP stream socket; invalid on failure (errno kept).
    static Socket CreateTcp();

    bool Valid() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    void Close();

    bool SetNonBlocking(bool on);
    bool SetNoDelay(bool on);
    // Keep-alive probes after `idleSeconds` without traffic, every
    // `intervalSeconds`, and the connection fails after `probes` unanswered
    // ones; data not acknowledged within `unackedTimeoutMs` fails it as well.
    // Finds a peer that vanished without closing (power loss, pulled cable).
    bool SetKeepAlive(int idleSeconds, int intervalSeconds, int probes, uint32_t unackedTimeoutMs);

    // Starts connecting to a dotted-decimal IPv4 `address` (no name lookup) on
    // `port`. On a non-blocking socket returns InProgress while the handshake
    // runs; an address that does not parse gives Failed.
    ConnectState ConnectStart(const std::string& address, uint16_t port);
    // Waits up to `timeoutMs` for a started connect to finish.
    ConnectState ConnectWait(uint32_t timeoutMs);

    SocketIo Recv(void* buffer, size_t size);
    // Sends without raising SIGPIPE; a reset peer gives Reset.
    SocketIo Send(const void* data, size_t size);

    // A listening socket on `port` (0 = any free port) of `bindAddress`
    // (dotted IPv4; "0.0.0.0" = every local address), address reuse on.
    // Invalid on failure (errno kept).
    static Socket Listen(uint16_t port, int backlog, const std::string& bindAddress = "0.0.0.0");
    // The local port the socket is bound to (0 if unknown).
    uint16_t LocalPort() const;
    // Accepts one pending connection. On a non-blocking listening socket an
    // empty queue gives an invalid socket and `error` = WouldBlock.
    Socket Accept(SocketError* error = nullptr);

private:
    int fd_ = -1;
};

// Waits up to `timeoutMs` until `fd` is readable; true when it is.
bool WaitReadable(int fd, uint32_t timeoutMs);

// A wake-up that another thread gives to one blocked in WaitReadable (an
// eventfd): signalled until Clear(). Any thread may signal.
class WakeUpFd {
public:
    WakeUpFd();
    ~WakeUpFd();
    WakeUpFd(const WakeUpFd&) = delete;
    WakeUpFd& operator=(const WakeUpFd&) = delete;

    void Signal();
    void Clear();
    int Fd() const { return fd_; }

private:
    int fd_ = -1;
};

enum class SocketWait { Readable, Woken, TimedOut };

// Waits up to `timeoutMs` until `fd` is readable or `wake` is signalled.
SocketWait WaitReadable(int fd, const WakeUpFd& wake, uint32_t timeoutMs);

} // namespace tarvix
