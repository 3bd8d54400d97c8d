#include "measure/MeasureThread.h"

namespace tarvix {

void CMeasureThread::Execute() {
    while (!Terminated() && !StopRequest) {
        WaitWhileSuspended();
        SleepFor(1);
    }
}

} // namespace tarvix
