/*
 * A test scanner that listens on a loopback port chosen by the kernel and serves one client at a
 * time on its own thread. Run accepts each connection and hands it to Serve, which keeps it until
 * the client closes, DropConnection is called or the destructor sets stop_. Serve sends the
 * optional greeting and script, then polls for input every millisecond. ParseCommands splits that
 * input into commands, records them, and switches streaming on or off or resets the frame counter.
 * While streaming, Serve sends one frame per period. The test thread reads the atomics and the
 * command list, which mutex_ guards, and only the peer thread touches counter_.
 */
#pragma once
// A small stand-in scanner for the integration tests: a TCP server on a free
// loopback port that records every command it receives, follows the acquisition
// start and stop commands, and streams profile frames while acquisition runs.
#include "tests/scanner/ScannerTestFrames.h"
#include "tests/support/TestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tarvix::testing {

// Waits up to `timeoutMs` for `condition`, polling every millisecond.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 5000) {
    return test_support::Eventually(condition, std::chrono::milliseconds(timeoutMs));
}

// A port on which nothing listens (bound once, then released).
inline uint16_t UnusedPort() {
    // Binding to port 0 makes the kernel pick a free port, which getsockname reads back; the port
    // is only known to be free at the moment the socket closes.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

class ScannerPeer {
public:
    struct Options {
        bool container = false;    // stream containers instead of legacy frames
        bool silent = false;       // accept, record, never send
        bool ignoreStop = false;   // keeps streaming after "SetAcquisitionStop"
        int periodMs = 2;          // one frame per period while acquisition runs
        uint16_t firstCounter = 0; // counter of the first frame after the 0x9A reset
        std::set<uint16_t> skip;   // counters whose frames are never sent
        Bytes onConnect;           // sent once after each accepted connection
        std::vector<Bytes> script; // 100 ms later each piece in its own send, 3 ms apart
        std::vector<uint16_t> positions{100, 200, 300, 400}; // peak 0 per column
    };

    ScannerPeer() : ScannerPeer(Options{}) {}
    explicit ScannerPeer(Options options) : opt_(std::move(options)) {
        // The socket is bound and the port stored before the thread starts, so Port() is valid as
        // soon as the constructor returns; a backlog of 4 lets later clients wait while one is
        // served.
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listen_, 4);
        socklen_t len = sizeof a;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    ~ScannerPeer() {
        // Run and Serve check stop_ between polls of at most 10 ms and 1 ms, so the join returns
        // soon; the listening socket is closed only after the thread has ended.
        stop_ = true;
        thread_.join();
        ::close(listen_);
    }
    ScannerPeer(const ScannerPeer&) = delete;
    ScannerPeer& operator=(const ScannerPeer&) = delete;

    uint16_t Port() const { return port_; }
    std::string PortText() const { return std::to_string(port_); }
    int Connections() const { return connections_.load(); }
    bool Connected() const { return connected_.load(); }
    bool Streaming() const { return streaming_.load(); }
    uint32_t FramesSent() const { return framesSent_.load(); }

    // Commands in the order received: text commands as sent (with "\r"), 8-byte
    // commands as "B:" and 16 hex digits.
    std::vector<std::string> Commands() const {
        std::lock_guard lock(mutex_);
        return commands_;
    }
    size_t CountOf(const std::string& command) const {
        const auto all = Commands();
        return size_t(std::count(all.begin(), all.end(), command));
    }
    void ClearCommands() {
        std::lock_guard lock(mutex_);
        commands_.clear();
    }
    // Closes the current connection (the client should reconnect).
    void DropConnection() { drop_ = true; }
    // Stops (or resumes) sending frames while acquisition runs.
    void SetSilent(bool silent) { silentNow_ = silent; }

    // Reads exactly eight bytes, so the caller must have them; the bytes 00 00 00 00 00 9A 00 02
    // give "B:00000000009A0002".
    static std::string Hex(const uint8_t* b) {
        static const char* digits = "0123456789ABCDEF";
        std::string s = "B:";
        for (int k = 0; k < 8; ++k) {
            s += digits[b[k] >> 4];
            s += digits[b[k] & 15];
        }
        return s;
    }

private:
    void Run() {
        while (!stop_) {
            pollfd p{listen_, POLLIN, 0};
            // The 10 ms poll timeout lets the loop notice stop_ even when no client ever connects.
            if (::poll(&p, 1, 10) <= 0)
                continue;
            const int fd = ::accept(listen_, nullptr, nullptr);
            if (fd < 0)
                continue;
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            ++connections_;
            connected_ = true;
            Serve(fd);
            // Cleared after each connection, so a new client gets no frames until it sends its own
            // start command.
            streaming_ = false;
            connected_ = false;
            ::close(fd);
        }
    }

    void Serve(int fd) {
        // With silent set only the greeting is skipped; the script is still sent.
        if (!opt_.onConnect.empty() && !opt_.silent)
            SendAll(fd, opt_.onConnect);
        if (!opt_.script.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (const Bytes& piece : opt_.script) {
            SendAll(fd, piece);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        std::string input;
        // Each deadline is the previous one plus periodMs, so a late frame does not push later
        // frames back; while not streaming it is reset to now, so the first frame goes out as soon
        // as streaming starts.
        auto nextFrame = std::chrono::steady_clock::now();
        while (!stop_ && !drop_) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 1) > 0) {
                uint8_t buf[4096];
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0)
                    return;
                input.append(reinterpret_cast<char*>(buf), size_t(n));
                ParseCommands(input);
            }
            if (streaming_ && !opt_.silent && !silentNow_ &&
                std::chrono::steady_clock::now() >= nextFrame) {
                nextFrame += std::chrono::milliseconds(opt_.periodMs);
                // The counter wraps after 65535, and a skipped counter is still used up, so the
                // client sees a gap; the encoder value is always the counter times 5.
                const uint16_t c = counter_++;
                if (!opt_.skip.count(c)) {
                    ProfileSpec s = SimpleProfile(c, uint32_t(c) * 5u, opt_.positions);
                    SendAll(fd, opt_.container ? ProfileContainer(s) : LegacyProfileFrame(s));
                    ++framesSent_;
                }
            } else if (!streaming_) {
                nextFrame = std::chrono::steady_clock::now();
            }
        }
        // Reset here so that a drop request ends only the current connection and the next one is
        // served normally.
        drop_ = false;
    }

    void ParseCommands(std::string& in) {
        for (;;) {
            if (in.empty())
                return;
            const uint8_t first = uint8_t(in[0]);
            std::string command;
            // The first byte alone decides the kind of command: an 8-byte command whose first byte
            // is 0x41 or more is read as text and waits for a "\r".
            if (first >= 'A') {
                const size_t end = in.find('\r');
                // An incomplete command stays in `in` and is completed by the next recv.
                if (end == std::string::npos)
                    return;
                command = in.substr(0, end + 1);
                in.erase(0, end + 1);
            } else {
                if (in.size() < 8)
                    return;
                command = Hex(reinterpret_cast<const uint8_t*>(in.data()));
                in.erase(0, 8);
            }
            // The flags change before the command is recorded, and a stop that is ignored is still
            // recorded.
            if (command == "SetAcquisitionStart\r")
                streaming_ = true;
            else if (command == "SetAcquisitionStop\r" && !opt_.ignoreStop)
                streaming_ = false;
            else if (command == "B:00000000009A0002")
                counter_ = opt_.firstCounter;
            std::lock_guard lock(mutex_);
            commands_.push_back(command);
        }
    }

    void SendAll(int fd, const Bytes& b) {
        size_t at = 0;
        while (at < b.size() && !stop_ && !drop_) {
            // Non-blocking sends let stop_ and drop_ be checked between pieces; on EAGAIN the loop
            // waits up to 10 ms for room, and any other error gives up the rest of the frame
            // without notice.
            const ssize_t n = ::send(fd, b.data() + at, b.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                at += size_t(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                return;
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 10);
        }
    }

    Options opt_;
    int listen_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> drop_{false};
    std::atomic<bool> connected_{false};
    std::atomic<bool> streaming_{false};
    std::atomic<bool> silentNow_{false};
    std::atomic<int> connections_{0};
    std::atomic<uint32_t> framesSent_{0};
    uint16_t counter_ = 0; // peer thread only
    mutable std::mutex mutex_;
    std::vector<std::string> commands_;
};

} // namespace tarvix::testing
