/*
 * Builds the byte arrays and text the scanners accept, and turns frequency, sensitivity and
 * shutter settings into command arguments. Every function here is pure: it keeps no state and
 * sends nothing, so callers may use the results in any order.
 */
#include "scanner/ScannerCommands.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace tarvix {

ScannerRegisterCommand RegisterCommand(uint8_t reg, uint8_t value) {
    return {0, 0, 0, 0, 0, reg, 0, value};
}

std::string TextCommand(const char* name) {
    return fmt::format("{}\r", name);
}

std::string TextCommand(const char* name, long long value) {
    return fmt::format("{}={}\r", name, value);
}

namespace {

constexpr long long kDefaultLineTime = 5617;

// 1000000 / frequency truncated towards zero, or nothing when it does not fit.
std::optional<long long> TruncatedQuotient(double frequency) {
    const double q = std::trunc(1000000.0 / frequency);
    // A zero-near or non-finite frequency gives an infinite or huge quotient. The 1e15 bound keeps
    // the cast to long long defined.
    if (!std::isfinite(q) || std::fabs(q) > 1e15)
        return std::nullopt;
    return static_cast<long long>(q);
}

} // namespace

std::optional<long long> LineTimeFromFrequency(double frequency) {
    if (frequency == 0)
        return kDefaultLineTime;
    const auto n = TruncatedQuotient(frequency);
    // For example, 2000 Hz gives 500. A negative frequency, or one above 1000000 Hz (truncating to
    // 0), gives no value.
    if (!n || *n <= 0)
        return std::nullopt;
    return n;
}

bool SoftTriggerApplies(double frequency) {
    if (frequency == 0)
        return true;
    const auto n = TruncatedQuotient(frequency);
    // This differs from LineTimeFromFrequency: a negative quotient still counts here, and only 0
    // or an unfit quotient is refused.
    return n && *n != 0;
}

int ClampSensibility(int sensibility) {
    // The unsigned cast turns -1 into a huge value, so it is clamped as well.
    return static_cast<unsigned>(sensibility) >= 256u ? 255 : sensibility;
}

TriggerDelays ComputeTriggerDelays(int amountOfScanners, int masterPosition,
                                   const std::array<int, 4>& shutterTime) {
    TriggerDelays out;
    const int n = std::clamp(amountOfScanners, 0, 4);
    const int master = masterPosition - 1;
    if (n == 4) {
        out.fourScannerRule = true;
        // An invalid master still reports the four-scanner rule, but with no delays and
        // maxShutterTime 0.
        if (master < 0 || master >= n)
            return out;
        out.maxShutterTime = *std::max_element(shutterTime.begin(), shutterTime.end());
        for (int b = 0; b < 4; ++b) {
            // Master position 2 gives master 1, so scanners 1 and 3 get 0 and scanners 0 and 2 get
            // the largest shutter time + 10.
            const bool inStep = b == master || b == master - 2 || b == master + 2;
            out.delay[b] = inStep ? 0 : out.maxShutterTime + 10;
        }
        return out;
    }
    if (master < 0 || master > 3)
        return out;
    // With n = 3, master 0 and shutters {100, 200, 300}: scanner 0 gets 0, scanner 1 gets 110, and
    // d grows to 320 for scanner 2. A master at or beyond n still seeds d, and entries from n on
    // stay empty.
    int d = shutterTime[master] + 10;
    for (int b = 0; b < n; ++b) {
        if (b == master) {
            out.delay[b] = 0;
        } else {
            out.delay[b] = d;
            d += shutterTime[b] + 10;
        }
    }
    return out;
}

} // namespace tarvix
