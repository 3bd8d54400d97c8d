#pragma once
#include "measure/CrossSection.h"
#include "measure/DisplaySinks.h"
#include "measure/MeasuringMethods.h"
#include "measure/ResultSmoothing.h"
#include "measure/WayPlc.h"
#include "platform/Sync.h"
#include "platform/Thread.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace tarvix {

class CMeasureStores;
class CVolumeMeasureThread;
class TDlgProgramSettings;
struct SnapshotSlot;

// A cross-section worker of one measure way. Up to ten share a way; each takes
// the oldest prepared snapshot of its way and evaluates it by the measuring
// type of the current job: contour, area and object detection for the volume
// types, the measuring methods for the others.
class CMeasureThread : public CThread {
public:
    // The worker reads and writes the shared stores (the way's buffers, the
    // manager's switches, the display values), hands results to the PLC side
    // of its way and drawings to the displays; all outlive it.
    CMeasureThread(CMeasureStores& stores, IWayPlc& plc, const DisplaySinks& displays);

    // Set by the creator before Start().
    int Way = 0;          // measure way 0..3
    int Index = 0;        // index of the worker within its way, 0..9
    int WorkersOfWay = 1; // cross-section workers of the way (1..10)
    // The volume thread of the way, which outlives the worker; null: objects
    // that end are not computed.
    CVolumeMeasureThread* Volume = nullptr;
    CriticalSection* cs_for_measure_thread = nullptr;
    CriticalSection* cs_for_fill_results_measure_thread = nullptr;
    CriticalSection* cs_for_saving_in_meas_thread = nullptr;
    // The measuring methods; by default the shared ones (MeasureModules[0]).
    IMeasuringMethods* Methods = nullptr;

    // Set by the shutdown; ends Execute at the next cycle.
    std::atomic<bool> StopRequest{false};
    // Set by the measure manager: teach the virtual bottom from the next snapshot.
    std::atomic<bool> BottomTeachRequest{false};

    // Area of a contour (FillHolesInContour decides about big gaps); shown as
    // the way's latest area and, while an object is in progress, in its diagram.
    double CalculateCrossCection(const std::vector<Point>& contour, bool unused);

protected:
    void Execute() override;

private:
    // One cycle of the loop; returns the milliseconds to sleep afterwards.
    uint32_t RunCycle();
    uint32_t VolumeCycle(const TDlgProgramSettings& s);
    uint32_t MethodCycle(const TDlgProgramSettings& s, int type);
    void MaintainResultsFile(const TDlgProgramSettings& s, int type);
    void ResetWayIfRequested();
    // Copies the non-zero points of a taken slot into Compact.
    void CompactPoints(const SnapshotSlot& slot);
    // Object end with the way's fill lock held.
    void EndObject(unsigned objectIndex);
    bool OtherWayHasObject() const;
    // Counts a taken snapshot in the worker's heartbeat.
    void Beat();
    void DiameterOutput(const TDlgProgramSettings& s, const structMeasureDiameterResult& fit,
                        const double smoothed[4], int pointCount);
    void SingleOutput(const TDlgProgramSettings& s, const structSingleMeasDataForDrawing& drawing,
                      const double smoothed[4], int pointCount);

    CMeasureStores& stores_;
    IWayPlc& plc_;
    const DisplaySinks displays_;
    CCrossSection cross_;
    std::vector<Point> compact_; // non-zero points of a snapshot, capacity 5120
    CResultSmoother smoother_;   // diameter or single-measurement windows
    int previousType_ = -1;
    int previousSlot_ = -1;
    uint32_t crossSectionCount_ = 0;
};

} // namespace tarvix
