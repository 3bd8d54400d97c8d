#include "core/ProgramManagerPeers.h"

#include "core/Program.h"
#include "measure/MeasureThread.h"
#include "scanner/Q3LNFormScanner.h"

namespace tarvix {

void CProgramManagerPeers::DoCalibration() {
    program_.DoCalibration();
}

bool CProgramManagerPeers::ScannerRangeCorners(int scanner, Point corners[4]) const {
    if (scanner < 0 || scanner >= kMaxScanners)
        return false;
    // The links are freed only after the measure manager has stopped.
    const TpQ3LNFormScanner* link = program_.pQ3LNFormScanner[scanner].load();
    if (!link)
        return false;
    const FieldOfView view = link->FieldOfViewCorners();
    if (!view.valid)
        return false;
    for (int i = 0; i < 4; ++i)
        corners[i] = view.corners[i];
    return true;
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

// The window has nothing to show around indexing a replay file yet; the
// manager logs both steps itself.
void CProgramManagerPeers::ReplayIndexing() {}
void CProgramManagerPeers::ReplayReadingComplete() {}

uint32_t CProgramManagerPeers::ScannerLinksLost() const {
    uint32_t lost = 0;
    for (const auto& entry : program_.pQ3LNFormScanner)
        if (const TpQ3LNFormScanner* link = entry.load())
            lost += link->LinksLost.load();
    return lost;
}

} // namespace tarvix
