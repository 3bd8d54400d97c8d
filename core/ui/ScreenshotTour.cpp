#include "core/ui/ScreenshotTour.h"

#include "core/ui/TDlgMeasureWindow.h"

#include <QDir>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <spdlog/spdlog.h>

namespace tarvix {

CScreenshotTour::CScreenshotTour(TDlgMeasureWindow& window, QString folder, int settleMs)
    : QObject(&window), window_(window), folder_(std::move(folder)), settleMs_(settleMs) {}

void CScreenshotTour::Add(const QString& name, std::function<void()> prepare,
                          std::function<QWidget*()> take, std::function<void()> finish,
                          int waitMs) {
    steps_.push_back({name, std::move(prepare), std::move(take), std::move(finish), waitMs});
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
    QTimer::singleShot(step.waitMs, this, [this, index] {
        Step& s = steps_[index];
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
    });
}

} // namespace tarvix
