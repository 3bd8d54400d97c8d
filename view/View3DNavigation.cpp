#include "view/View3DNavigation.h"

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

void T3DNavigation::ResetPosition() {
    camera_.TranslateX = camera_.TranslateY = camera_.TranslateZ = 0.0f;
    camera_.RotateX = camera_.RotateY = 0.0f;
    PassToView();
}

} // namespace tarvix
