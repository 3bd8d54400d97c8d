/*
 * Keeps the 3D camera on the main thread and hands it to the attached view after each change. Move
 * turns mouse motion into rotation or translation from the pixel difference to the last stored
 * positions. SetView, Load, ResetPosition and each drag step end in PassToView, so the view stays
 * in step with camera_.
 */
#include "view/View3DNavigation.h"

#include <cstdint>

#include "view/View3DThread.h"

namespace tarvix {

void T3DNavigation::SetView(TOpenGLThread* view) {
    view_ = view;
    PassToView();
}

void T3DNavigation::PassToView() const {
    if (!view_)
        return;
    // X and Z translations are negated on the way to the view; Y is passed unchanged.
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
    // The last positions may come from the camera file, any int: the
    // differences are taken in 64 bits.
    const auto delta = [](int now, int before) {
        // For example, now = 2147483647 and before = -1 would overflow int, but in 64 bits the
        // result is 2147483648, converted to float.
        return static_cast<float>(int64_t(now) - int64_t(before));
    };
    // Without a held button, only the positions are recorded, so the first drag step after Press
    // measures from the last hover position.
    if (dragging_) {
        if (mode_ == T3DNavigationMode::Rotate) {
            c.RotateX -= delta(x, c.MouseOldXCoordRotation);
            c.RotateY -= delta(y, c.MouseOldYCoordRotation);
        } else {
            // Horizontal motion always moves X, and vertical motion moves Y or Z by mode. For
            // example, moving right by 5 pixels lowers TranslateX by 5.
            c.TranslateX -= delta(x, c.MouseOldXCoordMovement);
            if (mode_ == T3DNavigationMode::MoveVertically)
                c.TranslateY -= delta(y, c.MouseOldYCoordMovement);
            else
                c.TranslateZ -= delta(y, c.MouseOldZCoordMovement);
        }
        PassToView();
    }
    if (view_)
        view_->SetMouseCoordinates(x, y);
    // All five last positions are set on every call, so switching mode mid-drag starts from the
    // current pointer, not a stale one.
    c.MouseOldXCoordRotation = x;
    c.MouseOldYCoordRotation = y;
    c.MouseOldXCoordMovement = x;
    c.MouseOldYCoordMovement = y;
    c.MouseOldZCoordMovement = y;
}

void T3DNavigation::ResetPosition() {
    camera_.TranslateX = camera_.TranslateY = camera_.TranslateZ = 0.0f;
    // Rotation goes to 0 here, while a missing camera file gives 1.
    camera_.RotateX = camera_.RotateY = 0.0f;
    PassToView();
}

} // namespace tarvix
