/*
 * Turns the program settings into one server pair's guard and logs every setting it corrects or
 * leaves out.
 */
#include "plc/ServerGuardSettings.h"

#include "config/ProgramSettings.h"

#include <spdlog/spdlog.h>

#include <algorithm>

namespace tarvix {

ServerGuard ServerGuardOf(const TDlgProgramSettings& settings, int pair) {
    ServerGuard guard;
    const int timeout = settings.LoopReceiveTimeoutMs;
    if (timeout < 0)
        spdlog::warn("{}: LoopReceiveTimeoutMs={} is below 0; using 0 (never)",
                     settings.SettingsFileName().string(), timeout);
    // A negative time-out becomes 0, which the loop server treats as no receive time-out.
    guard.LoopReceiveTimeoutMs = static_cast<uint32_t>(std::max(timeout, 0));
    // A pair outside 0..3 gets only the time-out; its addresses stay as ServerGuard
    // default-constructs them.
    if (pair < 0 || pair > 3)
        return guard;
    const std::string text = settings.AllowedPlcAddresses[pair].load();
    std::vector<std::string> rejected;
    guard.Allowed = CAllowedAddresses::Parse(text, rejected);
    for (const std::string& entry : rejected)
        spdlog::warn("{}: AllowedPlcAddresses{}: \"{}\" is not an IPv4 address or network; left "
                     "out",
                     settings.SettingsFileName().string(), pair, entry);
    // Entries were given but none of them parsed, so the list left lets anyone in. This is logged
    // as a warning rather than as the usual info line.
    if (!rejected.empty() && guard.Allowed.Anyone())
        spdlog::warn("{}: AllowedPlcAddresses{} names no usable address; server pair {} accepts "
                     "anyone",
                     settings.SettingsFileName().string(), pair, pair);
    else if (!guard.Allowed.Anyone())
        spdlog::info("server pair {}: only {} may connect", pair, guard.Allowed.Text());
    return guard;
}

} // namespace tarvix
