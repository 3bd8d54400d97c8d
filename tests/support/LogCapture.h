/*
 * Hooks an extra sink into spdlog's default logger for the lifetime of the object, recording each
 * message's level and raw payload. The constructor lowers the logger level to info when it is set
 * higher, so info and warning lines reach the sink. The destructor takes the sink back out and
 * restores the saved level. Count and Warnings filter the recorded lines by exact level and
 * substring, and Text formats them all. Lines are guarded by a mutex of the sink's own, so queries
 * can run while other threads keep logging.
 */
#pragma once
// Collects what the program logs while an object of this class lives, for
// tests that check a log line was (or was not) written.
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tarvix::test_support {

class LogCapture {
public:
    // logger_ holds the logger that is the default at construction; its level is saved before any
    // change so the destructor can put it back.
    LogCapture() : sink_(std::make_shared<Sink>()) {
        logger_ = spdlog::default_logger();
        logger_->sinks().push_back(sink_);
        level_ = logger_->level();
        // spdlog levels rise from trace to critical, so only warn and above are lowered; a logger
        // already at debug or trace stays as it is.
        if (level_ > spdlog::level::info)
            logger_->set_level(spdlog::level::info);
    }
    // Removes this sink by pointer identity, leaving any other sinks in place; copying is deleted
    // so the removal and level restore happen exactly once.
    ~LogCapture() {
        auto& sinks = logger_->sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
        logger_->set_level(level_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Lines at `level` that contain `text`.
    size_t Count(spdlog::level::level_enum level, std::string_view text) const {
        // lines_lock is separate from the base_sink mutex, which spdlog holds only while calling
        // sink_it_, so readers here need their own lock on the vector.
        std::lock_guard lock(sink_->lines_lock);
        return static_cast<size_t>(
            std::count_if(sink_->lines.begin(), sink_->lines.end(), [&](const Line& l) {
                // The level must match exactly, so Count(warn, ...) does not see error lines; the
                // text may appear anywhere in the payload.
                return l.level == level && l.text.find(text) != std::string::npos;
            }));
    }
    // Shorthand for Count at warn level.
    size_t Warnings(std::string_view text) const { return Count(spdlog::level::warn, text); }
    // Everything captured, one line each, for failure messages.
    std::string Text() const {
        std::lock_guard lock(sink_->lines_lock);
        std::string all;
        for (const Line& l : sink_->lines)
            all +=
                std::string(spdlog::level::to_string_view(l.level).data()) + ": " + l.text + "\n";
        return all;
    }

private:
    struct Line {
        spdlog::level::level_enum level;
        std::string text;
    };
    struct Sink : spdlog::sinks::base_sink<std::mutex> {
        mutable std::mutex lines_lock;
        std::vector<Line> lines;

    protected:
        // Only the unformatted payload is stored, so matches never see the timestamp, logger name
        // or level prefix that a formatter would add.
        void sink_it_(const spdlog::details::log_msg& msg) override {
            std::lock_guard lock(lines_lock);
            lines.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size())});
        }
        // Lines are kept in memory as they arrive, so there is nothing to flush.
        void flush_() override {}
    };

    // Shared because the logger's sink list holds a second owner; lines stay readable here even
    // while the sink is attached.
    std::shared_ptr<Sink> sink_;
    std::shared_ptr<spdlog::logger> logger_;
    // The level before construction, restored by the destructor.
    spdlog::level::level_enum level_;
};

} // namespace tarvix::test_support
