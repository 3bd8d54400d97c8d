/*
 * Builds the colour table in two steps. First comes a 1280-entry ramp of five 256-step runs; then
 * each of the 4096 entries is copied from the ramp entry at its proportional position.
 */
#include "geometry/GradientSpace.h"

#include <array>
#include <cstddef>

namespace tarvix {

TProgramColors TGradientSpace::CreateGradient() {
    constexpr int kRun = 256;
    constexpr int kRamp = 5 * kRun;
    constexpr int kEntries = 4096;

    // Five runs; in each one channel moves while the other two stay.
    std::array<std::array<int32_t, 3>, kRamp> ramp{};
    for (int k = 0; k < kRun; ++k) {
        const int32_t up = k;
        const int32_t down = 255 - k;
        // Each run starts on the colour the previous one ended on, e.g. (0, 0, 255) ends run 0 and
        // starts run 1.
        ramp[0 * kRun + k] = {down, 0, 255};
        ramp[1 * kRun + k] = {0, up, 255};
        ramp[2 * kRun + k] = {0, 255, down};
        ramp[3 * kRun + k] = {up, 255, 0};
        ramp[4 * kRun + k] = {255, down, 0};
    }

    TProgramColors colors;
    colors.Red.resize(kEntries);
    colors.Green.resize(kEntries);
    colors.Blue.resize(kEntries);
    for (int i = 0; i < kEntries; ++i) {
        // ⌊i / 3.2⌋ in exact integer arithmetic.
        const auto& entry = ramp[static_cast<std::size_t>(i * kRamp / kEntries)];
        colors.Red[static_cast<std::size_t>(i)] = entry[0];
        colors.Green[static_cast<std::size_t>(i)] = entry[1];
        colors.Blue[static_cast<std::size_t>(i)] = entry[2];
    }
    return colors;
}

} // namespace tarvix
