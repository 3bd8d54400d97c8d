/*
 * Runs the scanner control loop. Execute alternates StartAllScanners, which brings every
 * configured link into synchronised acquisition, with Supervise. Supervise watches the running
 * scanners and returns, causing a new start, on a restart request, a lost connection, a changed
 * scanner count, slot drift or a stalled frame rate. Both share the link table's atomic pointers
 * and per-link flags with the links' receive threads, plus request flags set from other threads.
 * Profiles reach the store only after synchronisedStart_ has run and each link's HoldPublication
 * is cleared.
 */
#include "scanner/ScannerThread.h"

#include "config/ProgramSettings.h"
#include "measure/MeasureStores.h"
#include "platform/Tick.h"
#include "scanner/Q3LNFormScanner.h"
#include "scanner/ScannerCommands.h"

#include <spdlog/spdlog.h>

#include <algorithm>

namespace tarvix {

namespace {

constexpr uint32_t kWaitForConnectionMs = 100;
constexpr uint32_t kFirstFrameTimeOutMs = 4999;
constexpr uint32_t kQuietTimeOutMs = 4999;
// After the stop command: the scanners count as stopped once none has sent
// anything for three line times of the slowest one, within these bounds; one
// that still sends after kStillStreamingMs does not stop.
constexpr uint32_t kMinQuietMs = 100;
constexpr uint32_t kMaxQuietMs = 1000;
constexpr uint32_t kStillStreamingMs = 1500;
constexpr uint32_t kStopPollMs = 5;
constexpr uint32_t kSupervisionStepMs = 2;
constexpr uint32_t kRateCheckMs = 1000;
constexpr uint32_t kMaxSlotDrift = 100;

void SendRegister(TpQ3LNFormScanner& link, uint8_t reg, uint8_t value) {
    const ScannerRegisterCommand c = RegisterCommand(reg, value);
    link.SendCommand(c.data(), c.size());
}

// Each value goes out low byte first, then high byte, so only its lower 16 bits are sent. For
// example, 1000 lines are sent as 0xE8, then 0x03.
void SendLinesAndStartZ(TpQ3LNFormScanner& link, const TDlgProgramSettings& s, int i) {
    const int lines = s.AmountOfLines[i];
    const int startZ = s.StartZ[i];
    SendRegister(link, scanner_register::kLinesLow, uint8_t(lines));
    SendRegister(link, scanner_register::kLinesHigh, uint8_t(lines >> 8));
    SendRegister(link, scanner_register::kStartZLow, uint8_t(startZ));
    SendRegister(link, scanner_register::kStartZHigh, uint8_t(startZ >> 8));
}

void SendSoftTriggerIfApplies(TpQ3LNFormScanner& link, int frequency) {
    if (SoftTriggerApplies(frequency))
        link.SetSoftTrigger(0);
}

// Distance of two scan indexes on the 4096 ring.
uint32_t SlotDistance(uint32_t a, uint32_t b) {
    // The mask wraps the difference into the ring, and the min takes the shorter direction. For
    // example, a=5 and b=4090 give d=11 and a distance of 11, not 4085.
    const uint32_t d = (a - b) & (kProfileRecords - 1);
    return std::min(d, kProfileRecords - d);
}

} // namespace

TpQ3LNFormScanner* CScannerThread::Link(int index) const {
    return links_[index].load();
}

bool CScannerThread::AllConnected() const {
    // Only the first Amount slots count; a null slot counts as not connected.
    for (int i = 0; i < Amount; ++i) {
        const TpQ3LNFormScanner* link = Link(i);
        if (!link || !link->IsConnected())
            return false;
    }
    return true;
}

void CScannerThread::Execute() {
    while (!Terminated()) {
        if (StartAllScanners())
            Supervise();
    }
}

CScannerThread::CScannerThread(CMeasureStores& stores, ScannerLinkTable& links,
                               CScannerControlStatus& status,
                               std::function<void()> synchronisedStart)
    : ScannersRunning(status.ScannersRunning), SyncFailures(status.SyncFailures), stores_(stores),
      links_(links), status_(status), synchronisedStart_(std::move(synchronisedStart)) {
    status_.Attach();
}

CScannerThread::~CScannerThread() {
    status_.Detach();
}

void CScannerThread::UpdateDelayParameters(int index) {
    const TDlgProgramSettings& s = *stores_.DlgProgramSettings;
    std::array<int, 4> shutter{};
    for (int b = 0; b < 4; ++b)
        shutter[b] = s.ShutterTime[b];
    const TriggerDelays delays =
        ComputeTriggerDelays(s.AmountOfScanners, s.UpDownMasterScanner, shutter);
    // Under the four-scanner rule, only this index's delay is applied, and an unset delay skips
    // it. Otherwise every link with a delay gets it on each call, whatever the index.
    if (delays.fourScannerRule) {
        if (!delays.delay[index])
            return;
        if (*delays.delay[index] != 0)
            spdlog::debug("Max shutter time: {}", delays.maxShutterTime);
        if (TpQ3LNFormScanner* link = Link(index))
            link->SetCameraOnDelay(*delays.delay[index]);
        return;
    }
    for (int b = 0; b < 4; ++b) {
        TpQ3LNFormScanner* link = Link(b);
        if (delays.delay[b] && link)
            link->SetCameraOnDelay(*delays.delay[b]);
    }
}

void CScannerThread::UpdateSettingsAfterNewStart(int i) {
    TDlgProgramSettings& s = *stores_.DlgProgramSettings;
    TpQ3LNFormScanner* link = Link(i);
    if (!link)
        return;
    constexpr int kDefaultExposure = 26;
    // A zero exposure or laser power becomes 26 and is written back into the settings before the
    // exposure is sent.
    if (s.ShutterTime[i] == 0)
        s.ShutterTime[i] = kDefaultExposure;
    if (s.LaserPower[i] == 0)
        s.LaserPower[i] = kDefaultExposure;
    SendRegister(*link, scanner_register::kAfterStart95, 1);
    link->TurnLaserOnUnsafe();
    link->SetExposure(s.ShutterTime[i]);
    SendRegister(*link, scanner_register::kE6, 0);
    SendRegister(*link, scanner_register::kE7, 0);
    SendLinesAndStartZ(*link, s, i);
    link->SetMaxPeakMethod(s.DoSortPics[i] ? 1 : 0);
    const int sensibility = ClampSensibility(s.Sensibility[i]);
    // The clamped sensitivity is stored back, so the dialog later shows the value the scanner
    // received.
    s.Sensibility[i] = sensibility;
    SendRegister(*link, scanner_register::kSensibility, uint8_t(sensibility));
}

uint32_t CScannerThread::QuietWindowMs() const {
    const TDlgProgramSettings& s = *stores_.DlgProgramSettings;
    long long lineUs = 0;
    for (int i = 0; i < Amount; ++i)
        lineUs = std::max(lineUs, LineTimeFromFrequency(s.Frequency[i]).value_or(0));
    // Takes the slowest scanner's line time in microseconds, capped at one second, times three, in
    // milliseconds. For example, 2000 µs gives 6 ms, raised to 100, and 500000 µs gives 1500 ms,
    // cut to 1000. A rate without a line time counts as 0.
    const long long ms = std::min<long long>(lineUs, 1000000) * 3 / 1000;
    return static_cast<uint32_t>(std::clamp<long long>(ms, kMinQuietMs, kMaxQuietMs));
}

bool CScannerThread::WaitForStopAllScanners() {
    // The scanners have stopped when none has sent anything for a few line
    // times. (Waiting a fixed second first, as before, kept measuring off for
    // nearly two seconds after every lost scanner.)
    const uint32_t quietMs = QuietWindowMs();
    // Zeroing the counters first keeps chunks received before the stop command from counting as
    // streaming.
    for (int i = 0; i < Amount; ++i)
        if (TpQ3LNFormScanner* link = Link(i))
            link->ChunkCounter() = 0;
    const uint32_t start = GetTickCount();
    uint32_t quietSince = start;
    while (!Terminated() && TicksSince(start) <= kQuietTimeOutMs) {
        // A false result from SleepFor ends the wait as a failure.
        if (!SleepFor(kStopPollMs))
            return false;
        bool streaming = false;
        for (int i = 0; i < Amount; ++i) {
            TpQ3LNFormScanner* link = Link(i);
            // exchange reads and zeroes in one step, so a chunk arriving between two polls is
            // counted at the next one.
            if (link && link->ChunkCounter().exchange(0) != 0)
                streaming = true;
        }
        if (!streaming) {
            // For example, with a 100 ms window, about 20 polls of 5 ms without any chunk count as
            // stopped.
            if (TicksSince(quietSince) >= quietMs)
                return true;
            continue;
        }
        // A scanner that still streams this long after the stop did not stop.
        if (TicksSince(start) > kStillStreamingMs)
            return false;
        // Any chunk restarts the quiet window. A scanner that keeps pausing without a full quiet
        // window runs into kQuietTimeOutMs.
        quietSince = GetTickCount();
    }
    return false;
}

bool CScannerThread::StartAllScanners() {
    TDlgProgramSettings& s = *stores_.DlgProgramSettings;
    // 1. Nothing reaches the profile store until the scanners run in step.
    for (auto& slot : links_) {
        // Every slot is covered, including ones beyond the configured count, so an unused link
        // publishes nothing either.
        if (TpQ3LNFormScanner* link = slot.load())
            link->AcquisitionActive = false;
    }
    // Forces step 3 on the first pass, whatever changed before.
    SettingsChanged = true;
    LastCheck = GetTickCount();
    ScannersRunning = false;
    Amount = std::clamp(int(s.AmountOfScanners), 1, kMaxScanners);
    // The setting counts from 1, so 0 gives -1, which matches no index and makes every scanner a
    // follower.
    Master = int(s.UpDownMasterScanner) - 1;

    for (;;) {
        // 2. Wait for every configured scanner's connection.
        for (;;) {
            if (Terminated())
                return false;
            // Restart requests made while waiting for connections are dropped, since this start is
            // already under way.
            RestartRequest = false;
            if (AllConnected())
                break;
            SleepFor(kWaitForConnectionMs);
        }
        // 3. Exposure and delays after a settings change.
        if (SettingsChanged.exchange(false)) {
            for (int i = 0; i < Amount; ++i) {
                TpQ3LNFormScanner* link = Link(i);
                // A link can drop between AllConnected and here. That one is skipped, and step 4
                // then marks it missing.
                if (!link->IsConnected())
                    continue;
                SendSoftTriggerIfApplies(*link, s.Frequency[i]);
                link->SetExposure(s.ShutterTime[i]);
                UpdateDelayParameters(i);
            }
        }
        // 4. Stop the acquisition everywhere.
        bool missing = false;
        for (int i = 0; i < Amount; ++i) {
            TpQ3LNFormScanner* link = Link(i);
            if (!link->IsConnected()) {
                missing = true;
                continue;
            }
            link->SendSomeCommand(kHeartBeatOffText);
            link->SendSomeCommand(kAcquisitionStopText);
        }
        // 5. Until every scanner is quiet.
        if (!WaitForStopAllScanners())
            return false;
        // 6. External trigger; the first frame of each scanner reports its slot.
        for (int i = 0; i < Amount; ++i) {
            TpQ3LNFormScanner* link = Link(i);
            link->SlotReportRequest = true;
            if (link->IsConnected())
                link->SendSomeCommand(kExternalTriggerText);
            else
                missing = true;
        }
        // A link lost anywhere in steps 4 to 6 repeats everything from the connection wait.
        if (!missing)
            break;
    }
    // 7. Counters back to the start.
    for (int i = 0; i < Amount; ++i)
        SendRegister(*Link(i), scanner_register::kCounter9A, 2);
    // 8. Master and followers; publication is held until all run in step.
    for (int i = 0; i < Amount; ++i) {
        TpQ3LNFormScanner& link = *Link(i);
        // PublicationHeld is cleared before the hold is set; step 10 waits until every link has
        // set it again.
        link.PublicationHeld = false;
        link.HoldPublication = true;
        if (i == Master) {
            // Termination is checked only at the master. The break skips the remaining links, and
            // step 10 then fails on Terminated.
            if (Terminated())
                break;
            SendRegister(link, scanner_register::kMaster91, 100);
            SendRegister(link, scanner_register::kMaster92, 0);
            SendRegister(link, scanner_register::kMaster93, 0);
            link.SendSomeCommand(kMasterEA3Text);
            link.SendSomeCommand(kEA4Text);
            SendSoftTriggerIfApplies(link, s.Frequency[i]);
            link.SetFrequency(s.Frequency[i]);
        } else {
            link.SendSomeCommand(kSlaveEA3Text);
            link.SendSomeCommand(kEA4Text);
        }
        // Runs for every scanner after its master or follower commands, so the per-start registers
        // follow the role setup.
        UpdateSettingsAfterNewStart(i);
    }
    // 9. Start.
    for (int i = 0; i < Amount; ++i) {
        // AcquisitionActive is set before the start command, so the first frames are not
        // discarded.
        Link(i)->AcquisitionActive = true;
        Link(i)->SendSomeCommand(kAcquisitionStartText);
    }
    // 10. Every scanner delivers a first frame.
    const uint32_t start = GetTickCount();
    for (;;) {
        bool all = true;
        for (int i = 0; i < Amount; ++i)
            all = all && Link(i)->PublicationHeld;
        if (all)
            break;
        // A timeout or termination counts as a sync failure; a restart request returns without
        // counting one.
        if (Terminated() || TicksSince(start) > kFirstFrameTimeOutMs) {
            ++SyncFailures;
            return false;
        }
        if (RestartRequest.exchange(false))
            return false;
        SleepFor(kSupervisionStepMs);
    }
    // 11. ... with the same slot number.
    for (int i = 1; i < Amount; ++i) {
        // Each scanner's first-frame slot must equal scanner 0's; any mismatch counts a failure
        // and starts over.
        if (Link(i)->ReportedSlot != Link(0)->ReportedSlot) {
            ++SyncFailures;
            return false;
        }
    }
    // 12. In step: forget everything from before and publish from now on.
    synchronisedStart_();
    // The frame rates are first checked a full second after the start.
    LastCheck = GetTickCount();
    // Zeroes the frame counts so the first rate check covers only frames since the start.
    for (int i = 0; i < Amount; ++i)
        Link(i)->HandedOffFrames = 0;
    for (int i = 0; i < Amount; ++i)
        Link(i)->HoldPublication = false;
    return true;
}

void CScannerThread::Supervise() {
    TDlgProgramSettings& s = *stores_.DlgProgramSettings;
    for (;;) {
        // Returning hands control back to Execute, which starts everything again. A changed
        // scanner count also returns, so Amount and Master are recomputed.
        if (Terminated() || RestartRequest.exchange(false) || s.AmountOfScanners != Amount)
            return;
        if (ApplyMatrixSettingsRequest.exchange(false)) {
            for (int i = 0; i < Amount; ++i) {
                TpQ3LNFormScanner& link = *Link(i);
                if (!link.IsConnected())
                    continue;
                SendLinesAndStartZ(link, s, i);
                // Only the master gets the rate; the followers run on the external trigger set in
                // step 6.
                if (i == Master)
                    link.SetFrequency(s.Frequency[i]);
            }
        }
        SleepFor(kSupervisionStepMs);
        // Set on every pass and cleared only by StartAllScanners, so it stays true while
        // supervision runs.
        ScannersRunning = true;
        // Once a second, each link's handed-off frames become its FramesPerSecond. Drift of more
        // than 100 slots from scanner 0 returns.
        if (TicksSince(LastCheck) >= kRateCheckMs) {
            LastCheck = GetTickCount();
            int32_t best = 0;
            for (int i = 0; i < Amount; ++i) {
                TpQ3LNFormScanner& link = *Link(i);
                link.FramesPerSecond = int32_t(link.HandedOffFrames.exchange(0));
                best = std::max(best, link.FramesPerSecond.load());
                if (SlotDistance(link.CurrentSlot, Link(0)->CurrentSlot) > kMaxSlotDrift)
                    return;
            }
            for (int i = 0; i < Amount; ++i) {
                const int32_t fps = Link(i)->FramesPerSecond;
                // For example, if the best scanner gives 500 fps, any scanner below 100 or at 0
                // ends supervision.
                if (fps == 0 || fps < best / 5)
                    return;
            }
        }
        if (!AllConnected())
            return;
        // While running, exposure and delays are resent without stopping acquisition, with all
        // exposures sent before any delay.
        if (SettingsChanged.exchange(false)) {
            for (int i = 0; i < Amount; ++i)
                Link(i)->SetExposure(s.ShutterTime[i]);
            for (int i = 0; i < Amount; ++i)
                UpdateDelayParameters(i);
        }
    }
}

} // namespace tarvix
