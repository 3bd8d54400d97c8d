#pragma once
// The PLC side of one measure way as the measuring threads see it: the
// measure manager asks whether a PLC controls the way, whether it enables
// measuring and which job it asks for; the way's cross-section workers and
// volume thread set output block elements and hand over result records. The
// way's PLC link implements it and lives as long as the program, so a caller
// never meets a server thread that is going away. Every call is safe from any
// thread and returns at once.
#include "measure/Limits.h"
#include "measure/ResultRecords.h"

#include <array>

namespace tarvix {

class IWayPlc {
public:
    virtual ~IWayPlc() = default;

    // --- measure manager
    // A command interpreter runs: the PLC then decides about measuring on the way.
    virtual bool PlcRuns() const = 0;
    // The PLC's measure-enable signal (false while no interpreter runs).
    virtual bool MeasureEnable() const = 0;
    // The job number the PLC asks for; -1 while no interpreter runs.
    virtual int RequestedJob() const = 0;

    // --- cross-section workers and the volume thread
    // Both the command interpreter and the result server run.
    virtual bool ServerPairRuns() const = 0;
    // Output block elements; nothing while no interpreter runs.
    virtual void SetBusyAndMeasurementNotReady(bool busy) = 0;
    virtual void SetLastMeasuredObj(int index) = 0;
    // A record to build object record `index` (0..9) in; null while no result
    // server runs. Only the way's volume thread writes it; PublishObjectRecord
    // then hands the finished record to the result server in one piece.
    virtual structObjectRecord* ObjectRecordSlot(int index) = 0;
    virtual void PublishObjectRecord(int index) = 0;
    // Hands a diameter (or single-measurement) record to the result server
    // and asks it to send; nothing while no result server runs.
    virtual void SendMeasurementRecord(bool diameter, const structMeasurementRecord& r) = 0;
    // The way's buffer reset: all ten object records become zero.
    virtual void ClearObjectRecords() = 0;
};

// The PLC sides of the four ways, for the measure manager.
using WayPlcTable = std::array<IWayPlc*, kMaxWays>;

} // namespace tarvix
