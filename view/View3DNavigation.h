#pragma once
// The main window's handling of the 3D camera: the navigation mode, mouse
// drags that rotate or move the scene, the wheel, "Reset position", the
// coarser 3D step while the operator navigates, and the camera file
// "3DTranslation.ini". Runs on the main thread; the 3D view may be absent.
#include "view/View3DFiles.h"

#include <cstdint>
#include <filesystem>

namespace tarvix {

class TDlgProgramSettings;
class TOpenGLThread;

enum class T3DNavigationMode {
    Rotate,            // rotate
    MoveAlongConveyor, // "Move 3D scene by Y"
    MoveVertically,    // "Move 3D scene by Z"
};

// The 3D step while the wheel turns or a button is held on the panel.
inline constexpr int k3DNavigationStep = 10;
// The wheel's step back to the configured value after this long without a
// wheel message.
inline constexpr uint32_t k3DWheelQuietMs = 1000;
// Each wheel notch changes every scale component by this much.
inline constexpr double k3DWheelScaleStep = 20.0;

class T3DNavigation {
public:
    explicit T3DNavigation(TDlgProgramSettings& settings) : settings_(settings) {}

    // The view the camera drives (null: none). Attaching hands it the current
    // translation and rotation.
    void SetView(TOpenGLThread* view);

    // Reads the camera from "3DTranslation.ini" (missing: translation 0,
    // rotation 1, 1) and hands it to the view; writes it back.
    void Load(const std::filesystem::path& file);
    bool Save(const std::filesystem::path& file) const;

    void SetMode(T3DNavigationMode mode) { mode_ = mode; }
    T3DNavigationMode Mode() const { return mode_; }

    // A mouse button goes down on / up over the 3D panel: the 3D step in use
    // becomes 10, and back to the configured step.
    void Press();
    void Release();
    bool Dragging3D() const { return dragging_; }
    // The mouse moved to (x, y) on the panel: while a button is held, rotates
    // (one degree per pixel) or moves (one millimetre per pixel) by the mode.
    void Move(int x, int y);
    // One wheel notch (forward when `delta` > 0): every scale component ±20.
    // False (not handled) without a view.
    bool Wheel(int delta);
    // "Reset position": translation and rotation 0; the wheel offset stays.
    void ResetPosition();

    // The supervision tick's step adaptation: the step in use is 10 from a
    // wheel notch until the first tick more than 1 s after the last one
    // (unless a button is held). `nowMs` is the tick count.
    void TickStepAdaptation(uint32_t nowMs);

    const T3DTranslation& Camera() const { return camera_; }
    int WheelCounter() const { return wheelCounter_; }

private:
    void PassToView() const;
    void RestoreConfiguredStep();

    TDlgProgramSettings& settings_;
    TOpenGLThread* view_ = nullptr;
    T3DTranslation camera_;
    T3DNavigationMode mode_ = T3DNavigationMode::Rotate;
    bool dragging_ = false;
    int wheelCounter_ = 0; // 0 … 999
    bool tickSeen_ = false;
    uint32_t rememberedTick_ = 0;
    int rememberedWheelCounter_ = 0;
};

} // namespace tarvix
