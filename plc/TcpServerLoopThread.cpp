#include "plc/TcpServerLoopThread.h"

#include "core/Program.h"
#include "platform/Socket.h"
#include "plc/CommandInterpreter.h"
#include "plc/SendAll.h"

#include <spdlog/spdlog.h>

namespace tarvix {

namespace {
constexpr uint32_t kPollMs = 10;
// An answer block that cannot leave within this time spoils the connection.
constexpr uint32_t kSendStallMs = 1000;
} // namespace

void CTcpServerLoopThread::Execute() {
    const int index = ServerIndex;
    auto* interpreter = new CCommandInterpreter(program_);
    interpreter->ServerIndex = index;
    program_.CommandInterpreterThreads[index] = interpreter;
    interpreter->Start();

    Serve();

    DeleteInterpreterThread();
}

void CTcpServerLoopThread::DeleteInterpreterThread() {
    if (CCommandInterpreter* interpreter =
            program_.CommandInterpreterThreads[ServerIndex].exchange(nullptr)) {
        interpreter->Terminate();
        interpreter->WaitFor();
        // The manager and the workers may still hold the pointer they loaded.
        program_.Retire(interpreter);
    }
}

void CTcpServerLoopThread::Serve() {
    const auto port = static_cast<uint16_t>(Port & 0xFFFF);
    Socket listener = Socket::Listen(port, 256);
    if (!listener.Valid() || !listener.SetNonBlocking(true)) {
        spdlog::warn("loop server {}: cannot listen on port {}", ServerIndex, port);
        SocketError = 1;
        return;
    }
    BoundPort = listener.LocalPort();
    spdlog::info("loop server {}: listening on port {}", ServerIndex, BoundPort.load());
    CCommandInterpreter* interpreter = program_.CommandInterpreterThreads[ServerIndex].load();

    while (!Terminated()) {
        ClientConnected = 0;
        interpreter->SetIdleInput();
        Socket client;
        while (!Terminated() && !client.Valid()) {
            if (WaitReadable(listener.Fd(), kPollMs))
                client = listener.Accept();
        }
        if (!client.Valid())
            return;
        if (!client.SetNonBlocking(true)) {
            SocketError = 1;
            return;
        }
        client.SetNoDelay(true);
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
                interpreter->InputBlock[i] = request[i];
            for (int i = 0; i < kOutputBlockSize; ++i)
                answer[i] = interpreter->OutputBlock[i];
            if (!SendAll(client, answer, sizeof answer, kSendStallMs,
                         [this] { return Terminated(); }))
                break;
            SleepFor(kPollMs);
        }
        spdlog::info("loop server {}: PLC disconnected", ServerIndex);
    }
}

} // namespace tarvix
