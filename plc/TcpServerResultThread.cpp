#include "plc/TcpServerResultThread.h"

#include "config/ProgramSettings.h"
#include "platform/Socket.h"
#include "plc/ServerSocket.h"

#include <spdlog/spdlog.h>

namespace tarvix {

namespace {
constexpr uint32_t kEventWaitMs = 100;
// The send time-out: a client that has not taken any part of a record for this
// long does not read; it is dropped and the next one served.
constexpr uint32_t kSendStallMs = 3000;
// The connection's own send buffer, a few records: without a fixed size the
// kernel lets it grow to megabytes, and a client that does not read would
// swallow hundreds of records before the time-out could find it out.
constexpr int kSendBufferBytes = 64 * 1024;
// Bytes from the client dropped per pass at most.
constexpr size_t kDiscardPerPass = 1 << 20;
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

    CClientGate gate("result server", ServerIndex, Guard.Allowed);
    while (!Terminated()) {
        ClientConnected = 0;
        bool setupFailed = false;
        std::string peer;
        Socket client = AcceptClient(
            listener, gate, [this] { return Terminated(); }, setupFailed, peer);
        SocketError = setupFailed ? 1 : 0;
        if (!client.Valid())
            return;
        LimitSendBuffer(client, kSendBufferBytes);
        ClientConnected = 1;
        ++ConnectionCount;
        spdlog::info("result server {}: client {} connected", ServerIndex, peer);

        while (!Terminated()) {
            const bool signalled = link_.WaitForSendRequest(kEventWaitMs);
            gate.Pump(listener);
            // What the client sends means nothing here: it is dropped in bulk
            // and never costs a record.
            if (!DiscardReceived(client, kDiscardPerPass))
                break;
            if (!signalled)
                continue;
            const int requested = link_.RequestedObject;
            const size_t size = link_.CopyRecordToSend(settings_->GetCurrentMeasuringType(),
                                                       requested, sendBuffer_);
            if (size == 0)
                continue;
            const SendResult sent =
                SendAll(client, sendBuffer_, size, kSendStallMs, [this] { return Terminated(); });
            if (sent == SendResult::Stalled)
                spdlog::warn("result server {}: client {} has not taken a record for {} ms; "
                             "closing the connection",
                             ServerIndex, peer, kSendStallMs);
            if (sent != SendResult::Sent)
                break;
            if (size == sizeof(structObjectRecord))
                LastSentObject = requested;
        }
        spdlog::info("result server {}: client {} disconnected", ServerIndex, peer);
    }
}

} // namespace tarvix
