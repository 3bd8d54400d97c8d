#include "view/View3DNavigation.h"

#include "config/ProgramSettings.h"
#include "view/View3DThread.h"

namespace tarvix {

void T3DNavigation::SetView(TOpenGLThread* view) {
    view_ = view;
    PassToView();
}

void T3DNavigation::PassToView() const {
    if (!view_)
        return;
    view_->SetTranslation(-camera_.TranslateX, camera_.TranslateY, -camera_.TranslateZ);
    view_->SetRotation(camera_.RotateX, camera_.RotateY);
}

void T3DNavigation::Load(const std::filesystem::path& file) {
    camera_ = Read3DTranslation(file);
    PassToView();
}

bool T3DNavigation::Save(const std::filesystem::path& file) const {
    return Write3DTranslation(file, camera_);
}

void T3DNavigation::RestoreConfiguredStep() {
    settings_.StepFor3DDrawingInUse = settings_.StepFor3DDrawing.load();
}

void T3DNavigation::Press() {
    dragging_ = true;
    settings_.StepFor3DDrawingInUse = k3DNavigationStep;
}

void T3DNavigation::Release() {
    dragging_ = false;
    RestoreConfiguredStep();
}

void T3DNavigation::Move(int x, int y) {
    T3DTranslation& c = camera_;
    if (dragging_) {
        if (mode_ == T3DNavigationMode::Rotate) {
            c.RotateX -= static_cast<float>(x - c.MouseOldXCoordRotation);
            c.RotateY -= static_cast<float>(y - c.MouseOldYCoordRotation);
        } else {
            c.TranslateX -= static_cast<float>(x - c.MouseOldXCoordMovement);
            if (mode_ == T3DNavigationMode::MoveVertically)
                c.TranslateY -= static_cast<float>(y - c.MouseOldYCoordMovement);
            else
                c.TranslateZ -= static_cast<float>(y - c.MouseOldZCoordMovement);
        }
        PassToView();
    }
    if (view_)
        view_->SetMouseCoordinates(x, y);
    c.MouseOldXCoordRotation = x;
    c.MouseOldYCoordRotation = y;
    c.MouseOldXCoordMovement = x;
    c.MouseOldYCoordMovement = y;
    c.MouseOldZCoordMovement = y;
}

bool T3DNavigation::Wheel(int delta) {
    if (!view_)
        return false;
    wheelCounter_ = wheelCounter_ >= 999 ? 0 : wheelCounter_ + 1;
    const double step = delta > 0 ? k3DWheelScaleStep : -k3DWheelScaleStep;
    const std::array<double, 3> s = view_->GetCurrentScale();
    view_->SetScale(s[0] + step, s[1] + step, s[2] + step);
    return true;
}

void T3DNavigation::ResetPosition() {
    camera_.TranslateX = camera_.TranslateY = camera_.TranslateZ = 0.0f;
    camera_.RotateX = camera_.RotateY = 0.0f;
    PassToView();
}

void T3DNavigation::TickStepAdaptation(uint32_t nowMs) {
    if (!tickSeen_) {
        tickSeen_ = true;
        rememberedTick_ = nowMs;
        rememberedWheelCounter_ = wheelCounter_;
    }
    if (wheelCounter_ != rememberedWheelCounter_) {
        rememberedWheelCounter_ = wheelCounter_;
        rememberedTick_ = nowMs;
        settings_.StepFor3DDrawingInUse = k3DNavigationStep;
    } else if (nowMs - rememberedTick_ > k3DWheelQuietMs) {
        if (!dragging_)
            RestoreConfiguredStep();
        rememberedTick_ = nowMs;
    }
}

} // namespace tarvix
