#pragma once
// The plain ways of the scanner link's fast paths, kept to check them against:
// the byte-serial CRC, the cell search by bisection, and the profile points
// taken from fully decoded columns.
#include "scanner/FrameDecode.h"
#include "scanner/LinDat.h"

#include <algorithm>
#include <array>
#include <complex>
#include <cstdint>

namespace tarvix::testing {

// CRC-32/MPEG-2 one byte at a time.
inline uint32_t ByteSerialCrc(uint32_t crc, const uint8_t* bytes, size_t count) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t byte = 0; byte < 256; ++byte) {
            uint32_t c = byte << 24;
            for (int bit = 0; bit < 8; ++bit)
                c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
            t[byte] = c;
        }
        return t;
    }();
    for (size_t k = 0; k < count; ++k)
        crc = (crc << 8) ^ table[((crc >> 24) ^ bytes[k]) & 0xFFu];
    return crc;
}

// A copy of `table` without its cell look-ups and without the shared-grid
// shortcut: Linearize then finds every cell by bisection in each matrix, as
// biceval does. The copy points into `table`'s coefficients; keep `table`.
inline LinDat BisectionOnly(const LinDat& table) {
    LinDat t = table;
    for (LinMatrix* m : {&t.x, &t.z, &t.column, &t.row}) {
        m->lookupU = CellLookup{};
        m->lookupV = CellLookup{};
    }
    t.SameForwardGrids = false;
    return t;
}

// The profile record's points as the link used to fill them: the record
// cleared, every column decoded with all its peaks, then peak 0 of every
// `step`-th column stored.
inline void PointsFromDecodedColumns(const _DECODEDSCAN& scan, const LinDat& table, uint32_t step,
                                     bool inverted, std::complex<double>* points,
                                     uint8_t* intensities, uint32_t count) {
    std::fill(points, points + count, std::complex<double>(0.0, 0.0));
    std::fill(intensities, intensities + count, uint8_t(0));
    uint32_t k = 0;
    for (uint32_t column = 0; column < scan.ColumnCount && k < count; column += step, ++k) {
        const DecodedPeak peak = DecodeColumn(scan, column, table).peak[0];
        const uint32_t at = inverted ? count - 1 - k : k;
        points[at] = inverted ? std::complex<double>(-peak.x, -peak.z)
                              : std::complex<double>(peak.x, -peak.z);
        intensities[at] = uint8_t(peak.Intensity / 4);
    }
}

} // namespace tarvix::testing
