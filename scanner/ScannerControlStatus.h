#pragma once
// What the PLC's command interpreters know of the scanner control thread:
// whether one exists and whether it has brought every configured scanner into
// step. It lives as long as the program; a control thread is attached to it
// from its construction to its destruction and keeps ScannersRunning in it,
// so a reader on another thread never touches a control thread that is being
// replaced or freed.
#include <atomic>

namespace tarvix {

class CScannerControlStatus {
public:
    // Set by the attached control thread once all scanners run in step,
    // cleared at each of its start attempts.
    std::atomic<bool> ScannersRunning{false};

    // Whether a control thread is attached.
    bool ControlThreadExists() const { return attached_.load(); }

    // The control thread's constructor and destructor. A new thread starts
    // with no scanner running; when it goes, ScannersRunning keeps its value.
    void Attach() {
        ScannersRunning = false;
        attached_ = true;
    }
    void Detach() { attached_ = false; }

private:
    std::atomic<bool> attached_{false};
};

} // namespace tarvix
