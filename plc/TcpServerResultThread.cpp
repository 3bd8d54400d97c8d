#include "plc/TcpServerResultThread.h"

#include "config/ProgramSettings.h"
#include "platform/Socket.h"
#include "plc/ServerSocket.h"

#include <spdlog/spdlog.h>

namespace tarvix {

namespace {
constexpr uint32_t kEventWaitMs = 100;
// A record that cannot make progress for this long spoils the connection.
constexpr uint32_t kSendStallMs = 3000;
} // namespace

void CTcpServerResultThread::Execute() {
    link_.AttachResultServer();
    Serve();
    link_.DetachResultServer();
}

void CTcpServerResultThread::Serve() {
    Socket listener = ListenForClients("result server", ServerIndex, Port);
    if (!listener.Valid()) {
        SocketError = 1;
        return;
    }
    BoundPort = listener.LocalPort();

    while (!Terminated()) {
        ClientConnected = 0;
        bool setupFailed = false;
        Socket client = AcceptClient(
            listener, [this] { return Terminated(); }, setupFailed);
        SocketError = setupFailed ? 1 : 0;
        if (!client.Valid())
            return;
        ClientConnected = 1;
        ++ConnectionCount;
        spdlog::info("result server {}: client connected", ServerIndex);

        while (!Terminated()) {
            const bool signalled = link_.WaitForSendRequest(kEventWaitMs);
            unsigned char dropped;
            const SocketIo io = client.Recv(&dropped, 1);
            if (io.bytes == 0 && io.error == SocketError::Closed)
                break;
            if (!signalled)
                continue;
            if (io.bytes > 0)
                continue; // a client that talks consumes the request
            if (io.error == SocketError::Aborted || io.error == SocketError::Reset)
                break;
            const int requested = link_.RequestedObject;
            const size_t size = link_.CopyRecordToSend(settings_->GetCurrentMeasuringType(),
                                                       requested, sendBuffer_);
            if (size == 0)
                continue;
            if (!SendAll(client, sendBuffer_, size, kSendStallMs,
                         [this] { return Terminated(); })) {
                spdlog::warn("result server {}: record could not be sent whole; closing the "
                             "connection",
                             ServerIndex);
                break;
            }
            if (size == sizeof(structObjectRecord))
                LastSentObject = requested;
        }
        spdlog::info("result server {}: client disconnected", ServerIndex);
    }
}

} // namespace tarvix
