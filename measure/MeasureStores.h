#pragma once
// The state the measuring threads share: the settings, the snapshot buffers,
// the profile store with its ready ring, the per-way result buffers, the
// locks that guard them, the workers' heartbeats, the measure manager's
// switch board, the values the supervision tick shows and the measuring
// methods.
// One exists per measuring program; the program creates it before any thread
// and frees it after the last one ended. The threads get references to the
// parts they use; none of them knows the program.
#include "measure/Limits.h"
#include "measure/ManagerSwitches.h"
#include "measure/MeasureBuffer.h"
#include "measure/MeasureModules.h"
#include "measure/ProfileStore.h"
#include "measure/ResultBuffer.h"
#include "measure/ResultFeed.h"
#include "measure/StationDisplay.h"
#include "platform/Sync.h"
#include "platform/ZeroedMemory.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace tarvix {

class TDlgProgramSettings;

class CMeasureStores {
public:
    // Creates the settings object of `configDir` (not loaded yet), the
    // measuring methods and the zeroed stores.
    explicit CMeasureStores(std::string configDir);
    ~CMeasureStores();
    CMeasureStores(const CMeasureStores&) = delete;
    CMeasureStores& operator=(const CMeasureStores&) = delete;

    // The folder that stands for "beside the program": settings, jobs, views,
    // recordings and result files.
    const std::string& ConfigDir() const { return configDir_; }

    // --- locks -------------------------------------------------------------
    CriticalSection cs_for_measure_thread[kMaxWays]; // slot states of MeasureBuffer[way]
    CriticalSection cs_for_fill_results_measure_thread[kMaxWays]; // a way's result filling
    CriticalSection cs_for_saving_in_meas_thread[kMaxWays];       // a way's result text file
    CriticalSection cs_for_vectors;                               // shared vectors of the methods
    CriticalSection PutDataInManagerBufferCS; // ready flags, ready ring and its write position

    // --- stores (allocated once, zeroed, committed lazily) -----------------
    ZeroedArray<CMeasureBuffer> MeasureBuffer{kMaxWays};   // snapshots, one buffer per way
    CProfileStore BufferClassContainer;                    // 4 scanners x 4096 profile records
    CReadyRing BufferOfArrayIdexesWithReadyData;           // announced scan indexes
    std::atomic<int32_t> ManagerBufferCounterForBuffer{0}; // write position of the ring
    std::array<double, 1000> ConstXArray{};                // 0, 1, ..., 999: diagram x values

    // Per-way object results and volume (the cross-section workers fill them,
    // the volume threads compute them).
    std::unique_ptr<CResultBuffer[]> ResultBuffer = std::make_unique<CResultBuffer[]>(kMaxWays);

    // Per-worker heartbeat, entry [way * 10 + index]: snapshots taken, wrapping.
    std::atomic<uint32_t> IsMeasureThreadActive[kMaxWays * kMaxWorkersPerWay] = {};

    // The measure manager's switches, which its workers read.
    CManagerSwitches Switches;
    // What the measuring threads publish for the supervision tick.
    CStationDisplay Display;
    // Where computed objects and measurements go besides the PLC (the broker
    // link); null when none. Set and cleared while no measuring thread runs.
    std::atomic<IResultFeed*> ResultFeed{nullptr};

    // --- settings ----------------------------------------------------------
    std::shared_ptr<TDlgProgramSettings> DlgProgramSettings;

    // --- measuring methods: every worker calls the first instance, whose
    // coefficient histories are shared under cs_for_vectors.
    std::unique_ptr<CMeasureModules> MeasureModules[10];

    // --- hand-offs -----------------------------------------------------------
    ProfileHandOff ProfileHandOffView() {
        return ProfileHandOff(BufferClassContainer, BufferOfArrayIdexesWithReadyData,
                              ManagerBufferCounterForBuffer, PutDataInManagerBufferCS);
    }
    SnapshotHandOff SnapshotHandOffOf(int way) {
        return SnapshotHandOff(MeasureBuffer[static_cast<size_t>(way)], cs_for_measure_thread[way]);
    }

private:
    std::string configDir_;
};

} // namespace tarvix
