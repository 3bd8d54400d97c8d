#pragma once
// The rules of the main window that are not drawing: selection editing on the
// live picture, the service access, the 3D step while the operator navigates
// the 3D view, the start/stop command and the record/replay switches, and the
// texts of the supervision tick. Plain objects, so the window and the tests
// run the same code; the widget only moves values between them and controls.
#include "config/Regions.h"

#include <complex>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvix {

// The live picture's mapping between pixels and millimetres: with W, H the
// picture's size, z = zoom position / 10 pixels per millimetre and the view
// offsets ox, oy, the point (x, zz) lies at (ox + W*0.5 + x*z, oy + H - zz*z).
struct PictureView {
    int Width = 0;
    int Height = 0;
    int ZoomPosition = 10; // 1..200, tenths of a pixel per millimetre
    int OffsetX = 0;
    int OffsetY = 0;

    double PixelsPerMm() const { return ZoomPosition / 10.0; }
    std::complex<double> ToMm(int x, int y) const;
    std::complex<double> ToPixels(std::complex<double> mm) const;
};

// Pressing, dragging and releasing on the live picture: a press within 5
// pixels of a vertex of the selection polygon picks it (the first in order
// wins) and dragging moves it; a press on free space pans the picture, and a
// second press on free space 10..300 ms after the previous one adds a vertex
// there. A release after any movement asks for the job to be saved.
class CSelectionEditor {
public:
    // What a mouse event changed, for the widget to pass on.
    struct Effect {
        bool SelectionChanged = false; // hand a copy of the polygon to the picture
        bool OffsetsChanged = false;   // hand the offsets to the picture and settings
        bool SaveJob = false;          // save the job under the window's job number
    };

    Effect Press(int x, int y, PictureView& view, TPolygon& selection, uint32_t nowMs);
    Effect Move(int x, int y, PictureView& view, TPolygon& selection);
    Effect Release();

    // The millimetre point under the mouse after the last move or press.
    std::complex<double> MousePoint() const { return mousePoint_; }
    int SelectedVertex() const { return selectedVertex_; }
    bool Dragging() const { return dragging_; }

private:
    bool dragging_ = false;
    bool moved_ = false;
    int anchorX_ = 0;
    int anchorY_ = 0;
    int selectedVertex_ = -1;
    std::complex<double> selectedVertexOrigin_;
    uint32_t lastPressTick_ = 0;
    bool anyPress_ = false;
    std::complex<double> mousePoint_;
};

// Marks, for the context menu of the live picture, the first calibration area
// and the first measuring area that contain `point` as selected. Flags set
// earlier stay set.
void MarkAreasUnderPoint(std::complex<double> point, structROI_AndBoolSelection calibration[4],
                         structROI_AndBoolSelection measuring[4]);

// The service groups ("Load/Save", "Measuring status", "Additional angle").
class CServiceAccess {
public:
    static constexpr const char* kAccessCode = "QARDOLINE";

    // The "Activate"/"Deactivate" button with the code typed so far. Returns
    // false when the code was wrong ("Wrong password" is shown then).
    bool Toggle(const std::string& code);
    bool GroupsVisible() const { return visible_; }
    const char* ButtonCaption() const { return visible_ ? "Deactivate" : "Activate"; }

private:
    bool visible_ = false;
};

// The 3D step in use while the operator navigates the 3D view: 10 while the
// wheel turns and for a second after the last wheel message, and while a
// mouse button is held on the 3D panel; the configured step otherwise.
class C3DStepAdaptation {
public:
    static constexpr int kNavigationStep = 10;

    // Counts one wheel message (0..999, then 0 again).
    void Wheel() { wheelCounter_ = (wheelCounter_ + 1) % 1000; }
    int WheelCounter() const { return wheelCounter_; }

    // The tick's step; returns the step in use to set, or -1 to leave it.
    int Tick(uint32_t nowMs, bool dragging3D, int configuredStep);

private:
    bool first_ = true;
    int seenCounter_ = 0;
    uint32_t seenTick_ = 0;
    int wheelCounter_ = 0;
};

// The operator's start/stop command ("Start measurement"/"Stop measurement")
// and its consistency with PLC control: while any loop server runs the PLC
// alone starts and stops measuring, so the command is off and disabled; when
// the last loop server is gone the measurement stops and the command is
// enabled again.
class CStartStopCommand {
public:
    enum class Action { None, Start, Stop };

    // A click: what to tell the measure manager.
    Action Click();
    // The tick's first step; returns Stop when the manager must be stopped.
    Action KeepConsistent(bool anyLoopServer);
    // A job change by hand: without a loop server the measurement stops.
    Action JobChangedByHand(bool anyLoopServer);

    bool Enabled() const { return enabled_; }
    bool On() const { return on_; }
    const char* Caption() const { return on_ ? "Stop measurement" : "Start measurement"; }

private:
    bool enabled_ = true;
    bool on_ = false;
};

// The tick's texts.
std::string EncoderMmText(int32_t count, double encoderCoef);
std::string JoinFixed(const double* values, int count, int decimals);
std::string JobNumberText(int job);
std::string WayStatusText(int way, bool active);
std::string PictureErrorText(const int32_t counts[4]);

} // namespace tarvix
