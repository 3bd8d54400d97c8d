// Test helpers: a reference CRC, a reference reader of linearisation tables,
// and a loopback client that reads whole frames from a simulated scanner.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace simtest {

// Little-endian: the bytes 0x34 0x12 give 0x1234.
inline uint16_t U16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t U32(const uint8_t* p) {
    // p[3] is cast before the shift by 24, because a promoted int with its top bit set would
    // overflow.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline double F64(const uint8_t* p) {
    // The bytes are copied in host order; memcpy avoids alignment and aliasing problems for
    // unaligned pointers into frames.
    double v;
    std::memcpy(&v, p, 8);
    return v;
}
inline float F32(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

// CRC-32/MPEG-2 bit by bit, without a table.
inline uint32_t ReferenceCrc(const uint8_t* data, size_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        // Each byte is XORed into the top eight bits and then shifted out MSB first, with the
        // polynomial applied whenever the top bit is set; there is no final XOR.
        crc ^= static_cast<uint32_t>(data[i]) << 24;
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// True if the last four bytes hold the big-endian CRC of the others.
inline bool CrcOk(const std::vector<uint8_t>& f) {
    // Frames shorter than eight bytes are rejected outright.
    if (f.size() < 8)
        return false;
    const uint32_t crc = ReferenceCrc(f.data(), f.size() - 4);
    const size_t n = f.size();
    // The CRC is stored big-endian, so 0x12345678 must appear as 12 34 56 78, unlike the
    // little-endian fields read by U16 and U32.
    return f[n - 4] == (crc >> 24) && f[n - 3] == ((crc >> 16) & 0xFF) &&
           f[n - 2] == ((crc >> 8) & 0xFF) && f[n - 1] == (crc & 0xFF);
}

// A linearisation table read the way the format describes it.
struct RefMatrix {
    // nu and nv count cells, so gu holds nu+1 points and gv holds nv+1.
    uint32_t nu = 0, nv = 0;
    std::vector<double> gu, gv, coef; // coef[((i * (nv + 1)) + j) * 16 + a * 4 + b]
    // 0 inside, 1 outside the grid.
    int Eval(double u, double v, double& out) const {
        // Points outside the grid return 1 and leave out unchanged.
        if (u < gu[0] || u > gu[nu] || v < gv[0] || v > gv[nv])
            return 1;
        // Binary search for the cell where g[mid] <= x <= g[mid+1]. For the grid {0,1,2,3} with
        // x=2.5: mid=1 and 2.5>g[2] give lo=1; then mid=2, g[2]<=2.5<=g[3], so the cell is 2. The
        // guard limits the search to 64 steps.
        auto cell = [](const std::vector<double>& g, uint32_t n, double x) {
            uint32_t lo = 0, hi = n, mid = 0;
            for (int guard = 0; guard < 64; ++guard) {
                mid = (lo + hi) / 2;
                if (g[mid] > x)
                    hi = mid;
                else if (x > g[mid + 1])
                    lo = mid;
                else
                    break;
            }
            return mid;
        };
        const uint32_t i = cell(gu, nu, u), j = cell(gv, nv, v);
        // The polynomial is evaluated in offsets from the cell's lower grid point, not in absolute
        // u and v.
        const double du = u - gu[i], dv = v - gv[j];
        const double* c = &coef[(static_cast<size_t>(i) * (nv + 1) + j) * 16];
        double sum = 0;
        // Bicubic sum of c[a*4+b]*du^a*dv^b over the cell's 16 coefficients.
        for (int a = 0; a < 4; ++a)
            for (int b = 0; b < 4; ++b)
                sum += c[a * 4 + b] * std::pow(du, a) * std::pow(dv, b);
        out = sum;
        return 0;
    }
};

struct RefTable {
    bool ok = false;
    uint64_t id = 0;
    bool rangeValid = false;
    float zBegin = 0, zRange = 0, xStart = 0, xEnd = 0;
    int32_t sensorWidth = 0;
    RefMatrix x, z;
    std::string info, registers;
};

// Returns the number of bytes used, or 0 when the header or the data it sizes does not fit. Each
// grid point is one double and each coefficient block is 16 doubles (128 bytes), so nu=nv=1 needs
// 8+16+16+4*128 = 552 bytes.
inline size_t ReadRefMatrix(const uint8_t* p, size_t n, RefMatrix& m) {
    if (n < 8)
        return 0;
    m.nu = U32(p);
    m.nv = U32(p + 4);
    const size_t need = 8 + (m.nu + 1) * 8 + (m.nv + 1) * 8 + (m.nu + 1) * (m.nv + 1) * 128;
    if (n < need)
        return 0;
    // Values are appended, so m should be empty on entry.
    const uint8_t* q = p + 8;
    for (uint32_t i = 0; i <= m.nu; ++i, q += 8)
        m.gu.push_back(F64(q));
    for (uint32_t j = 0; j <= m.nv; ++j, q += 8)
        m.gv.push_back(F64(q));
    for (size_t k = 0; k < (m.nu + 1) * (m.nv + 1) * 16; ++k, q += 8)
        m.coef.push_back(F64(q));
    return need;
}

inline RefTable ReadRefTable(const uint8_t* p, size_t n) {
    RefTable t;
    // The file starts with an 8-byte header, then records of a u32 type and a u32 size followed by
    // size bytes of payload.
    if (n < 8 || std::memcmp(p, "LIN1DD\0", 7) != 0)
        return t;
    size_t at = 8;
    bool forward = false;
    while (at < n) {
        // A truncated record header or payload returns at once, with ok still false.
        if (at + 8 > n)
            return t;
        const uint32_t type = U32(p + at), size = U32(p + at + 4);
        const uint8_t* b = p + at + 8;
        if (at + 8 + size > n)
            return t;
        if (type == 1 && size == 8)
            t.id = U32(b) | (static_cast<uint64_t>(U32(b + 4)) << 32);
        // Only the floats at offsets 0, 4, 8 and 12 and the integer at offset 20 are read,
        // although 44 bytes are required.
        if (type == 2 && size >= 44) {
            t.zBegin = F32(b);
            t.zRange = F32(b + 4);
            t.xStart = F32(b + 8);
            t.xEnd = F32(b + 12);
            t.sensorWidth = static_cast<int32_t>(U32(b + 20));
            t.rangeValid = true;
        }
        if (type == 3) {
            const size_t used = ReadRefMatrix(b, size, t.x);
            // A type-3 record holds the x matrix directly followed by the z matrix; forward is
            // true only when both parse.
            forward = used > 0 && ReadRefMatrix(b + used, size - used, t.z) > 0;
        }
        if ((type == 5 || type == 6) && size > 0) {
            // size-1 drops the last byte, the string terminator; records of size 0 are skipped, so
            // the subtraction cannot wrap.
            std::string s(reinterpret_cast<const char*>(b), size - 1);
            (type == 5 ? t.info : t.registers) = s;
        }
        at += 8 + size;
    }
    // ok depends only on the matrices; id, range and the strings are optional.
    t.ok = forward;
    return t;
}

// A client of one simulated scanner that reassembles frames by their length.
class FrameClient {
public:
    explicit FrameClient(uint16_t port, const char* address = "127.0.0.1") {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        inet_pton(AF_INET, address, &sa.sin_addr);
        // A failed connect only leaves connected_ false; callers check Connected(), and the
        // descriptor is still closed by the destructor.
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    }
    ~FrameClient() {
        if (fd_ >= 0)
            close(fd_);
    }
    bool Connected() const { return connected_; }
    void Send(const std::string& text) { Send(text.data(), text.size()); }
    void Send(const void* data, size_t n) {
        // ASSERT inside a void helper records the failure but returns only from Send, not from the
        // calling test.
        ASSERT_EQ(send(fd_, data, n, MSG_NOSIGNAL), (ssize_t)n);
    }
    void SendBytes(std::initializer_list<uint8_t> bytes) {
        std::vector<uint8_t> v(bytes);
        Send(v.data(), v.size());
    }
    void Greet() { SendBytes({0x02, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x02}); }
    void Register(uint8_t reg, uint8_t value) { SendBytes({0, 0, 0, 0, 0, reg, 0, value}); }

    // The next whole frame, or nothing if none came before the deadline or the
    // peer closed. With resync, bytes before a frame start and frames whose
    // CRC fails are skipped byte by byte.
    std::optional<std::vector<uint8_t>> Next(std::chrono::milliseconds timeout,
                                             bool resync = false) {
        // The deadline is fixed once, so the repeated polls together never wait longer than
        // timeout.
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (true) {
            // Buffered frames are taken before reading the socket, so one recv that brings several
            // frames serves several calls.
            if (auto f = Take(resync))
                return f;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || closed_)
                return std::nullopt;
            pollfd p{fd_, POLLIN, 0};
            // A time-out or poll error loops back, where the deadline check ends the wait.
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            uint8_t tmp[65536];
            const ssize_t got = recv(fd_, tmp, sizeof tmp, 0);
            // A closed peer is only marked; the loop goes on so that frames already buffered can
            // still be returned before nullopt.
            if (got <= 0) {
                closed_ = true;
                continue;
            }
            buf_.insert(buf_.end(), tmp, tmp + got);
        }
    }
    // The next profile frame (skips tables).
    std::optional<std::vector<uint8_t>> NextProfile(std::chrono::milliseconds timeout) {
        // Frames whose first byte is 7 are tables and are skipped; the first time-out ends the
        // search, and each call to Next gets the full timeout again.
        while (auto f = Next(timeout))
            if ((*f)[0] != 7)
                return f;
        return std::nullopt;
    }
    bool Closed() const { return closed_; }

    // Raw bytes as they arrive (bytes already buffered by Next come first):
    // the count, 0 on time-out, -1 when the peer closed.
    ssize_t Recv(uint8_t* out, size_t n, std::chrono::milliseconds timeout) {
        // Buffered bytes are returned alone, possibly fewer than n, without touching the socket.
        if (!buf_.empty()) {
            const size_t k = std::min(n, buf_.size());
            std::memcpy(out, buf_.data(), k);
            buf_.erase(buf_.begin(), buf_.begin() + k);
            return static_cast<ssize_t>(k);
        }
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0)
            return 0;
        const ssize_t got = recv(fd_, out, n, 0);
        if (got <= 0) {
            closed_ = true;
            return -1;
        }
        return got;
    }

private:
    static bool IsStart(const uint8_t* p) {
        // Reads up to four bytes; Take calls it only when at least eight are buffered.
        return ((p[0] == 2 || p[0] == 7) && p[1] == 0x19) ||
               (p[0] == 0xFF && p[1] == 0x01 && p[2] == 0x1A && p[3] == 0x02);
    }
    std::optional<std::vector<uint8_t>> Take(bool resync) {
        while (buf_.size() >= 8) {
            if (!IsStart(buf_.data())) {
                if (!resync)
                    return std::nullopt;
                buf_.erase(buf_.begin());
                continue;
            }
            const bool container = buf_[0] == 0xFF;
            // The little-endian length counts the whole frame and sits at offset 2 in frames
            // starting with 2 or 7 and at offset 4 in container frames; for example, container
            // bytes 4-7 of 00 10 00 00 give 4096.
            const uint32_t len = U32(buf_.data() + (container ? 4 : 2));
            // Without resync, a bad start or length leaves buf_ untouched, so every later call
            // returns nothing until Next's deadline passes.
            if (len < 10 || len > 8'000'000) {
                if (!resync)
                    return std::nullopt;
                buf_.erase(buf_.begin());
                continue;
            }
            // A partial frame stays in buf_ until more bytes arrive.
            if (buf_.size() < len)
                return std::nullopt;
            std::vector<uint8_t> f(buf_.begin(), buf_.begin() + len);
            // On a CRC failure only one byte is dropped, so a false start inside data is passed
            // over and the search continues at the next byte.
            if (resync && !CrcOk(f)) {
                buf_.erase(buf_.begin());
                continue;
            }
            buf_.erase(buf_.begin(), buf_.begin() + len);
            return f;
        }
        return std::nullopt;
    }
    int fd_ = -1;
    bool connected_ = false;
    bool closed_ = false;
    std::vector<uint8_t> buf_;
};

// Peak positions (peak 0, position field) of a legacy frame with the
// simulator's default layout.
inline std::vector<uint16_t> LegacyPositions(const std::vector<uint8_t>& f) {
    // The column count is taken from offset 65 and positions from offset 320 in steps of 4; the
    // frame must hold 320+4*count bytes, and this is not checked.
    std::vector<uint16_t> pos(U16(f.data() + 65));
    for (size_t c = 0; c < pos.size(); ++c)
        pos[c] = U16(f.data() + 320 + 4 * c);
    return pos;
}

} // namespace simtest
