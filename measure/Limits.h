#pragma once
#include "geometry/Point.h"

#include <cstdint>

namespace tarvix {

// Fixed limits of the data model; every store is sized by them once at start.
inline constexpr int kMaxScanners = 4;       // scanners 0..3
inline constexpr int kMaxWays = 4;           // measure ways 0..3, server pairs 0..3
inline constexpr int kMaxWorkersPerWay = 10; // cross-section workers per way
inline constexpr int kProfilePoints = 1280;  // points of one scanner profile
inline constexpr int kSnapshotPoints =
    kMaxScanners * kProfilePoints; // point k of scanner s at s*1280+k
inline constexpr uint32_t kProfileRecords =
    4096;                                        // profile records per scanner (scan index 0..4095)
inline constexpr uint32_t kSnapshotSlots = 1000; // snapshot slots per way

} // namespace tarvix
