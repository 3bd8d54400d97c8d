#pragma once
// CRC-32/MPEG-2 of the scanner frames: polynomial 0x04C11DB7, most significant bit
// first, no reflection, no final XOR. Frames carry it big-endian in their last four
// bytes, computed with the start value 0xFFFFFFFF over everything before it.
#include <cstddef>
#include <cstdint>

namespace tarvix {

constexpr uint32_t kCrcStartValue = 0xFFFFFFFFu;
constexpr size_t kCrcMaxCount = 10000000; // longer inputs give 0

// Folds 64 bytes at a time with carry-less multiplication where the processor
// has it, else reads eight bytes at a time through tables.
uint32_t CalculateCRC(uint32_t start, const uint8_t* bytes, size_t count);

// The same CRC through the tables alone, without the count limit: the way
// without carry-less multiplication, and the tail of the folded one.
uint32_t CalculateCrcSliced(uint32_t start, const uint8_t* bytes, size_t count);

} // namespace tarvix
