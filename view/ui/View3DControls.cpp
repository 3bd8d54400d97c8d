/*
 * Passes the main window's 3D commands to a TOpenGLThread and builds the buttons that switch a
 * T3DNavigation's mode. Each command does nothing while no view is attached. The pause flag is
 * remembered, so a view attached later takes the latest state; it starts as paused.
 */
#include "view/ui/View3DControls.h"

#include "view/View3DNavigation.h"
#include "view/View3DThread.h"

#include <QButtonGroup>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvix {

void TView3DControl::SetView(TOpenGLThread* view) {
    view_ = view;
    // A newly attached view takes the remembered pause state, which is true until SetPaused is
    // first called.
    if (view_)
        view_->Paused = paused_;
}

void TView3DControl::SetPaused(bool paused) {
    paused_ = paused;
    if (view_)
        view_->Paused = paused;
}

void TView3DControl::AddToScale(double delta) {
    if (!view_)
        return;
    const std::array<double, 3> s = view_->GetCurrentScale();
    // Every axis gets the same delta. A scale of (1, 1, 2) with delta 0.5 becomes (1.5, 1.5, 2.5).
    view_->SetScale(s[0] + delta, s[1] + delta, s[2] + delta);
}

void TView3DControl::RequestErase() {
    if (view_)
        view_->EraseRequest = true;
}

namespace {

QToolButton* NewButton(const char* name, const char* caption, bool checkable, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(caption);
    button->setCheckable(checkable);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

} // namespace

TView3DNavigationButtons::TView3DNavigationButtons(T3DNavigation& navigation, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    SpeedButtonRotate = NewButton("SpeedButtonRotate", "Rotate 3D scene", true, this);
    SpeedButtonMoveY = NewButton("SpeedButtonMoveY", "Move 3D scene by Y", true, this);
    SpeedButtonMoveZ = NewButton("SpeedButtonMoveZ", "Move 3D scene by Z", true, this);
    Button2 = NewButton("Button2", "Reset position", false, this);
    auto* modes = new QButtonGroup(this);
    // The exclusive group keeps at most one of the three mode buttons down at a time.
    modes->setExclusive(true);
    const std::pair<QToolButton*, T3DNavigationMode> buttons[] = {
        {SpeedButtonRotate, T3DNavigationMode::Rotate},
        {SpeedButtonMoveY, T3DNavigationMode::MoveAlongConveyor},
        {SpeedButtonMoveZ, T3DNavigationMode::MoveVertically},
    };
    for (const auto& [button, mode] : buttons) {
        modes->addButton(button);
        layout->addWidget(button);
        // The initially checked button matches the navigation's current mode, not a fixed default.
        button->setChecked(navigation.Mode() == mode);
        // The navigation is captured by reference, so it must outlive these buttons.
        connect(button, &QToolButton::clicked, this,
                [&navigation, m = mode] { navigation.SetMode(m); });
    }
    layout->addWidget(Button2);
    connect(Button2, &QToolButton::clicked, this, [this, &navigation] {
        navigation.ResetPosition();
        // Emitted after the reset so that receivers read the new camera position.
        emit cameraChanged();
    });
}

} // namespace tarvix
