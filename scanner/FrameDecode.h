#pragma once
// Decoding of one checked frame into a _DECODEDSCAN record: legacy profile frames
// (type 2) and containers. Every peak position is linearised into millimetres with
// the scanner's table while decoding.
#include "scanner/FrameFormat.h"
#include "scanner/LinDat.h"

#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tarvix {

struct DecodedPeak {
    uint8_t valid = 0;        // a position above 0 was read
    uint32_t RawPosition = 0; // 1/32 pixel
    double Position = 0;      // pixels
    uint32_t Intensity = 0;   // 10-bit value
    uint32_t Width = 0;       // 6-bit value
    uint32_t Fourth = 0;      // kept, not used
    double x = 0;             // mm, 0 when the position could not be linearised
    double z = 0;
};

struct DecodedColumn {
    DecodedPeak peak[frame::kMaxPeaks];
};

// Bytes of each field of one peak in the column data; 0 = field absent.
struct ColumnLayout {
    uint32_t peakMask = 0; // peaks present in every column
    size_t positionBytes = 0;
    size_t intensityBytes = 0;
    size_t widthBytes = 0;
    size_t fourthBytes = 0;
    size_t extraPerPeak = 0;
    size_t extraPerColumn = 0;

    size_t PeakBytes() const {
        return positionBytes + intensityBytes + widthBytes + fourthBytes + extraPerPeak;
    }
    size_t ColumnBytes() const;
};

enum DecodedScanStatus : uint32_t { SCAN_FILLING = 0, SCAN_COMPLETE = 1 };

// One decoded frame: the header fields, and where its columns 0 .. ColumnCount - 1
// lie. The columns are read in place from the frame's bytes (DecodeColumn,
// ProfilePoints), so the record is valid only as long as the frame is.
struct _DECODEDSCAN {
    uint32_t Status = SCAN_FILLING;
    uint8_t StatusBytes[4] = {};
    uint32_t HeaderWord1 = 0;
    uint32_t HeaderWord2 = 0;
    uint32_t PeakCount = 0;
    uint32_t EncoderValue = 0;
    uint32_t ProfileCounter = 0;
    uint8_t PositionPresent = 0;
    uint8_t IntensityPresent = 0;
    uint8_t WidthPresent = 0;
    uint8_t FourthPresent = 0;
    uint8_t LayoutFlag = 0;
    uint32_t SensorWidth = 0;
    uint32_t AxisASize = 0, AxisAOffset = 0, AxisAEnd = 0;
    uint32_t AxisBSize = 0, AxisBOffset = 0, AxisBEnd = 0;
    uint32_t KeptValues[3] = {};
    uint32_t Columns = 0, Rows = 0, ColumnOffset = 0, RowOffset = 0, ColumnEnd = 0, RowEnd = 0;
    const uint8_t* ColumnData = nullptr; // column 0 inside the frame
    ColumnLayout Layout;
    uint32_t ColumnCount = 0;
};

// All peaks of column `column` (below ColumnCount) of a decoded frame, each
// position linearised into millimetres with `table`.
DecodedColumn DecodeColumn(const _DECODEDSCAN& scan, uint32_t column, const LinDat& table);

// What the profile store keeps of a decoded frame, read straight from its
// bytes: peak 0 of every `step`-th column, at most `count` of them, point k =
// (x, -z) and intensity k = the 10-bit intensity / 4; for an inverted scanner
// the same at count - 1 - k with x negated. Every one of the `count` entries
// is written: (0, 0) and 0 where the frame has no such column. Returns the
// number of columns taken.
uint32_t ProfilePoints(const _DECODEDSCAN& scan, const LinDat& table, uint32_t step, bool inverted,
                       std::complex<double>* points, uint8_t* intensities, uint32_t count);

// Clears the header fields and the column count.
void ResetDecodedFrameScan(_DECODEDSCAN& record);

// Unsigned little-endian integer from n bytes (n at most 4).
uint32_t DecodeRegister(const uint8_t* bytes, size_t n);

// A block of a container kept in a store of fixed size; longer blocks are cut.
template <size_t N> struct StoredBlock {
    uint32_t size = 0; // bytes held; 0 = block not present
    uint8_t bytes[N];
    void Clear() { size = 0; }
    void Store(const uint8_t* block, size_t length) {
        size = uint32_t(length < N ? length : N);
        std::memcpy(bytes, block, size);
    }
    // Field of `n` bytes at `offset`; 0 where the block did not reach.
    uint32_t Field(size_t offset, size_t n) const {
        return offset + n <= size ? DecodeRegister(bytes + offset, n) : 0;
    }
};

// The blocks of the last decoded container. The profile block is decoded where it
// lies in the frame and is therefore only referenced.
struct ContainerBlocks {
    StoredBlock<frame::block::kHeaderStore> ContainerHeader;
    StoredBlock<frame::block::kStatusStore> StatusBlock;
    StoredBlock<frame::block::kRegistersStore> RegisterBlock;
    StoredBlock<frame::block::kAxisAStore> AxisABlock;
    StoredBlock<frame::block::kAxisBStore> AxisBBlock;
    StoredBlock<frame::block::kStore0301> Block0301;
    StoredBlock<frame::block::kStore0302> Block0302;
    StoredBlock<frame::block::kStore0401> Block0401;
    StoredBlock<frame::block::kStore0402> Block0402;
    StoredBlock<frame::block::kEndStore> EndBlock;
    const uint8_t* Profile = nullptr; // profile block inside the decoded frame
    uint32_t ProfileSize = 0;         // its length, cut to the store size
};

// Clears every stored container block.
void ResetContainerStructs(ContainerBlocks& blocks);

// The trapezoidal measuring field seen by the scanner, in the display convention
// (z negated): near left, near right, far left, far right.
struct FieldOfView {
    bool valid = false;
    std::complex<double> corners[4];
};

// Decodes a legacy profile frame (type 2, marker 0x19) of `length` bytes, at least
// the size of the fixed header and trailer. The field of view is updated when the
// table allows it.
void DecodeScan(const uint8_t* frame, size_t length, _DECODEDSCAN& record, const LinDat& table,
                FieldOfView& fov);

// Fills the header fields of a legacy profile frame.
void DecodeFrameHeader(const uint8_t* frame, size_t length, _DECODEDSCAN& record);

enum class ContainerResult {
    Dropped,   // a block overruns the frame, has a bad length or an unknown id
    NoProfile, // a valid container without a profile block; the record is unchanged
    Profile,   // the record holds the container's profile
};

// Decodes a container of `length` bytes (its own total length, CRC included) that
// begins with the magic. On Dropped every stored block is cleared.
ContainerResult QenScannerContainerDecode(const uint8_t* frame, size_t length, _DECODEDSCAN& record,
                                          ContainerBlocks& blocks, const LinDat& table,
                                          FieldOfView& fov);

} // namespace tarvix
