/*
 * Runs the PLC control loop of one server pair. The thread owns a command interpreter for its
 * whole run, and meanwhile it accepts one PLC at a time, copies each received request into the
 * link's input block and answers with a snapshot of the output block. Between clients the input
 * block is set to idle, so that a StartStopMeasure from a PLC that has gone does not stay set.
 */
#include "plc/TcpServerLoopThread.h"

#include "platform/Socket.h"
#include "platform/Tick.h"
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
    // The interpreter is stopped only after Serve returns, so it keeps running its cycle while
    // clients come and go.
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

    CClientGate gate("loop server", ServerIndex, Guard.Allowed);
    const uint32_t receiveTimeoutMs = Guard.LoopReceiveTimeoutMs;
    while (!Terminated()) {
        ClientConnected = 0;
        link_.SetIdleInput();
        bool setupFailed = false;
        std::string peer;
        Socket client = AcceptClient(
            listener, gate, [this] { return Terminated(); }, setupFailed, peer);
        SocketError = setupFailed ? 1 : 0;
        // An invalid client only comes back on termination or a failed setup, and either one ends
        // serving.
        if (!client.Valid())
            return;
        ClientConnected = 1;
        spdlog::info("loop server {}: PLC {} connected", ServerIndex, peer);

        uint8_t request[kInputBlockSize];
        uint8_t answer[kOutputBlockSize];
        uint32_t lastRequest = GetTickCount();
        while (!Terminated()) {
            // Keeps taking connections off the listener while this PLC is served, so that the gate
            // sees newcomers; only this client is answered.
            gate.Pump(listener);
            if (receiveTimeoutMs > 0 && TicksSince(lastRequest) >= receiveTimeoutMs) {
                spdlog::warn("loop server {}: no request from {} for {} ms; closing the "
                             "connection",
                             ServerIndex, peer, receiveTimeoutMs);
                break;
            }
            if (!WaitReadable(client.Fd(), kPollMs))
                continue;
            const SocketIo io = client.Recv(request, sizeof request);
            if (io.bytes == 0) {
                if (io.error == SocketError::WouldBlock)
                    continue;
                // Other errors are treated as passing: wait one poll period and try again instead
                // of dropping the PLC.
                if (io.error == SocketError::Other) {
                    SleepFor(kPollMs);
                    continue;
                }
                break; // closed, aborted or reset
            }
            lastRequest = GetTickCount();
            // A short request changes only the elements it carries.
            for (size_t i = 0; i < io.bytes; ++i)
                link_.InputBlock[i] = request[i];
            // The answer is a copy of the block at this moment; elements that other threads write
            // during the send appear in the next answer.
            for (int i = 0; i < kOutputBlockSize; ++i)
                answer[i] = link_.OutputBlock[i];
            if (SendAll(client, answer, sizeof answer, kSendStallMs,
                        [this] { return Terminated(); }) != SendResult::Sent)
                break;
            SleepFor(kPollMs);
        }
        spdlog::info("loop server {}: PLC {} disconnected", ServerIndex, peer);
    }
}

} // namespace tarvix
