/*
 * The cross-section worker of one way. Each cycle reads the current measuring type from the
 * settings and takes either the volume path or the method path. The volume path builds a
 * cross-section from the oldest prepared snapshot, measures its area and feeds the way's object
 * tracker, which starts and ends objects and hands ended ones to the volume thread. The method
 * path compacts a snapshot's real points and calls the shared measuring methods for the bottom
 * teach-in, proof check, diameter or single measurement, then smooths the results and publishes
 * them. Execute repeats RunCycle until terminated and waits on the snapshot hand-off when there is
 * no work; Terminate wakes that wait.
 */
#include "measure/MeasureThread.h"

#include "config/ProgramSettings.h"
#include "measure/MeasureStores.h"
#include "measure/ResultBuffer.h"
#include "measure/VolumeMeasureThread.h"
#include "platform/Tick.h"

#include <algorithm>
#include <ctime>
#include <mutex>

namespace tarvix {

namespace {

// The heartbeat counter goes back to 0 once an increment passes this value.
constexpr uint32_t kHeartbeatLimit = 16777215;

// The window sizes last seen by all diameter cycles and by all single
// measurement cycles of the process.
CWindowSizes& DiameterSizes() {
    // Function-local statics: one instance shared by every worker thread of the process, built on
    // first use.
    static CWindowSizes sizes;
    return sizes;
}
CWindowSizes& SingleSizes() {
    static CWindowSizes sizes;
    return sizes;
}

// Both bounds are inclusive. A lower bound above the upper one makes every value fall outside.
bool Within(double v, double lower, double upper) {
    return lower <= v && v <= upper;
}

// localtime_r fills the caller's own struct, so several workers can format timestamps at once
// without sharing localtime's buffer.
std::string Now() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    return FormatResultTime(local);
}

CrossSectionSettings ReadCrossSectionSettings(const TDlgProgramSettings& s) {
    CrossSectionSettings c;
    c.MoveToCenter = s.MoveToCenter;
    c.FillHolesInContour = s.FillHolesInContour;
    c.UseVirtualBottom = s.CheckBoxUseVirtualBottom;
    // The bottom polynomial is fetched only when the virtual bottom is in use; otherwise it stays
    // empty.
    if (c.UseVirtualBottom)
        c.BottomPolynom = s.GetCoefsForBottomPolynom();
    c.BottomDistanceForFilter = s.BottomDistanceForFilter;
    return c;
}

const structCoupleOfSingleMeasurements* SelectedDefinition(const TDlgProgramSettings& s) {
    const int sel = s.GetSelectedSingleMeasurement();
    // Null when the selection lies outside the array or outside the defined count. For example, a
    // selection of 3 with 3 definitions gives null.
    if (sel < 0 || sel >= kMaxSingleMeasurementDefinitions ||
        sel >= s.AmountOfSingleMeasurementDefinitions)
        return nullptr;
    return &s.SingleMeasurements[sel];
}

int ValueCount(const structCoupleOfSingleMeasurements* def) {
    // A null definition gives 0, so the loops over its values do not run; a negative or oversized
    // count is clamped into range.
    return def ? std::clamp(def->AmountOfMeasurements, 0, kMaxMeasurementsPerDefinition) : 0;
}

} // namespace

CMeasureThread::CMeasureThread(CMeasureStores& stores, IWayPlc& plc, const DisplaySinks& displays)
    : Methods(stores.MeasureModules[0].get()), stores_(stores), plc_(plc), displays_(displays) {
    compact_.reserve(kSnapshotPoints);
}

void CMeasureThread::Execute() {
    const SnapshotHandOff handOff = stores_.SnapshotHandOffOf(Way);
    // The worker is registered with the way's hand-off before its first wait and deregistered
    // after leaving the loop.
    handOff.AttachWorker();
    while (!Terminated()) {
        WaitWhileSuspended();
        if (StopRequest || Terminated())
            break;
        const uint32_t sleep = RunCycle();
        // No prepared snapshot: block on the hand-off for up to kIdleWaitMs instead of polling. A
        // return of 0 starts the next cycle at once.
        if (sleep == kWaitForWork)
            handOff.WaitForPrepared(kIdleWaitMs);
        else if (sleep > 0)
            SleepFor(sleep);
    }
    handOff.DetachWorker();
}

void CMeasureThread::Terminate() {
    CThread::Terminate();
    // Wakes workers blocked in WaitForPrepared so that they see Terminated and leave the loop.
    stores_.SnapshotHandOffOf(Way).WakeWorkers();
}

uint32_t CMeasureThread::RunCycle() {
    // The shared_ptr is copied, so a settings object the owner replaces stays alive until this
    // cycle ends. Without settings the worker sleeps 10 ms.
    const auto settings = stores_.DlgProgramSettings;
    if (!settings)
        return 10;
    const TDlgProgramSettings& s = *settings;
    const int type = s.GetCurrentMeasuringType();
    // When the type changes, values smoothed for the old type are dropped and the way's result
    // display is cleared.
    if (type != previousType_) {
        previousType_ = type;
        smoother_.Clear();
        displays_.LivePicture.ClearResultDisplay(Way);
    }
    // The volume types return before the results file is maintained, so that file is kept only for
    // the other types.
    if (type == MeasureTypeVolumeLinearClosed || type == MeasureTypeVolumeCircularClosed)
        return VolumeCycle(s);
    MaintainResultsFile(s, type);
    if (type <= MeasureTypeCalibration || type > MeasureTypeSingleMeasurement)
        return kWaitForWork; // the manager hands no snapshots to these types
    return MethodCycle(s, type);
}

// The bool parameter is ignored. The area is always published for the way but is added to the
// diagram only while an object is in progress.
double CMeasureThread::CalculateCrossCection(const std::vector<Point>& contour, bool) {
    const auto settings = stores_.DlgProgramSettings;
    const bool fill = settings && settings->FillHolesInContour;
    const double area = CrossSectionArea(contour, fill);
    stores_.Display.WayArea[Way] = area;
    if (stores_.Switches.ObjectInProgress)
        displays_.Diagrams.AddDiagramValue(Way, area);
    return area;
}

void CMeasureThread::ResetWayIfRequested() {
    // Acts only once per reset request. The way's results and tracker are cleared under the fill
    // lock, then the PLC's object records are cleared, the volume thread is flagged and the last
    // measured object is set to 255.
    if (!stores_.SnapshotHandOffOf(Way).ResetIfRequested())
        return;
    CResultBuffer& rb = stores_.ResultBuffer[Way];
    {
        std::lock_guard lock(*cs_for_fill_results_measure_thread);
        rb.ClearAll();
        rb.Detection.Reset();
    }
    plc_.ClearObjectRecords();
    if (Volume)
        Volume->ResetRequest = true;
    plc_.SetLastMeasuredObj(255);
}

void CMeasureThread::Beat() {
    // One entry per worker, at way * kMaxWorkersPerWay + index. For example, a value of 16777215
    // plus 1 passes the limit and is stored as 0.
    std::atomic<uint32_t>& beat = stores_.IsMeasureThreadActive[Way * kMaxWorkersPerWay + Index];
    const uint32_t next = beat.load() + 1;
    beat = next > kHeartbeatLimit ? 0 : next;
}

bool CMeasureThread::OtherWayHasObject() const {
    // Lets the caller clear ObjectInProgress and delete the 3D model only when no other way still
    // tracks an object.
    for (int w = 0; w < kMaxWays; ++w)
        if (w != Way && stores_.ResultBuffer[w].Detection.ObjectDetected.load())
            return true;
    return false;
}

// Both callers hold the fill lock, so the volume measurement of the ended object also runs under
// that lock.
void CMeasureThread::EndObject(unsigned objectIndex) {
    if (!OtherWayHasObject())
        stores_.Switches.ObjectInProgress = false;
    if (Volume)
        Volume->MeasureAndSendToServer(static_cast<int>(objectIndex));
}

uint32_t CMeasureThread::VolumeCycle(const TDlgProgramSettings& s) {
    ResetWayIfRequested();
    CResultBuffer& rb = stores_.ResultBuffer[Way];
    CWayObjectTracker& detection = rb.Detection;
    const SnapshotHandOff handOff = stores_.SnapshotHandOffOf(Way);
    const int workers = WorkersOfWay;
    // A negative setting is clamped to 0 before the unsigned cast. For example, -3 becomes 0 and
    // not a huge count.
    const unsigned minGood = static_cast<unsigned>(
        std::max(0, static_cast<int>(s.MinAmountOfGoodSnapsToSayThatObjectDetected)));
    // Not done before the slot is taken: between taking it and counting it,
    // another worker must not end the object this snapshot may belong to.
    {
        std::lock_guard lock(*cs_for_fill_results_measure_thread);
        detection.Taken(Index);
    }
    const unsigned slot = handOff.TakeOldestPrepared();
    // An index of kSnapshotSlots or more means no snapshot was prepared.
    if (slot >= kSnapshotSlots) {
        // Nothing to measure while measuring is interrupted: the object in
        // progress is cut now.
        const bool interrupted = stores_.MeasureBuffer[Way].Interrupted();
        std::lock_guard lock(*cs_for_fill_results_measure_thread);
        if (interrupted)
            detection.Interrupted(rb);
        const DetectionStep step =
            detection.Idle(Index, workers, stores_.Switches.WayActive[Way], minGood, rb);
        if (step.Ended)
            EndObject(step.EndedIndex);
        return kWaitForWork;
    }
    Beat();
    // Position, sequence, interruption flag and intensities are copied, and the cross-section is
    // built, before FreeSlot. Once freed, the slot can be refilled with a new snapshot.
    const SnapshotSlot& snap = stores_.MeasureBuffer[Way].Slots[slot];
    const double position = snap.position;
    const uint64_t sequence = snap.sequence;
    const bool afterInterruption = snap.flag;
    uint32_t intensities[kMaxScanners];
    std::copy(snap.intensities, snap.intensities + kMaxScanners, intensities);

    cross_.Build(snap.points, ReadCrossSectionSettings(s));
    const int pointCount = cross_.PointCount();
    stores_.Display.WayPointCount[Way] = pointCount;
    handOff.FreeSlot(slot);
    if (cross_.Closed())
        displays_.LivePicture.ShowContour(Way, cross_.Contour(), cross_.Flat());
    // The area is computed outside the fill lock. Everything from here to the return runs under
    // it, including EndObject.
    const double area = CalculateCrossCection(cross_.Contour(), false);

    std::lock_guard lock(*cs_for_fill_results_measure_thread);
    if (afterInterruption)
        detection.Interrupted(rb);
    // A snapshot counts as good only when both the area and the point count reach their minimums.
    const bool good =
        area >= s.MinAreaToSayThatObjectDetected && pointCount >= s.MinAmountGoodCoordinates;
    if (good) {
        const structAreaEncoderAndIndex entry{area, AsUnsignedCount(position), sequence,
                                              pointCount};
        const DetectionStep step =
            detection.Good(Index, rb, entry, intensities, s.AmountOfScanners);
        // When an object starts, the diagram is cleared; the 3D model is deleted only if no other
        // way has an object.
        if (step.Started) {
            displays_.Diagrams.ClearDiagram(Way);
            if (!OtherWayHasObject())
                displays_.View3D.Delete3DModel();
        }
        stores_.Switches.ObjectInProgress = true;
        plc_.SetBusyAndMeasurementNotReady(true);
    } else {
        const DetectionStep step = detection.Bad(Index, workers, minGood, rb);
        if (step.Ended)
            EndObject(step.EndedIndex);
    }
    stores_.Display.ObjectIndex[Way] = detection.ObjectIndex;
    stores_.Display.GoodSnapCount[Way] = detection.GoodSnapCount;
    ++crossSectionCount_;
    const uint32_t now = GetTickCount();
    // The unsigned subtraction keeps working across a wrap of the tick counter. The shown rate is
    // this worker's cross-section count since its last publication, reset whenever at least 1000
    // ms have passed since the way's last rate update.
    if (now - detection.LastRateTime >= 1000) {
        stores_.Display.CrossSectionsPerSecond[Way] = crossSectionCount_;
        detection.LastRateTime = now;
        crossSectionCount_ = 0;
    }
    return 0;
}

void CMeasureThread::MaintainResultsFile(const TDlgProgramSettings& s, int type) {
    std::string header;
    if (type == MeasureTypeDiameter) {
        header = DiameterHeader();
    } else if (type == MeasureTypeSingleMeasurement) {
        // Without a valid selected definition the header stays empty.
        if (const auto* def = SelectedDefinition(s)) {
            std::vector<std::string> names;
            for (int k = 0; k < ValueCount(def); ++k)
                names.push_back(def->Measurements[k].Name);
            header = SingleHeader(names);
        }
    }
    std::lock_guard lock(*cs_for_saving_in_meas_thread);
    // Called every cycle with the current tick, so file opening, switching and closing follow the
    // settings without a separate trigger.
    stores_.ResultBuffer[Way].ResultsFile.Maintain(s.SaveMeasuringResult[Way],
                                                   s.FileNameForSavingResults[Way].load(),
                                                   stores_.ConfigDir(), header, GetTickCount());
}

void CMeasureThread::CompactPoints(const SnapshotSlot& slot) {
    // compact_ is reused between cycles. Only points that IsNoPoint rejects are dropped, so the
    // order of the snapshot's points is kept.
    compact_.clear();
    for (const Point& p : slot.points)
        if (!IsNoPoint(p))
            compact_.push_back(p);
}

uint32_t CMeasureThread::MethodCycle(const TDlgProgramSettings& s, int type) {
    const SnapshotHandOff handOff = stores_.SnapshotHandOffOf(Way);
    const unsigned slot = handOff.TakeOldestPrepared();
    if (slot >= kSnapshotSlots)
        return kWaitForWork;
    // For the types from proof check on, the worker pauses 1 ms when it gets the same slot index
    // as in its previous cycle.
    if (type >= MeasureTypeProofCheck && static_cast<int>(slot) == previousSlot_)
        SleepFor(1);
    previousSlot_ = static_cast<int>(slot);
    Beat();
    CompactPoints(stores_.MeasureBuffer[Way].Slots[slot]);
    handOff.FreeSlot(slot);
    const int n = static_cast<int>(compact_.size());

    uint32_t extraSleep = 0;
    switch (type) {
    case MeasureTypeVirtualBottom:
        // exchange consumes the request, so each request teaches the bottom once. Without a
        // request, the cycle adds a 10 ms sleep.
        if (BottomTeachRequest.exchange(false))
            Methods->MeasureVirtualBottom(compact_.data(), n);
        else
            extraSleep = 10;
        break;
    case MeasureTypeProofCheck: {
        structProofCheckParameters p;
        p.TypeOfProofCheckMeasurement = s.TypeOfProofCheckMeasurement;
        p.PolynomOrderForProofCheck = s.PolynomOrderForProofCheck;
        p.SmallestHoleTolerance = s.SmallestHoleTolerance;
        p.HeightUpperTolerance = s.HeightUpperTolerance;
        p.HeightLowerTolerance = s.HeightLowerTolerance;
        p.PolynomBufferSize = s.PolynomBufferSize;
        p.UsePolynomBufferSize = s.UsePolynomBufferSize;
        structProofCheckResult r;
        if (Methods->GetHeightAndOkNotOk(p, compact_.data(), n, r))
            displays_.LivePicture.ShowProofCheck(Way, r);
        break;
    }
    case MeasureTypeDiameter: {
        structMeasureDiameterResult fit{};
        if (!Methods->GetDiameterResult(fit, compact_.data(), n)) {
            displays_.LivePicture.ShowDiameterCircle(Way, nullptr);
            break;
        }
        int median = s.SizeOfMedian, average = s.SizeOfAverage;
        // Changed window sizes discard the smoother's history, under the way's slot lock, before
        // the new value is added.
        if (DiameterSizes().Changed(median, average)) {
            std::lock_guard lock(*cs_for_measure_thread);
            smoother_.Clear();
        }
        const double v[4] = {fit.Diameter, fit.MaxDiameter, fit.MinDiameter, fit.Ovality};
        double out[4];
        // Output happens only in cycles where the smoother fills out.
        if (smoother_.Add(v, median, average, out))
            DiameterOutput(s, fit, out, n);
        break;
    }
    case MeasureTypeSingleMeasurement: {
        structSingleMeasurementResults r{};
        structSingleMeasDataForDrawing drawing{};
        if (!Methods->GetSingleResult(r, drawing, compact_.data(), n)) {
            displays_.LivePicture.ShowSingleMeasurement(Way, nullptr);
            break;
        }
        int median = s.SizeOfMedian, average = s.SizeOfAverage;
        if (SingleSizes().Changed(median, average)) {
            std::lock_guard lock(*cs_for_measure_thread);
            smoother_.Clear();
        }
        double out[4];
        if (smoother_.Add(r.Values, median, average, out))
            SingleOutput(s, drawing, out, n);
        break;
    }
    default:
        break;
    }
    // An inactive way slows the loop to 10 ms per cycle; the longer of the two sleeps wins.
    const uint32_t idle = stores_.Switches.WayActive[Way] ? 0 : 10;
    return std::max(idle, extraSleep);
}

void CMeasureThread::DiameterOutput(const TDlgProgramSettings& s,
                                    const structMeasureDiameterResult& fit,
                                    const double smoothed[4], int pointCount) {
    const double d = smoothed[0], dmax = smoothed[1], dmin = smoothed[2], o = smoothed[3];
    structMeasurementRecord rec{};
    // The PLC record and the tolerance checks use the order maximum, minimum, mean diameter,
    // ovality. The file line uses mean, minimum, maximum, ovality.
    const double values[4] = {dmax, dmin, d, o};
    const double tol[4][2] = {{s.MaxDiamLowerTolerance, s.MaxDiamUpperTolerance},
                              {s.MinDiamLowerTolerance, s.MinDiamUpperTolerance},
                              {s.AverageDiamLowerTolerance, s.AverageDiamUpperTolerance},
                              {s.OvalityLowerTolerance, s.OvalityUpperTolerance}};
    const double warn[4][2] = {{s.MaxDiamWarningLowerRange, s.MaxDiamWarningUpperRange},
                               {s.MinDiamWarningLowerRange, s.MinDiamWarningUpperRange},
                               {s.AverageDiamWarningLowerRange, s.AverageDiamWarningUpperRange},
                               {s.OvalityWarningLowerRange, s.OvalityWarningUpperRange}};
    for (int k = 0; k < 4; ++k) {
        rec.Values[k] = values[k];
        rec.InTolerance[k] = Within(values[k], tol[k][0], tol[k][1]);
        rec.InWarning[k] = Within(values[k], warn[k][0], warn[k][1]);
    }
    plc_.SendMeasurementRecord(true, rec);
    if (IResultFeed* feed = stores_.ResultFeed.load())
        feed->MeasurementMade(Way, true, rec, 4);
    {
        std::lock_guard lock(*cs_for_saving_in_meas_thread);
        stores_.ResultBuffer[Way].ResultsFile.WriteIfDue(DiameterLine(Now(), d, dmin, dmax, o),
                                                         s.SaveEachNResult[Way], GetTickCount());
    }
    // In the field order of structMeasureDiameterResult.
    const double shown[6] = {d, dmin, dmax, fit.CenterX, fit.CenterZ, o};
    for (int i = 0; i < 6; ++i)
        stores_.Display.DiameterDisplay[Way][i] = shown[i];
    stores_.Display.WayPointCount[Way] = pointCount;
    // The way's area display shows the mean diameter for this type.
    stores_.Display.WayArea[Way] = d;
    stores_.Switches.ObjectInProgress = true;
    displays_.Diagrams.AddDiagramValue(Way, d);
    const double circle[5] = {d, dmin, dmax, fit.CenterX, fit.CenterZ};
    displays_.LivePicture.ShowDiameterCircle(Way, circle);
}

void CMeasureThread::SingleOutput(const TDlgProgramSettings& s,
                                  const structSingleMeasDataForDrawing& drawing,
                                  const double smoothed[4], int pointCount) {
    const structCoupleOfSingleMeasurements* def = SelectedDefinition(s);
    // Only the definition's first count values get tolerance and warning flags; the rest of the
    // record stays zeroed. All four smoothed values are still shown.
    const int count = ValueCount(def);
    structMeasurementRecord rec{};
    for (int k = 0; k < count; ++k) {
        const structSingleMeasurement& m = def->Measurements[k];
        rec.Values[k] = smoothed[k];
        rec.InTolerance[k] = Within(smoothed[k], m.LowerTolerance, m.UpperTolerance);
        rec.InWarning[k] = Within(smoothed[k], m.LowerWarning, m.UpperWarning);
    }
    plc_.SendMeasurementRecord(false, rec);
    if (IResultFeed* feed = stores_.ResultFeed.load())
        feed->MeasurementMade(Way, false, rec, count);
    {
        std::lock_guard lock(*cs_for_saving_in_meas_thread);
        stores_.ResultBuffer[Way].ResultsFile.WriteIfDue(SingleLine(Now(), smoothed, count),
                                                         s.SaveEachNResult[Way], GetTickCount());
    }
    for (int i = 0; i < 4; ++i)
        stores_.Display.SingleDisplay[Way][i] = smoothed[i];
    stores_.Display.WayPointCount[Way] = pointCount;
    stores_.Display.WayArea[Way] = smoothed[0];
    stores_.Switches.ObjectInProgress = true;
    displays_.Diagrams.AddDiagramValue(Way, smoothed[0]);
    displays_.LivePicture.ShowSingleMeasurement(Way, &drawing);
}

} // namespace tarvix
