/*
 * Wraps POSIX IPv4 TCP calls in a move-only owner of a descriptor and turns errno into SocketError
 * for the program logic. A connect runs in two steps: ConnectStart issues the connect, and
 * ConnectWait polls for writability and then reads SO_ERROR for the outcome. Recv and Send report
 * the bytes moved, or a classified error with the raw errno kept for logs. WakeUpFd is an eventfd
 * that the second WaitReadable overload polls next to a socket, so another thread can end a
 * blocking wait.
 */
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarvix {

SocketError SocketErrorFromErrno(int err) {
    switch (err) {
    case 0:
        return SocketError::None;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    // EINTR and EINPROGRESS count as would-block: the call can be retried or waited on later.
    case EINTR:
    case EINPROGRESS:
        return SocketError::WouldBlock;
    case ECONNABORTED:
        return SocketError::Aborted;
    case ECONNRESET:
    case EPIPE:
        return SocketError::Reset;
    default:
        return SocketError::Other;
    }
}

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        // Closing first keeps the descriptor held before the move from leaking; the self check
        // keeps a self-move from closing the socket it is about to keep.
        Close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

Socket Socket::CreateTcp() {
    // SOCK_CLOEXEC keeps the descriptor out of child processes started with exec.
    return Socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
}

void Socket::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

bool Socket::SetNonBlocking(bool on) {
    // The current flags are read first so that setting or clearing O_NONBLOCK leaves the others as
    // they were.
    const int flags = ::fcntl(fd_, F_GETFL, 0);
    if (flags < 0)
        return false;
    return ::fcntl(fd_, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) == 0;
}

bool Socket::SetNoDelay(bool on) {
    const int v = on ? 1 : 0;
    return ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &v, sizeof v) == 0;
}

bool Socket::SetKeepAlive(int idleSeconds, int intervalSeconds, int probes,
                          uint32_t unackedTimeoutMs) {
    const int on = 1;
    // TCP_USER_TIMEOUT takes an unsigned value in milliseconds; the chain stops at the first
    // option that fails and returns false.
    const unsigned timeout = unackedTimeoutMs;
    return ::setsockopt(fd_, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) == 0 &&
           ::setsockopt(fd_, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds) == 0 &&
           ::setsockopt(fd_, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds,
                        sizeof intervalSeconds) == 0 &&
           ::setsockopt(fd_, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes) == 0 &&
           ::setsockopt(fd_, IPPROTO_TCP, TCP_USER_TIMEOUT, &timeout, sizeof timeout) == 0;
}

namespace {
bool MakeAddress(const std::string& address, uint16_t port, sockaddr_in& out) {
    out = {};
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    // inet_pton returns 1 only for valid dotted-decimal IPv4 text, so a host name fails here.
    return ::inet_pton(AF_INET, address.c_str(), &out.sin_addr) == 1;
}
} // namespace

ConnectState Socket::ConnectStart(const std::string& address, uint16_t port) {
    sockaddr_in addr{};
    if (fd_ < 0 || !MakeAddress(address, port, addr))
        return ConnectState::Failed;
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
        return ConnectState::Connected;
    // EALREADY means an earlier connect on this socket is still running, so it is reported as in
    // progress, like EINPROGRESS.
    if (errno == EINPROGRESS || errno == EINTR || errno == EALREADY)
        return ConnectState::InProgress;
    return ConnectState::Failed;
}

ConnectState Socket::ConnectWait(uint32_t timeoutMs) {
    if (fd_ < 0)
        return ConnectState::Failed;
    pollfd p{fd_, POLLOUT, 0};
    const int n = ::poll(&p, 1, static_cast<int>(timeoutMs));
    // A poll timeout is not a failure: the handshake may still complete on a later call.
    if (n == 0)
        return ConnectState::InProgress;
    if (n < 0)
        return errno == EINTR ? ConnectState::InProgress : ConnectState::Failed;
    int err = 0;
    socklen_t len = sizeof err;
    // Writability only says the handshake ended; SO_ERROR tells whether it succeeded, e.g. a
    // refused connection leaves ECONNREFUSED in err and gives Failed.
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0)
        return ConnectState::Failed;
    return ConnectState::Connected;
}

SocketIo Socket::Recv(void* buffer, size_t size) {
    const ssize_t n = ::recv(fd_, buffer, size, 0);
    if (n > 0)
        return {static_cast<size_t>(n), SocketError::None, 0};
    if (n == 0)
        return {0, size == 0 ? SocketError::None : SocketError::Closed, 0};
    // errno is copied before anything else can overwrite it.
    const int err = errno;
    return {0, SocketErrorFromErrno(err), err};
}

SocketIo Socket::Send(const void* data, size_t size) {
    // MSG_NOSIGNAL makes a send to a reset peer fail with EPIPE, mapped to Reset, instead of
    // raising SIGPIPE.
    const ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL);
    if (n >= 0)
        return {static_cast<size_t>(n), SocketError::None, 0};
    const int err = errno;
    return {0, SocketErrorFromErrno(err), err};
}

Socket Socket::Listen(uint16_t port, int backlog, const std::string& bindAddress) {
    sockaddr_in addr{};
    if (!MakeAddress(bindAddress, port, addr)) {
        // EINVAL is set so that a caller reading errno after an invalid result sees why, as with
        // the other failures.
        errno = EINVAL;
        return Socket();
    }
    Socket s = CreateTcp();
    if (!s.Valid())
        return s;
    const int one = 1;
    ::setsockopt(s.fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(s.fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(s.fd_, backlog) != 0) {
        // errno from bind or listen is saved across Close, which may change it, and restored for
        // the caller.
        const int err = errno;
        s.Close();
        errno = err;
    }
    return s;
}

uint16_t Socket::LocalPort() const {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return 0;
    // The port is turned back from network to host order; after Listen with port 0, this is the
    // port the kernel chose.
    return ntohs(addr.sin_port);
}

Socket Socket::Accept(SocketError* error) {
    // The peer address is not asked for; the accepted descriptor is close-on-exec.
    const int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (error)
        *error = fd >= 0 ? SocketError::None : SocketErrorFromErrno(errno);
    return Socket(fd);
}

bool WaitReadable(int fd, uint32_t timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    // POLLHUP counts as readable, so a closed peer wakes the waiter, whose next recv then sees the
    // end.
    return ::poll(&p, 1, static_cast<int>(timeoutMs)) > 0 && (p.revents & (POLLIN | POLLHUP)) != 0;
}

WakeUpFd::WakeUpFd() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

WakeUpFd::~WakeUpFd() {
    if (fd_ >= 0)
        ::close(fd_);
}

void WakeUpFd::Signal() {
    const uint64_t one = 1;
    // Adding one to the eventfd counter makes its descriptor readable until Clear reads it.
    if (fd_ >= 0 && ::write(fd_, &one, sizeof one) < 0) {
        // The counter is at its limit: it is signalled anyway.
    }
}

void WakeUpFd::Clear() {
    uint64_t value = 0;
    // One read returns and zeroes the whole counter, so several Signals are cleared at once; on
    // the non-blocking eventfd, an unsignalled read fails with EAGAIN instead of blocking.
    if (fd_ >= 0 && ::read(fd_, &value, sizeof value) < 0) {
        // Not signalled: nothing to clear.
    }
}

SocketWait WaitReadable(int fd, const WakeUpFd& wake, uint32_t timeoutMs) {
    pollfd p[2] = {{fd, POLLIN, 0}, {wake.Fd(), POLLIN, 0}};
    // Without a valid eventfd, only the socket is polled.
    const int n = ::poll(p, wake.Fd() >= 0 ? 2 : 1, static_cast<int>(timeoutMs));
    if (n <= 0)
        return SocketWait::TimedOut;
    // The wake-up is checked before data, so a signal wins even when the socket is readable too;
    // the wake stays signalled until Clear.
    if (p[1].revents & POLLIN)
        return SocketWait::Woken;
    // POLLERR also counts as readable, so the caller's recv reports the error.
    return (p[0].revents & (POLLIN | POLLHUP | POLLERR)) ? SocketWait::Readable
                                                         : SocketWait::TimedOut;
}

} // namespace tarvix
