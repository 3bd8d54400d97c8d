#pragma once
#include "measure/CalibrationTransform.h"
#include "measure/DisplaySinks.h"
#include "measure/EncoderGate.h"
#include "measure/Limits.h"
#include "measure/ManagerPeers.h"
#include "measure/OfflineSnapshotFile.h"
#include "measure/SnapshotMerge.h"
#include "measure/WayPlc.h"
#include "platform/Sync.h"
#include "platform/Thread.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tarvix {

class CMeasureStores;

// The measure manager: takes every scan index the scanner link announces,
// gates it by encoder travel or a time base, moves the scanners' points into
// the common coordinate system, shows them, cuts the merged profile into the
// measure ways and hands each way's part to that way's cross-section workers.
// It also records snapshots to a text file and replays such a file in place
// of the scanners, and follows the job the PLC asks for.
class CMeasureManager : public CThread {
public:
    // The manager works on `stores`, asks the PLC side of each way in `plc`
    // whether to measure (way 0 also for the job), asks `peers` for what the
    // program provides and shows what it takes on `displays`. All outlive it;
    // a missing PLC side throws std::invalid_argument.
    CMeasureManager(CMeasureStores& stores, const WayPlcTable& plc, IMeasureManagerPeers& peers,
                    const DisplaySinks& displays);
    ~CMeasureManager() override;

    // The four per-way snapshot locks, set by the creator before Start().
    CriticalSection* cs_for_measure_thread[kMaxWays] = {};

    // Operator commands (main thread).
    void StartMeasurement();
    void StopMeasurement();
    // Run on the main thread, posted by the manager's cycle, which does not
    // wait for them: a busy main thread never stalls measuring. The manager
    // must outlive the posted calls (its owner drains the main thread's calls
    // after stopping it).
    void StartCalibration();
    void LoadNewJob();

    // The file to replay; written before LoadOffline is set.
    void SetLoadFileName(const std::string& name);
    std::string LoadFileName() const;

    // The calibration's copy of the capture buffer: scanner `scanner`'s 1280
    // untransformed points of the latest snapshot inside its calibration area.
    void CopyCaptureBuffer(int scanner, Point* out) const;

    // What one cycle did; Execute() sleeps on Idle (1 ms) and ReplayEnd (5 ms).
    enum class Cycle { Idle, Dropped, Taken, ReplayIndexed, ReplayEnd };
    // One cycle of the loop; Execute() runs it until terminated. Tests drive
    // the manager with it without starting the thread.
    Cycle RunCycle();

    // Switches, set by the main window and the calibration.
    std::atomic<bool> Measuring{false};
    // The main window's "Hide object" switch: the merged profile stays empty.
    std::atomic<bool> HideObject{false};
    std::atomic<bool> CaptureMode{false};
    std::atomic<bool> CaptureUpdated{false};
    std::atomic<bool> SaveOffline{false};
    std::atomic<bool> LoadOffline{false};
    std::atomic<bool> ContinuousReplay{false};
    std::atomic<bool> ResetEncoderRequest{false};

    // Read position in the ready ring (0..4095); reset by a synchronised start.
    // Its copy for display is in the stores' display values.
    std::atomic<uint32_t> ReadPosition{0};
    // Encoder count (or time value) of the last accepted snapshot; reset by a
    // synchronised start.
    std::atomic<int32_t> LastEncoder{0};
    std::atomic<int64_t> SequenceCounter[kMaxWays] = {};
    std::atomic<int32_t> OverflowCount[kMaxWays] = {};

    // In the stores' switch board: per way, measuring switched on (set every
    // cycle), and the cross-section workers' flag that an object passes.
    std::atomic<bool> (&WayActive)[kMaxWays];
    std::atomic<bool>& ObjectInProgress;
    // In the stores' display values: the encoder count of the latest profile,
    // the scan indexes taken in the last full second and per way the mean
    // intensity of the latest snapshot.
    std::atomic<int32_t>& CurrentEncoder;
    std::atomic<int32_t>& SnapsPerSecond;
    std::atomic<int32_t> (&MeanIntensity)[kMaxWays];

    // One-shots of the current measuring period.
    std::atomic<bool> CalibrationStarted{false};
    std::atomic<bool> BottomTeachArmed{false};

    // Replay position, for display and tests: snapshots indexed in the open
    // replay file (0 while none is open) and the replay index.
    std::atomic<int32_t> ReplaySnapshots{0};
    std::atomic<int32_t> ReplayIndex{0};

protected:
    void Execute() override;

private:
    struct CycleSettings;
    struct Snapshot;

    using WayPointArrays = std::array<std::array<Point, kSnapshotPoints>, kMaxWays>;

    CycleSettings ReadSettings();
    bool AnyWayActive() const;
    void UpdateWayActivity();
    void FollowJob();
    // Marks every way's buffer interrupted when a scanner link was lost.
    void NoteLostScannerLinks();
    void CountSnapsPerSecond();
    Cycle ReplayCycle(const CycleSettings& s);
    Cycle LiveCycle(const CycleSettings& s);
    // Steps shared by the live and replay cycles once a snapshot is accepted.
    void Capture(const CycleSettings& s, const ScannerProfileView* views);
    void ShowScannerRanges(const CycleSettings& s);
    void Distribute(const GateResult& g);
    void HandOff(const CycleSettings& s, int32_t e, const uint32_t* intensities);
    bool ReplayWaysFull();
    void OpenSaveFile();
    void CloseSaveFile();

    CMeasureStores& stores_;
    const WayPlcTable plc_;
    IMeasureManagerPeers& peers_;
    const DisplaySinks displays_;

    CEncoderGate gate_{LastEncoder};
    CCalibrationTransform transforms_[kMaxScanners];
    CalibrationParameters transformParams_[kMaxScanners];
    bool transformOld_[kMaxScanners] = {true, true, true, true};
    // Big per-snapshot arrays, allocated once.
    std::unique_ptr<MergedProfile> merged_;
    std::unique_ptr<WayPointArrays> wayPoints_;
    std::unique_ptr<std::array<Point, kSnapshotPoints>> capture_;
    std::unique_ptr<OfflineSnapshot> replay_;
    // Measure-way and calibration polygons, copied under the settings lock
    // into storage that keeps its capacity.
    std::vector<Point> wayPolygons_[kMaxWays];
    std::vector<Point> calibPolygons_[kMaxScanners];
    bool takesPart_[kMaxWays] = {};

    mutable std::mutex captureLock_;
    std::array<Point, kSnapshotPoints> captureShared_{};

    mutable std::mutex loadNameLock_;
    std::string loadFileName_;

    std::FILE* saveFile_ = nullptr;
    bool saveOpenFailed_ = false; // no new attempt until recording is switched off
    COfflineSnapshotReader reader_;
    bool missingFileLogged_ = false;

    int lastJobSeen_ = -1;
    uint32_t linksLostSeen_ = 0;
    uint32_t rateStart_ = 0;
    int32_t rateCount_ = 0;
};

} // namespace tarvix
