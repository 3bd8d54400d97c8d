#include "core/ProgramManagerPeers.h"

#include "core/Program.h"
#include "scanner/Q3LNFormScanner.h"

#include <algorithm>
#include "measure/MeasureThread.h"
#include "view/View3DThread.h"

namespace tarvix {

bool CProgramManagerPeers::PlcRuns(int way) const {
    return way >= 0 && way < kMaxWays && program_.PlcLinks[way].PlcRuns();
}

bool CProgramManagerPeers::PlcMeasureEnable(int way) const {
    if (way < 0 || way >= kMaxWays)
        return false;
    const CPlcLink& plc = program_.PlcLinks[way];
    return plc.PlcRuns() && plc.InputBlock[StartStopMeasure].load() != 0;
}

int CProgramManagerPeers::PlcRequestedJob() const {
    const CPlcLink& plc = program_.PlcLinks[0];
    return plc.PlcRuns() ? plc.InputBlock[JobIndex].load() : -1;
}

void CProgramManagerPeers::RequestBottomTeach(int way) {
    if (way < 0 || way >= kMaxWays)
        return;
    for (int j = 0; j < kMaxWorkersPerWay; ++j) {
        if (CMeasureThread* worker = program_.MeasureThreads[way * kMaxWorkersPerWay + j].load()) {
            worker->BottomTeachRequest = true;
            return;
        }
    }
}

void CProgramManagerPeers::ClearDiagrams() {
    program_.XTDiagrams.RequestClearAll();
}

bool CProgramManagerPeers::ScannerRangeCorners(int scanner,
                                               std::complex<double> corners[4]) const {
    if (scanner < 0 || scanner >= kMaxScanners)
        return false;
    const TpQ3LNFormScanner* link = program_.pQ3LNFormScanner[scanner].load();
    if (!link)
        return false;
    const FieldOfView fov = link->FieldOfViewCorners();
    std::copy(fov.corners, fov.corners + 4, corners);
    return fov.valid;
}

void CProgramManagerPeers::ShowScannerRange(int scanner, const std::complex<double> corners[4]) {
    program_.LivePicture().ShowScannerRange(scanner, corners);
}

void CProgramManagerPeers::ShowLiveProfile(const std::complex<double>* points, int count) {
    program_.LivePicture().ShowLiveProfile(points, count);
}

bool CProgramManagerPeers::View3DExists() const {
    return program_.OpenGLThread.load() != nullptr;
}

bool CProgramManagerPeers::View3DDrawing() const {
    const TOpenGLThread* view = program_.OpenGLThread.load();
    return view && view->View3DDrawing();
}

void CProgramManagerPeers::Append3D(int way, const std::complex<double>* points,
                                    const uint8_t* intensities, int count) {
    if (TOpenGLThread* view = program_.OpenGLThread.load())
        view->Append3D(way, points, intensities, count);
}

void CProgramManagerPeers::Hand3D(double travel) {
    if (TOpenGLThread* view = program_.OpenGLThread.load())
        view->Hand3D(travel);
}

void CProgramManagerPeers::Delete3DModel() {
    if (TOpenGLThread* view = program_.OpenGLThread.load())
        view->Delete3DModel();
}

void CProgramManagerPeers::DoCalibration() {
    program_.DoCalibration();
}

uint32_t CProgramManagerPeers::ScannerLinksLost() const {
    uint32_t lost = 0;
    for (const auto& entry : program_.pQ3LNFormScanner)
        if (const TpQ3LNFormScanner* link = entry.load())
            lost += link->LinksLost.load();
    return lost;
}

} // namespace tarvix
