#pragma once
// A log line that a misbehaving peer can make repeat many times a second (a
// PLC flooding requests, a storm of connections) is written at most once per
// interval; the next one written says how many were held back meanwhile.
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

namespace tarvix {

class CRateLimitedLog {
public:
    static constexpr uint32_t kDefaultIntervalMs = 10000;

    explicit CRateLimitedLog(uint32_t intervalMs = kDefaultIntervalMs) : intervalMs_(intervalMs) {}

    // Whether a line may be written at tick `now`; when it may, `held` is the
    // number of lines held back since the last one written. Any thread.
    bool Due(uint32_t now, uint32_t& held);

    template <class... Args>
    void Log(spdlog::level::level_enum level, fmt::format_string<Args...> format, Args&&... args) {
        uint32_t held = 0;
        if (!Due(Now(), held))
            return;
        std::string text = fmt::format(format, std::forward<Args>(args)...);
        if (held > 0)
            text += fmt::format(" ({} more like this since the last one logged)", held);
        spdlog::log(level, "{}", text);
    }
    template <class... Args> void Warn(fmt::format_string<Args...> format, Args&&... args) {
        Log(spdlog::level::warn, format, std::forward<Args>(args)...);
    }
    template <class... Args> void Info(fmt::format_string<Args...> format, Args&&... args) {
        Log(spdlog::level::info, format, std::forward<Args>(args)...);
    }

private:
    static uint32_t Now();

    const uint32_t intervalMs_;
    std::mutex lock_;
    bool written_ = false;
    uint32_t lastWritten_ = 0;
    uint32_t held_ = 0;
};

} // namespace tarvix
