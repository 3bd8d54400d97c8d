/*
 * Maps a level name to spdlog's level by its position in kLevels, which follows spdlog's level
 * order from trace to off, so the index casts straight to the enum. The stderr logger is created
 * once, on the first valid call; later calls only change the level.
 */
#include "platform/Log.h"

#include <array>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

namespace tarvix {

namespace {
constexpr std::array<std::string_view, 7> kLevels = {"trace", "debug",    "info", "warn",
                                                     "error", "critical", "off"};
} // namespace

bool SetupLogging(std::string_view level) {
    for (size_t i = 0; i < kLevels.size(); ++i) {
        if (kLevels[i] != level)
            continue;
        // spdlog's registry refuses a second logger named "tarvix", so creation happens once.
        static bool installed = false;
        if (!installed) {
            auto logger = spdlog::stderr_logger_mt("tarvix");
            logger->set_pattern("%Y-%m-%d %H:%M:%S.%e [%l] %v");
            spdlog::set_default_logger(logger);
            installed = true;
        }
        spdlog::set_level(static_cast<spdlog::level::level_enum>(i));
        // Messages at info and above are written out at once, not left in a buffer.
        spdlog::flush_on(spdlog::level::info);
        return true;
    }
    return false;
}

std::string LogLevelNames() {
    std::string names;
    for (std::string_view l : kLevels) {
        if (!names.empty())
            names += ", ";
        names += l;
    }
    return names;
}

} // namespace tarvix
