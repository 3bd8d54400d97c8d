#pragma once
// Wire layout of the frames a scanner streams: legacy frames (a type byte followed
// by the marker 0x19) and tagged-block containers. Integers are little-endian; the
// CRC in the last four bytes of every frame is big-endian.
#include <cstddef>
#include <cstdint>

namespace tarvix::frame {

constexpr size_t kMaxFrameSize = 4198400;      // largest frame accepted
constexpr size_t kCollectBufferSize = 8396800; // bytes collected while a frame arrives
constexpr size_t kCrcSize = 4;
constexpr uint32_t kMaxColumns = 2048;
constexpr uint32_t kMaxPeaks = 4;

// Legacy frames.
constexpr uint8_t kLegacyMarker = 0x19;
constexpr uint8_t kTypeProfile = 2;
constexpr uint8_t kTypeAux3 = 3;
constexpr uint8_t kTypeAux4 = 4;
constexpr uint8_t kTypeLinTable = 7;
constexpr uint8_t kTypeSkipped8 = 8;
constexpr size_t kLegacyHeaderSize = 6; // type, marker, 32-bit length
constexpr size_t kAux4FrameSize = 262400;
constexpr size_t kLegacyLengthOffset = 2;

// Legacy profile frame (type 2).
namespace legacy {
constexpr size_t kProfileCounter = 6;   // 2 bytes
constexpr size_t kEncoder = 12;         // 4 bytes
constexpr size_t kHeaderWord2 = 23;     // 2 bytes
constexpr size_t kStatusByte62 = 62;    // 1 byte
constexpr size_t kStatusByte63 = 63;    // 1 byte
constexpr size_t kAxisASize = 65;       // 2 bytes
constexpr size_t kAxisAOffset = 67;     // 2 bytes
constexpr size_t kAxisAEnd = 99;        // 2 bytes
constexpr size_t kKept106 = 106;        // 3 bytes
constexpr size_t kKept120 = 120;        // 3 bytes
constexpr size_t kHeaderWord1 = 190;    // 2 bytes
constexpr size_t kLayout = 192;         // bit 4 = LayoutFlag
constexpr size_t kPeakMask = 213;       // bits 0..3 peaks, bit 4 extra data
constexpr size_t kContentMask = 215;    // bit 0 position .. bit 3 fourth; 0 = all
constexpr size_t kAxisBSize = 290;      // 2 bytes
constexpr size_t kAxisBOffset = 292;    // 2 bytes
constexpr size_t kAxisBEnd = 294;       // 2 bytes
constexpr size_t kKept297 = 297;        // 1 byte
constexpr size_t kColumnData = 320;     // column data from here ...
constexpr size_t kTrailerSize = 64;     // ... up to length - 64
constexpr size_t kStatusFromEnd14 = 14; // status byte at length - 14
constexpr size_t kStatusFromEnd13 = 13; // status byte at length - 13
constexpr size_t kMinProfileFrame = kColumnData + kTrailerSize;
constexpr size_t kExtraPerPeak = 10;   // LayoutFlag set
constexpr size_t kExtraPerColumn = 40; // LayoutFlag clear
} // namespace legacy

// Containers: magic, total length, blocks (id, length including its 8-byte
// header, payload), the last one the end block; CRC over everything before it.
constexpr uint32_t kContainerMagic = 0x021A01FF;
constexpr size_t kContainerHeaderSize = 8;
constexpr size_t kBlockHeaderSize = 8;
constexpr size_t kMinContainerSize = kContainerHeaderSize + kBlockHeaderSize + kCrcSize;

namespace block {
constexpr uint32_t kHeader = 0x021A0101;    // +8 profile counter, +14 encoder
constexpr uint32_t kStatus = 0x021A0102;    // +8 header word, +32..+35 status bytes
constexpr uint32_t kRegisters = 0x021A0103; // stored only
constexpr uint32_t kAxisA = 0x021A0201;     // +10 offset, +12 size, +14 end
constexpr uint32_t kAxisB = 0x021A0202;     // same layout
constexpr uint32_t kStored0301 = 0x021A0301;
constexpr uint32_t kStored0302 = 0x021A0302;
constexpr uint32_t kStored0401 = 0x021A0401;
constexpr uint32_t kStored0402 = 0x021A0402;
constexpr uint32_t kSkipped0501 = 0x021A0501;
constexpr uint32_t kProfile = 0x021A0601;
constexpr uint32_t kEnd = 0x021AFFFF;

constexpr size_t kHeaderStore = 44;
constexpr size_t kStatusStore = 60;
constexpr size_t kRegistersStore = 131080;
constexpr size_t kAxisAStore = 60;
constexpr size_t kAxisBStore = 64;
constexpr size_t kStore0301 = 1032;
constexpr size_t kStore0302 = 136;
constexpr size_t kStore0401 = 520;
constexpr size_t kStore0402 = 520;
constexpr size_t kProfileStore = 720904;
constexpr size_t kEndStore = 136;

constexpr size_t kHeaderProfileCounter = 8; // 2 bytes
constexpr size_t kHeaderEncoder = 14;       // 4 bytes
constexpr size_t kStatusHeaderWord = 8;     // 2 bytes
constexpr size_t kStatusBytes = 32;         // +32, +33, +34, +35
constexpr size_t kAxisOffset = 10;
constexpr size_t kAxisSize = 12;
constexpr size_t kAxisEnd = 14;

// Profile block header (20 bytes) and the column data after it.
constexpr size_t kProfilePeakMask = 10;
constexpr size_t kProfileFlags = 11;   // bit 7 LayoutFlag, bits 0..3 extra data
constexpr size_t kProfileContent = 12; // content mask, 0 = all present
constexpr size_t kProfileBitsPosition = 13;
constexpr size_t kProfileBitsIntensity = 14;
constexpr size_t kProfileBitsWidth = 15;
constexpr size_t kProfileBitsFourth = 16;
constexpr size_t kProfileBitsExtra = 17;
constexpr size_t kProfileHeaderSize = 20;
} // namespace block

} // namespace tarvix::frame
