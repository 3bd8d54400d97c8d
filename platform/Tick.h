#pragma once
#include <cstdint>

namespace tarvix {

// Milliseconds from a steady clock as a 32-bit counter that wraps after about
// 49.7 days. Differences of two readings taken less than that apart are right
// across the wrap when computed as unsigned: `GetTickCount() - start`.
uint32_t GetTickCount();

// Milliseconds elapsed since `start`, correct across the wrap.
inline uint32_t TicksSince(uint32_t start) {
    return GetTickCount() - start;
}

} // namespace tarvix
