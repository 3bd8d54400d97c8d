#include "measure/VolumeMeasureThread.h"

#include "config/ProgramSettings.h"
#include "core/Program.h"
#include "measure/ResultBuffer.h"

#include <cstring>
#include <ctime>

namespace tarvix {

CVolumeMeasureThread::CVolumeMeasureThread(Program& program)
    : Peers(&defaultPeers_), program_(program), defaultPeers_(program) {}

void CVolumeMeasureThread::MeasureAndSendToServer(int objectIndex) {
    RequestedObject = objectIndex;
    Event.Set();
}

void CVolumeMeasureThread::Execute() {
    while (!Terminated()) {
        if (ResetRequest.exchange(false))
            RequestedObject = -1;
        if (Event.Wait(100) == WaitResult::Timeout)
            continue;
        Compute(RequestedObject.load());
    }
}

void CVolumeMeasureThread::Compute(int objectIndex) {
    const auto settings = program_.DlgProgramSettings;
    if (!settings)
        return;
    const TDlgProgramSettings& s = *settings;
    VolumeParameters p;
    p.EncoderResolution = s.EncoderResolution;
    p.EncoderCoef = s.EncoderCoef;
    p.RadioGroupEncoderOderTime = s.RadioGroupEncoderOderTime;
    CResultBuffer& rb = program_.ResultBuffer[Way];
    const bool valid = objectIndex >= 0 && objectIndex < kObjectsPerWay;

    if (!Peers->ServerPairRuns(Way)) {
        if (valid) {
            rb.CalculateVolume(static_cast<unsigned>(objectIndex), p);
            rb.ResultsForShowing = rb.Objects[objectIndex].Volume;
        }
        SleepFor(10);
        return;
    }
    if (!valid) {
        Peers->SetLastMeasuredObj(Way, objectIndex);
        return;
    }
    structObjectRecord* record = Peers->ObjectRecordSlot(Way, objectIndex);
    if (record)
        std::memset(static_cast<void*>(record), 0, sizeof(*record));
    const int32_t n = rb.CalculateVolume(static_cast<unsigned>(objectIndex), p);
    rb.ResultsForShowing = rb.Objects[objectIndex].Volume;
    Peers->SetBusyAndMeasurementNotReady(Way, false);
    if (record) {
        int32_t temperatures[4];
        for (int i = 0; i < 4; ++i)
            temperatures[i] = rb.Temperatures[i];
        const std::time_t t = std::time(nullptr);
        std::tm now{};
        localtime_r(&t, &now);
        BuildObjectRecord(*record, objectIndex, rb.Objects[objectIndex], n, p, temperatures,
                          s.SizeOfMedian, now);
        Peers->PublishObjectRecord(Way, objectIndex);
    }
    // The PLC asks for the record once it sees its index here, so the index
    // is published only when the record is complete.
    Peers->SetLastMeasuredObj(Way, objectIndex);
}

} // namespace tarvix
