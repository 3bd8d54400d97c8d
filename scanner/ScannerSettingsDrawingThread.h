#pragma once
// Paces the live picture of the scanner settings dialog: until terminated, it
// has the main thread run the dialog's DrawAll and sleeps 30 ms. It draws
// nothing itself, so it never touches a window from its own thread. Runs at
// the lowest priority and exists only while the dialog is shown.
#include "platform/Thread.h"

#include <functional>

namespace tarvix {

class CScannerSettingsDrawingThread : public CThread {
public:
    static constexpr uint32_t kPeriodMs = 30;

    explicit CScannerSettingsDrawingThread(std::function<void()> drawAll)
        : drawAll_(std::move(drawAll)) {
        SetLowestPriority();
    }

protected:
    void Execute() override {
        while (!Terminated()) {
            Synchronize(drawAll_);
            SleepFor(kPeriodMs);
        }
    }

private:
    std::function<void()> drawAll_;
};

} // namespace tarvix
