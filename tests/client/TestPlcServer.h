#pragma once
// A small PLC-side server pair for the client tests: a loop server that
// answers every request with the current answer block and a result server
// that sends object record X when the request's GetResultX changes to X.
// Both listen on free loopback ports; one thread serves both.

#include "client/ClientWire.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tarvix::client::testing {

class TestPlcServer {
public:
    TestPlcServer() {
        // Listen fills in both ports before the thread starts, so LoopPort and ResultPort are
        // valid as soon as the constructor returns.
        loopListen_ = Listen(loopPort_);
        resultListen_ = Listen(resultPort_);
        const AnswerBlock initial{};
        for (std::size_t i = 0; i < kAnswerBlockSize; ++i) {
            answer_[i] = initial[i];
        }
        // The answer is copied element by element into the atomics; LastMeasuredObj starts at 255,
        // so the client asks for no record until a test sets it.
        answer_[LastMeasuredObj] = 255;
        // The thread is started last, after every field it reads has its value.
        thread_ = std::thread([this] { Run(); });
    }
    ~TestPlcServer() {
        // Run checks stop_ once per round, and a round is bounded by the 5 ms poll plus at most
        // one ServeLoop pause, so join does not wait long.
        stop_ = true;
        thread_.join();
        for (int fd : {loopListen_, resultListen_, loopConn_, resultConn_}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    TestPlcServer(const TestPlcServer&) = delete;
    TestPlcServer& operator=(const TestPlcServer&) = delete;

    std::uint16_t LoopPort() const { return loopPort_; }
    std::uint16_t ResultPort() const { return resultPort_; }

    // Each element is its own atomic, so setting two elements takes two steps: an answer copied
    // between the two calls carries only the first change.
    void SetAnswer(std::size_t element, std::uint8_t value) { answer_[element] = value; }
    // index must be 0 to 9, the size of records_; the record goes out only when a later request
    // changes GetResultX to that index.
    void SetRecord(int index, const ObjectRecord& record) {
        std::lock_guard lock(mutex_);
        records_[std::size_t(index)] = record;
    }
    // Bytes sent on the result connection as they are (in one send).
    void SendRaw(std::vector<std::uint8_t> bytes) {
        std::lock_guard lock(mutex_);
        // Queued bytes go out on the next Run round while a result client is connected, before any
        // pending record.
        raw_.push_back(std::move(bytes));
    }
    // Answers go out in two pieces with a pause between them.
    void SplitAnswers(bool split) { splitAnswers_ = split; }
    // Only the first `size` bytes of each answer go out.
    void ShortAnswers(std::size_t size) { answerSize_ = size; }

    // Closes both client connections (as a restarting server would).
    void DropClients() { drop_ = true; }
    // Counts accepted loop connections over the server's whole life, so a client that reconnects
    // once brings it to 2.
    int LoopConnections() const { return loopConnections_; }

    // A copy taken under mutex_; after a loop connection closes, it reads as a fresh block with
    // GetResultX 255 until the next request arrives.
    RequestBlock LastRequest() const {
        std::lock_guard lock(mutex_);
        return request_;
    }
    int Requests() const { return requests_; }
    int RecordsSent() const { return recordsSent_; }
    bool LoopClient() const { return loopClient_; }
    bool ResultClient() const { return resultClient_; }

private:
    // The zeroed address leaves sin_port at 0, so bind takes a free port chosen by the kernel and
    // getsockname reads it back into port; any failing step throws.
    static int Listen(std::uint16_t& port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(fd, 8) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("test server: cannot listen");
        }
        port = ntohs(address.sin_port);
        return fd;
    }

    static bool SendAll(int fd, const std::uint8_t* data, std::size_t size) {
        while (size > 0) {
            // MSG_NOSIGNAL stops a send to a closed peer from raising SIGPIPE in the test process;
            // the send fails instead and the caller gets false.
            const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
            if (sent <= 0) {
                return false;
            }
            data += sent;
            size -= std::size_t(sent);
        }
        return true;
    }

    void CloseLoop() {
        ::close(loopConn_);
        loopConn_ = -1;
        loopClient_ = false;
        // The stored request is reset, so the next client's first GetResultX counts as a change
        // from 255; a new client that asks for 3 at once gets record 3.
        std::lock_guard lock(mutex_);
        request_ = RequestBlock{};
        request_[GetResultX] = 255;
    }

    void CloseResult() {
        ::close(resultConn_);
        resultConn_ = -1;
        resultClient_ = false;
    }

    void ServeLoop() {
        std::array<std::uint8_t, kRequestBlockSize> in{};
        // One recv of at most kRequestBlockSize bytes; a shorter read overwrites only the first
        // got bytes of request_, and the rest keep their old values.
        const ssize_t got = ::recv(loopConn_, in.data(), in.size(), 0);
        if (got <= 0) {
            CloseLoop();
            return;
        }
        {
            std::lock_guard lock(mutex_);
            const std::uint8_t previous = request_[GetResultX];
            std::copy_n(in.begin(), got, request_.begin());
            // Only a change counts: repeating the same GetResultX sends nothing, and 255 or any
            // value above 9 never sets pendingRecord_. A pending index not yet sent is replaced by
            // a newer one.
            if (request_[GetResultX] != previous && request_[GetResultX] <= 9) {
                pendingRecord_ = request_[GetResultX];
            }
        }
        ++requests_;
        std::array<std::uint8_t, kAnswerBlockSize> out;
        for (std::size_t i = 0; i < out.size(); ++i) {
            out[i] = answer_[i];
        }
        // With ShortAnswers(5) only bytes 0 to 4 go out. SplitAnswers sends bytes 0 to 4, waits 20
        // ms, then sends the rest, so the reader gets one answer in two reads. A short size wins
        // over splitting.
        if (answerSize_ < out.size()) {
            SendAll(loopConn_, out.data(), answerSize_);
        } else if (splitAnswers_) {
            SendAll(loopConn_, out.data(), 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            SendAll(loopConn_, out.data() + 5, out.size() - 5);
        } else {
            SendAll(loopConn_, out.data(), out.size());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    void ServeResult() {
        std::vector<std::vector<std::uint8_t>> raw;
        ObjectRecord record;
        bool sendRecord = false;
        {
            std::lock_guard lock(mutex_);
            // The queue and the pending index are taken under mutex_ and sent after it is
            // released, so SendRaw, SetRecord and LastRequest never wait on a socket.
            raw.swap(raw_);
            if (pendingRecord_ >= 0) {
                record = records_[std::size_t(pendingRecord_)];
                pendingRecord_ = -1;
                sendRecord = true;
            }
        }
        for (const auto& bytes : raw) {
            SendAll(resultConn_, bytes.data(), bytes.size());
        }
        // recordsSent_ counts only records whose whole send succeeded, and it rises after the send
        // returns, so a client can print a record before the count goes up.
        if (sendRecord && SendAll(resultConn_, record.Bytes.data(), record.Bytes.size())) {
            ++recordsSent_;
        }
    }

    void Run() {
        while (!stop_) {
            // exchange consumes one DropClients call, and only connections that are open get
            // closed.
            if (drop_.exchange(false)) {
                if (loopConn_ >= 0) {
                    CloseLoop();
                }
                if (resultConn_ >= 0) {
                    CloseResult();
                }
            }
            std::vector<pollfd> fds;
            // Each slot polls the listener while no client is connected and the connection once
            // one is, so one client per socket is served at a time and later connects wait in the
            // backlog.
            fds.push_back({loopConn_ < 0 ? loopListen_ : loopConn_, POLLIN, 0});
            fds.push_back({resultConn_ < 0 ? resultListen_ : resultConn_, POLLIN, 0});
            // The 5 ms timeout bounds how long stop_, drop_ and queued sends wait; a poll error
            // simply starts the next round.
            if (::poll(fds.data(), fds.size(), 5) < 0) {
                continue;
            }
            if (loopConn_ < 0 && (fds[0].revents & POLLIN)) {
                loopConn_ = ::accept(loopListen_, nullptr, nullptr);
                loopClient_ = loopConn_ >= 0;
                loopConnections_ += loopConn_ >= 0 ? 1 : 0;
            } else if (loopConn_ >= 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
                ServeLoop();
            }
            if (resultConn_ < 0 && (fds[1].revents & POLLIN)) {
                resultConn_ = ::accept(resultListen_, nullptr, nullptr);
                resultClient_ = resultConn_ >= 0;
            } else if (resultConn_ >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
                std::uint8_t dropped[64];
                // Input on the result socket is read and thrown away; only a zero return, which is
                // the peer's orderly close, closes the connection.
                if (::recv(resultConn_, dropped, sizeof dropped, MSG_DONTWAIT) == 0) {
                    CloseResult();
                }
            }
            // Runs every round while a result client is connected, whether or not poll reported
            // anything.
            if (resultConn_ >= 0) {
                ServeResult();
            }
        }
    }

    std::uint16_t loopPort_ = 0;
    std::uint16_t resultPort_ = 0;
    int loopListen_ = -1;
    int resultListen_ = -1;
    int loopConn_ = -1;   // used by the server thread only
    int resultConn_ = -1; // used by the server thread only
    std::array<std::atomic<std::uint8_t>, kAnswerBlockSize> answer_{};
    std::atomic<bool> splitAnswers_{false};
    std::atomic<std::size_t> answerSize_{kAnswerBlockSize};
    std::atomic<bool> stop_{false};
    std::atomic<bool> drop_{false};
    std::atomic<int> loopConnections_{0};
    std::atomic<int> requests_{0};
    std::atomic<int> recordsSent_{0};
    std::atomic<bool> loopClient_{false};
    std::atomic<bool> resultClient_{false};
    mutable std::mutex mutex_;
    // request_ starts with GetResultX 255, the same state CloseLoop restores, so the first
    // GetResultX a client sends counts as a change.
    RequestBlock request_ = [] {
        RequestBlock block{};
        block[GetResultX] = 255;
        return block;
    }();
    std::array<ObjectRecord, 10> records_{};
    std::vector<std::vector<std::uint8_t>> raw_;
    int pendingRecord_ = -1; // under mutex_
    std::thread thread_;
};

// A record with the given index and areas, the marks, and recognisable
// values in every other field.
inline ObjectRecord MakeRecord(std::uint8_t index, const std::vector<float>& areas, float distance,
                               float volume, float length) {
    ObjectRecord record;
    record.Bytes[0] = 'S';
    record.Bytes[1] = 'T';
    record.Bytes[2] = 'A';
    record.Bytes[record_offset::ObjectIndex] = index;
    record.Bytes[record_offset::Hour] = 13;
    record.Bytes[record_offset::Minute] = 45;
    record.Bytes[record_offset::Second] = 7;
    // AreaCount takes areas.size(), and each area is a 4-byte float placed right after the
    // previous one; two areas fill Areas and Areas + 4.
    PutInt16(record, record_offset::AreaCount, std::int16_t(areas.size()));
    for (std::size_t i = 0; i < areas.size(); ++i) {
        PutFloat(record, record_offset::Areas + 4 * i, areas[i]);
    }
    PutFloat(record, record_offset::Distance, distance);
    PutDouble(record, record_offset::EncoderCoef, 1.0);
    PutFloat(record, record_offset::Volume, volume);
    PutFloat(record, record_offset::Length, length);
    for (int s = 0; s < 4; ++s) {
        record.Bytes[record_offset::Intensity + std::size_t(s)] = std::uint8_t(100 + s);
    }
    record.Bytes[record_offset::MedianSize] = 5;
    PutDouble(record, record_offset::StartPosition, 1250.5);
    PutDouble(record, record_offset::EndPosition, 1260.25);
    // Tests that clear EndMark build a record that RecordFollower judges Incomplete.
    record.Bytes[record_offset::EndMark] = 'E';
    record.Bytes[record_offset::EndMark + 1] = 'N';
    record.Bytes[record_offset::EndMark + 2] = 'D';
    return record;
}

} // namespace tarvix::client::testing
