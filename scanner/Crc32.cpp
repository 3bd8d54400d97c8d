#include "scanner/Crc32.h"

#include <array>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tarvix {

namespace {

constexpr uint64_t kPolynomial = 0x104C11DB7ull; // with its x^32 term

// Slicing by 8: table k gives the CRC of a byte followed by k zero bytes, so
// eight bytes are folded into the register with eight independent look-ups
// instead of a chain of eight dependent ones.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr CrcTables MakeTables() {
    CrcTables t{};
    for (uint32_t byte = 0; byte < 256; ++byte) {
        uint32_t crc = byte << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ uint32_t(kPolynomial) : crc << 1;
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

#if defined(__x86_64__)

// x^n mod P, the remainder of shifting a block n bits further along.
constexpr uint64_t XPowerMod(unsigned n) {
    uint64_t r = 1;
    for (unsigned k = 0; k < n; ++k) {
        r <<= 1;
        if (r & (uint64_t(1) << 32))
            r ^= kPolynomial;
    }
    return r;
}

// Folding constants: a 128-bit block A moved n bits on is
// A.high * (x^(n+64) mod P) + A.low * (x^n mod P), of fewer than 96 bits.
struct Fold {
    uint64_t high;
    uint64_t low;
};
constexpr Fold FoldBy(unsigned bits) {
    return {XPowerMod(bits + 64), XPowerMod(bits)};
}

// A 16-byte block as a polynomial: its first byte the most significant.
[[gnu::target("pclmul,ssse3")]] inline __m128i LoadBlock(const uint8_t* q) {
    const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), reverse);
}

// a moved on by the bits of `f`, plus `next`.
[[gnu::target("pclmul,ssse3")]] inline __m128i FoldOn(__m128i a, Fold f, __m128i next) {
    const __m128i k = _mm_set_epi64x(int64_t(f.high), int64_t(f.low));
    return _mm_xor_si128(
        _mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x11), _mm_clmulepi64_si128(a, k, 0x00)), next);
}

// Carry-less multiplication folds 64 bytes per step into four 128-bit lanes
// (bytes taken most significant first, as the CRC reads its bits); the lanes
// are then folded into one, and the CRC of that one block and of the bytes
// after the last whole block follow from the tables. count >= 64.
[[gnu::target("pclmul,ssse3")]] uint32_t CrcFolded(uint32_t start, const uint8_t* p, size_t count) {
    constexpr Fold by512 = FoldBy(512), by384 = FoldBy(384), by256 = FoldBy(256),
                   by128 = FoldBy(128);
    const __m128i zero = _mm_setzero_si128();
    // The start value is the same as that value added to the first four bytes.
    __m128i a0 = _mm_xor_si128(LoadBlock(p), _mm_set_epi64x(int64_t(uint64_t(start) << 32), 0));
    __m128i a1 = LoadBlock(p + 16);
    __m128i a2 = LoadBlock(p + 32);
    __m128i a3 = LoadBlock(p + 48);
    size_t at = 64;
    for (; at + 64 <= count; at += 64) {
        a0 = FoldOn(a0, by512, LoadBlock(p + at));
        a1 = FoldOn(a1, by512, LoadBlock(p + at + 16));
        a2 = FoldOn(a2, by512, LoadBlock(p + at + 32));
        a3 = FoldOn(a3, by512, LoadBlock(p + at + 48));
    }
    __m128i x = _mm_xor_si128(_mm_xor_si128(FoldOn(a0, by384, a3), FoldOn(a1, by256, zero)),
                              FoldOn(a2, by128, zero));
    for (; at + 16 <= count; at += 16)
        x = FoldOn(x, by128, LoadBlock(p + at));
    // Back to bytes in message order: the block's CRC, then the rest.
    alignas(16) uint8_t block[16];
    const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    _mm_store_si128(reinterpret_cast<__m128i*>(block), _mm_shuffle_epi8(x, reverse));
    return CalculateCrcSliced(CalculateCrcSliced(0, block, sizeof block), p + at, count - at);
}

bool HasCarryLessMultiply() {
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
    return has;
}

#endif

} // namespace

uint32_t CalculateCrcSliced(uint32_t start, const uint8_t* bytes, size_t count) {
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

uint32_t CalculateCRC(uint32_t start, const uint8_t* bytes, size_t count) {
    if (count > kCrcMaxCount)
        return 0;
#if defined(__x86_64__)
    if (count >= 64 && HasCarryLessMultiply())
        return CrcFolded(start, bytes, count);
#endif
    return CalculateCrcSliced(start, bytes, count);
}

} // namespace tarvix
