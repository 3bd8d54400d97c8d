#pragma once
#include "platform/Sync.h"
#include "platform/Thread.h"

#include <atomic>

namespace tarvix {

class Program;

// A cross-section worker of one measure way. Up to ten share a way; each takes
// the oldest prepared snapshot of its way and measures it.
class CMeasureThread : public CThread {
public:
    explicit CMeasureThread(Program& program) : program_(program) {}

    // Set by the creator before Start().
    int Way = 0;   // measure way 0..3
    int Index = 0; // index of the worker within its way, 0..9
    CriticalSection* cs_for_measure_thread = nullptr;
    CriticalSection* cs_for_fill_results_measure_thread = nullptr;
    CriticalSection* cs_for_saving_in_meas_thread = nullptr;

    // Set by the shutdown; ends Execute at the next cycle.
    std::atomic<bool> StopRequest{false};

protected:
    // Polls the way's snapshot buffer every 1 ms; pauses while suspended.
    void Execute() override;

    Program& program_;
};

} // namespace tarvix
