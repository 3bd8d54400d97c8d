#include "view/XTDiagrammThread.h"

namespace tarvix {

void CXTDiagrammThread::Execute() {
    while (!Terminated())
        ValueEvents.WaitAny(100);
}

} // namespace tarvix
