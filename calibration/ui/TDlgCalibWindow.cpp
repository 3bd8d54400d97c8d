/*
 * Shows a calibration run's progress in two preview pictures and a progress bar, driven by a 10 ms
 * timer. Each tick runs the caller's tick callback. It then redraws only when the run has a new
 * preview snapshot, and closes the dialog once the run reports its window closed. Any other close
 * goes through done, which tells the run to close.
 */
#include "calibration/ui/TDlgCalibWindow.h"

#include "calibration/ui/CalibrationPreviewImage.h"
#include "config/ProgramSettings.h"

#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>

#include <algorithm>

namespace tarvix {

namespace {
// Both previews are rendered at this fixed size, which is also the fixed size of their labels, so
// image and label match pixel for pixel.
constexpr int kPictureWidth = 420;
constexpr int kPictureHeight = 320;
} // namespace

TDlgCalibWindow::TDlgCalibWindow(CCalibrationRun& run, const TDlgProgramSettings& settings,
                                 std::function<void()> tick, QWidget* parent)
    : QDialog(parent), run_(run), settings_(settings), tick_(std::move(tick)) {
    setObjectName("DlgCalibWindow");
    setWindowTitle("Calibration");

    auto picture = [](const char* name) {
        auto* label = new QLabel;
        label->setObjectName(name);
        label->setFixedSize(kPictureWidth, kPictureHeight);
        label->setFrameShape(QFrame::Box);
        return label;
    };
    PictureRaw = picture("PictureRaw");
    PictureAligned = picture("PictureAligned");

    TrackBarZoom = new QSlider(Qt::Horizontal);
    TrackBarZoom->setObjectName("TrackBarZoom");
    // The slider value goes unchanged into both preview mappings as their zoom, and every change
    // redraws at once without waiting for a new snapshot.
    TrackBarZoom->setRange(1, 30);
    TrackBarZoom->setValue(2);
    connect(TrackBarZoom, &QSlider::valueChanged, this, [this] { Redraw(); });

    ButtonStartCalibration = new QPushButton("Start calibration");
    ButtonStartCalibration->setObjectName("ButtonStartCalibration");
    connect(ButtonStartCalibration, &QPushButton::clicked, this,
            [this] { run_.StartCollecting(); });

    ProgressBar = new QProgressBar;
    ProgressBar->setObjectName("ProgressBar");
    ProgressBar->setRange(0, 50);
    ProgressBar->setFormat("%v"); // the samples taken

    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel("Scanner view"), 0, 0);
    layout->addWidget(new QLabel("Aligned"), 0, 1);
    layout->addWidget(PictureRaw, 1, 0);
    layout->addWidget(PictureAligned, 1, 1);
    layout->addWidget(new QLabel("Zoom"), 2, 0, 1, 2);
    layout->addWidget(TrackBarZoom, 3, 0, 1, 2);
    layout->addWidget(ButtonStartCalibration, 4, 0);
    layout->addWidget(ProgressBar, 4, 1);

    TimerCalib.setInterval(10);
    connect(&TimerCalib, &QTimer::timeout, this, &TDlgCalibWindow::TimerCalibTimer);
}

void TDlgCalibWindow::Open() {
    drawn_ = ~uint64_t{0};
    ProgressBar->setValue(0);
    Redraw();
    show();
    TimerCalib.start();
}

void TDlgCalibWindow::TimerCalibTimer() {
    if (tick_)
        tick_();
    // The pictures are redrawn only when the run's snapshot counter differs from the one last
    // drawn, so ticks with nothing new stay cheap.
    if (run_.PreviewCount() != drawn_)
        Redraw();
    ProgressBar->setValue(std::min(run_.Progress(), ProgressBar->maximum()));
    if (!run_.TimerEnabled())
        TimerCalib.stop();
    if (!run_.WindowOpen() && isVisible()) {
        // The flag is set only around this call, so done sees that the run itself ended and does
        // not call CloseWindow on the run again.
        closedByRun_ = true;
        done(QDialog::Accepted);
        closedByRun_ = false;
    }
}

void TDlgCalibWindow::done(int result) {
    if (!closedByRun_)
        run_.CloseWindow();
    QDialog::done(result);
}

void TDlgCalibWindow::Redraw() {
    drawn_ = run_.PreviewCount();
    // A settings value outside 0..kMaxScanners is clamped, so the renderer is never asked for more
    // scanners than previews exist.
    const int scanners = std::clamp<int>(settings_.AmountOfScanners, 0, kMaxScanners);
    PreviewMapping raw{kPictureWidth, kPictureHeight, TrackBarZoom->value(),
                       RawPreviewCentre(run_, scanners)};
    PreviewMapping aligned{kPictureWidth, kPictureHeight, TrackBarZoom->value(), Point()};
    PictureRaw->setPixmap(QPixmap::fromImage(RenderCalibrationPreview(run_, scanners, false, raw)));
    PictureAligned->setPixmap(
        QPixmap::fromImage(RenderCalibrationPreview(run_, scanners, true, aligned)));
}

} // namespace tarvix
