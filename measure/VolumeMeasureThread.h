#pragma once
#include "platform/Sync.h"
#include "platform/Thread.h"

#include <atomic>

namespace tarvix {

class Program;

// The volume thread of one measure way: woken when an object has ended, it
// computes the object's volume and length and hands the record to the way's
// result server.
class CVolumeMeasureThread : public CThread {
public:
    explicit CVolumeMeasureThread(Program& program) : program_(program) {}

    int Way = 0; // set by the creator before Start()

    // Signalled when an object of the way is ready.
    AutoResetEvent Event;
    // Object record to compute; -1 = none.
    std::atomic<int32_t> RequestedObject{-1};

protected:
    // Waits on Event with a 100 ms time-out.
    void Execute() override;

    Program& program_;
};

} // namespace tarvix
