#include "view/XTDiagrammThread.h"

namespace tarvix {

void CXTDiagrammThread::SetResult(int way, double value) {
    if (way < 0 || way >= kXTDiagramWays)
        return;
    NewValues[way].store(value);
    ValueEvents.Set(static_cast<unsigned>(way));
}

double CXTDiagrammThread::TakenValue(int way) const {
    return way >= 0 && way < kXTDiagramWays ? TakenValues[way].load() : 0.0;
}

void CXTDiagrammThread::Execute() {
    while (!Terminated()) {
        const int way = ValueEvents.WaitAny(100);
        if (way < 0)
            continue;
        const double value = NewValues[way].load();
        TakenValues[way].store(value);
        diagrams_.TakeOver(way, value);
    }
}

} // namespace tarvix
