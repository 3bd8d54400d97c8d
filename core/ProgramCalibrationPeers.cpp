/*
 * Connects the alignment run to the program's live threads and PLC links. Each call loads the
 * atomic thread pointer once and acts only when it is not null, since only the main thread creates
 * and frees workers. Capture calls go to the measure manager, measuring to way 0's volume thread,
 * and the error flag to way 0's PLC link.
 */
#include "core/ProgramCalibrationPeers.h"

#include "core/Program.h"
#include "measure/MeasureManager.h"
#include "measure/VolumeMeasureThread.h"

namespace tarvix {

bool CProgramCalibrationPeers::ManagerExists() const {
    return program_.MeasureManagerThread.load() != nullptr;
}

void CProgramCalibrationPeers::SetCaptureMode(bool on) {
    if (CMeasureManager* manager = program_.MeasureManagerThread.load())
        manager->CaptureMode = on;
}

bool CProgramCalibrationPeers::TakeCaptureUpdated() {
    CMeasureManager* manager = program_.MeasureManagerThread.load();
    // exchange(false) reads and clears the flag in one step, so each capture update is reported
    // once; without a manager it reports none.
    return manager && manager->CaptureUpdated.exchange(false);
}

void CProgramCalibrationPeers::CopyCaptureBuffer(int scanner, Point* out) const {
    if (const CMeasureManager* manager = program_.MeasureManagerThread.load())
        manager->CopyCaptureBuffer(scanner, out);
}

bool CProgramCalibrationPeers::VolumeThreadExists() const {
    return program_.VolumeMeasureThread[0].load() != nullptr;
}

void CProgramCalibrationPeers::MeasureAndSendToServer(int objectIndex) {
    if (CVolumeMeasureThread* volume = program_.VolumeMeasureThread[0].load())
        volume->MeasureAndSendToServer(objectIndex);
}

void CProgramCalibrationPeers::SetSystemError(bool failed) {
    CPlcLink& plc = program_.PlcLinks[0];
    if (plc.PlcRuns())
        plc.OutputBlock[SystemError] = failed ? 1 : 0;
}

bool CProgramCalibrationPeers::AnyCommandInterpreter() const {
    // True as soon as any way's PLC link runs.
    for (const CPlcLink& plc : program_.PlcLinks)
        if (plc.PlcRuns())
            return true;
    return false;
}

} // namespace tarvix
