#pragma once
// The program's height colour table: 4096 colours from magenta over blue, cyan,
// green and yellow to red.
#include <cstdint>
#include <vector>

namespace tarvix {

// Three channels of equal length, each value 0..255.
struct TProgramColors {
    std::vector<int32_t> Red;
    std::vector<int32_t> Green;
    std::vector<int32_t> Blue;
};

class TGradientSpace {
public:
    // The 4096-entry table: a 1280-step ramp resampled (entry i takes ramp entry
    // ⌊i·1280/4096⌋).
    static TProgramColors CreateGradient();
};

} // namespace tarvix
