/*
 * Writes a series of widget pictures as PNG files, one step at a time, driven by single-shot
 * timers on this object. Start creates the folder and waits the settle time. Run calls a step's
 * prepare and waits its waitMs. Take polls the step's ready test, grabs and saves the widget,
 * calls finish and moves on to the next step. After the last step the main window is closed.
 */
#include "core/ui/ScreenshotTour.h"

#include "core/ui/TDlgMeasureWindow.h"

#include <QDir>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <spdlog/spdlog.h>

namespace tarvix {

// The window is the QObject parent, so the tour and its pending timers are deleted with it.
CScreenshotTour::CScreenshotTour(TDlgMeasureWindow& window, QString folder, int settleMs)
    : QObject(&window), window_(window), folder_(std::move(folder)), settleMs_(settleMs) {}

void CScreenshotTour::Add(const QString& name, std::function<void()> prepare,
                          std::function<QWidget*()> take, std::function<void()> finish,
                          int waitMs) {
    steps_.push_back(
        {name, std::move(prepare), std::move(take), std::move(finish), waitMs, nullptr, 0});
}

void CScreenshotTour::AddWhenReady(const QString& name, std::function<void()> prepare,
                                   std::function<QWidget*()> take, std::function<void()> finish,
                                   int waitMs, std::function<bool()> ready, int maxWaitMs) {
    steps_.push_back({name, std::move(prepare), std::move(take), std::move(finish), waitMs,
                      std::move(ready), maxWaitMs});
}

void CScreenshotTour::Start() {
    QDir().mkpath(folder_);
    QTimer::singleShot(settleMs_, this, [this] { Run(0); });
}

void CScreenshotTour::Run(size_t index) {
    if (index >= steps_.size()) {
        spdlog::info("screenshots: done, closing");
        window_.close();
        return;
    }
    Step& step = steps_[index];
    if (step.prepare)
        step.prepare();
    QTimer::singleShot(step.waitMs, this, [this, index] { Take(index, 0); });
}

void CScreenshotTour::Take(size_t index, int waitedMs) {
    Step& s = steps_[index];
    constexpr int kPollMs = 100;
    // Polls every 100 ms until ready holds or waitedMs reaches maxWaitMs. With maxWaitMs 250 the
    // checks run at 0, 100, 200 and 300 ms, and the picture is taken at 300 even if ready still
    // fails.
    if (s.ready && !s.ready() && waitedMs < s.maxWaitMs) {
        QTimer::singleShot(kPollMs, this,
                           [this, index, waitedMs] { Take(index, waitedMs + kPollMs); });
        return;
    }
    // A step with no take function, or one that returns a null widget, writes nothing; finish
    // still runs and the tour goes on.
    if (QWidget* widget = s.take ? s.take() : nullptr) {
        const QString path = QDir(folder_).filePath(s.name + QStringLiteral(".png"));
        if (widget->grab().save(path))
            spdlog::info("screenshots: wrote {}", path.toStdString());
        else
            spdlog::warn("screenshots: could not write {}", path.toStdString());
    }
    if (s.finish)
        s.finish();
    Run(index + 1);
}

} // namespace tarvix
