#include "measure/VolumeMeasureThread.h"

namespace tarvix {

void CVolumeMeasureThread::Execute() {
    while (!Terminated())
        Event.Wait(100);
}

} // namespace tarvix
