/*
 * Queues object indexes and computes them on the volume thread. MeasureAndSendToServer adds an
 * index to a fixed ring under a mutex and sets Event. Execute wakes on Event, or after
 * kIdleWaitMs, and drains the ring through TakeRequest, calling Compute for each index. Compute
 * takes its volume parameters from the program settings, computes in the way's result buffer,
 * updates the display and the result feed, and warns about incomplete objects. While the server
 * pair runs, it also fills and publishes the PLC object record before publishing the index.
 * ResetRequest empties the ring at the next take.
 */
#include "measure/VolumeMeasureThread.h"

#include "config/ProgramSettings.h"
#include "measure/MeasureStores.h"
#include "measure/ResultBuffer.h"

#include <spdlog/spdlog.h>

#include <cstring>
#include <ctime>

namespace tarvix {

CVolumeMeasureThread::CVolumeMeasureThread(CMeasureStores& stores, IWayPlc& plc)
    : stores_(stores), plc_(plc) {}

void CVolumeMeasureThread::MeasureAndSendToServer(int objectIndex) {
    {
        std::lock_guard lock(requestsLock_);
        // When the ring is full, the oldest index is dropped to make room, and the drop is logged.
        if (requestCount_ == requests_.size()) {
            spdlog::warn("volume thread of way {}: {} objects wait to be computed; object {} is "
                         "dropped",
                         Way, requestCount_, requests_[requestsHead_]);
            requestsHead_ = (requestsHead_ + 1) % requests_.size();
            --requestCount_;
        }
        // The tail slot is head plus count, wrapped. With 10 slots, head 8 and count 3, the new
        // index goes to slot 1.
        requests_[(requestsHead_ + requestCount_) % requests_.size()] = objectIndex;
        ++requestCount_;
    }
    // The event is set after the lock is released, so the woken thread does not block on it.
    Event.Set();
}

bool CVolumeMeasureThread::TakeRequest(int& objectIndex) {
    std::lock_guard lock(requestsLock_);
    // A buffer reset of the way forgets every object asked for before it.
    if (ResetRequest.exchange(false))
        requestCount_ = 0;
    if (requestCount_ == 0)
        return false;
    objectIndex = requests_[requestsHead_];
    requestsHead_ = (requestsHead_ + 1) % requests_.size();
    --requestCount_;
    return true;
}

void CVolumeMeasureThread::Terminate() {
    CThread::Terminate();
    // Setting Event ends the wait at once instead of after up to kIdleWaitMs.
    Event.Set();
}

void CVolumeMeasureThread::Execute() {
    while (!Terminated()) {
        if (Event.Wait(kIdleWaitMs) == WaitResult::Timeout)
            continue;
        int objectIndex = -1;
        // Every queued request is handled before the next wait. Terminated is checked between
        // objects, so a stop can leave requests untaken.
        while (!Terminated() && TakeRequest(objectIndex))
            Compute(objectIndex);
    }
}

void CVolumeMeasureThread::WarnIfIncomplete(int objectIndex) {
    const structObjectAccumulator& obj = stores_.ResultBuffer[Way].Objects[objectIndex];
    if (obj.Incomplete)
        spdlog::warn("way {}: object {} is incomplete (volume {:.0f} mm3, length {:.1f} mm): a "
                     "scanner link was lost or the snapshot buffer overflowed while it passed",
                     Way, objectIndex, obj.Volume, obj.Length);
}

void CVolumeMeasureThread::Feed(int objectIndex, int32_t rasterCount) {
    // The feed pointer is loaded once and used for the whole call.
    IResultFeed* feed = stores_.ResultFeed.load();
    if (!feed)
        return;
    const structObjectAccumulator& obj = stores_.ResultBuffer[Way].Objects[objectIndex];
    structObjectResult r;
    r.Way = Way;
    r.Index = objectIndex;
    r.RasterCount = rasterCount;
    r.Volume = obj.Volume;
    r.Length = obj.Length;
    r.StartPosition = obj.StartPosition;
    r.EndPosition = obj.EndPosition;
    for (int s = 0; s < 4; ++s)
        r.MeanIntensity[s] = obj.MeanIntensity[s];
    r.Empty = obj.Empty;
    r.Incomplete = obj.Incomplete;
    feed->ObjectMeasured(r);
}

void CVolumeMeasureThread::Compute(int objectIndex) {
    const auto settings = stores_.DlgProgramSettings;
    // Without settings, the request is dropped with no volume and no PLC output.
    if (!settings)
        return;
    const TDlgProgramSettings& s = *settings;
    VolumeParameters p;
    p.EncoderResolution = s.EncoderResolution;
    p.EncoderCoef = s.EncoderCoef;
    p.RadioGroupEncoderOderTime = s.RadioGroupEncoderOderTime;
    CResultBuffer& rb = stores_.ResultBuffer[Way];
    const bool valid = objectIndex >= 0 && objectIndex < kObjectsPerWay;

    std::atomic<double>& shown = stores_.Display.ResultsForShowing[Way];
    // Without the server pair, the volume is only computed for display and the feed, and an
    // invalid index is ignored.
    if (!plc_.ServerPairRuns()) {
        if (valid) {
            const int32_t n = rb.CalculateVolume(static_cast<unsigned>(objectIndex), p);
            shown = rb.Objects[objectIndex].Volume;
            WarnIfIncomplete(objectIndex);
            Feed(objectIndex, n);
        }
        SleepFor(10);
        return;
    }
    // With the server pair running, an invalid index is still reported as the last measured
    // object, though nothing is computed.
    if (!valid) {
        plc_.SetLastMeasuredObj(objectIndex);
        return;
    }
    structObjectRecord* record = plc_.ObjectRecordSlot(objectIndex);
    // The record is zeroed before computing, so no data of an earlier object stays in it.
    if (record)
        std::memset(static_cast<void*>(record), 0, sizeof(*record));
    const int32_t n = rb.CalculateVolume(static_cast<unsigned>(objectIndex), p);
    shown = rb.Objects[objectIndex].Volume;
    WarnIfIncomplete(objectIndex);
    Feed(objectIndex, n);
    plc_.SetBusyAndMeasurementNotReady(false);
    if (record) {
        int32_t temperatures[4];
        for (int i = 0; i < 4; ++i)
            temperatures[i] = rb.Temperatures[i];
        const std::time_t t = std::time(nullptr);
        std::tm now{};
        // localtime_r fills the caller's struct and uses no shared static buffer.
        localtime_r(&t, &now);
        BuildObjectRecord(*record, objectIndex, rb.Objects[objectIndex], n, p, temperatures,
                          s.SizeOfMedian, now);
        plc_.PublishObjectRecord(objectIndex);
    }
    // The PLC asks for the record once it sees its index here, so the index
    // is published only when the record is complete.
    plc_.SetLastMeasuredObj(objectIndex);
}

} // namespace tarvix
