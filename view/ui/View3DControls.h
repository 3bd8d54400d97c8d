#pragma once
// What the main window needs of the 3D view besides the panel: the commands
// of its window logic (pause, wheel, "Erase picture") and the navigation
// buttons of the 3D page.
#include "core/MeasureWindowCommands.h"

#include <QWidget>

class QToolButton;

namespace tarvix {

class T3DNavigation;
class TOpenGLThread;

// The window's commands carried out on a TOpenGLThread (null: nothing). The
// pause follows the page even when the view comes later: an attached view
// takes the last SetPaused.
class TView3DControl : public I3DViewControl {
public:
    explicit TView3DControl(TOpenGLThread* view = nullptr) { SetView(view); }
    void SetView(TOpenGLThread* view);

    void SetPaused(bool paused) override;
    void AddToScale(double delta) override;
    void RequestErase() override;

private:
    TOpenGLThread* view_ = nullptr;
    bool paused_ = true;
};

// "Rotate 3D scene", "Move 3D scene by Y", "Move 3D scene by Z" (one of them
// down at a time) and "Reset position".
class TView3DNavigationButtons : public QWidget {
    Q_OBJECT

public:
    explicit TView3DNavigationButtons(T3DNavigation& navigation, QWidget* parent = nullptr);

    QToolButton* SpeedButtonRotate = nullptr;
    QToolButton* SpeedButtonMoveY = nullptr;
    QToolButton* SpeedButtonMoveZ = nullptr;
    QToolButton* Button2 = nullptr; // "Reset position"

signals:
    // The camera changed without the mouse on the panel ("Reset position").
    void cameraChanged();
};

} // namespace tarvix
