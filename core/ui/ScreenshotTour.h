#pragma once
// A tour of the windows that writes a PNG of each into a folder: the main
// window on its 2D and its 3D page, then every dialog the window opens. For
// documentation and for people to check what the windows look like with the
// scanners streaming.
#include <QObject>
#include <QString>

#include <functional>
#include <vector>

class QWidget;

namespace tarvix {

class TDlgMeasureWindow;

class CScreenshotTour : public QObject {
    Q_OBJECT
public:
    CScreenshotTour(TDlgMeasureWindow& window, QString folder, int settleMs);

    // Adds a step: `prepare` shows what is to be taken, then after `waitMs`
    // the widget `take()` returns is written as `name`.png and `finish` runs.
    void Add(const QString& name, std::function<void()> prepare,
             std::function<QWidget*()> take, std::function<void()> finish, int waitMs);
    // The same, but after `waitMs` the picture is taken only once `ready`
    // holds, or after `maxWaitMs` more at the latest (a picture that shows
    // something only now and then, such as an object passing a scanner).
    void AddWhenReady(const QString& name, std::function<void()> prepare,
                      std::function<QWidget*()> take, std::function<void()> finish, int waitMs,
                      std::function<bool()> ready, int maxWaitMs);
    // Starts after the first settle time; closes the main window at the end.
    void Start();

private:
    struct Step {
        QString name;
        std::function<void()> prepare;
        std::function<QWidget*()> take;
        std::function<void()> finish;
        int waitMs;
        std::function<bool()> ready;
        int maxWaitMs = 0;
    };
    void Run(size_t index);
    void Take(size_t index, int waitedMs);

    TDlgMeasureWindow& window_;
    QString folder_;
    int settleMs_;
    std::vector<Step> steps_;
};

} // namespace tarvix
