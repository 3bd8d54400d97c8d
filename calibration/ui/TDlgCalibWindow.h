#pragma once
// The alignment's progress window: the raw corners the scanners see and the
// points as the values found move them, the zoom, "Start calibration" and
// the progress of the run. A thin view over the run object: its 10 ms timer
// drives the run, and closing the window (or Escape) stops the run.
#include <QDialog>
#include <QTimer>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;

namespace tarvix {

class CCalibrationRun;
class TDlgProgramSettings;

class TDlgCalibWindow : public QDialog {
    Q_OBJECT
public:
    // `tick` runs one tick of `run` (the program's TimerCalibTimer).
    TDlgCalibWindow(CCalibrationRun& run, const TDlgProgramSettings& settings,
                    std::function<void()> tick, QWidget* parent = nullptr);

    // A run has started: shows the window and starts the 10 ms timer.
    void Open();

    // The timer's tick: one tick of the run, then the pictures and the
    // progress bar; the window closes when the run has ended.
    void TimerCalibTimer();

    // Every way the window closes (its close button, Escape, the run's end)
    // ends here; when it is not the run's end, the next tick ends the run.
    void done(int result) override;

private:
    void Redraw();

    CCalibrationRun& run_;
    const TDlgProgramSettings& settings_;
    std::function<void()> tick_;
    QLabel* PictureRaw = nullptr;
    QLabel* PictureAligned = nullptr;
    QSlider* TrackBarZoom = nullptr;
    QPushButton* ButtonStartCalibration = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QTimer TimerCalib;
    uint64_t drawn_ = ~uint64_t{0};
    bool closedByRun_ = false;
};

} // namespace tarvix
