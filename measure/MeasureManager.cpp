/*
 * Runs the measuring thread's cycle. Each cycle reads the settings once and updates which ways
 * measure, then takes either the next ready scan index of the live profile store or the next
 * snapshot of a replay file. A taken index passes the encoder or time gate and is merged and split
 * into the ways' polygons, straight into free snapshot slots, which are then published to the
 * cross-section workers. The live picture, the 3D view and the recording file get their copies
 * along the way. Worker wake-ups can be deferred: FinishWays marks a way, and Execute gives the
 * wake once a cycle finds nothing to take.
 */
#include "measure/MeasureManager.h"

#include "config/ProgramSettings.h"
#include "measure/MeasureStores.h"
#include "platform/Tick.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace tarvix {

namespace {

// The PLC sides as given, once each is known to be there.
const WayPlcTable& Checked(const WayPlcTable& plc) {
    // Throws from the member initialiser, so no manager exists with a missing PLC side, and later
    // code dereferences plc_ entries without checks.
    for (int w = 0; w < kMaxWays; ++w) {
        if (plc[static_cast<size_t>(w)] == nullptr)
            throw std::invalid_argument("measure manager: the PLC side of way " +
                                        std::to_string(w) + " is missing");
    }
    return plc;
}

// Room reserved for each copied polygon, so that copying the areas each cycle
// never allocates (the settings hold at most this many points per polygon).
constexpr size_t kPolygonCapacity = kMaxPolygonPoints;

// Intensity handed to the workers for every scanner of a replayed snapshot.
constexpr uint32_t kReplayIntensity = 127;

} // namespace

// The settings one cycle works with, read once at its start.
struct CMeasureManager::CycleSettings {
    int Scanners = 0;
    int MeasuringType = 0;
    bool EncoderMode = false;
    int Master = -1; // 0-based scanner whose encoder counts are used, -1 for none
    GateSettings Gate;
    bool MirrorX = false;
    bool MirrorY = false;
    bool HideObject = false;
    bool Capture = false;  // the calibration collects raw points
    bool Transform = true; // false while capturing and in the calibration type
};

// The large arrays are allocated once here and the polygon vectors are reserved, so the cycles
// only refill them.
CMeasureManager::CMeasureManager(CMeasureStores& stores, const WayPlcTable& plc,
                                 IMeasureManagerPeers& peers, const DisplaySinks& displays)
    : WayActive(stores.Switches.WayActive), ObjectInProgress(stores.Switches.ObjectInProgress),
      CurrentEncoder(stores.Display.CurrentEncoder), SnapsPerSecond(stores.Display.SnapsPerSecond),
      MeanIntensity(stores.Display.MeanIntensity), stores_(stores), plc_(Checked(plc)),
      peers_(peers), displays_(displays), merged_(std::make_unique<MergedProfile>()),
      wayPoints_(std::make_unique<WayPointArrays>()),
      capture_(std::make_unique<std::array<Point, kSnapshotPoints>>()),
      replay_(std::make_unique<OfflineSnapshot>()) {
    for (int w = 0; w < kMaxWays; ++w) {
        cs_for_measure_thread[w] = &stores.cs_for_measure_thread[w];
        wayPolygons_[w].reserve(kPolygonCapacity);
    }
    for (auto& polygon : calibPolygons_)
        polygon.reserve(kPolygonCapacity);
    // Every scanner's transform starts from default parameters; ReadSettings rebuilds one only
    // when its settings differ from those it was last built with.
    for (auto& t : transforms_)
        t.Set({}, true);
    // The shared switch board outlives managers, so the object flag is cleared at start.
    ObjectInProgress = false;
    stores.Display.ManagerExists = true;
}

CMeasureManager::~CMeasureManager() {
    CloseSaveFile();
    stores_.Display.ManagerExists = false;
}

void CMeasureManager::StartMeasurement() {
    Measuring = true;
    displays_.Diagrams.ClearDiagrams();
    spdlog::info("measure manager: measurement started");
}

void CMeasureManager::StopMeasurement() {
    Measuring = false;
    spdlog::info("measure manager: measurement stopped");
}

void CMeasureManager::StartCalibration() {
    peers_.DoCalibration();
}

void CMeasureManager::LoadNewJob() {
    // Runs on the main thread through Post and reads the job again there, so the job selected is
    // the PLC's latest rather than the one FollowJob saw.
    if (!plc_[0]->PlcRuns())
        return;
    const int job = plc_[0]->RequestedJob();
    if (stores_.DlgProgramSettings->SelectJob(job))
        spdlog::info("job {} loaded: switched by the PLC on loop server 0", job);
}

void CMeasureManager::SetLoadFileName(const std::string& name) {
    std::lock_guard lock(loadNameLock_);
    loadFileName_ = name;
}

std::string CMeasureManager::LoadFileName() const {
    std::lock_guard lock(loadNameLock_);
    return loadFileName_;
}

// An out-of-range scanner leaves `out` untouched; the copy is made under captureLock_, so it never
// mixes two snapshots.
void CMeasureManager::CopyCaptureBuffer(int scanner, Point* out) const {
    if (scanner < 0 || scanner >= kMaxScanners)
        return;
    std::lock_guard lock(captureLock_);
    std::copy_n(captureShared_.begin() + scanner * kProfilePoints, kProfilePoints, out);
}

// Only idle and replay-end cycles pause; taken, dropped and indexed cycles loop at once, so a
// backlog of scan indexes is worked off without delay.
void CMeasureManager::Execute() {
    rateStart_ = GetTickCount();
    while (!Terminated()) {
        const Cycle c = RunCycle();
        // Deferred wake-ups are given here, when this cycle found nothing more to take.
        if (c == Cycle::Idle || c == Cycle::ReplayEnd)
            WakeWaysWithQueuedSnapshots();
        if (c == Cycle::Idle && LoadOffline)
            SleepFor(1); // a replay waits for a free slot
        else if (c == Cycle::Idle)
            stores_.ProfileHandOffView().WaitForAnnouncement(ReadPosition, kIdleWaitMs);
        else if (c == Cycle::ReplayEnd)
            SleepFor(5);
    }
    // Also called from the destructor; CloseSaveFile does nothing the second time.
    CloseSaveFile();
    reader_.Close();
}

void CMeasureManager::WakeWaysWithQueuedSnapshots() {
    for (int w = 0; w < kMaxWays; ++w) {
        if (wakePending_[w]) {
            // The flag is cleared before the wake, so each deferred wake is given once.
            wakePending_[w] = false;
            WayHandOff(w).WakeForQueued();
        }
    }
}

void CMeasureManager::Terminate() {
    CThread::Terminate();
    // Wakes the announcement wait that Execute may sit in, so the loop sees Terminated() without
    // waiting out kIdleWaitMs.
    stores_.ProfileHandOffView().WakeReader();
}

CMeasureManager::CycleSettings CMeasureManager::ReadSettings() {
    const TDlgProgramSettings& set = *stores_.DlgProgramSettings;
    CycleSettings s;
    // Clamped so that loops over scanners stay within the four records; a setting of 6 uses 4.
    s.Scanners = std::clamp<int>(set.AmountOfScanners, 0, kMaxScanners);
    s.MeasuringType = set.GetCurrentMeasuringType();
    const bool calibrationType =
        s.MeasuringType == MeasureTypeCalibration || s.MeasuringType == MeasureTypeVirtualBottom;
    // The calibration and virtual-bottom types always run on the time base, whatever the radio
    // group says.
    s.EncoderMode = set.RadioGroupEncoderOderTime == 0 && !calibrationType;
    const int master = set.UpDownMasterScannerForIncoder;
    // The setting counts from 1. Example: master 3 with 2 scanners gives -1, and in encoder mode
    // the gate then sees count 0.
    s.Master = (master >= 1 && master <= s.Scanners) ? master - 1 : -1;
    s.Gate.EncoderResolution = set.EncoderResolution;
    s.Gate.EncoderCoef = set.EncoderCoef;
    s.Gate.TimeResolution = set.TimeResolution;
    s.Gate.MoveInBothDirections = set.CheckBoxMoveInBothDirections;
    s.MirrorX = set.MirrorX;
    s.MirrorY = set.MirrorY;
    s.HideObject = HideObject;
    s.Capture = CaptureMode;
    // Raw scanner coordinates are kept while the calibration captures points or runs.
    s.Transform = !s.Capture && s.MeasuringType != MeasureTypeCalibration;
    const bool old = set.UseOldCalibration;
    for (int i = 0; i < kMaxScanners; ++i) {
        CalibrationParameters c;
        c.XTranslation = set.XTranslation[i];
        c.YTranslation = set.YTranslation[i];
        c.XOffset = set.XOffset[i];
        c.YOffset = set.YOffset[i];
        c.OwnAngle = set.OwnAngle[i];
        c.SensorAngle = set.SensorAngle[i];
        c.AdditionAngle = set.AdditionAngle[i];
        // A transform is rebuilt only when its parameters or the old-calibration switch changed.
        if (c != transformParams_[i] || old != transformOld_[i]) {
            transforms_[i].Set(c, old);
            transformParams_[i] = c;
            transformOld_[i] = old;
        }
    }
    return s;
}

bool CMeasureManager::AnyWayActive() const {
    return std::any_of(std::begin(WayActive), std::end(WayActive),
                       [](const std::atomic<bool>& a) { return a.load(); });
}

void CMeasureManager::UpdateWayActivity() {
    for (int w = 0; w < kMaxWays; ++w) {
        const IWayPlc& plc = *plc_[static_cast<size_t>(w)];
        // A running PLC decides for its way; without one, the operator's start/stop switch
        // decides.
        const bool active = plc.PlcRuns() ? plc.MeasureEnable() : Measuring.load();
        // The way's idle workers end an object when the way is switched off.
        if (WayActive[w].exchange(active) != active)
            WayHandOff(w).WakeWorkers();
    }
}

// A light view built on each call; it only refers to the way's buffer and lock.
SnapshotHandOff CMeasureManager::WayHandOff(int w) const {
    return SnapshotHandOff(stores_.MeasureBuffer[static_cast<size_t>(w)],
                           *cs_for_measure_thread[w]);
}

void CMeasureManager::FollowJob() {
    if (!plc_[0]->PlcRuns())
        return;
    const int job = plc_[0]->RequestedJob();
    // lastJobSeen_ is updated after the post, so each change of job is posted once.
    if (job == lastJobSeen_)
        return;
    Post([this] { LoadNewJob(); });
    lastJobSeen_ = job;
}

void CMeasureManager::NoteLostScannerLinks() {
    // A running total rather than a flag, so a link lost and regained between two cycles still
    // shows as a change.
    const uint32_t lost = peers_.ScannerLinksLost();
    if (lost == linksLostSeen_)
        return;
    linksLostSeen_ = lost;
    // Profiles are missing from now until the scanners run in step again: an
    // object passing any way now is incomplete.
    // Idle workers are woken so that an object in progress is cut now.
    for (int w = 0; w < kMaxWays; ++w) {
        stores_.MeasureBuffer[static_cast<size_t>(w)].MarkInterrupted();
        WayHandOff(w).WakeWorkers();
    }
}

void CMeasureManager::CountSnapsPerSecond() {
    // About once a second, publishes the scan indexes taken since the last publication; dropped
    // ones are included, since LiveCycle counts before the gate.
    if (TicksSince(rateStart_) < 1000)
        return;
    SnapsPerSecond = rateCount_;
    rateCount_ = 0;
    rateStart_ = GetTickCount();
}

CMeasureManager::Cycle CMeasureManager::RunCycle() {
    // Settings, way switches and lost links are handled in both modes; everything after the replay
    // branch is live only.
    const CycleSettings s = ReadSettings();
    UpdateWayActivity();
    NoteLostScannerLinks();
    if (LoadOffline)
        return ReplayCycle(s);
    if (reader_.IsOpen()) {
        reader_.Close();
        ReplaySnapshots = 0;
        ReplayIndex = 0;
    }
    FollowJob();
    if (!SaveOffline) {
        // Switching recording off also re-arms the open after an earlier failure.
        saveOpenFailed_ = false;
        if (saveFile_ != nullptr)
            CloseSaveFile();
    }
    CountSnapsPerSecond();
    return LiveCycle(s);
}

CMeasureManager::Cycle CMeasureManager::LiveCycle(const CycleSettings& s) {
    uint32_t r = 0;
    // With no ready scan index the cycle is idle, and Execute waits for an announcement.
    if (!stores_.ProfileHandOffView().TakeReadyIndex(ReadPosition, r))
        return Cycle::Idle;
    stores_.Display.ReadPosition = ReadPosition.load();
    ++rateCount_;
    CProfileStore& store = stores_.BufferClassContainer;
    ProfileRecord* master = s.Master >= 0 ? &store.Record(s.Master, r) : nullptr;
    if (master != nullptr)
        CurrentEncoder = master->encoder;

    // The gates measure travel only while some way measures and an object is in progress;
    // otherwise their start reference follows the current value.
    const bool running = AnyWayActive() && ObjectInProgress;
    GateResult g;
    if (s.EncoderMode) {
        const int32_t e = master != nullptr ? master->encoder : 0;
        CurrentEncoder = e;
        g = gate_.Encoder(e, running, ResetEncoderRequest, s.Gate, true);
        // A dropped index is neither merged, shown, recorded nor handed to the workers.
        if (!g.Accepted)
            return Cycle::Dropped;
        // The backward-run reset happens only when a 3D view exists, and the diagrams are cleared
        // with it.
        if (g.Clear3D && displays_.View3D.View3DExists()) {
            displays_.View3D.Delete3DModel();
            displays_.Diagrams.ClearDiagrams();
        }
    } else {
        g = gate_.Time(running, s.Gate);
    }
    if (master != nullptr)
        master->encoder = 0;

    // The recording opens with the first taken index after it is switched on; a failed open is not
    // retried while recording stays on.
    if (SaveOffline && saveFile_ == nullptr && !saveOpenFailed_)
        OpenSaveFile();

    ShowScannerRanges(s);
    ScannerProfileView views[kMaxScanners];
    for (int i = 0; i < kMaxScanners; ++i) {
        const ProfileRecord& rec = store.Record(i, r);
        views[i] = {rec.points, rec.intensities};
    }
    PrepareWays(s);
    MergeOptions o;
    o.Scanners = s.Scanners;
    o.HideObject = s.HideObject;
    o.Transform = s.Transform;
    o.MirrorX = s.MirrorX;
    o.MirrorY = s.MirrorY;
    o.Transforms = transforms_;
    // Merging writes each way's points directly into the slot or scratch array that PrepareWays
    // chose for it.
    MergeAndDistribute(views, o, *merged_, targets_);
    if (s.Capture)
        Capture(s, views);
    // Hidden objects are not recorded. The recorded position is the gate's E, so a replay in
    // encoder mode passes the same counts through the gate again.
    if (saveFile_ != nullptr && !s.HideObject)
        WriteOfflineSnapshot(saveFile_, merged_->Points.data(), merged_->Intensities.data(),
                             s.Scanners, g.E);
    displays_.LivePicture.ShowLiveProfile(merged_->Points.data(), kSnapshotPoints);

    for (int w = 0; w < kMaxWays; ++w)
        for (int i = 0; i < kMaxScanners; ++i)
            stores_.ResultBuffer[w].Temperatures[i] = store.Record(i, r).temperature;

    FinishWays(s, g, merged_->MeanIntensity.data());
    // Set last, so that the calibration never sees the flag before the
    // capture buffer of this snapshot.
    CaptureUpdated = true;
    return Cycle::Taken;
}

void CMeasureManager::Capture(const CycleSettings& s, const ScannerProfileView* views) {
    // The polygons are copied under the settings' region access and cut at kPolygonCapacity, so
    // assign stays within the reserved storage.
    stores_.DlgProgramSettings->WithRegions([this](TSettingsRegions& regions) {
        for (int i = 0; i < kMaxScanners; ++i) {
            const TPolygon& src = regions.CalibrationArea[i].Polygon;
            calibPolygons_[i].assign(src.begin(),
                                     src.begin() + std::min(src.size(), kPolygonCapacity));
        }
    });
    std::span<const Point> polygons[kMaxScanners];
    for (int i = 0; i < kMaxScanners; ++i)
        polygons[i] = calibPolygons_[i];
    // The capture is built in the private buffer first, so captureLock_ is held only for the copy
    // that CopyCaptureBuffer reads.
    CapturePoints(std::span<const ScannerProfileView>(views, kMaxScanners), s.Scanners, *merged_,
                  polygons, *capture_);
    std::lock_guard lock(captureLock_);
    captureShared_ = *capture_;
}

void CMeasureManager::ShowScannerRanges(const CycleSettings& s) {
    // Only configured scanners with known corners are drawn. The corners are transformed like
    // profile points unless Transform is off, and always pass through Mirror.
    for (int i = 0; i < s.Scanners; ++i) {
        Point corners[4];
        if (!peers_.ScannerRangeCorners(i, corners))
            continue;
        for (Point& c : corners) {
            if (s.Transform)
                c = transforms_[i].Apply(c);
            c = Mirror(c, s.MirrorX, s.MirrorY);
        }
        displays_.LivePicture.ShowScannerRange(i, corners);
    }
}

void CMeasureManager::PrepareWays(const CycleSettings& s) {
    stores_.DlgProgramSettings->WithRegions([this](TSettingsRegions& regions) {
        for (int w = 0; w < kMaxWays; ++w) {
            const TPolygon& src = regions.MeasuringArea[w].Polygon;
            wayPolygons_[w].assign(src.begin(),
                                   src.begin() + std::min(src.size(), kPolygonCapacity));
        }
    });
    // A way without a measuring polygon gets no slot, no 3D points and no snapshot this cycle.
    for (int w = 0; w < kMaxWays; ++w)
        takesPart_[w] = !wayPolygons_[w].empty();
    PlanHandOff(s);
    // The points of a way go straight into the free slot it gets, or, when it
    // gets none but the 3D view shows it, into a scratch array.
    const bool draw3D = displays_.View3D.View3DDrawing() && ObjectInProgress;
    for (int w = 0; w < kMaxWays; ++w) {
        WayTarget& t = targets_[w];
        // Targets and slots are reset every cycle, so a way that drops out keeps no pointer into
        // last cycle's slot.
        t = WayTarget{};
        slot_[w] = kSnapshotSlots;
        if (!takesPart_[w])
            continue;
        t.Polygon = wayPolygons_[w];
        if (putsSnapshot_[w]) {
            slot_[w] = WayHandOff(w).FindFreeSlot();
            // A full buffer counts as an overflow; the way then gets at most the 3D scratch array.
            if (slot_[w] >= kSnapshotSlots)
                ++OverflowCount[w];
        }
        if (slot_[w] < kSnapshotSlots)
            t.Points = stores_.MeasureBuffer[static_cast<size_t>(w)].Slots[slot_[w]].points;
        else if (draw3D && WayActive[w])
            t.Points = (*wayPoints_)[w].data();
    }
    // Kept so that FinishWays appends to the 3D view exactly when points were collected for it,
    // even if the view's state changes meanwhile.
    draw3D_ = draw3D;
}

void CMeasureManager::FinishWays(const CycleSettings& s, const GateResult& g,
                                 const uint32_t* intensities) {
    I3DViewSink& view3D = displays_.View3D;
    for (int w = 0; w < kMaxWays; ++w) {
        const WayTarget& t = targets_[w];
        // Example: an intensity sum of 12700 over 100 points gives 127; a way with no points gives
        // 0 instead of dividing by zero.
        MeanIntensity[w] =
            !takesPart_[w] || t.Count == 0
                ? 0
                : static_cast<int32_t>(t.IntensitySum / static_cast<uint64_t>(t.Count));
        if (takesPart_[w] && draw3D_ && WayActive[w])
            view3D.Append3D(w, t.Points, merged_->Intensities.data(), kSnapshotPoints);
    }
    // Hand3D runs once for each active way, each time with the same travel D.
    if (draw3D_)
        for (int w = 0; w < kMaxWays; ++w)
            if (WayActive[w])
                view3D.Hand3D(g.D);
    for (int w = 0; w < kMaxWays; ++w) {
        if (!putsSnapshot_[w])
            continue;
        if (slot_[w] < kSnapshotSlots) {
            // The counter goes through a local because PublishSlot numbers the slot by
            // incrementing an int64_t reference.
            int64_t sequence = SequenceCounter[w];
            // E is read as unsigned, so a wrapped E of -1 becomes position 4294967295.0 and
            // positions keep rising past the int32 limit.
            if (WayHandOff(w).PublishSlot(slot_[w], sequence,
                                          static_cast<double>(static_cast<uint32_t>(g.E)),
                                          intensities))
                wakePending_[w] = true;
            SequenceCounter[w] = sequence;
        }
        // The exchange arms the teach-in once: only the first way in the first such cycle asks,
        // until PlanHandOff disarms it when measuring is switched off.
        if (s.MeasuringType == MeasureTypeVirtualBottom && !BottomTeachArmed.exchange(true))
            peers_.RequestBottomTeach(w);
    }
}

void CMeasureManager::PlanHandOff(const CycleSettings& s) {
    // In the calibration type every way is looked at, so a calibration can start on a way that has
    // no measuring polygon.
    const bool calibration = s.MeasuringType == MeasureTypeCalibration;
    bool plcEarlier = false;
    for (int w = 0; w < kMaxWays; ++w) {
        putsSnapshot_[w] = false;
        if (!takesPart_[w] && !calibration)
            continue;
        const IWayPlc& plc = *plc_[static_cast<size_t>(w)];
        if (plc.PlcRuns()) {
            plcEarlier = true;
            if (!plc.MeasureEnable()) {
                BottomTeachArmed = false;
                CalibrationStarted = false;
                continue;
            }
        } else if (!Measuring) {
            // A way without a running PLC disarms teach-in and calibration only when no earlier
            // way has a running PLC.
            if (!plcEarlier) {
                BottomTeachArmed = false;
                CalibrationStarted = false;
            }
            continue;
        }
        if (calibration) {
            // Only the first enabled way of the first calibration cycle clears the parameters and
            // posts the start; in the calibration type no snapshots reach the workers.
            if (!CalibrationStarted.exchange(true)) {
                stores_.DlgProgramSettings->ClearCalibrationParameters();
                Post([this] { StartCalibration(); });
            }
            continue;
        }
        putsSnapshot_[w] = true;
    }
}

bool CMeasureManager::ReplayWaysFull() {
    for (int w = 0; w < kMaxWays; ++w) {
        if (!takesPart_[w] || !WayActive[w])
            continue;
        // Each buffer is searched under its own way's lock; one full active way holds back the
        // whole replay.
        std::lock_guard lock(*cs_for_measure_thread[w]);
        if (stores_.MeasureBuffer[static_cast<size_t>(w)]
                .SearchForNextFreePositionToPrepareItForMeasurement() >= kSnapshotSlots)
            return true;
    }
    return false;
}

CMeasureManager::Cycle CMeasureManager::ReplayCycle(const CycleSettings& s) {
    // The exchange clears the recording switch, so recording stays off after the replay too.
    if (SaveOffline.exchange(false) || saveFile_ != nullptr)
        CloseSaveFile();
    if (!reader_.IsOpen()) {
        ReplayIndex = 0;
        ReplaySnapshots = 0;
        const std::string name = LoadFileName();
        std::error_code ec;
        if (!std::filesystem::exists(name, ec)) {
            // Warned once until a usable name appears; each idle cycle checks the name again.
            if (!missingFileLogged_)
                spdlog::warn("replay: file \"{}\" does not exist", name);
            missingFileLogged_ = true;
            return Cycle::Idle;
        }
        if (std::filesystem::is_directory(name, ec)) {
            if (!missingFileLogged_)
                spdlog::warn("replay: \"{}\" is a folder, not a recorded snapshot file; nothing "
                             "is replayed",
                             name);
            missingFileLogged_ = true;
            return Cycle::Idle;
        }
        missingFileLogged_ = false;
        // The peers are told before Open, which does the indexing.
        peers_.ReplayIndexing();
        if (!reader_.Open(name, s.Scanners)) {
            spdlog::warn("replay: file \"{}\" cannot be opened", name);
            return Cycle::Idle;
        }
        // A partial last snapshot is reported only when no bad line ended the replay earlier.
        if (reader_.PartialLines() > 0 && !reader_.HitBadLine())
            spdlog::warn("replay: the last snapshot of \"{}\" has only {} of {} lines and is not "
                         "replayed",
                         name, reader_.PartialLines(), s.Scanners * kProfilePoints);
        if (reader_.HitBadLine())
            spdlog::warn("replay: line {} of \"{}\" is not four numbers; the replay ends before "
                         "the snapshot that holds it",
                         reader_.BadLineNumber(), name);
        ReplaySnapshots = static_cast<int32_t>(reader_.ReplayableSnapshots());
        spdlog::info("Reading is complete");
        spdlog::info("replay: {} snapshots of {} scanners in \"{}\"", reader_.ReplayableSnapshots(),
                     s.Scanners, name);
        peers_.ReplayReadingComplete();
        // Opening takes a cycle of its own, so the first snapshot is replayed in the next one.
        return Cycle::ReplayIndexed;
    }
    // From here every cycle returns ReplayEnd and Execute sleeps 5 ms, until replay is switched
    // off and RunCycle closes the reader.
    if (reader_.AtEnd())
        return Cycle::ReplayEnd;
    // A file can be replayed faster than the workers measure; wait for a free
    // slot rather than drop recorded snapshots.
    if (ReplayWaysFull())
        return Cycle::Idle;
    if (!reader_.Step(*replay_)) {
        ReplayIndex = reader_.ReplayIndex();
        return Cycle::ReplayEnd;
    }
    ReplayIndex = reader_.ReplayIndex();

    const bool running = AnyWayActive() && ObjectInProgress;
    GateResult g;
    if (s.EncoderMode) {
        CurrentEncoder = replay_->E;
        // Recorded counts pass through the same gate as live ones, so a backward step still resets
        // the 3D view.
        g = gate_.Encoder(replay_->E, running, ResetEncoderRequest, s.Gate, false);
        if (!g.Accepted)
            return Cycle::Dropped;
        if (g.Clear3D && displays_.View3D.View3DExists()) {
            displays_.View3D.Delete3DModel();
            displays_.Diagrams.ClearDiagrams();
        }
    } else {
        g = gate_.ReplayTime(running, s.Gate);
    }
    // The recorded points were transformed and mirrored when they were saved.
    merged_->Points = replay_->Profile.Points;
    merged_->Intensities = replay_->Profile.Intensities;
    // The object is blanked after the gate has already run, so the workers receive empty snapshots
    // at the recorded positions.
    if (s.HideObject) {
        merged_->Points.fill({0.0, 0.0});
        merged_->Intensities.fill(0);
    }
    ShowScannerRanges(s);
    displays_.LivePicture.ShowLiveProfile(merged_->Points.data(), kSnapshotPoints);
    PrepareWays(s);
    // The points are only distributed, because the recorded points are merged already.
    DistributeToWays(*merged_, targets_);
    const uint32_t intensities[kMaxScanners] = {kReplayIntensity, kReplayIntensity,
                                                kReplayIntensity, kReplayIntensity};
    FinishWays(s, g, intensities);
    return Cycle::Taken;
}

void CMeasureManager::OpenSaveFile() {
    // The file is named from the local time of the open and placed in the configuration folder;
    // "w+" truncates any file of the same name.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::filesystem::path path =
        std::filesystem::path(stores_.ConfigDir()) / OfflineFileName(local);
    saveFile_ = std::fopen(path.c_str(), "w+");
    if (saveFile_ == nullptr) {
        spdlog::warn("recording: cannot open \"{}\"; nothing is recorded", path.string());
        // Marked as failed so that LiveCycle does not retry on every index; RunCycle clears the
        // mark once recording is switched off.
        saveOpenFailed_ = true;
        return;
    }
    spdlog::info("recording snapshots to \"{}\"", path.string());
}

void CMeasureManager::CloseSaveFile() {
    if (saveFile_ == nullptr)
        return;
    std::fclose(saveFile_);
    // Nulled after closing, so the destructor and the end of Execute can both call this safely in
    // turn.
    saveFile_ = nullptr;
}

} // namespace tarvix
