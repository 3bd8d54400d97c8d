/*
 * Encodes the scanner's side of the wire: the CRC-32/MPEG-2 (by eight look-up tables, or on x86-64
 * CPUs with carry-less multiply by 16-byte folding for inputs of 64 bytes and more), legacy,
 * container and table frames, and the splitting of the received byte stream into commands. Each
 * frame builder sizes its buffer from the layout, zeroes it, writes the header fields
 * little-endian, lets WriteColumns fill the peak data and then calls SealFrame. SealFrame must
 * come last, because its CRC covers every byte before the final four.
 */
#include "sim/Wire.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace tarvix::sim {

namespace {

// Eight tables: table k holds the CRC of one byte followed by k zero bytes, so
// that eight bytes are taken per step with independent look-ups.
using CrcTables = std::array<std::array<uint32_t, 256>, 8>;

// Builds the slicing tables with a zero start value, so an entry is the register after shifting in
// its byte (and the zero bytes) MSB-first.
CrcTables MakeCrcTables() {
    CrcTables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        // The byte goes into the top of the register because the CRC works most significant bit
        // first.
        uint32_t c = i << 24;
        // Each of the eight steps shifts out one bit and reduces by the polynomial when that bit
        // was set.
        for (int b = 0; b < 8; ++b)
            c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
        t[0][i] = c;
    }
    // Table k follows from table k-1 by pushing one more zero byte through the register: shift
    // left 8 and reduce the byte that falls out via table 0.
    for (size_t k = 1; k < t.size(); ++k)
        for (uint32_t i = 0; i < 256; ++i)
            t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 24];
    return t;
}

const CrcTables kCrcTables = MakeCrcTables();

struct FieldSizes {
    int peaks;
    int perPeak;
    bool position, intensity, width, fourth;
};

// Example: peakMask 0x03 with contentMask 0 gives 2 peaks of 2+1+1+2 = 6 bytes, so 12 bytes a
// column. The default 0x01/0x07 gives 1 peak of 4 bytes.
FieldSizes SizesOf(const FrameLayout& layout) {
    FieldSizes s{};
    // Only the low four mask bits count, so at most four peaks are sent.
    s.peaks = std::popcount(static_cast<unsigned>(layout.peakMask & 0x0F));
    // A content mask of 0 is treated as all four fields.
    const uint8_t m = layout.contentMask == 0 ? 0x0F : layout.contentMask;
    s.position = m & 0x01;
    s.intensity = m & 0x02;
    s.width = m & 0x04;
    s.fourth = m & 0x08;
    s.perPeak =
        (s.position ? 2 : 0) + (s.intensity ? 1 : 0) + (s.width ? 1 : 0) + (s.fourth ? 2 : 0);
    return s;
}

// Writes the column data: peak 0 carries the measurement, further peaks are
// empty. Returns the number of bytes written.
size_t WriteColumns(uint8_t* p, std::span<const ColumnPeak> columns, const FieldSizes& s) {
    uint8_t* start = p;
    // This branch writes the same bytes as the general loop below for this layout; it only skips
    // the per-field checks.
    if (s.peaks == 1 && s.position && s.intensity && s.width && !s.fourth) {
        // The layout every scanner of a scene streams: four bytes a column.
        for (const ColumnPeak& col : columns) {
            // Example: position 0x1234 goes out as 0x34, 0x12; intensity 727 (0b1011010111) gives
            // 181 in the third byte and its low two bits 3 in the top of the fourth, as 0xC0 |
            // width.
            p[0] = static_cast<uint8_t>(col.position);
            p[1] = static_cast<uint8_t>(col.position >> 8);
            p[2] = static_cast<uint8_t>((col.intensity >> 2) & 0xFF);
            p[3] = static_cast<uint8_t>(((col.intensity & 0x03) << 6) | (col.width & 0x3F));
            p += 4;
        }
        return static_cast<size_t>(p - start);
    }
    for (const ColumnPeak& col : columns) {
        for (int peak = 0; peak < s.peaks; ++peak) {
            // Peaks after the first are written from a zero-valued peak, so their position is 0
            // (no peak).
            const ColumnPeak empty{};
            const ColumnPeak& v = peak == 0 ? col : empty;
            if (s.position) {
                PutU16(p, v.position);
                p += 2;
            }
            if (s.intensity)
                *p++ = static_cast<uint8_t>((v.intensity >> 2) & 0xFF);
            if (s.width)
                *p++ = static_cast<uint8_t>(((v.intensity & 0x03) << 6) | (v.width & 0x3F));
            // The fourth field is always written as zero.
            if (s.fourth) {
                PutU16(p, 0);
                p += 2;
            }
        }
    }
    return static_cast<size_t>(p - start);
}

// Writes the offset, the size and the last index of one axis at fixed block offsets. Example:
// offset 100 and size 50 give 149.
void PutAxis(uint8_t* p, uint16_t offset, uint16_t size) {
    PutU16(p + 10, offset);
    PutU16(p + 12, size);
    PutU16(p + 14, static_cast<uint16_t>(offset + size - 1));
}

} // namespace

namespace {

#if defined(__x86_64__)

// x^n mod P for the folding constants.
constexpr uint64_t PowerMod(unsigned n) {
    // Multiplies by x one step at a time and reduces whenever bit 32 is set, so the result always
    // stays below 2^32. The constant is the polynomial with its x^32 term.
    uint64_t r = 1;
    for (unsigned k = 0; k < n; ++k) {
        r <<= 1;
        if (r & (uint64_t(1) << 32))
            r ^= 0x104C11DB7ull;
    }
    return r;
}

[[gnu::target("pclmul,ssse3")]] inline __m128i Block(const uint8_t* p) {
    // Reverses the 16 bytes so that the first message byte becomes the most significant byte, as
    // the MSB-first CRC needs.
    const __m128i swap = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), swap);
}

// a * x^bits mod P (kept below 96 bits) plus b.
[[gnu::target("pclmul,ssse3")]] inline __m128i Fold(__m128i a, __m128i k, __m128i b) {
    // Selector 0x11 multiplies the high halves and 0x00 the low halves. With k = (x^192, x^128)
    // this shifts a forward by 128 bits modulo P before b is added.
    return _mm_xor_si128(
        _mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x11), _mm_clmulepi64_si128(a, k, 0x00)), b);
}

// The message folded 16 bytes at a time by carry-less multiplication; the CRC
// of the folded block and of the bytes after it by the tables. count >= 16.
[[gnu::target("pclmul,ssse3")]] uint32_t Crc32Folded(const uint8_t* data, size_t count,
                                                     uint32_t crc) {
    const __m128i by128 = _mm_set_epi64x(int64_t(PowerMod(192)), int64_t(PowerMod(128)));
    // The running CRC is XORed into the top 32 bits, which after the byte swap are the first four
    // message bytes, just as the table path XORs it into the first word.
    __m128i x = _mm_xor_si128(Block(data), _mm_set_epi64x(int64_t(uint64_t(crc) << 32), 0));
    size_t i = 16;
    for (; i + 16 <= count; i += 16)
        x = Fold(x, by128, Block(data + i));
    alignas(16) uint8_t bytes[16];
    const __m128i swap = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    // The folded value is stored back in message byte order, so it can be treated as ordinary
    // bytes.
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes), _mm_shuffle_epi8(x, swap));
    // The start value is already folded in, so the folded block is CRCed from 0. Then the 0..15
    // bytes that remain continue with the table path.
    return Crc32Mpeg2(data + i, count - i, Crc32Mpeg2(bytes, sizeof bytes, 0));
}

#endif

} // namespace

uint32_t Crc32Mpeg2(const uint8_t* data, size_t count, uint32_t crc) {
#if defined(__x86_64__)
    // Evaluated once, on the first call. Below 64 bytes, or without both CPU features, the table
    // path is used.
    static const bool folding = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
    if (count >= 64 && folding)
        return Crc32Folded(data, count, crc);
#endif
    const CrcTables& t = kCrcTables;
    size_t i = 0;
    // Eight bytes a step: the first four are combined with the register, the last four look up
    // their own tables. Every table is indexed by how many bytes follow its byte within the step.
    for (; i + 8 <= count; i += 8) {
        const uint8_t* p = data + i;
        const uint32_t w = crc ^ (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 |
                                  uint32_t(p[2]) << 8 | uint32_t(p[3]));
        crc = t[7][w >> 24] ^ t[6][(w >> 16) & 0xFF] ^ t[5][(w >> 8) & 0xFF] ^ t[4][w & 0xFF] ^
              t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    }
    // Bytes left after the last full step of eight are taken one at a time.
    for (; i < count; ++i)
        crc = (crc << 8) ^ t[0][((crc >> 24) ^ data[i]) & 0xFF];
    return crc;
}

// Needs a frame of at least four bytes. The CRC is written big-endian, unlike every other field.
void SealFrame(std::span<uint8_t> frame) {
    const size_t n = frame.size();
    const uint32_t crc = Crc32Mpeg2(frame.data(), n - 4);
    frame[n - 4] = static_cast<uint8_t>(crc >> 24);
    frame[n - 3] = static_cast<uint8_t>(crc >> 16);
    frame[n - 2] = static_cast<uint8_t>(crc >> 8);
    frame[n - 1] = static_cast<uint8_t>(crc);
}

void PutU8(uint8_t* p, uint8_t v) {
    p[0] = v;
}
void PutU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void PutU32(uint8_t* p, uint32_t v) {
    // Little-endian: the low half first, each half low byte first.
    PutU16(p, static_cast<uint16_t>(v));
    PutU16(p + 2, static_cast<uint16_t>(v >> 16));
}

void AppendU32(std::vector<uint8_t>& out, uint32_t v) {
    const size_t at = out.size();
    out.resize(at + 4);
    PutU32(out.data() + at, v);
}
void AppendF32(std::vector<uint8_t>& out, float v) {
    AppendU32(out, std::bit_cast<uint32_t>(v));
}
void AppendF64(std::vector<uint8_t>& out, double v) {
    const uint64_t bits = std::bit_cast<uint64_t>(v);
    // Low word first, which keeps the whole double little-endian.
    AppendU32(out, static_cast<uint32_t>(bits));
    AppendU32(out, static_cast<uint32_t>(bits >> 32));
}

void BuildLegacyProfile(const ProfileInfo& info, std::span<const ColumnPeak> columns,
                        const FrameLayout& layout, std::vector<uint8_t>& out) {
    const FieldSizes s = SizesOf(layout);
    // Example: 1280 columns in the default layout give 320 + 5120 + 64 = 5504 bytes. The CRC
    // occupies the last four bytes of the trailer.
    const size_t size =
        kLegacyHeaderSize + columns.size() * s.peaks * s.perPeak + kLegacyTrailerSize;
    // assign zeroes the whole frame, so every header field not written below reads as 0.
    out.assign(size, 0);
    uint8_t* p = out.data();
    p[0] = 2;
    p[1] = kFrameMarker;
    // The size field counts the whole frame, CRC included.
    PutU32(p + 2, static_cast<uint32_t>(size));
    PutU16(p + 6, info.counter);
    PutU32(p + 12, info.encoder);
    PutU16(p + 65, static_cast<uint16_t>(columns.size()));
    PutU16(p + 67, info.columnOffset);
    PutU16(p + 99, static_cast<uint16_t>(info.columnOffset + columns.size() - 1));
    p[192] = 0; // layout flag clear: axis A = columns, axis B = rows
    p[213] = layout.peakMask & 0x0F;
    p[215] = layout.contentMask;
    PutU16(p + 290, info.rows);
    PutU16(p + 292, info.rowOffset);
    PutU16(p + 294, static_cast<uint16_t>(info.rowOffset + info.rows - 1));
    WriteColumns(p + kLegacyHeaderSize, columns, s);
    SealFrame(out);
}

void BuildContainerProfile(const ProfileInfo& info, std::span<const ColumnPeak> columns,
                           const FrameLayout& layout, std::vector<uint8_t>& out) {
    const FieldSizes s = SizesOf(layout);
    constexpr size_t kHeader = 44, kStatus = 60, kAxisA = 60, kAxisB = 64, kEnd = 136;
    // Example: 1280 columns of 4 bytes give a profile block of 5140 bytes and a frame of 8 + 228 +
    // 5140 + 136 = 5512 bytes.
    const size_t profile = 20 + columns.size() * s.peaks * s.perPeak;
    const size_t size = 8 + kHeader + kStatus + kAxisA + kAxisB + profile + kEnd;
    out.assign(size, 0);
    uint8_t* p = out.data();
    PutU32(p, kContainerMagic);
    PutU32(p + 4, static_cast<uint32_t>(size));
    size_t at = 8;
    // Each block begins with its id and its length, and the length counts the whole block
    // including these 8 bytes. The lambda returns the block's start and moves the cursor past the
    // block.
    auto block = [&](uint32_t id, size_t length) {
        uint8_t* b = p + at;
        PutU32(b, id);
        PutU32(b + 4, static_cast<uint32_t>(length));
        at += length;
        return b;
    };
    uint8_t* header = block(kBlockHeader, kHeader);
    PutU16(header + 8, info.counter);
    PutU32(header + 14, info.encoder);
    // The status block is sent with only its id and length set.
    block(kBlockStatus, kStatus);
    // With the layout flag clear the rows come from axis A, the columns from B.
    PutAxis(block(kBlockAxisA, kAxisA), info.rowOffset, info.rows);
    PutAxis(block(kBlockAxisB, kAxisB), info.columnOffset, static_cast<uint16_t>(columns.size()));
    uint8_t* prof = block(kBlockProfile, profile);
    prof[10] = layout.peakMask & 0x0F;
    prof[11] = 0;
    prof[12] = layout.contentMask;
    prof[13] = 16;
    prof[14] = 8;
    prof[15] = 8;
    prof[16] = 16;
    prof[17] = 0;
    WriteColumns(prof + 20, columns, s);
    // SealFrame then overwrites the last four bytes of the end block with the CRC.
    block(kBlockEnd, kEnd);
    SealFrame(out);
}

std::vector<uint8_t> BuildTableFrame(std::span<const uint8_t> table) {
    // Six header bytes, the table, four CRC bytes. Example: a 1000-byte table gives a 1010-byte
    // frame.
    std::vector<uint8_t> out(6 + table.size() + 4, 0);
    out[0] = 7;
    out[1] = kFrameMarker;
    PutU32(out.data() + 2, static_cast<uint32_t>(out.size()));
    std::memcpy(out.data() + 6, table.data(), table.size());
    SealFrame(out);
    return out;
}

void CommandParser::Feed(const uint8_t* data, size_t count, std::vector<Command>& out) {
    for (size_t i = 0; i < count; ++i) {
        const uint8_t b = data[i];
        // The kind of a command is decided by its first byte only. Separators between commands are
        // skipped, but only while nothing is pending.
        if (pending_.empty()) {
            if (b == '\r' || b == '\n' || b == ' ')
                continue;
            binary_ = b <= 0x02;
        }
        // A binary command is exactly eight bytes, whatever their values, so CR or LF inside it is
        // data.
        if (binary_) {
            pending_.push_back(b);
            if (pending_.size() == 8) {
                Command c;
                c.kind = Command::Kind::Binary;
                std::memcpy(c.bytes, pending_.data(), 8);
                out.push_back(c);
                pending_.clear();
            }
            continue;
        }
        // A line of separators alone produces no command, because its bytes are skipped above.
        // Without "=" the arg stays empty. "Name=" gives an empty string as the arg.
        if (b == '\r' || b == '\n') {
            std::string text(pending_.begin(), pending_.end());
            pending_.clear();
            Command c;
            const size_t eq = text.find('=');
            c.name = text.substr(0, eq);
            if (eq != std::string::npos)
                c.arg = text.substr(eq + 1);
            out.push_back(std::move(c));
            continue;
        }
        pending_.push_back(b);
        // After the drop, pending is empty, so the rest of the overlong line is judged again by
        // the first-byte rules.
        if (pending_.size() > kMaxText) {
            dropped_ += pending_.size();
            pending_.clear();
        }
    }
}

} // namespace tarvix::sim
