#pragma once
// The PLC side of one measure way: the loop's two byte blocks and the result
// records the result server sends. It lives as long as the program; the loop
// server's command interpreter and the result server attach to it while they
// run, and everyone else (the workers, the volume thread, the measure manager,
// the supervision tick) reads and writes it through its atomics and records
// without ever holding a pointer to a server thread. The measuring threads see
// it as the PLC side of their way (IWayPlc).
#include "measure/ResultRecords.h"
#include "measure/WayPlc.h"
#include "platform/Sync.h"
#include "plc/PlcBlocks.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace tarvix {

class CPlcLink final : public IWayPlc {
public:
    CPlcLink();
    CPlcLink(const CPlcLink&) = delete;
    CPlcLink& operator=(const CPlcLink&) = delete;

    // --- the loop blocks ---------------------------------------------------
    // The request block, written by the loop server from the socket.
    std::atomic<uint8_t> InputBlock[kInputBlockSize];
    // The answer block; besides the command interpreter, the cross-section
    // workers, the volume thread and the calibration supervision write single
    // elements.
    std::atomic<uint8_t> OutputBlock[kOutputBlockSize];
    // Connection state of scanners 0..3, written by the supervision tick.
    std::atomic<uint8_t> ScannerStatus[4] = {};

    // Puts the input block back to the values of "no PLC connected".
    void SetIdleInput();

    // The loop server stored an input block that differs from the one before:
    // the command interpreter runs its cycle at once.
    void InputChanged() { inputEvent_.Set(); }
    // Command interpreter: waits up to `timeoutMs` for a changed input block.
    void WaitForChangedInput(uint32_t timeoutMs) { inputEvent_.Wait(timeoutMs); }

    // --- who is attached ---------------------------------------------------
    // A command interpreter starts from the documented blocks (everything 0,
    // no object finished, no object asked for, every scanner unknown).
    void AttachInterpreter();
    void DetachInterpreter();
    // Whether a command interpreter runs: the PLC then decides about
    // measuring on this way.
    bool PlcRuns() const override { return interpreterAttached_.load(); }
    // StartStopMeasure of the input block, while an interpreter runs.
    bool MeasureEnable() const override;
    // JobIndex of the input block while an interpreter runs, else -1.
    int RequestedJob() const override;

    // A result server starts with ten empty object records and no request.
    void AttachResultServer();
    void DetachResultServer();
    bool ResultServerRuns() const { return resultServerAttached_.load(); }
    // Both the command interpreter and the result server run.
    bool ServerPairRuns() const override { return PlcRuns() && ResultServerRuns(); }

    // --- output block elements of the measuring threads ----------------------
    // Nothing changes while no interpreter runs.
    void SetBusyAndMeasurementNotReady(bool busy) override;
    void SetLastMeasuredObj(int index) override;

    // --- result records ----------------------------------------------------
    // Asks the result server to send: `index` is the object record to send
    // (volume methods); the measurement methods pass 0. Several requests
    // before the server wakes send one record, the one requested last.
    void CanSendToClients(int index);
    // Result server: waits up to `timeoutMs` for a send request.
    bool WaitForSendRequest(uint32_t timeoutMs);
    // The object record asked for last (0..9, or what the PLC sent).
    std::atomic<int32_t> RequestedObject{0};

    // The volume thread's record to build object record `index` (0..9) in;
    // null while no result server runs or for an index outside 0..9. Only
    // the way's volume thread writes it; PublishObjectRecord then replaces
    // object record `index` by it in one piece (while a result server runs).
    structObjectRecord* ObjectRecordSlot(int index) override;
    void PublishObjectRecord(int index) override;
    // A cross-section worker's diameter (or single-measurement) record: stored
    // and sent (CanSendToClients(0)) while a result server runs.
    void SendMeasurementRecord(bool diameter, const structMeasurementRecord& r) override;

    // Producers: replace object record `index` (0..9), the diameter record or
    // the single-measurement record.
    void StoreObjectRecord(int index, const structObjectRecord& record);
    void StoreMeasurementRecord(bool diameter, const structMeasurementRecord& record);
    // The way's buffer reset: all ten object records become zero.
    void ClearObjectRecords() override;
    // A copy of object record `index` (for displays and tests).
    structObjectRecord ObjectRecord(int index) const;
    // A copy of the diameter (or single-measurement) record.
    structMeasurementRecord MeasurementRecord(bool diameter) const;
    // Measurement records stored so far (wraps), so that a reader sees a new one.
    std::atomic<uint32_t> MeasurementCount{0};

    // Result server: copies the record that measuring method `method` sends
    // into `out` (room for an object record); returns its size, 0 when the
    // method sends nothing or `requested` names no object record.
    size_t CopyRecordToSend(int method, int requested, unsigned char* out) const;

private:
    void ResetBlocks();

    std::atomic<bool> interpreterAttached_{false};
    std::atomic<bool> resultServerAttached_{false};
    AutoResetEvent sendEvent_;
    AutoResetEvent inputEvent_;
    mutable std::mutex recordsLock_;
    structObjectRecord objectRecords_[10] = {};
    structMeasurementRecord diameterRecord_ = {};
    structMeasurementRecord singleMeasurementRecord_ = {};
    structObjectRecord staging_ = {};
};

} // namespace tarvix
