#include "core/ProgramManagerPeers.h"

#include "core/Program.h"
#include "measure/MeasureThread.h"
#include "scanner/Q3LNFormScanner.h"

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

uint32_t CProgramManagerPeers::ScannerLinksLost() const {
    uint32_t lost = 0;
    for (const auto& entry : program_.pQ3LNFormScanner)
        if (const TpQ3LNFormScanner* link = entry.load())
            lost += link->LinksLost.load();
    return lost;
}

} // namespace tarvix
