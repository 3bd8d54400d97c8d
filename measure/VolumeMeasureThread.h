#pragma once
#include "measure/ProgramWorkerPeers.h"
#include "platform/Sync.h"
#include "platform/Thread.h"

#include <atomic>
#include <cstdint>

namespace tarvix {

class Program;

// The volume thread of one measure way: woken when an object has ended, it
// computes the object's volume and length and, while the way's server pair
// runs, builds the object record that the result server sends to the PLC.
class CVolumeMeasureThread : public CThread {
public:
    explicit CVolumeMeasureThread(Program& program);

    int Way = 0; // set by the creator before Start()
    // The parts around the thread; by default the program's peers.
    IMeasureWorkerPeers* Peers = nullptr;

    // Signalled when an object of the way is ready.
    AutoResetEvent Event;
    // Object record to compute; -1 = none.
    std::atomic<int32_t> RequestedObject{-1};
    // Set by the buffer reset of the way: forget the requested object.
    std::atomic<bool> ResetRequest{false};

    // Asks the thread to compute object record `objectIndex`; returns at once.
    void MeasureAndSendToServer(int objectIndex);

protected:
    // Waits on Event with a 100 ms time-out.
    void Execute() override;

private:
    void Compute(int objectIndex);

    Program& program_;
    CProgramWorkerPeers defaultPeers_;
};

} // namespace tarvix
