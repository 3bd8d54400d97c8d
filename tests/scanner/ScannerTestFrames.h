#pragma once
// Builders for the byte streams a scanner sends: linearisation tables, legacy
// profile frames, containers. Shared by the scanner tests, the test peer and the
// benchmarks.
#include "scanner/Crc32.h"
#include "scanner/FrameFormat.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tarvix::testing {

using Bytes = std::vector<uint8_t>;

inline void PutLE(Bytes& b, size_t at, uint64_t v, size_t n) {
    for (size_t k = 0; k < n; ++k)
        b[at + k] = uint8_t(v >> (8 * k));
}
inline void AppendLE(Bytes& b, uint64_t v, size_t n) {
    for (size_t k = 0; k < n; ++k)
        b.push_back(uint8_t(v >> (8 * k)));
}
inline void AppendDouble(Bytes& b, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    AppendLE(b, bits, 8);
}
inline void AppendFloat(Bytes& b, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    AppendLE(b, bits, 4);
}

// Writes the big-endian CRC over everything before the last four bytes.
inline void SealCrc(Bytes& f) {
    const uint32_t crc = CalculateCRC(kCrcStartValue, f.data(), f.size() - 4);
    for (int k = 0; k < 4; ++k)
        f[f.size() - 4 + k] = uint8_t(crc >> (24 - 8 * k));
}

// ---- linearisation tables ----

// One matrix whose value is linear: value = cu * u + cv * v + c0 on every cell.
inline Bytes LinearMatrix(const std::vector<double>& gu, const std::vector<double>& gv, double cu,
                          double cv, double c0) {
    Bytes m;
    AppendLE(m, gu.size() - 1, 4);
    AppendLE(m, gv.size() - 1, 4);
    for (double g : gu)
        AppendDouble(m, g);
    for (double g : gv)
        AppendDouble(m, g);
    for (double u : gu) {
        for (double v : gv) {
            double c[16] = {};
            c[0] = cu * u + cv * v + c0; // c[0][0]
            c[1] = cv;                   // c[0][1]: dv
            c[4] = cu;                   // c[1][0]: du
            for (double x : c)
                AppendDouble(m, x);
        }
    }
    return m;
}

inline void AppendBlock(Bytes& t, uint32_t type, const Bytes& payload) {
    AppendLE(t, type, 4);
    AppendLE(t, payload.size(), 4);
    t.insert(t.end(), payload.begin(), payload.end());
}

inline Bytes LinMagic() {
    return Bytes{'L', 'I', 'N', '1', 'D', 'D', 0, 0};
}

inline Bytes RangeBlock(float zBegin, float zRange, float xStart, float xEnd, int32_t width) {
    Bytes r;
    AppendFloat(r, zBegin);
    AppendFloat(r, zRange);
    AppendFloat(r, xStart);
    AppendFloat(r, xEnd);
    AppendLE(r, 0, 4);
    AppendLE(r, uint32_t(width), 4);
    for (int k = 0; k < 5; ++k)
        AppendLE(r, 0, 4);
    return r;
}

// The standard test table: columns 0..2048 and rows 0..2048 map to
// x = 0.1 * column - 50 and z = 0.05 * row + 100 (mm); field 100..200 mm deep,
// 80 mm wide near and 120 mm far.
constexpr double kTableX(double column) {
    return 0.1 * column - 50;
}
constexpr double kTableZ(double row) {
    return 0.05 * row + 100;
}

inline Bytes StandardTable(int32_t sensorWidth = 2048) {
    const std::vector<double> grid{0, 512, 1024, 1536, 2048};
    Bytes t = LinMagic();
    AppendBlock(t, 1, Bytes{1, 2, 3, 4, 5, 6, 7, 8});
    AppendBlock(t, 2, RangeBlock(100, 100, 80, 120, sensorWidth));
    Bytes pair = LinearMatrix(grid, grid, 0.1, 0, -50);
    const Bytes zm = LinearMatrix(grid, grid, 0, 0.05, 100);
    pair.insert(pair.end(), zm.begin(), zm.end());
    AppendBlock(t, 3, pair);
    return t;
}

// ---- legacy frames ----

// Wraps a payload into a legacy frame: type, marker, 32-bit length, payload, CRC.
inline Bytes LegacyFrame(uint8_t type, const Bytes& payload) {
    Bytes f{type, frame::kLegacyMarker};
    AppendLE(f, payload.size() + 10, 4);
    f.insert(f.end(), payload.begin(), payload.end());
    AppendLE(f, 0, 4);
    SealCrc(f);
    return f;
}

struct Peak {
    uint16_t position = 0;  // 1/32 pixel
    uint16_t intensity = 0; // 10 bits
    uint8_t width = 0;      // 6 bits
    uint16_t fourth = 0;
};

struct ProfileSpec {
    uint16_t counter = 0;
    uint32_t encoder = 0;
    uint16_t axisASize = 2048, axisAOffset = 0, axisAEnd = 2047;
    uint16_t axisBSize = 1024, axisBOffset = 0, axisBEnd = 1023;
    bool layoutFlag = false;
    uint8_t peakMask = 0x01;
    bool extra = false;
    uint8_t contentMask = 0; // 0 = all four fields
    std::vector<std::array<Peak, 4>> columns;
};

// One column per entry of `positions`, peak 0 only, intensity 4 * position % 1024.
inline ProfileSpec SimpleProfile(uint16_t counter, uint32_t encoder,
                                 const std::vector<uint16_t>& positions) {
    ProfileSpec s;
    s.counter = counter;
    s.encoder = encoder;
    for (uint16_t p : positions) {
        std::array<Peak, 4> col{};
        col[0] = Peak{p, uint16_t((p * 4) % 1024), 9, 0};
        s.columns.push_back(col);
    }
    return s;
}

inline void AppendPeak(Bytes& d, const Peak& p, uint8_t content) {
    if (content & 1)
        AppendLE(d, p.position, 2);
    if (content & 2)
        d.push_back(uint8_t(p.intensity >> 2));
    if (content & 4)
        d.push_back(uint8_t((p.intensity & 3) << 6 | (p.width & 0x3F)));
    if (content & 8)
        AppendLE(d, p.fourth, 2);
}

inline Bytes LegacyProfileFrame(const ProfileSpec& s) {
    namespace L = frame::legacy;
    Bytes f(L::kColumnData, 0);
    f[0] = frame::kTypeProfile;
    f[1] = frame::kLegacyMarker;
    PutLE(f, L::kProfileCounter, s.counter, 2);
    PutLE(f, L::kEncoder, s.encoder, 4);
    PutLE(f, L::kAxisASize, s.axisASize, 2);
    PutLE(f, L::kAxisAOffset, s.axisAOffset, 2);
    PutLE(f, L::kAxisAEnd, s.axisAEnd, 2);
    PutLE(f, L::kAxisBSize, s.axisBSize, 2);
    PutLE(f, L::kAxisBOffset, s.axisBOffset, 2);
    PutLE(f, L::kAxisBEnd, s.axisBEnd, 2);
    PutLE(f, L::kHeaderWord1, 0xBEEF, 2);
    PutLE(f, L::kHeaderWord2, 0x1234, 2);
    f[L::kStatusByte62] = 0x62;
    f[L::kStatusByte63] = 0x63;
    f[L::kLayout] = s.layoutFlag ? 0x10 : 0;
    f[L::kPeakMask] = uint8_t(s.peakMask | (s.extra ? 0x10 : 0));
    f[L::kContentMask] = s.contentMask;
    const uint8_t content = s.contentMask ? s.contentMask : 0x0F;
    const uint8_t considered = s.layoutFlag ? (s.peakMask & 3) : (s.peakMask & 0x0F);
    for (const auto& col : s.columns) {
        for (int p = 0; p < 4; ++p) {
            if (!(considered & (1 << p)))
                continue;
            AppendPeak(f, col[p], content);
            if (s.extra && s.layoutFlag)
                f.insert(f.end(), L::kExtraPerPeak, 0xEE);
        }
        if (s.extra && !s.layoutFlag)
            f.insert(f.end(), L::kExtraPerColumn, 0xEE);
    }
    f.insert(f.end(), L::kTrailerSize, 0);
    f[f.size() - L::kStatusFromEnd14] = 0xA1;
    f[f.size() - L::kStatusFromEnd13] = 0xA2;
    PutLE(f, frame::kLegacyLengthOffset, f.size(), 4);
    SealCrc(f);
    return f;
}

// ---- containers ----

inline Bytes ContainerBlock(uint32_t id, const Bytes& payload) {
    Bytes b;
    AppendLE(b, id, 4);
    AppendLE(b, payload.size() + 8, 4);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// Blocks are given whole (id and length included); the end block is added, with
// the CRC as its last four bytes.
inline Bytes Container(const std::vector<Bytes>& blocks) {
    Bytes c;
    AppendLE(c, frame::kContainerMagic, 4);
    AppendLE(c, 0, 4);
    for (const auto& b : blocks)
        c.insert(c.end(), b.begin(), b.end());
    AppendLE(c, frame::block::kEnd, 4);
    AppendLE(c, 12, 4);
    AppendLE(c, 0, 4);
    PutLE(c, 4, c.size(), 4);
    SealCrc(c);
    return c;
}

inline Bytes HeaderBlock(uint16_t counter, uint32_t encoder) {
    Bytes p(36, 0); // block of 44 bytes; payload offsets are block offsets - 8
    PutLE(p, 0, counter, 2);
    PutLE(p, 6, encoder, 4);
    return ContainerBlock(frame::block::kHeader, p);
}

inline Bytes AxisBlock(uint32_t id, uint16_t offset, uint16_t size, uint16_t end) {
    Bytes p(id == frame::block::kAxisA ? 52 : 56, 0);
    PutLE(p, 2, offset, 2);
    PutLE(p, 4, size, 2);
    PutLE(p, 6, end, 2);
    return ContainerBlock(id, p);
}

// Profile block with 16-bit positions, 8-bit intensity and width fields, no
// fourth field unless asked; columns as in ProfileSpec.
inline Bytes ProfileBlock(const ProfileSpec& s, uint8_t extraBits = 0) {
    Bytes p(12, 0); // header bytes +8 .. +19
    p[2] = s.peakMask;
    p[3] = uint8_t((s.layoutFlag ? 0x80 : 0) | (extraBits ? 0x01 : 0));
    p[4] = s.contentMask;
    p[5] = 16;
    p[6] = 8;
    p[7] = 8;
    p[8] = 16;
    p[9] = extraBits;
    const uint8_t content = s.contentMask ? s.contentMask : 0x0F;
    for (const auto& col : s.columns) {
        for (int k = 0; k < 4; ++k) {
            if (!(s.peakMask & (1 << k)))
                continue;
            AppendPeak(p, col[k], content);
            p.insert(p.end(), extraBits / 8, 0xEE);
        }
    }
    return ContainerBlock(frame::block::kProfile, p);
}

// A profile container: header, both axes (columns along axis B unless the layout
// flag is set), profile.
inline Bytes ProfileContainer(const ProfileSpec& s, uint8_t extraBits = 0) {
    return Container({HeaderBlock(s.counter, s.encoder),
                      AxisBlock(frame::block::kAxisA, s.axisAOffset, s.axisASize, s.axisAEnd),
                      AxisBlock(frame::block::kAxisB, s.axisBOffset, s.axisBSize, s.axisBEnd),
                      ProfileBlock(s, extraBits)});
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

} // namespace tarvix::testing
