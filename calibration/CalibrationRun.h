#pragma once
// One alignment run: started when the measure manager meets a job with the
// calibration method, driven by a 10 ms tick on the main thread (the progress
// window's timer, or the headless loop), it takes the corner of every
// scanner from about ten snapshots, stores the median of each value in the
// settings and tells the PLC how it went.
#include "calibration/AlignmentMethods.h"
#include "measure/Limits.h"

#include <cstdint>
#include <vector>

namespace tarvix {

class TDlgProgramSettings;
class IMessagePresenter;

// What a run needs of the program around it. Called on the main thread.
class ICalibrationPeers {
public:
    virtual ~ICalibrationPeers() = default;

    // The measure manager: whether it exists, its capture switch, its "a
    // snapshot was captured" flag (returned and cleared) and a copy of one
    // scanner's capture buffer (kProfilePoints untransformed points).
    virtual bool ManagerExists() const = 0;
    virtual void SetCaptureMode(bool on) = 0;
    virtual bool TakeCaptureUpdated() = 0;
    virtual void CopyCaptureBuffer(int scanner, Point* out) const = 0;

    // Reporting: way 0's volume thread (whether it exists, and asking it to
    // send object record `objectIndex`), and SystemError of loop server 0's
    // command interpreter, if it runs.
    virtual bool VolumeThreadExists() const = 0;
    virtual void MeasureAndSendToServer(int objectIndex) = 0;
    virtual void SetSystemError(bool failed) = 0;

    // Whether any loop server's command interpreter runs; then the couple
    // file's messages are not shown, so a PLC-driven run never waits on a box.
    virtual bool AnyCommandInterpreter() const = 0;
};

class CCalibrationRun {
public:
    static constexpr uint32_t kTickMs = 10;
    static constexpr uint32_t kTimeoutMs = 15000;
    static constexpr size_t kSamples = 10;

    CCalibrationRun(TDlgProgramSettings& settings, ICalibrationPeers& peers);

    // Message boxes of the couple-file load; null: they only go to the log.
    void SetMessagePresenter(IMessagePresenter* messages) { messages_ = messages; }

    // Starts a run at tick count `now` (DoCalibration): with the taught-in
    // method the couple file is loaded first, and no run starts when that
    // fails (false). Every sample list starts empty, capture mode is set and
    // the progress window opens.
    bool DoCalibration(uint32_t now);

    // One tick of the run at tick count `now` (TimerCalibTimer). Does
    // nothing while the timer is off.
    void TimerCalibTimer(uint32_t now);

    // The operator closed the progress window (or pressed Escape): the next
    // tick ends the run without storing or reporting anything.
    void CloseWindow() { windowOpen_ = false; }
    // "Start calibration": (re)starts collecting samples.
    void StartCollecting() { collecting_ = true; }

    bool TimerEnabled() const { return timerEnabled_; }
    bool WindowOpen() const { return windowOpen_; }
    bool Collecting() const { return collecting_; }
    // Samples taken in this run (the progress bar).
    int Progress() const;

    // The object index of the last report (0..9): advances with every report
    // while way 0's volume thread exists.
    int ResultCounter() const { return resultCounter_; }

    // The main window's additional-angle bar (degrees), stored as every
    // scanner's AdditionAngle when a run succeeds.
    int AdditionalAngle = 0;

    enum class Outcome { None, Running, Succeeded, TimedOut, Aborted };
    Outcome LastOutcome() const { return outcome_; }

    // What the latest computed snapshot showed of each scanner's corner, for
    // the previews; PreviewCount() grows with every computed snapshot.
    const CornerView& Preview(int scanner) const { return previews_[scanner]; }
    uint64_t PreviewCount() const { return previewCount_; }

private:
    bool ComputeSample(AlignmentSample samples[kMaxScanners], int scanners);
    void Finish();
    void Stop();
    void Report(bool success);

    TDlgProgramSettings& settings_;
    ICalibrationPeers& peers_;
    IMessagePresenter* messages_ = nullptr;

    // CalibrationSamples: per scanner one list per value.
    std::vector<double> samples_[kMaxScanners][kAlignmentValues];
    uint32_t startTick_ = 0;
    bool timerEnabled_ = false;
    bool windowOpen_ = false;
    bool collecting_ = false;
    // The first capture after the start may come from a snapshot taken before
    // capture mode was on (or hold the last run's points): it never counts.
    bool firstCaptureSeen_ = false;
    int resultCounter_ = 0;
    Outcome outcome_ = Outcome::None;
    // Snapshots computed in this run, and those in which each scanner found
    // no corner, for the log of a failed run.
    int computed_ = 0;
    int misses_[kMaxScanners] = {};
    std::vector<Point> capture_;
    CornerView previews_[kMaxScanners];
    uint64_t previewCount_ = 0;
};

} // namespace tarvix
