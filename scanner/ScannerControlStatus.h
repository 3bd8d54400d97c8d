#pragma once
// What the PLC's command interpreters and the supervision tick know of the
// scanner control thread: whether one exists, whether it has brought every
// configured scanner into step and how many start attempts failed. It lives as
// long as the program; a control thread is attached to it from its
// construction to its destruction and keeps ScannersRunning and SyncFailures
// in it, so a reader never touches a control thread that is being replaced or
// freed.
#include <atomic>
#include <cstdint>

namespace tarvix {

class CScannerControlStatus {
public:
    // Set by the attached control thread once all scanners run in step,
    // cleared at each of its start attempts.
    std::atomic<bool> ScannersRunning{false};
    // Failed start attempts of the attached control thread.
    std::atomic<int32_t> SyncFailures{0};

    // Whether a control thread is attached.
    bool ControlThreadExists() const { return attached_.load(); }

    // The control thread's constructor and destructor. A new thread starts
    // with no scanner running and no failed attempt; when it goes, both keep
    // their values.
    void Attach() {
        ScannersRunning = false;
        SyncFailures = 0;
        attached_ = true;
    }
    void Detach() { attached_ = false; }

private:
    std::atomic<bool> attached_{false};
};

} // namespace tarvix
