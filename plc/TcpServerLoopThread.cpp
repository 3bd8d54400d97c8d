#include "plc/TcpServerLoopThread.h"

#include "platform/Socket.h"
#include "plc/CommandInterpreter.h"
#include "plc/ServerSocket.h"

#include <spdlog/spdlog.h>

namespace tarvix {

namespace {
constexpr uint32_t kPollMs = 10;
// An answer block that cannot leave within this time spoils the connection.
constexpr uint32_t kSendStallMs = 1000;
} // namespace

void CTcpServerLoopThread::Execute() {
    CCommandInterpreter interpreter(link_, wayBuffer_, scanners_);
    interpreter.Start();
    Serve();
    interpreter.Terminate();
    interpreter.WaitFor();
}

void CTcpServerLoopThread::Serve() {
    Socket listener = ListenForClients("loop server", ServerIndex, Port);
    if (!listener.Valid()) {
        SocketError = 1;
        return;
    }
    BoundPort = listener.LocalPort();

    while (!Terminated()) {
        ClientConnected = 0;
        link_.SetIdleInput();
        bool setupFailed = false;
        Socket client = AcceptClient(
            listener, [this] { return Terminated(); }, setupFailed);
        SocketError = setupFailed ? 1 : 0;
        if (!client.Valid())
            return;
        ClientConnected = 1;
        spdlog::info("loop server {}: PLC connected", ServerIndex);

        uint8_t request[kInputBlockSize];
        uint8_t answer[kOutputBlockSize];
        while (!Terminated()) {
            if (!WaitReadable(client.Fd(), kPollMs))
                continue;
            const SocketIo io = client.Recv(request, sizeof request);
            if (io.bytes == 0) {
                if (io.error == SocketError::WouldBlock)
                    continue;
                if (io.error == SocketError::Other) {
                    SleepFor(kPollMs);
                    continue;
                }
                break; // closed, aborted or reset
            }
            // A short request changes only the elements it carries.
            for (size_t i = 0; i < io.bytes; ++i)
                link_.InputBlock[i] = request[i];
            for (int i = 0; i < kOutputBlockSize; ++i)
                answer[i] = link_.OutputBlock[i];
            if (!SendAll(client, answer, sizeof answer, kSendStallMs,
                         [this] { return Terminated(); }))
                break;
            SleepFor(kPollMs);
        }
        spdlog::info("loop server {}: PLC disconnected", ServerIndex);
    }
}

} // namespace tarvix
