#pragma once
#include "measure/ResultBuffer.h"
#include "measure/WayPlc.h"
#include "platform/Sync.h"
#include "platform/Thread.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace tarvix {

class CMeasureStores;

// The volume thread of one measure way: woken when an object has ended, it
// computes the object's volume and length and, while the way's server pair
// runs, builds the object record that the result server sends to the PLC.
class CVolumeMeasureThread : public CThread {
public:
    // The thread computes from the stores' result buffer of its way and hands
    // the object records to the way's PLC side; both outlive it.
    CVolumeMeasureThread(CMeasureStores& stores, IWayPlc& plc);

    int Way = 0; // set by the creator before Start()

    // Signalled when an object of the way is ready.
    AutoResetEvent Event;
    // Set by the buffer reset of the way: forget the requested objects.
    std::atomic<bool> ResetRequest{false};

    // Asks the thread to compute object record `objectIndex`; returns at once.
    // Objects that end before the thread gets round to them wait their turn,
    // oldest first; each one asked for is computed.
    void MeasureAndSendToServer(int objectIndex);

    // Also sets Event, to end the wait at once.
    void Terminate() override;
    // The longest wait on Event (it ends early when set).
    static constexpr uint32_t kIdleWaitMs = 1000;

protected:
    std::string ThreadName() const override { return "tarvix-vol" + std::to_string(Way); }
    // Waits on Event; Terminate() sets it too, so an idle thread sleeps.
    void Execute() override;

private:
    // The oldest object asked for and not yet computed; false when none.
    bool TakeRequest(int& objectIndex);
    void Compute(int objectIndex);
    // Hands the computed object to the stores' result feed, if there is one.
    void Feed(int objectIndex, int32_t rasterCount);
    // A warning when the object was cut by an interruption of measuring.
    void WarnIfIncomplete(int objectIndex);

    CMeasureStores& stores_;
    IWayPlc& plc_;
    // Objects asked for, oldest first. More than a ring of records cannot
    // usefully wait: the next end reuses the oldest one's record, which is
    // then dropped from here.
    std::mutex requestsLock_;
    std::array<int32_t, kObjectsPerWay> requests_{};
    size_t requestsHead_ = 0;
    size_t requestCount_ = 0;
};

} // namespace tarvix
