#pragma once
// Small helpers shared by the test programs.

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace tarvix::test_support {

// Polls `cond` every millisecond until it holds (true) or `limit` has passed
// (false): for what other threads or processes do in their own time.
inline bool Eventually(const std::function<bool()>& cond,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Resident set of this process in kB, -1 when /proc does not say.
inline long VmRssKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

} // namespace tarvix::test_support
