#pragma once
#include "measure/ResultRecords.h"
#include "platform/Sync.h"
#include "platform/Thread.h"
#include "plc/ClientGate.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace tarvix {

class Program;

// The result server of one server pair: sends fixed-size result records to
// one connected client. With a volume method it sends, on request, one of the
// ten latest object records; with the diameter and single-measurement methods
// the record of each new measurement. Bytes from the client are read and
// dropped in bulk and never hold a record back; a client that does not take a
// record within the send time-out is dropped with a warning and the next
// waiting client is served.
//
// The producers (volume thread, cross-section workers) hand their records in
// whole through the Store calls; the server sends a consistent copy, so a
// record that is being replaced never goes out half old, half new.
class CTcpServerResultThread : public CThread {
public:
    explicit CTcpServerResultThread(Program& program) : program_(program) {}

    // Set by the creator before Start(); only the low 16 bits are used (a test
    // may pass 0 to bind any free port).
    int Port = 0;
    int ServerIndex = 0;
    // Set by the creator before Start(): the allowed client addresses.
    ServerGuard Guard;

    std::atomic<uint8_t> ClientConnected{0};
    std::atomic<uint8_t> SocketError{0};
    std::atomic<int32_t> ConnectionCount{0};
    std::atomic<int32_t> RequestedObject{0};
    // The port actually bound (0 until listening).
    std::atomic<uint16_t> BoundPort{0};
    // The index of the last object record sent, -1 before the first (what the
    // communication view shows as the last sent object).
    std::atomic<int32_t> LastSentObject{-1};

    // Asks the thread to send: `index` is the object record to send (volume
    // methods); the measurement methods pass 0. Several requests before the
    // thread wakes send one record, the one requested last.
    void CanSendToClients(int index);

    // Producers: replace object record `index` (0..9), the diameter record or
    // the single-measurement record.
    void StoreObjectRecord(int index, const structObjectRecord& record);
    void StoreMeasurementRecord(bool diameter, const structMeasurementRecord& record);
    // The way's buffer reset: all ten object records become zero.
    void ClearObjectRecords();

    // A copy of object record `index` (for displays and tests).
    structObjectRecord ObjectRecord(int index) const;

protected:
    void Execute() override;

private:
    // Copies the record the current method sends into sendBuffer_; returns
    // its size (0 = the method sends nothing).
    size_t PrepareRecord(int method, int requested);

    Program& program_;
    AutoResetEvent SendEvent;
    mutable std::mutex recordsLock_;
    structObjectRecord ObjectRecords[10] = {};
    structMeasurementRecord DiameterRecord = {};
    structMeasurementRecord SingleMeasurementRecord = {};
    alignas(8) unsigned char sendBuffer_[sizeof(structObjectRecord)] = {};
};

} // namespace tarvix
