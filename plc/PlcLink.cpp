/*
 * Holds one way's PLC state: the atomic loop blocks shared by the loop server and the measuring
 * threads, and result records guarded by one mutex that producers store and the result server
 * copies out. The attach calls reset what a newly started server must see. While a server is
 * detached, the guarded setters do nothing and the slot accessor returns null. Send requests
 * travel through an auto-reset event, so only the index requested last is left when the result
 * server wakes.
 */
#include "plc/PlcLink.h"

#include <cstring>

namespace tarvix {

namespace {
// Measuring method identifiers that decide which record CopyRecordToSend hands out; any other
// method sends nothing.
constexpr int kMethodVolumeLinear = 2;
constexpr int kMethodVolumeCircular = 3;
constexpr int kMethodDiameter = 6;
constexpr int kMethodSingle = 7;

bool ValidRecord(int index) {
    return index >= 0 && index < 10;
}
} // namespace

CPlcLink::CPlcLink() {
    ResetBlocks();
}

void CPlcLink::ResetBlocks() {
    for (auto& e : OutputBlock)
        e = 0;
    // LastMeasuredObj and GetResultX start at kNoObject (255) rather than 0, because 0 is a valid
    // object record index.
    OutputBlock[LastMeasuredObj] = kNoObject;
    for (auto& e : InputBlock)
        e = 0;
    InputBlock[InGetResultX] = kNoObject;
    for (auto& e : ScannerStatus)
        e = 0;
}

void CPlcLink::SetIdleInput() {
    // Clears elements StartStopMeasure through Reserved1 + 1, which is 0..7; elements 8..10 keep
    // their last value. It then wakes the interpreter so that it handles the idle block at once.
    for (int i = StartStopMeasure; i <= Reserved1 + 1; ++i)
        InputBlock[i] = 0;
    InputBlock[InGetResultX] = kNoObject;
    InputChanged();
}

void CPlcLink::AttachInterpreter() {
    ResetBlocks();
    interpreterAttached_ = true;
}

void CPlcLink::DetachInterpreter() {
    interpreterAttached_ = false;
}

void CPlcLink::AttachResultServer() {
    // A new result server starts with zeroed records and request 0. The event is reset so that a
    // request left over from before the attach does not make it send at once.
    ClearObjectRecords();
    {
        std::lock_guard lock(recordsLock_);
        diameterRecord_ = {};
        singleMeasurementRecord_ = {};
    }
    RequestedObject = 0;
    sendEvent_.Reset();
    resultServerAttached_ = true;
}

void CPlcLink::DetachResultServer() {
    resultServerAttached_ = false;
}

bool CPlcLink::MeasureEnable() const {
    return PlcRuns() && InputBlock[StartStopMeasure].load() != 0;
}

int CPlcLink::RequestedJob() const {
    return PlcRuns() ? InputBlock[JobIndex].load() : -1;
}

void CPlcLink::SetBusyAndMeasurementNotReady(bool busy) {
    if (PlcRuns())
        OutputBlock[IsBusyAndMeasurementNotReady] = busy ? 1 : 0;
}

void CPlcLink::SetLastMeasuredObj(int index) {
    if (PlcRuns())
        OutputBlock[LastMeasuredObj] = static_cast<uint8_t>(index);
}

void CPlcLink::CanSendToClients(int index) {
    RequestedObject = index;
    sendEvent_.Set();
}

bool CPlcLink::WaitForSendRequest(uint32_t timeoutMs) {
    return sendEvent_.Wait(timeoutMs) == WaitResult::Signaled;
}

structObjectRecord* CPlcLink::ObjectRecordSlot(int index) {
    if (!ValidRecord(index) || !ResultServerRuns())
        return nullptr;
    // Every valid index gets the same staging record. The index only matters to
    // PublishObjectRecord, which copies the whole record under the lock, so readers never see
    // half-built contents.
    return &staging_;
}

void CPlcLink::PublishObjectRecord(int index) {
    if (!ValidRecord(index) || !ResultServerRuns())
        return;
    std::lock_guard lock(recordsLock_);
    objectRecords_[index] = staging_;
}

void CPlcLink::StoreObjectRecord(int index, const structObjectRecord& record) {
    if (!ValidRecord(index))
        return;
    std::lock_guard lock(recordsLock_);
    objectRecords_[index] = record;
}

void CPlcLink::StoreMeasurementRecord(bool diameter, const structMeasurementRecord& record) {
    std::lock_guard lock(recordsLock_);
    (diameter ? diameterRecord_ : singleMeasurementRecord_) = record;
    ++MeasurementCount;
}

structMeasurementRecord CPlcLink::MeasurementRecord(bool diameter) const {
    std::lock_guard lock(recordsLock_);
    return diameter ? diameterRecord_ : singleMeasurementRecord_;
}

void CPlcLink::SendMeasurementRecord(bool diameter, const structMeasurementRecord& r) {
    if (!ResultServerRuns())
        return;
    StoreMeasurementRecord(diameter, r);
    CanSendToClients(0);
}

void CPlcLink::ClearObjectRecords() {
    std::lock_guard lock(recordsLock_);
    std::memset(static_cast<void*>(objectRecords_), 0, sizeof objectRecords_);
}

structObjectRecord CPlcLink::ObjectRecord(int index) const {
    std::lock_guard lock(recordsLock_);
    // An index outside 0..9 reads record 0 instead of failing.
    return objectRecords_[ValidRecord(index) ? index : 0];
}

size_t CPlcLink::CopyRecordToSend(int method, int requested, unsigned char* out) const {
    std::lock_guard lock(recordsLock_);
    switch (method) {
    case kMethodSingle:
        std::memcpy(out, &singleMeasurementRecord_, sizeof singleMeasurementRecord_);
        return sizeof singleMeasurementRecord_;
    case kMethodDiameter:
        std::memcpy(out, &diameterRecord_, sizeof diameterRecord_);
        return sizeof diameterRecord_;
    case kMethodVolumeLinear:
    case kMethodVolumeCircular:
        // For the volume methods, `requested` may be a value the PLC sent, so an index outside
        // 0..9 sends nothing.
        if (!ValidRecord(requested))
            return 0;
        std::memcpy(out, &objectRecords_[requested], sizeof(structObjectRecord));
        return sizeof(structObjectRecord);
    default:
        return 0;
    }
}

} // namespace tarvix
