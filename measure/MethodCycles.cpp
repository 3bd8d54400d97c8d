/*
 * Runs a worker's cycles for the non-volume measuring types. Each cycle hands the compacted
 * snapshot points to the measuring methods. For diameter and single measurement, the raw values go
 * through the worker's own median/average windows, and only smoothed values are output: a
 * tolerance record to the peers, a results-file line and the displays. Window sizes are compared
 * with the last sizes seen by all workers; on a change this worker's windows are cleared under the
 * way's measure lock. Every access to the way's results file happens under the way's saving lock,
 * so workers of one way never interleave on it.
 */
#include "measure/MethodCycles.h"

#include "config/ProgramSettings.h"
#include "measure/Limits.h"
#include "measure/ResultsFile.h"
#include "measure/WorkerPeers.h"

#include <algorithm>
#include <ctime>
#include <mutex>
#include <vector>

namespace tarvix {

namespace {

// Uses localtime_r, which fills this caller-owned tm, so concurrent workers never share the static
// buffer that std::localtime returns.
std::string NowForResultsFile() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return FormatResultTime(local);
}

// The selected single-measurement definition, or null.
const structCoupleOfSingleMeasurements* SelectedDefinition(const TDlgProgramSettings& s) {
    // An index outside 0..kMaxSingleMeasurementDefinitions-1 means no definition; callers then
    // send no record and write no header names.
    const int d = s.GetSelectedSingleMeasurement();
    if (d < 0 || d >= kMaxSingleMeasurementDefinitions)
        return nullptr;
    return &s.SingleMeasurements[d];
}

int MeasurementCount(const structCoupleOfSingleMeasurements& def) {
    // Clamping keeps loops inside Measurements and Values; a negative count gives 0, and the loops
    // then do nothing.
    return std::clamp(def.AmountOfMeasurements, 0, kMaxMeasurementsPerDefinition);
}

void SetFlags(structMeasurementRecord& rec, int k, double value, double tolLo, double tolHi,
              double warnLo, double warnHi) {
    // Both bands are inclusive: a value of 10.0 with a tolerance of 9.5..10.0 is flagged in
    // tolerance (1).
    rec.Values[k] = value;
    rec.InTolerance[k] = InBand(value, tolLo, tolHi) ? 1 : 0;
    rec.InWarning[k] = InBand(value, warnLo, warnHi) ? 1 : 0;
}

} // namespace

void FillDiameterRecord(structMeasurementRecord& rec, double diameter, double minDiameter,
                        double maxDiameter, double ovality, const TDlgProgramSettings& s) {
    // Resetting first leaves every slot and flag that is not set below at 0.
    rec = structMeasurementRecord{};
    // Record slots are ordered maximum, minimum, average, ovality, which differs from the
    // parameter order and from the smoother's order (diameter, max, min, ovality).
    SetFlags(rec, 0, maxDiameter, s.MaxDiamLowerTolerance, s.MaxDiamUpperTolerance,
             s.MaxDiamWarningLowerRange, s.MaxDiamWarningUpperRange);
    SetFlags(rec, 1, minDiameter, s.MinDiamLowerTolerance, s.MinDiamUpperTolerance,
             s.MinDiamWarningLowerRange, s.MinDiamWarningUpperRange);
    SetFlags(rec, 2, diameter, s.AverageDiamLowerTolerance, s.AverageDiamUpperTolerance,
             s.AverageDiamWarningLowerRange, s.AverageDiamWarningUpperRange);
    SetFlags(rec, 3, ovality, s.OvalityLowerTolerance, s.OvalityUpperTolerance,
             s.OvalityWarningLowerRange, s.OvalityWarningUpperRange);
}

void FillSingleRecord(structMeasurementRecord& rec, const double values[4],
                      const structCoupleOfSingleMeasurements& definition) {
    // Slots from the definition's measurement count onward stay 0.
    rec = structMeasurementRecord{};
    for (int k = 0; k < MeasurementCount(definition); ++k) {
        const structSingleMeasurement& m = definition.Measurements[k];
        SetFlags(rec, k, values[k], m.LowerTolerance, m.UpperTolerance, m.LowerWarning,
                 m.UpperWarning);
    }
}

structProofCheckParameters ProofCheckParametersOf(const TDlgProgramSettings& s) {
    structProofCheckParameters p;
    p.TypeOfProofCheckMeasurement = s.TypeOfProofCheckMeasurement;
    p.PolynomOrderForProofCheck = s.PolynomOrderForProofCheck;
    p.SmallestHoleTolerance = s.SmallestHoleTolerance;
    p.HeightUpperTolerance = s.HeightUpperTolerance;
    p.HeightLowerTolerance = s.HeightLowerTolerance;
    p.PolynomBufferSize = s.PolynomBufferSize;
    p.UsePolynomBufferSize = s.UsePolynomBufferSize;
    return p;
}

// Keeps the snapshot order and skips no-points; `out` must hold kSnapshotPoints entries. For
// example, valid points at 2, 7 and 9 land in out[0..2] and the call returns 3.
int CompactPoints(const Point* snapshot, Point* out) {
    int n = 0;
    for (int i = 0; i < kSnapshotPoints; ++i) {
        if (!IsNoPoint(snapshot[i]))
            out[n++] = snapshot[i];
    }
    return n;
}

void CMethodCycles::MaintainResultsFile(int measuringType, uint32_t now) {
    const TDlgProgramSettings& s = *ctx_.Settings;
    std::string header;
    // The volume and other types keep an empty header, and so does a single measurement with no
    // selected definition.
    if (measuringType == MeasureTypeDiameter) {
        header = DiameterHeader();
    } else if (measuringType == MeasureTypeSingleMeasurement) {
        if (const structCoupleOfSingleMeasurements* def = SelectedDefinition(s)) {
            std::vector<std::string> names;
            for (int k = 0; k < MeasurementCount(*def); ++k)
                names.push_back(def->Measurements[k].Name);
            header = SingleHeader(names);
        }
    }
    // Settings are read before the lock, which guards only the file shared by the way's workers.
    const bool save = s.SaveMeasuringResult[ctx_.Way];
    const std::string name = s.FileNameForSavingResults[ctx_.Way];
    std::lock_guard lock(*ctx_.SavingLock);
    ctx_.ResultsFile->Maintain(save, name, ctx_.ResultsDir, header, now);
}

void CMethodCycles::WriteLine(const std::string& line, uint32_t now) {
    const int every = ctx_.Settings->SaveEachNResult[ctx_.Way];
    std::lock_guard lock(*ctx_.SavingLock);
    // WriteIfDue decides from `every` whether this line is written.
    ctx_.ResultsFile->WriteIfDue(line, every, now);
}

bool CMethodCycles::VirtualBottom(const Point* points, int count) {
    return ctx_.Methods->MeasureVirtualBottom(points, count);
}

bool CMethodCycles::ProofCheck(const Point* points, int count) {
    structProofCheckResult result;
    if (!ctx_.Methods->GetHeightAndOkNotOk(ProofCheckParametersOf(*ctx_.Settings), points, count,
                                           result))
        return false;
    // Only a successful check reaches the live picture; a failure shows nothing.
    ctx_.Peers->ShowProofCheck(ctx_.Way, result);
    return true;
}

bool CMethodCycles::Diameter(const Point* points, int count, uint32_t now) {
    const int way = ctx_.Way;
    IMeasureWorkerPeers& peers = *ctx_.Peers;
    structMeasureDiameterResult fit{};
    if (!ctx_.Methods->GetDiameterResult(fit, points, count)) {
        // A failed fit clears the drawn circle by passing null.
        peers.ShowDiameterCircle(way, nullptr);
        return false;
    }
    const TDlgProgramSettings& s = *ctx_.Settings;
    int median = s.SizeOfMedian, average = s.SizeOfAverage;
    // The shared sizes record the last median/average seen; when they change, this worker's
    // windows are cleared so old and new window sizes never mix.
    if (ctx_.WindowSizes->Diameter.Changed(median, average)) {
        std::lock_guard lock(*ctx_.MeasureLock);
        diameterWindows_.Clear();
    }
    // Smoother order: diameter, maximum, minimum, ovality; `out` comes back in the same order.
    const double in[4] = {fit.Diameter, fit.MaxDiameter, fit.MinDiameter, fit.Ovality};
    double out[4];
    // False until the windows hold enough values, so nothing is output during warm-up.
    if (!diameterWindows_.Add(in, median, average, out))
        return false;
    const double d = out[0], dmax = out[1], dmin = out[2], o = out[3];

    structMeasurementRecord rec;
    FillDiameterRecord(rec, d, dmin, dmax, o, s);
    // `true` marks the record as a diameter record.
    peers.SendMeasurementRecord(way, true, rec);

    WriteLine(DiameterLine(NowForResultsFile(), d, dmin, dmax, o), now);

    // The diameters are smoothed, but the centre is this snapshot's raw fit.
    const structMeasureDiameterResult shown{d, dmin, dmax, fit.CenterX, fit.CenterZ, o};
    peers.ShowDiameter(way, shown);
    peers.ShowWayPointCount(way, count);
    // The smoothed diameter also stands as the way's area and as its diagram value.
    peers.ShowWayArea(way, d);
    peers.SetObjectInProgress(true);
    peers.AddDiagramValue(way, d);
    const double circle[5] = {d, dmin, dmax, fit.CenterX, fit.CenterZ};
    peers.ShowDiameterCircle(way, circle);
    return true;
}

bool CMethodCycles::Single(const Point* points, int count, uint32_t now) {
    const int way = ctx_.Way;
    IMeasureWorkerPeers& peers = *ctx_.Peers;
    structSingleMeasurementResults values{};
    structSingleMeasDataForDrawing drawing{};
    if (!ctx_.Methods->GetSingleResult(values, drawing, points, count)) {
        // A failed measurement clears the drawing by passing null.
        peers.ShowSingleMeasurement(way, nullptr);
        return false;
    }
    const TDlgProgramSettings& s = *ctx_.Settings;
    int median = s.SizeOfMedian, average = s.SizeOfAverage;
    if (ctx_.WindowSizes->Single.Changed(median, average)) {
        std::lock_guard lock(*ctx_.MeasureLock);
        singleWindows_.Clear();
    }
    double out[4];
    // All four raw values are smoothed, whatever the definition's measurement count.
    if (!singleWindows_.Add(values.Values, median, average, out))
        return false;

    const structCoupleOfSingleMeasurements* def = SelectedDefinition(s);
    const int n = def ? MeasurementCount(*def) : 0;
    // Without a selected definition, no record is sent and the line carries zero values (n is 0).
    if (def) {
        structMeasurementRecord rec;
        FillSingleRecord(rec, out, *def);
        // `false` marks the record as a single-measurement record.
        peers.SendMeasurementRecord(way, false, rec);
    }
    WriteLine(SingleLine(NowForResultsFile(), out, n), now);

    peers.ShowSingle(way, out);
    peers.ShowWayPointCount(way, count);
    // The first smoothed value stands as the way's area and as its diagram value.
    peers.ShowWayArea(way, out[0]);
    peers.SetObjectInProgress(true);
    peers.AddDiagramValue(way, out[0]);
    // The drawn edges come from this snapshot and are not smoothed.
    peers.ShowSingleMeasurement(way, &drawing);
    return true;
}

} // namespace tarvix
