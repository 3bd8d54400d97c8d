#pragma once
// A program object on a fresh config dir (settings loaded, the displays of a
// station without a screen), and a small blocking TCP client that plays the
// PLC (or the result client) on loopback.
#include "config/ProgramSettings.h"
#include "core/Program.h"
#include "measure/ResultRecords.h"
#include "plc/PlcBlocks.h"
#include "tests/support/NoDisplays.h"
#include "tests/support/TestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace tarvix::test {

using namespace std::chrono_literals;

using test_support::Eventually;

class ProgramOnTempDir {
public:
    ProgramOnTempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tarvix_plc_XXXXXX").string();
        if (!mkdtemp(tmpl.data()))
            std::abort();
        dir_ = tmpl;
        program_ = std::make_unique<Program>(dir_);
        program_->DlgProgramSettings->LoadSettings();
        test_support::ConnectNoDisplays(*program_);
    }
    ~ProgramOnTempDir() {
        program_.reset();
        std::filesystem::remove_all(dir_);
    }
    Program& program() { return *program_; }
    TDlgProgramSettings& settings() { return *program_->DlgProgramSettings; }

    // Selects the method whose selector text is `name`; false if not offered.
    bool SelectMethod(const std::string& name) {
        const auto items = settings().GetMethodSelectorItems();
        for (size_t i = 0; i < items.size(); ++i) {
            if (items[i] == name) {
                settings().SetMethodSelectorPosition(static_cast<int>(i));
                return true;
            }
        }
        return false;
    }

private:
    std::string dir_;
    std::unique_ptr<Program> program_;
};

// A loop request: EchoReq, GetResultX and StartStopMeasure set, the rest 0.
inline std::vector<uint8_t> Request(uint8_t echo, uint8_t getResult = 255, uint8_t start = 0) {
    std::vector<uint8_t> r(kInputBlockSize, 0);
    r[StartStopMeasure] = start;
    r[InGetResultX] = getResult;
    r[EchoReq] = echo;
    return r;
}

// An object record with its marks, `areas` areas 100, 101, ... and volume 1234.5.
inline structObjectRecord MakeObjectRecord(uint8_t index, int16_t areas) {
    structObjectRecord r{};
    std::memcpy(r.StartMark, "STA", 3);
    std::memcpy(r.EndMark, "END", 3);
    r.ObjectIndex = index;
    r.AreaCount = areas;
    for (int i = 0; i < areas; ++i)
        r.Areas[i] = static_cast<float>(100 + i);
    r.Volume = 1234.5f;
    return r;
}

class TestClient {
public:
    TestClient() = default;
    ~TestClient() { Close(); }
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    bool Connect(uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    void Close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    // Forgets the connection without a word to the peer (no FIN, no RST), as a
    // PLC does that loses power. False when the system refuses it (TCP repair
    // mode needs CAP_NET_ADMIN).
    bool Vanish() {
        const int on = 1;
        if (::setsockopt(fd_, IPPROTO_TCP, TCP_REPAIR, &on, sizeof on) != 0)
            return false;
        Close();
        return true;
    }
    // Whether the peer closes the connection (end of stream or reset) within
    // `limit`; bytes that arrive meanwhile are dropped.
    bool ClosedByPeer(std::chrono::milliseconds limit = 5000ms) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            uint8_t buf[1024];
            if (::recv(fd_, buf, sizeof buf, 0) <= 0)
                return true;
        }
    }
    bool Send(const std::vector<uint8_t>& bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }
    // Reads exactly `n` bytes, or what arrived before `limit` passed.
    std::vector<uint8_t> Receive(size_t n, std::chrono::milliseconds limit = 5000ms) {
        std::vector<uint8_t> out;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (out.size() < n) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                break;
            uint8_t buf[16384];
            const ssize_t got = ::recv(fd_, buf, std::min(sizeof buf, n - out.size()), 0);
            if (got <= 0)
                break;
            out.insert(out.end(), buf, buf + got);
        }
        return out;
    }
    // One loop exchange: the request, then the 14-byte answer.
    std::vector<uint8_t> Exchange(const std::vector<uint8_t>& request) {
        if (!Send(request))
            return {};
        return Receive(14);
    }

private:
    int fd_ = -1;
};

} // namespace tarvix::test
