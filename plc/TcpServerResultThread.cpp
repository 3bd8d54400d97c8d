#include "plc/TcpServerResultThread.h"

#include "plc/AcceptAndClose.h"

namespace tarvix {

void CTcpServerResultThread::Execute() {
    AcceptAndCloseUntilTerminated(*this, Port, BoundPort, SocketError);
}

} // namespace tarvix
