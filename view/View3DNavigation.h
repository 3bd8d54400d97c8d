#pragma once
// The main window's handling of the 3D camera: the navigation mode, mouse
// drags that rotate or move the scene, "Reset position", and the camera file
// "3DTranslation.ini". Runs on the main thread; the 3D view may be absent.
// (The wheel and the coarser 3D step while navigating belong to the window's
// supervision tick.)
#include "view/View3DFiles.h"

#include <filesystem>

namespace tarvix {

class TOpenGLThread;

enum class T3DNavigationMode {
    Rotate,            // rotate
    MoveAlongConveyor, // "Move 3D scene by Y"
    MoveVertically,    // "Move 3D scene by Z"
};

class T3DNavigation {
public:
    // The view the camera drives (null: none). Attaching hands it the current
    // translation and rotation.
    void SetView(TOpenGLThread* view);

    // Reads the camera from "3DTranslation.ini" (missing: translation 0,
    // rotation 1, 1) and hands it to the view; writes it back.
    void Load(const std::filesystem::path& file);
    bool Save(const std::filesystem::path& file) const;

    void SetMode(T3DNavigationMode mode) { mode_ = mode; }
    T3DNavigationMode Mode() const { return mode_; }

    // A mouse button goes down on / up over the 3D panel.
    void Press() { dragging_ = true; }
    void Release() { dragging_ = false; }
    bool Dragging() const { return dragging_; }
    // The mouse moved to (x, y) on the panel: while a button is held, rotates
    // (one degree per pixel) or moves (one millimetre per pixel) by the mode;
    // always passes the position to the view.
    void Move(int x, int y);
    // "Reset position": translation and rotation 0; the wheel offset stays.
    void ResetPosition();

    const T3DTranslation& Camera() const { return camera_; }

private:
    void PassToView() const;

    TOpenGLThread* view_ = nullptr;
    T3DTranslation camera_;
    T3DNavigationMode mode_ = T3DNavigationMode::Rotate;
    bool dragging_ = false;
};

} // namespace tarvix
