/*
 * Decodes one scanner frame into a _DECODEDSCAN record by one of two routes: a legacy frame read
 * at fixed offsets (DecodeScan), or a container of id/length blocks whose known blocks are kept
 * (QenScannerContainerDecode). Both reset the record, read the header values and axes, choose the
 * column/row window through SetEffectiveAxes and update the field of view from the linearisation
 * table. They then build a ColumnLayout and leave the record pointing into the caller's frame for
 * the column data. Column values are decoded later on demand: DecodeColumn reads every peak of one
 * column, and ProfilePoints reads peak 0 of every step-th column as linearised points. For this
 * reason the frame buffer must outlive any use of the record.
 */
#include "scanner/FrameDecode.h"

#include "scanner/WireBytes.h"

#include <algorithm>
#include <bit>

namespace tarvix {

using namespace frame;

namespace {

// Reads the first `n` bytes of a field, at most `limit` of them.
uint32_t FieldValue(const uint8_t* p, size_t n, size_t limit) {
    // Bytes are little-endian, the first the least significant, through DecodeRegister; a 4-byte
    // field with limit 2 yields only its low two bytes.
    return DecodeRegister(p, std::min(n, limit));
}

void SetContentFlags(_DECODEDSCAN& record, uint32_t contentMask) {
    // A mask of 0 counts as all four fields present.
    if (contentMask == 0)
        contentMask = 0x0F;
    record.PositionPresent = (contentMask & 1) != 0;
    record.IntensityPresent = (contentMask & 2) != 0;
    record.WidthPresent = (contentMask & 4) != 0;
    record.FourthPresent = (contentMask & 8) != 0;
}

uint32_t ClampAxisSize(uint32_t size) {
    return std::min<uint32_t>(size, kMaxColumns);
}

// Effective sensor window from the two axes; `columnsFromA` picks which axis
// runs along the sensor columns.
void SetEffectiveAxes(_DECODEDSCAN& r, bool columnsFromA) {
    if (columnsFromA) {
        r.Columns = r.AxisASize, r.ColumnOffset = r.AxisAOffset, r.ColumnEnd = r.AxisAEnd;
        r.Rows = r.AxisBSize, r.RowOffset = r.AxisBOffset, r.RowEnd = r.AxisBEnd;
    } else {
        r.Columns = r.AxisBSize, r.ColumnOffset = r.AxisBOffset, r.ColumnEnd = r.AxisBEnd;
        r.Rows = r.AxisASize, r.RowOffset = r.AxisAOffset, r.RowEnd = r.AxisAEnd;
    }
    // Both are at least 1, so the field-of-view scan's r.Rows - 1 cannot wrap.
    r.Columns = std::max<uint32_t>(r.Columns, 1);
    r.Rows = std::max<uint32_t>(r.Rows, 1);
    // With kMaxColumns 2048, an offset of 2047 is kept and 2048 becomes 0; an end of 2046 is kept
    // and 2047 becomes 0.
    const auto offset = [](uint32_t v) { return v > kMaxColumns - 1 ? 0u : v; };
    const auto end = [](uint32_t v) { return v + 1 > kMaxColumns - 1 ? 0u : v; };
    r.ColumnOffset = offset(r.ColumnOffset);
    r.RowOffset = offset(r.RowOffset);
    r.ColumnEnd = end(r.ColumnEnd);
    r.RowEnd = end(r.RowEnd);
}

// The measuring field from the rows at which the sensor's middle column first and
// last linearises, clipped to the table's range block.
void UpdateFieldOfView(const _DECODEDSCAN& r, const LinDat& table, FieldOfView& fov) {
    // The negated test also rejects a NaN range.
    if (!table.RangeValid || !(table.ZRange > 0))
        return;
    constexpr double kMiddleColumn = 1024;
    double x = 0;
    double zNear = 0;
    double zFar = 0;
    bool nearFound = false;
    // The near edge is the first row, from RowOffset on, that linearises with code 0; a negative
    // code ends the search.
    for (uint32_t k = 0; k < r.Rows && !nearFound; ++k) {
        const int rc = Linearize(kMiddleColumn, double(r.RowOffset) + k, x, zNear, table);
        if (rc < 0)
            return; // no forward pair: no row will do
        nearFound = rc == 0;
    }
    bool farFound = false;
    // The far scan runs down from the last row and stops before row 0; with one row it finds
    // nothing and the field is left unchanged.
    for (uint32_t k = r.Rows - 1; k > 0 && !farFound; --k)
        farFound = Linearize(kMiddleColumn, double(r.RowOffset) + k, x, zFar, table) == 0;
    if (!nearFound || !farFound)
        return;
    const double f0 = table.ZRangeBegin;
    const double f1 = table.ZRange;
    const double f2 = table.XRangeAtStart;
    const double f3 = table.XRangeAtEnd;
    // Depths are measured from ZRangeBegin, clipped to 0..ZRange. The half-width runs linearly
    // from XRangeAtStart/2 to XRangeAtEnd/2. Example: start 100, end 200, range 400, depth 200
    // gives 50 + 0.125 * 200 = 75.
    const double dNear = std::max(0.0, zNear - f0);
    const double dFar = std::min(f1, zFar - f0);
    const auto half = [&](double d) { return f2 * 0.5 + ((f3 - f2) * 0.5 / f1) * d; };
    const double hNear = half(dNear);
    const double hFar = half(dFar);
    // Corners are stored in order near-left, near-right, far-left, far-right, with z negated.
    fov.corners[0] = {-hNear, -(dNear + f0)};
    fov.corners[1] = {hNear, -(dNear + f0)};
    fov.corners[2] = {-hFar, -(dFar + f0)};
    fov.corners[3] = {hFar, -(dFar + f0)};
    fov.valid = true;
}

void DecodePeak(const uint8_t*& q, const ColumnLayout& layout, double column, double rowOffset,
                const LinDat& table, DecodedPeak& peak) {
    peak = DecodedPeak{};
    if (layout.positionBytes) {
        peak.RawPosition = FieldValue(q, layout.positionBytes, 2);
        q += layout.positionBytes;
    }
    if (layout.intensityBytes) {
        // The intensity byte times 4, plus the width byte's top two bits, makes a 10-bit
        // intensity; the width keeps the low six bits. Example: 0x80 and 0xC5 give 512 + 3 = 515,
        // width 5.
        peak.Intensity = q[0] * 4u;
        q += layout.intensityBytes;
    }
    if (layout.widthBytes) {
        peak.Intensity += q[0] >> 6;
        peak.Width = q[0] & 0x3Fu;
        q += layout.widthBytes;
    }
    if (layout.fourthBytes) {
        peak.Fourth = FieldValue(q, layout.fourthBytes, 2);
        q += layout.fourthBytes;
    }
    q += layout.extraPerPeak;
    // Positions are in 1/32 row: a raw value of 64 is 2.0 rows.
    peak.Position = peak.RawPosition / 32.0;
    // A raw position of 0 means no peak: valid stays 0 and x, z stay 0.
    if (peak.RawPosition == 0)
        return;
    peak.valid = 1;
    // A failed linearisation keeps the peak valid but zeroes x and z.
    if (Linearize(column, peak.Position + rowOffset, peak.x, peak.z, table) != 0)
        peak.x = peak.z = 0;
}

// Columns of the data from `begin`: those that start below `startLimit` and
// end within `end`, at most 2048. A layout without bytes gives 2048 columns
// when any may start, as a reader that never advances would count them.
uint32_t CountColumns(size_t begin, size_t startLimit, size_t end, const ColumnLayout& layout) {
    if (begin >= startLimit || begin > end)
        return 0;
    const size_t columnBytes = layout.ColumnBytes();
    if (columnBytes == 0)
        return kMaxColumns;
    // Columns may start below startLimit (rounded up) but must end within end (rounded down).
    // Example: begin 0, startLimit 100, end 164, 10 bytes per column: min(10, 16) = 10.
    const size_t starting = (startLimit - begin + columnBytes - 1) / columnBytes;
    const size_t ending = (end - begin) / columnBytes;
    return uint32_t(std::min<size_t>({starting, ending, kMaxColumns}));
}

void LocateColumns(const uint8_t* data, size_t begin, size_t startLimit, size_t end,
                   const ColumnLayout& layout, _DECODEDSCAN& record) {
    record.Layout = layout;
    record.ColumnData = data + begin;
    record.ColumnCount = CountColumns(begin, startLimit, end, layout);
}

} // namespace

size_t ColumnLayout::ColumnBytes() const {
    // Example: mask 0b0011 with 6 bytes per peak and 2 extra per column gives 2 * 6 + 2 = 14.
    return size_t(std::popcount(peakMask)) * PeakBytes() + extraPerColumn;
}

DecodedColumn DecodeColumn(const _DECODEDSCAN& scan, uint32_t column, const LinDat& table) {
    DecodedColumn decoded;
    const ColumnLayout& layout = scan.Layout;
    // No bounds check here: column must be below scan.ColumnCount.
    const uint8_t* q = scan.ColumnData + size_t(column) * layout.ColumnBytes();
    const double columnNumber = double(column) + scan.ColumnOffset;
    for (uint32_t p = 0; p < kMaxPeaks; ++p) {
        if (layout.peakMask & (1u << p))
            DecodePeak(q, layout, columnNumber, scan.RowOffset, table, decoded.peak[p]);
    }
    return decoded;
}

uint32_t ProfilePoints(const _DECODEDSCAN& scan, const LinDat& table, uint32_t step, bool inverted,
                       std::complex<double>* points, uint8_t* intensities, uint32_t count) {
    const ColumnLayout& layout = scan.Layout;
    const size_t columnBytes = layout.ColumnBytes();
    // Peak 0 comes first in its column when it is present at all; an absent
    // peak reads as position 0 and intensity 0.
    const bool peak0 = (layout.peakMask & 1u) != 0;
    // Only up to two little-endian position bytes are read. The intensity is the raw byte right
    // after the position, without the width byte's two extra bits.
    const size_t positionBytes = peak0 ? std::min<size_t>(layout.positionBytes, 2) : 0;
    const bool intensity = peak0 && layout.intensityBytes != 0;
    const size_t intensityAt = layout.positionBytes;
    const double rowOffset = scan.RowOffset;
    // Columns present: every step-th, at most `count`.
    const uint32_t present = std::min<uint32_t>(count, (scan.ColumnCount + step - 1) / step);
    // A run of points at a time: their positions are gathered, linearised in
    // one go, then stored.
    constexpr uint32_t kRun = 256;
    double columns[kRun];
    double rows[kRun];
    double xs[kRun];
    double zs[kRun];
    int codes[kRun];
    uint32_t which[kRun];
    uint32_t k = 0;
    while (k < present) {
        const uint32_t first = k;
        const uint32_t last = std::min(present, first + kRun);
        uint32_t m = 0;
        for (; k < last; ++k) {
            const uint32_t column = k * step;
            const uint8_t* q = scan.ColumnData + size_t(column) * columnBytes;
            const uint32_t raw = positionBytes == 0   ? 0u
                                 : positionBytes == 1 ? uint32_t(q[0])
                                                      : uint32_t(q[0]) | uint32_t(q[1]) << 8;
            // Inverted output fills from the end and mirrors x, so the profile reads right to
            // left.
            const uint32_t at = inverted ? count - 1 - k : k;
            intensities[at] = intensity ? q[intensityAt] : uint8_t(0);
            // No point, as a point of x = z = 0 comes out.
            points[at] = {inverted ? -0.0 : 0.0, -0.0};
            if (raw == 0)
                continue;
            columns[m] = double(column) + scan.ColumnOffset;
            rows[m] = raw / 32.0 + rowOffset;
            which[m] = k;
            ++m;
        }
        // May run with m = 0 when a whole run has no peaks.
        LinearizeMany(columns, rows, m, xs, zs, codes, table);
        for (uint32_t q = 0; q < m; ++q) {
            if (codes[q] != 0)
                continue;
            const uint32_t at = inverted ? count - 1 - which[q] : which[q];
            points[at] = {inverted ? -xs[q] : xs[q], -zs[q]};
        }
    }
    // Slots from present up to count get (0, 0) with intensity 0, unlike the signed zeros of
    // peakless columns.
    const uint32_t taken = k;
    for (; k < count; ++k) {
        const uint32_t at = inverted ? count - 1 - k : k;
        points[at] = {0.0, 0.0};
        intensities[at] = 0;
    }
    return taken;
}

uint32_t DecodeRegister(const uint8_t* bytes, size_t n) {
    uint32_t value = 0;
    // Little-endian over at most four bytes: 0x34 0x12 with n = 2 gives 0x1234.
    for (size_t k = std::min<size_t>(n, 4); k > 0; --k)
        value = value << 8 | bytes[k - 1];
    return value;
}

void ResetDecodedFrameScan(_DECODEDSCAN& r) {
    // The status stays SCAN_FILLING unless a decoder reaches its end; a frame that is too short
    // leaves it so.
    r.Status = SCAN_FILLING;
    std::fill(std::begin(r.StatusBytes), std::end(r.StatusBytes), 0);
    r.HeaderWord1 = r.HeaderWord2 = r.PeakCount = r.EncoderValue = r.ProfileCounter = 0;
    r.PositionPresent = r.IntensityPresent = r.WidthPresent = r.FourthPresent = 0;
    r.LayoutFlag = 0;
    r.SensorWidth = 0;
    r.AxisASize = r.AxisAOffset = r.AxisAEnd = r.AxisBSize = r.AxisBOffset = r.AxisBEnd = 0;
    std::fill(std::begin(r.KeptValues), std::end(r.KeptValues), 0);
    r.Columns = r.Rows = r.ColumnOffset = r.RowOffset = r.ColumnEnd = r.RowEnd = 0;
    r.ColumnData = nullptr;
    r.Layout = ColumnLayout{};
    r.ColumnCount = 0;
}

void ResetContainerStructs(ContainerBlocks& b) {
    b.ContainerHeader.Clear();
    b.StatusBlock.Clear();
    b.RegisterBlock.Clear();
    b.AxisABlock.Clear();
    b.AxisBBlock.Clear();
    b.Block0301.Clear();
    b.Block0302.Clear();
    b.Block0401.Clear();
    b.Block0402.Clear();
    b.EndBlock.Clear();
    b.Profile = nullptr;
    b.ProfileSize = 0;
}

void DecodeFrameHeader(const uint8_t* f, size_t length, _DECODEDSCAN& r) {
    using namespace wire;
    r.ProfileCounter = U16(f + legacy::kProfileCounter);
    r.EncoderValue = U32(f + legacy::kEncoder);
    r.HeaderWord2 = U16(f + legacy::kHeaderWord2);
    r.HeaderWord1 = U16(f + legacy::kHeaderWord1);
    // The status bytes come from both ends of the frame, so length must reach every offset here,
    // as DecodeScan's minimum-length check ensures.
    r.StatusBytes[0] = f[length - legacy::kStatusFromEnd14];
    r.StatusBytes[1] = f[legacy::kStatusByte63];
    r.StatusBytes[2] = f[length - legacy::kStatusFromEnd13];
    r.StatusBytes[3] = f[legacy::kStatusByte62];
    r.AxisASize = ClampAxisSize(U16(f + legacy::kAxisASize));
    r.AxisAOffset = U16(f + legacy::kAxisAOffset);
    r.AxisAEnd = U16(f + legacy::kAxisAEnd);
    const uint32_t axisBSize = U16(f + legacy::kAxisBSize);
    // A size of 0 on axis B means the full kMaxColumns. On axis A, 0 stays 0 and becomes 1 in
    // SetEffectiveAxes.
    r.AxisBSize = axisBSize == 0 ? kMaxColumns : ClampAxisSize(axisBSize);
    r.AxisBOffset = U16(f + legacy::kAxisBOffset);
    r.AxisBEnd = U16(f + legacy::kAxisBEnd);
    r.KeptValues[0] = U8(f + legacy::kKept297);
    r.KeptValues[1] = U24(f + legacy::kKept106);
    r.KeptValues[2] = U24(f + legacy::kKept120);
    r.LayoutFlag = (f[legacy::kLayout] & 0x10) != 0;
}

void DecodeScan(const uint8_t* f, size_t length, _DECODEDSCAN& r, const LinDat& table,
                FieldOfView& fov) {
    ResetDecodedFrameScan(r);
    if (length < legacy::kMinProfileFrame)
        return;
    r.SensorWidth = kMaxColumns;
    DecodeFrameHeader(f, length, r);
    // Here a clear LayoutFlag takes the columns from axis A; the container route uses the opposite
    // sense.
    SetEffectiveAxes(r, !r.LayoutFlag);
    const uint32_t peakByte = f[legacy::kPeakMask];
    r.PeakCount = uint32_t(std::popcount(peakByte & 0x0Fu));
    SetContentFlags(r, f[legacy::kContentMask]);
    UpdateFieldOfView(r, table, fov);

    ColumnLayout layout;
    // With LayoutFlag only peaks 0 and 1 are laid out, while PeakCount still counts all four low
    // bits.
    layout.peakMask = peakByte & (r.LayoutFlag ? 0x03u : 0x0Fu);
    layout.positionBytes = r.PositionPresent ? 2 : 0;
    layout.intensityBytes = r.IntensityPresent ? 1 : 0;
    layout.widthBytes = r.WidthPresent ? 1 : 0;
    layout.fourthBytes = r.FourthPresent ? 2 : 0;
    // Bit 0x10 adds padding: per peak in one layout, per column in the other.
    if (peakByte & 0x10) {
        if (r.LayoutFlag)
            layout.extraPerPeak = legacy::kExtraPerPeak;
        else
            layout.extraPerColumn = legacy::kExtraPerColumn;
    }
    // Columns start while the read position is below length - 64 (none is longer).
    LocateColumns(f, legacy::kColumnData, length - legacy::kTrailerSize, length, layout, r);
    r.Status = SCAN_COMPLETE;
}

ContainerResult QenScannerContainerDecode(const uint8_t* f, size_t length, _DECODEDSCAN& r,
                                          ContainerBlocks& b, const LinDat& table,
                                          FieldOfView& fov) {
    using namespace wire;
    ResetContainerStructs(b);
    // A short frame or a wrong magic value gives Dropped with every block cleared.
    if (length < kMinContainerSize || U32(f) != kContainerMagic)
        return ContainerResult::Dropped;
    size_t offset = kContainerHeaderSize;
    // offset never exceeds length, because each blockLength is checked against what remains, so
    // the subtraction cannot wrap.
    while (length - offset >= kBlockHeaderSize) {
        const uint32_t id = U32(f + offset);
        const uint32_t blockLength = U32(f + offset + 4);
        // A length below the header size would never advance the offset; one past the remaining
        // bytes would read beyond the frame.
        if (blockLength < kBlockHeaderSize || blockLength > length - offset) {
            ResetContainerStructs(b);
            return ContainerResult::Dropped;
        }
        const uint8_t* blockStart = f + offset;
        switch (id) {
        case block::kHeader:
            b.ContainerHeader.Store(blockStart, blockLength);
            break;
        case block::kStatus:
            b.StatusBlock.Store(blockStart, blockLength);
            break;
        case block::kRegisters:
            b.RegisterBlock.Store(blockStart, blockLength);
            break;
        case block::kAxisA:
            b.AxisABlock.Store(blockStart, blockLength);
            break;
        case block::kAxisB:
            b.AxisBBlock.Store(blockStart, blockLength);
            break;
        case block::kStored0301:
            b.Block0301.Store(blockStart, blockLength);
            break;
        case block::kStored0302:
            b.Block0302.Store(blockStart, blockLength);
            break;
        case block::kStored0401:
            b.Block0401.Store(blockStart, blockLength);
            break;
        case block::kStored0402:
            b.Block0402.Store(blockStart, blockLength);
            break;
        case block::kSkipped0501:
            break;
        case block::kProfile:
            b.Profile = blockStart;
            // The profile is kept as a pointer into the frame, capped at kProfileStore bytes.
            b.ProfileSize = uint32_t(std::min<size_t>(blockLength, block::kProfileStore));
            break;
        case block::kEnd:
            b.EndBlock.Store(blockStart, blockLength);
            break;
        // Any unknown id drops the whole container and clears what was stored.
        default:
            ResetContainerStructs(b);
            return ContainerResult::Dropped;
        }
        offset += blockLength;
        // Bytes after the end block are ignored; without one, the walk stops when less than a
        // block header remains.
        if (id == block::kEnd)
            break;
    }
    // In this case r keeps its previous contents; only the blocks were reset.
    if (!b.Profile)
        return ContainerResult::NoProfile;

    ResetDecodedFrameScan(r);
    if (b.ContainerHeader.size) {
        r.ProfileCounter = b.ContainerHeader.Field(block::kHeaderProfileCounter, 2);
        r.EncoderValue = b.ContainerHeader.Field(block::kHeaderEncoder, 4);
        r.HeaderWord2 = b.StatusBlock.Field(block::kStatusHeaderWord, 2);
        r.StatusBytes[0] = uint8_t(b.StatusBlock.Field(block::kStatusBytes + 0, 1));
        r.StatusBytes[1] = uint8_t(b.StatusBlock.Field(block::kStatusBytes + 1, 1));
        // Index 2 takes the byte at +3 and index 3 the byte at +2.
        r.StatusBytes[2] = uint8_t(b.StatusBlock.Field(block::kStatusBytes + 3, 1));
        r.StatusBytes[3] = uint8_t(b.StatusBlock.Field(block::kStatusBytes + 2, 1));
    }
    const auto profileField = [&](size_t offset) {
        // Offsets beyond the stored profile read as 0.
        return offset < b.ProfileSize ? uint32_t(b.Profile[offset]) : 0u;
    };
    const uint32_t flags = profileField(block::kProfileFlags);
    r.LayoutFlag = (flags & 0x80) != 0;
    r.AxisAOffset = b.AxisABlock.Field(block::kAxisOffset, 2);
    r.AxisASize = ClampAxisSize(b.AxisABlock.Field(block::kAxisSize, 2));
    r.AxisAEnd = b.AxisABlock.Field(block::kAxisEnd, 2);
    r.AxisBOffset = b.AxisBBlock.Field(block::kAxisOffset, 2);
    const uint32_t axisBSize = b.AxisBBlock.Field(block::kAxisSize, 2);
    r.AxisBSize = axisBSize == 0 ? kMaxColumns : ClampAxisSize(axisBSize);
    r.AxisBEnd = b.AxisBBlock.Field(block::kAxisEnd, 2);
    SetEffectiveAxes(r, r.LayoutFlag);
    const uint32_t peakMask = profileField(block::kProfilePeakMask) & 0x0Fu;
    r.PeakCount = uint32_t(std::popcount(peakMask));
    SetContentFlags(r, profileField(block::kProfileContent));
    UpdateFieldOfView(r, table, fov);

    ColumnLayout layout;
    layout.peakMask = peakMask;
    const auto bytesOf = [&](size_t bitsOffset, bool present) {
        // The profile gives field sizes in bits: 16 gives 2 bytes, and 12 truncates to 1.
        return present ? size_t(profileField(bitsOffset) / 8) : size_t(0);
    };
    layout.positionBytes = bytesOf(block::kProfileBitsPosition, r.PositionPresent);
    layout.intensityBytes = bytesOf(block::kProfileBitsIntensity, r.IntensityPresent);
    layout.widthBytes = bytesOf(block::kProfileBitsWidth, r.WidthPresent);
    layout.fourthBytes = bytesOf(block::kProfileBitsFourth, r.FourthPresent);
    layout.extraPerPeak = bytesOf(block::kProfileBitsExtra, (flags & 0x0F) != 0);
    // startLimit and end are both the profile size, so every counted column lies wholly inside the
    // stored profile.
    LocateColumns(b.Profile, block::kProfileHeaderSize, b.ProfileSize, b.ProfileSize, layout, r);
    r.Status = SCAN_COMPLETE;
    return ContainerResult::Profile;
}

} // namespace tarvix
