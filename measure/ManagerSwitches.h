#pragma once
// The measure manager's switch board: per way whether measuring is switched
// on, and whether an object passes on some way. The manager sets WayActive
// every cycle; the cross-section workers set and clear ObjectInProgress and
// read both. It belongs to the shared stores, so it exists before the first
// thread and after the last one.
#include "measure/Limits.h"

#include <atomic>

namespace tarvix {

struct CManagerSwitches {
    // Measuring is switched on for the way (the PLC's signal or the operator's).
    std::atomic<bool> WayActive[kMaxWays] = {};
    // An object passes on some way.
    std::atomic<bool> ObjectInProgress{false};
};

} // namespace tarvix
