#pragma once
// What the supervision tick shows of the measuring threads, in one place.
// Each value is a single atomic written whole by its one producer (the
// measure manager, the way's cross-section workers or its volume thread),
// never waiting for anyone; the tick reads them without locks, and a value one
// cycle old is fine for display. It belongs to the shared stores, so the tick
// never reads a thread object that may be freed.
#include "measure/Limits.h"

#include <atomic>
#include <cstdint>

namespace tarvix {

struct CStationDisplay {
    // --- measure manager
    // Set while a measure manager exists.
    std::atomic<bool> ManagerExists{false};
    // Copy of the manager's read position in the ready ring (0..4095).
    std::atomic<uint32_t> ReadPosition{0};
    // Scan indexes taken during the last full second.
    std::atomic<int32_t> SnapsPerSecond{0};
    // Encoder count of the latest profile.
    std::atomic<int32_t> CurrentEncoder{0};
    // Per way: mean intensity of the points of the latest snapshot, 0 if none.
    std::atomic<int32_t> MeanIntensity[kMaxWays] = {};

    // --- cross-section workers, per way
    // The latest area (the diameter, the first single value) and point count.
    std::atomic<double> WayArea[kMaxWays] = {};
    std::atomic<int32_t> WayPointCount[kMaxWays] = {};
    // Three proof-check values; nothing fills them yet.
    std::atomic<double> ProofCheckDisplay[kMaxWays][3] = {};
    // The latest smoothed diameter result in the field order of
    // structMeasureDiameterResult.
    std::atomic<double> DiameterDisplay[kMaxWays][6] = {};
    // The latest smoothed single-measurement values.
    std::atomic<double> SingleDisplay[kMaxWays][4] = {};
    // The object record being filled (0..9), its entry count, and the
    // cross-sections one worker measured during the last second.
    std::atomic<uint32_t> ObjectIndex[kMaxWays] = {};
    std::atomic<uint32_t> GoodSnapCount[kMaxWays] = {};
    std::atomic<uint32_t> CrossSectionsPerSecond[kMaxWays] = {};

    // --- volume threads, per way
    // Volume of the last computed object.
    std::atomic<double> ResultsForShowing[kMaxWays] = {};
};

} // namespace tarvix
