// Byte-level side of the scanner wire as a scanner sees it: little-endian
// fields, the frame CRC, profile frames (legacy and container) and the parser
// for the commands the measuring program sends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tarvix::sim {

// CRC-32/MPEG-2: polynomial 0x04C11DB7, most significant bit first, start value
// 0xFFFFFFFF, no reflection, no final XOR.
uint32_t Crc32Mpeg2(const uint8_t* data, size_t count, uint32_t crc = 0xFFFFFFFFu);

// Writes the CRC of bytes 0..size-5 big-endian into the last four bytes.
void SealFrame(std::span<uint8_t> frame);

void PutU16(uint8_t* p, uint16_t v);
void PutU32(uint8_t* p, uint32_t v);

// Appends little-endian values to a byte vector.
void AppendU32(std::vector<uint8_t>& out, uint32_t v);
void AppendF32(std::vector<uint8_t>& out, float v);
void AppendF64(std::vector<uint8_t>& out, double v);

constexpr uint8_t kFrameMarker = 0x19;
constexpr uint32_t kContainerMagic = 0x021A01FF;
constexpr size_t kLegacyHeaderSize = 320;
constexpr size_t kLegacyTrailerSize = 64;

// Container block ids.
constexpr uint32_t kBlockHeader = 0x021A0101;
constexpr uint32_t kBlockStatus = 0x021A0102;
constexpr uint32_t kBlockAxisA = 0x021A0201;
constexpr uint32_t kBlockAxisB = 0x021A0202;
constexpr uint32_t kBlockProfile = 0x021A0601;
constexpr uint32_t kBlockEnd = 0x021AFFFF;

// One measured peak per column. position is the row in 1/32 pixel relative to
// the row offset (0 = no peak), intensity a 10-bit value, width 6 bits.
struct ColumnPeak {
    uint16_t position = 0;
    uint16_t intensity = 0;
    uint8_t width = 0;
};

// What a profile frame carries besides the peaks.
struct ProfileInfo {
    uint16_t counter = 0;
    uint32_t encoder = 0;
    uint16_t columnOffset = 0;
    uint16_t rows = 0;
    uint16_t rowOffset = 0;
};

// Which fields a frame carries. The measured peak is always peak 0; further
// peaks set in peakMask are sent empty. contentMask: bit 0 position, bit 1
// intensity, bit 2 width, bit 3 fourth field; 0 means all four.
struct FrameLayout {
    uint8_t peakMask = 0x01;
    uint8_t contentMask = 0x07;
};

// Builds a legacy type-2 profile frame (CRC included) into out.
void BuildLegacyProfile(const ProfileInfo& info, std::span<const ColumnPeak> columns,
                        const FrameLayout& layout, std::vector<uint8_t>& out);

// Builds a container frame with header, status, both axes, profile and end
// block (CRC in the last four bytes of the end block) into out.
void BuildContainerProfile(const ProfileInfo& info, std::span<const ColumnPeak> columns,
                           const FrameLayout& layout, std::vector<uint8_t>& out);

// Wraps a linearisation table into a type-7 frame.
std::vector<uint8_t> BuildTableFrame(std::span<const uint8_t> table);

// A command received from the measuring program.
struct Command {
    enum class Kind { Text, Binary };
    Kind kind = Kind::Text;
    std::string name;               // text: the command name
    std::optional<std::string> arg; // text: the text after "=", if any
    uint8_t bytes[8] = {};          // binary: the eight bytes
};

// Splits the byte stream from the measuring program into commands. Text
// commands end with "\r" (a "\n" is accepted too); a stream byte 0x00, 0x01 or
// 0x02 starts an 8-byte binary command. Overlong text is dropped.
class CommandParser {
public:
    static constexpr size_t kMaxText = 256;
    // Feeds received bytes; complete commands are appended to out.
    void Feed(const uint8_t* data, size_t count, std::vector<Command>& out);
    size_t DroppedBytes() const { return dropped_; }

private:
    std::vector<uint8_t> pending_;
    bool binary_ = false;
    size_t dropped_ = 0;
};

} // namespace tarvix::sim
