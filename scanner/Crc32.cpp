#include "scanner/Crc32.h"

#include <array>

namespace tarvix {

namespace {

constexpr std::array<uint32_t, 256> MakeTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t byte = 0; byte < 256; ++byte) {
        uint32_t crc = byte << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        table[byte] = crc;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kTable = MakeTable();

} // namespace

uint32_t CalculateCRC(uint32_t start, const uint8_t* bytes, size_t count) {
    if (count > kCrcMaxCount)
        return 0;
    uint32_t crc = start;
    for (size_t k = 0; k < count; ++k)
        crc = (crc << 8) ^ kTable[((crc >> 24) ^ bytes[k]) & 0xFFu];
    return crc;
}

} // namespace tarvix
