#include "plc/TcpServerResultThread.h"

#include "config/ProgramSettings.h"
#include "core/Program.h"
#include "platform/Socket.h"
#include "plc/ServerSocket.h"

#include <spdlog/spdlog.h>

#include <cstring>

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

constexpr int kMethodVolumeLinear = 2;
constexpr int kMethodVolumeCircular = 3;
constexpr int kMethodDiameter = 6;
constexpr int kMethodSingle = 7;
} // namespace

void CTcpServerResultThread::CanSendToClients(int index) {
    RequestedObject = index;
    SendEvent.Set();
}

void CTcpServerResultThread::StoreObjectRecord(int index, const structObjectRecord& record) {
    if (index < 0 || index >= 10)
        return;
    std::lock_guard lock(recordsLock_);
    ObjectRecords[index] = record;
}

void CTcpServerResultThread::StoreMeasurementRecord(bool diameter,
                                                    const structMeasurementRecord& record) {
    std::lock_guard lock(recordsLock_);
    (diameter ? DiameterRecord : SingleMeasurementRecord) = record;
}

void CTcpServerResultThread::ClearObjectRecords() {
    std::lock_guard lock(recordsLock_);
    std::memset(static_cast<void*>(ObjectRecords), 0, sizeof ObjectRecords);
}

structObjectRecord CTcpServerResultThread::ObjectRecord(int index) const {
    std::lock_guard lock(recordsLock_);
    return ObjectRecords[index >= 0 && index < 10 ? index : 0];
}

size_t CTcpServerResultThread::PrepareRecord(int method, int requested) {
    std::lock_guard lock(recordsLock_);
    switch (method) {
    case kMethodSingle:
        std::memcpy(sendBuffer_, &SingleMeasurementRecord, sizeof SingleMeasurementRecord);
        return sizeof SingleMeasurementRecord;
    case kMethodDiameter:
        std::memcpy(sendBuffer_, &DiameterRecord, sizeof DiameterRecord);
        return sizeof DiameterRecord;
    case kMethodVolumeLinear:
    case kMethodVolumeCircular:
        if (requested < 0 || requested >= 10)
            return 0;
        std::memcpy(sendBuffer_, &ObjectRecords[requested], sizeof(structObjectRecord));
        return sizeof(structObjectRecord);
    default:
        return 0;
    }
}

void CTcpServerResultThread::Execute() {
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
            const bool signalled = SendEvent.Wait(kEventWaitMs) == WaitResult::Signaled;
            gate.Pump(listener);
            // What the client sends means nothing here: it is dropped in bulk
            // and never costs a record.
            if (!DiscardReceived(client, kDiscardPerPass))
                break;
            if (!signalled)
                continue;
            const int requested = RequestedObject;
            const size_t size =
                PrepareRecord(program_.DlgProgramSettings->GetCurrentMeasuringType(), requested);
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
