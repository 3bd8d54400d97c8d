#pragma once
// What a cross-section worker does with one snapshot when the job measures
// with a method other than the volume: teach the virtual bottom, check the
// profile, or measure diameters or single values, smooth them over time and
// pass them on to the result server, the results file, the measure manager's
// display, the diagram and the live picture.
//
// One CMethodCycles belongs to one worker; its smoothing windows are the
// worker's own. The worker takes the snapshot and hands over its compacted
// non-zero points.
#include "geometry/Point.h"
#include "measure/MeasuringMethods.h"
#include "measure/ResultRecords.h"
#include "measure/ResultSmoothing.h"
#include "platform/Sync.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace tarvix {

class TDlgProgramSettings;
class IMeasureWorkerPeers;
class CResultsFile;
struct structCoupleOfSingleMeasurements;

// The last window sizes seen by the diameter and by the single-measurement
// cycles of all workers.
struct MethodWindowSizes {
    CWindowSizes Diameter;
    CWindowSizes Single;
};

// Everything around one worker's method cycles. All pointers are set by the
// creator and outlive the cycles.
struct MethodCycleContext {
    int Way = 0;
    IMeasuringMethods* Methods = nullptr;
    TDlgProgramSettings* Settings = nullptr;
    IMeasureWorkerPeers* Peers = nullptr;
    MethodWindowSizes* WindowSizes = nullptr;
    CriticalSection* MeasureLock = nullptr; // the way's cs_for_measure_thread
    CResultsFile* ResultsFile = nullptr;    // the way's results file ...
    CriticalSection* SavingLock = nullptr;  // ... under the way's cs_for_saving_in_meas_thread
    std::filesystem::path ResultsDir;       // where a relative file name lies
};

// True when lower <= value <= upper.
inline bool InBand(double value, double lower, double upper) {
    return lower <= value && value <= upper;
}

// The diameter record: values maximum, minimum and average diameter and
// ovality, each with its tolerance and warning flag; every other byte 0.
void FillDiameterRecord(structMeasurementRecord& rec, double diameter, double minDiameter,
                        double maxDiameter, double ovality, const TDlgProgramSettings& s);

// The single-measurement record: value k with its flags for each of the
// definition's measurements (at most four); every other byte 0.
void FillSingleRecord(structMeasurementRecord& rec, const double values[4],
                      const structCoupleOfSingleMeasurements& definition);

// The proof-check inputs of the current job.
structProofCheckParameters ProofCheckParametersOf(const TDlgProgramSettings& s);

// Copies the non-zero points of a 5120-point snapshot to `out`; returns their count.
int CompactPoints(const Point* snapshot, Point* out);

class CMethodCycles {
public:
    explicit CMethodCycles(const MethodCycleContext& context) : ctx_(context) {}

    // Once per worker cycle for every measuring type but the volume types:
    // opens, renames or closes the way's results file as the job says.
    void MaintainResultsFile(int measuringType, uint32_t now);

    // Type 4: teaches the bottom from the snapshot. True when it was taught.
    bool VirtualBottom(const Point* points, int count);

    // Type 5: the proof check; a result goes to the live picture.
    bool ProofCheck(const Point* points, int count);

    // Type 6: measures the diameter; once the smoothing windows are full,
    // outputs the smoothed values everywhere. True when it output.
    bool Diameter(const Point* points, int count, uint32_t now);

    // Type 7: the same for the selected single measurement.
    bool Single(const Point* points, int count, uint32_t now);

private:
    void WriteLine(const std::string& line, uint32_t now);

    MethodCycleContext ctx_;
    CResultSmoother diameterWindows_;
    CResultSmoother singleWindows_;
};

} // namespace tarvix
