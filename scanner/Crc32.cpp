#include "scanner/Crc32.h"

#include <array>

namespace tarvix {

namespace {

// Slicing by 8: table k gives the CRC of a byte followed by k zero bytes, so
// eight bytes are folded into the register with eight independent look-ups
// instead of a chain of eight dependent ones.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr CrcTables MakeTables() {
    CrcTables t{};
    for (uint32_t byte = 0; byte < 256; ++byte) {
        uint32_t crc = byte << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        t[0][byte] = crc;
    }
    for (size_t k = 1; k < t.size(); ++k)
        for (uint32_t byte = 0; byte < 256; ++byte)
            t[k][byte] = (t[k - 1][byte] << 8) ^ t[0][t[k - 1][byte] >> 24];
    return t;
}

constexpr CrcTables kTables = MakeTables();

uint32_t BigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

} // namespace

uint32_t CalculateCRC(uint32_t start, const uint8_t* bytes, size_t count) {
    if (count > kCrcMaxCount)
        return 0;
    const auto& t = kTables;
    uint32_t crc = start;
    const uint8_t* p = bytes;
    for (size_t blocks = count / 8; blocks > 0; --blocks, p += 8) {
        const uint32_t high = crc ^ BigEndian32(p);
        crc = t[7][high >> 24] ^ t[6][(high >> 16) & 0xFFu] ^ t[5][(high >> 8) & 0xFFu] ^
              t[4][high & 0xFFu] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    }
    for (size_t k = 0; k < count % 8; ++k)
        crc = (crc << 8) ^ t[0][((crc >> 24) ^ p[k]) & 0xFFu];
    return crc;
}

} // namespace tarvix
