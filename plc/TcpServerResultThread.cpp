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
// A record that cannot make progress for this long spoils the connection.
constexpr uint32_t kSendStallMs = 3000;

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
            const bool signalled = SendEvent.Wait(kEventWaitMs) == WaitResult::Signaled;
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
            const int requested = RequestedObject;
            const size_t size =
                PrepareRecord(program_.DlgProgramSettings->GetCurrentMeasuringType(), requested);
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
