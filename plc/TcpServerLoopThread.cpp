#include "plc/TcpServerLoopThread.h"

#include "core/Program.h"
#include "plc/AcceptAndClose.h"
#include "plc/CommandInterpreter.h"

namespace tarvix {

void CTcpServerLoopThread::Execute() {
    const int index = ServerIndex;
    auto* interpreter = new CCommandInterpreter(program_);
    interpreter->ServerIndex = index;
    program_.CommandInterpreterThreads[index] = interpreter;
    interpreter->Start();

    AcceptAndCloseUntilTerminated(*this, Port, BoundPort, SocketError);

    program_.CommandInterpreterThreads[index] = nullptr;
    interpreter->Terminate();
    interpreter->WaitFor();
    delete interpreter;
}

} // namespace tarvix
