#pragma once
// Little-endian field access for the scanner wire formats. The caller guarantees
// that the bytes exist.
#include <cstdint>

namespace tarvix::wire {

inline uint32_t U8(const uint8_t* p) {
    return p[0];
}
inline uint32_t U16(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8;
}
inline uint32_t U24(const uint8_t* p) {
    return U16(p) | uint32_t(p[2]) << 16;
}
inline uint32_t U32(const uint8_t* p) {
    return U24(p) | uint32_t(p[3]) << 24;
}

inline void PutU16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void PutU32(uint8_t* p, uint32_t v) {
    PutU16(p, v);
    PutU16(p + 2, v >> 16);
}

} // namespace tarvix::wire
