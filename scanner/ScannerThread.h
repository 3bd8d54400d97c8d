#pragma once
// The scanner control thread: brings the configured scanners into synchronised
// acquisition (one master on its own line clock triggering the others, staggered
// exposures, equal profile counters) and supervises them, restarting the whole
// sequence whenever a scanner is lost, falls behind or drifts out of step.
#include "platform/Thread.h"
#include "scanner/Q3LNFormScanner.h"
#include "scanner/ScannerControlStatus.h"

#include <atomic>
#include <cstdint>
#include <functional>

namespace tarvix {

class CMeasureStores;

class CScannerThread : public CThread {
public:
    // `synchronisedStart` runs once all scanners are in step, before their
    // profiles are published again: it forgets everything read before. The
    // thread is attached to `status` for its whole life. The stores, the
    // links and the status outlive the thread.
    CScannerThread(CMeasureStores& stores, ScannerLinkTable& links, CScannerControlStatus& status,
                   std::function<void()> synchronisedStart);
    ~CScannerThread() override;

    // Requests from the settings dialogs.
    std::atomic<bool> ApplyMatrixSettingsRequest{false}; // send lines / start z again
    std::atomic<bool> SettingsChanged{false};            // send exposures and delays again
    std::atomic<bool> RestartRequest{false};             // "Reset all scanners"
    // Status for the window and the PLC (kept in the status object).
    std::atomic<bool>& ScannersRunning;
    std::atomic<int32_t>& SyncFailures; // failed start attempts

    // Sends the trigger delay of scanner `index` (with exactly four scanners) or
    // of every configured scanner (any other count).
    void UpdateDelayParameters(int index);
    // The settings sent after each start: register 0x95, laser on, exposure,
    // registers 0xE6, 0xE7, lines, start z, peak selection, sensitivity.
    void UpdateSettingsAfterNewStart(int index);
    // After the stop command: true once every configured scanner went quiet.
    bool WaitForStopAllScanners();
    // How long all scanners must be silent to count as stopped.
    uint32_t QuietWindowMs() const;

protected:
    void Execute() override;

private:
    // One pass of the start sequence; true when all scanners run in step.
    bool StartAllScanners();
    // The running loop; returns when a restart is due or the thread ends.
    void Supervise();
    TpQ3LNFormScanner* Link(int index) const;
    bool AllConnected() const;

    CMeasureStores& stores_;
    ScannerLinkTable& links_;
    CScannerControlStatus& status_;
    std::function<void()> synchronisedStart_;
    int Amount = 1;         // configured scanners at the start of this pass
    int Master = 0;         // index of the master scanner
    uint32_t LastCheck = 0; // tick of the last once-per-second check
};

} // namespace tarvix
