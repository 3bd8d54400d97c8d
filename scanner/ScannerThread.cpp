#include "scanner/ScannerThread.h"

namespace tarvix {

void CScannerThread::Execute() {
    while (!Terminated())
        SleepFor(2);
}

} // namespace tarvix
