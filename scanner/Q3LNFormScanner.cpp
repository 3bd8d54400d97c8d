#include "scanner/Q3LNFormScanner.h"

namespace tarvix {

void TpQ3LNFormScanner::TCPClientSetRecvTimeOut(uint32_t ms) {
    RecvTimeOut = ms;
}

} // namespace tarvix
