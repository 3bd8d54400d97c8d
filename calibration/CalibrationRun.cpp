/*
 * Drives one alignment run from an outside tick. DoCalibration resets the sample lists and
 * counters and switches capture on. Each TimerCalibTimer tick first checks for a closed window or
 * a timeout, then takes a fresh snapshot and lets ComputeSample run the selected method's corner
 * finder on each scanner's capture. A snapshot yields a sample only when every configured scanner
 * found its corner. Once kSamples samples are in, Finish stores the median of each value in the
 * settings, and Report tells the PLC through the peers.
 */
#include "calibration/CalibrationRun.h"

#include "calibration/CoupleFile.h"
#include "config/ProgramSettings.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>

namespace tarvix {

CCalibrationRun::CCalibrationRun(TDlgProgramSettings& settings, ICalibrationPeers& peers)
    : settings_(settings), peers_(peers), capture_(kProfilePoints) {}

int CCalibrationRun::Progress() const {
    // Every value of every configured scanner gets its sample pushed at the same time, so scanner
    // 0's first list gives the sample count.
    return static_cast<int>(samples_[0][0].size());
}

bool CCalibrationRun::DoCalibration(uint32_t now) {
    // Only the taught-in method needs the couple file; the square-body method works from
    // CalibWidth alone.
    if (!settings_.UseOldCalibration) {
        IMessagePresenter* messages = peers_.AnyCommandInterpreter() ? nullptr : messages_;
        if (!LoadDrawingFile(std::string(settings_.TransformationFileName), settings_, messages)) {
            // The PLC that asked for the run must not wait for an answer that
            // never comes: a run that cannot start has failed.
            spdlog::warn("calibration: the couple file cannot be loaded; no run starts");
            // The outcome stays None rather than Running, and Report(false) sets SystemError and
            // sends a record, so the PLC gets an answer.
            outcome_ = Outcome::None;
            Report(false);
            return false;
        }
    }
    for (auto& lists : samples_)
        for (auto& list : lists)
            list.clear();
    for (int& m : misses_)
        m = 0;
    computed_ = 0;
    firstCaptureSeen_ = false;
    peers_.SetCaptureMode(true);
    // Taking the flag here discards a capture that was already flagged before this start.
    peers_.TakeCaptureUpdated();
    windowOpen_ = true;
    collecting_ = true;
    // startTick_ is the base of the 15 s timeout.
    startTick_ = now;
    timerEnabled_ = true;
    outcome_ = Outcome::Running;
    spdlog::info("calibration: run started ({} method)",
                 settings_.UseOldCalibration ? "square body" : "taught-in body");
    return true;
}

void CCalibrationRun::Stop() {
    timerEnabled_ = false;
    peers_.SetCaptureMode(false);
}

void CCalibrationRun::TimerCalibTimer(uint32_t now) {
    if (!timerEnabled_)
        return;
    // A closed window ends the run as Aborted without calling Report and without touching any
    // setting.
    if (!windowOpen_) {
        Stop();
        outcome_ = Outcome::Aborted;
        spdlog::info("calibration: run stopped by the operator; parameters unchanged");
        return;
    }
    // The unsigned difference stays right across a wrap of the tick count: a start of 4294967000
    // and a now of 200 give 496 ms.
    if (now - startTick_ > kTimeoutMs) {
        Stop();
        outcome_ = Outcome::TimedOut;
        std::string misses;
        const int scanners = std::clamp<int>(settings_.AmountOfScanners, 0, kMaxScanners);
        for (int s = 0; s < scanners; ++s)
            misses += fmt::format(" scanner {}: {}", s, misses_[s]);
        spdlog::warn("calibration: no result within {} s ({} samples of {}; snapshots without a "
                     "corner of {} computed:{})",
                     kTimeoutMs / 1000, Progress(), kSamples, computed_, misses);
        Report(false);
        // The failure is reported first; the window closes after it.
        windowOpen_ = false;
        return;
    }
    peers_.SetCaptureMode(true);
    // Without a new snapshot this tick does nothing more.
    if (!peers_.TakeCaptureUpdated())
        return;
    if (!firstCaptureSeen_) {
        firstCaptureSeen_ = true;
        // The first capture only marks the run as under way; the next flagged capture is the first
        // that can count.
        return;
    }
    const int scanners = std::clamp<int>(settings_.AmountOfScanners, 0, kMaxScanners);
    AlignmentSample sample[kMaxScanners];
    // A snapshot in which any scanner lacks its corner adds no sample, but its previews and miss
    // counts have already been updated.
    if (!ComputeSample(sample, scanners))
        return;
    // While collecting_ is false, snapshots are still computed and previewed but not stored.
    if (collecting_) {
        for (int s = 0; s < scanners; ++s)
            for (int v = 0; v < kAlignmentValues; ++v)
                samples_[s][v].push_back(sample[s][v]);
    }
    if (samples_[0][0].size() >= kSamples)
        Finish();
}

bool CCalibrationRun::ComputeSample(AlignmentSample samples[kMaxScanners], int scanners) {
    // Without a manager nothing is computed and computed_ does not grow.
    if (!peers_.ManagerExists())
        return false;
    const bool old = settings_.UseOldCalibration;
    const double width = settings_.CalibWidth;
    bool all = true;
    ++computed_;
    ++previewCount_;
    for (int s = 0; s < scanners; ++s) {
        // The same capture_ buffer is reused for each scanner in turn.
        peers_.CopyCaptureBuffer(s, capture_.data());
        bool found;
        if (old) {
            found = CalculateTranslationAndAngle(capture_, s, width, samples[s], &previews_[s]);
        } else {
            // The corner comes from the teach-in settings: XTeachInXOffset as X, YTeachInXOffset
            // as Z and TeachInAngle in degrees.
            const TeachInCorner corner{settings_.XTeachInXOffset[s], settings_.YTeachInXOffset[s],
                                       settings_.TeachInAngle[s]};
            found =
                CalculateTranslationAndAngleNewMethod(capture_, corner, samples[s], &previews_[s]);
        }
        // After a miss the loop goes on, so every scanner's preview and miss count follow the same
        // snapshot.
        if (!found) {
            ++misses_[s];
            all = false;
        }
    }
    return all;
}

void CCalibrationRun::Finish() {
    const int scanners = std::clamp<int>(settings_.AmountOfScanners, 0, kMaxScanners);
    // With 10 samples m is 5, so the sorted list gives the upper of its two middle values.
    const size_t m = samples_[0][0].size() / 2;
    for (int s = 0; s < scanners; ++s) {
        double median[kAlignmentValues];
        for (int v = 0; v < kAlignmentValues; ++v) {
            std::vector<double>& list = samples_[s][v];
            // Each list is sorted on its own, so a scanner's six medians may come from different
            // snapshots.
            std::sort(list.begin(), list.end());
            median[v] = list[m];
        }
        settings_.XTranslation[s] = median[AlignXTranslation];
        settings_.YTranslation[s] = median[AlignYTranslation];
        settings_.XOffset[s] = median[AlignXOffset];
        settings_.YOffset[s] = median[AlignYOffset];
        settings_.OwnAngle[s] = median[AlignOwnAngle];
        settings_.SensorAngle[s] = median[AlignSensorAngle];
    }
    for (int s = 0; s < kMaxScanners; ++s)
        settings_.AdditionAngle[s] = static_cast<double>(AdditionalAngle);
    Stop();
    windowOpen_ = false;
    outcome_ = Outcome::Succeeded;
    spdlog::info("calibration: done with {} samples", samples_[0][0].size());
    for (int s = 0; s < scanners; ++s)
        spdlog::info("calibration: scanner {}: XTranslation {:.4f} YTranslation {:.4f} XOffset "
                     "{:.4f} YOffset {:.4f} OwnAngle {:.6f} SensorAngle {:.6f} AdditionAngle {}",
                     s, settings_.XTranslation[s].load(), settings_.YTranslation[s].load(),
                     settings_.XOffset[s].load(), settings_.YOffset[s].load(),
                     settings_.OwnAngle[s].load(), settings_.SensorAngle[s].load(),
                     settings_.AdditionAngle[s].load());
    Report(true);
}

void CCalibrationRun::Report(bool success) {
    if (peers_.VolumeThreadExists())
        resultCounter_ = (resultCounter_ + 1) % 10;
    // The error flag is set before the record is sent.
    peers_.SetSystemError(!success);
    peers_.MeasureAndSendToServer(resultCounter_);
}

} // namespace tarvix
