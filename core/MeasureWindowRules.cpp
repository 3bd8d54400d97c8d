/*
 * Turns the main window's mouse events, button clicks and tick times into plain state changes and
 * reports what changed, and formats the supervision tick's texts. The selection editor keeps its
 * state across Press, Move and Release, and Move only drags between a press and a release. The
 * start/stop command keeps its on and enabled flags across Click and the tick's consistency
 * checks.
 */
#include "core/MeasureWindowRules.h"

#include "measure/InsidePolygon.h"

#include <cmath>
#include <fmt/format.h>

namespace tarvix {

// y is flipped so that millimetres grow upward from the picture's bottom edge. Example: a 200x100
// picture at zoom position 10 (z = 1) with zero offsets maps pixel (150, 60) to (50, 40) mm, and
// ToPixels maps it back.
std::complex<double> PictureView::ToMm(int x, int y) const {
    const double z = PixelsPerMm();
    return {(x - Width * 0.5 - OffsetX) / z, -(y - Height - OffsetY) / z};
}

std::complex<double> PictureView::ToPixels(std::complex<double> mm) const {
    const double z = PixelsPerMm();
    return {OffsetX + Width * 0.5 + mm.real() * z, OffsetY + Height - mm.imag() * z};
}

CSelectionEditor::Effect CSelectionEditor::Press(int x, int y, PictureView& view,
                                                 TPolygon& selection, uint32_t nowMs) {
    Effect effect;
    moved_ = false;
    dragging_ = true;
    // The anchor is the press point relative to the offsets, so a pan keeps the pressed point
    // under the cursor and a vertex drag can rebuild the press point.
    anchorX_ = x - view.OffsetX;
    anchorY_ = y - view.OffsetY;
    const std::complex<double> p = view.ToMm(x, y);
    mousePoint_ = p;

    selectedVertex_ = -1;
    for (size_t i = 0; i < selection.size(); ++i) {
        const std::complex<double> onScreen = view.ToPixels(selection[i]);
        if (std::abs(onScreen - std::complex<double>(x, y)) < 5.0) {
            selectedVertexOrigin_ = selection[i];
            selectedVertex_ = static_cast<int>(i);
            lastPressTick_ = nowMs;
            anyPress_ = true;
            return effect;
        }
    }
    // Free space: the second press of a double click adds a vertex there.
    const uint32_t since = nowMs - lastPressTick_;
    // Unsigned subtraction stays right across a tick wraparound. Example: a previous press at 1000
    // ms and this one at 1200 ms add a vertex; at 1005 or 1400 ms this press only becomes the new
    // previous press.
    if (anyPress_ && since > 10 && since < 300) {
        selection.push_back(p);
        effect.SelectionChanged = true;
        return effect;
    }
    lastPressTick_ = nowMs;
    anyPress_ = true;
    return effect;
}

CSelectionEditor::Effect CSelectionEditor::Move(int x, int y, PictureView& view,
                                                TPolygon& selection) {
    Effect effect;
    if (dragging_) {
        moved_ = true;
        if (selectedVertex_ >= 0 && selectedVertex_ < static_cast<int>(selection.size())) {
            const double z = view.PixelsPerMm();
            // Pixel travel divided by z gives millimetres, with y inverted.
            const int pressX = anchorX_ + view.OffsetX;
            const int pressY = anchorY_ + view.OffsetY;
            selection[static_cast<size_t>(selectedVertex_)] =
                selectedVertexOrigin_ + std::complex<double>((x - pressX) / z, (pressY - y) / z);
            effect.SelectionChanged = true;
        } else {
            view.OffsetX = x - anchorX_;
            view.OffsetY = y - anchorY_;
            effect.OffsetsChanged = true;
        }
    }
    mousePoint_ = view.ToMm(x, y);
    return effect;
}

CSelectionEditor::Effect CSelectionEditor::Release() {
    Effect effect;
    dragging_ = false;
    // Any movement while dragging counts, a pan as well as a vertex drag.
    effect.SaveJob = moved_;
    moved_ = false;
    return effect;
}

void MarkAreasUnderPoint(std::complex<double> point, structROI_AndBoolSelection calibration[4],
                         structROI_AndBoolSelection measuring[4]) {
    // The break limits the marking to the first containing area of each table.
    for (structROI_AndBoolSelection* table : {calibration, measuring}) {
        for (int i = 0; i < 4; ++i) {
            if (InsidePolygon(table[i].Polygon, point)) {
                table[i].Selected = true;
                break;
            }
        }
    }
}

// Deactivate works with any code and always returns true; only Activate needs kAccessCode.
bool CServiceAccess::Toggle(const std::string& code) {
    if (visible_) {
        visible_ = false;
        return true;
    }
    if (code == kAccessCode) {
        visible_ = true;
        return true;
    }
    return false;
}

int C3DStepAdaptation::Tick(uint32_t nowMs, bool dragging3D, int configuredStep) {
    // The first call only records a baseline, so wheel messages counted before it do not switch
    // the step.
    if (first_) {
        first_ = false;
        seenTick_ = nowMs;
        seenCounter_ = wheelCounter_;
    }
    if (wheelCounter_ != seenCounter_) {
        seenCounter_ = wheelCounter_;
        seenTick_ = nowMs;
        return kNavigationStep;
    }
    // Example: a wheel change seen at 5000 ms returns 10; ticks up to 6000 ms return -1, and the
    // first tick after that returns the configured step, or -1 while dragging, retried a second
    // later.
    if (nowMs - seenTick_ > 1000) {
        seenTick_ = nowMs;
        if (!dragging3D)
            return configuredStep;
    }
    return -1;
}

CStartStopCommand::Action CStartStopCommand::Click() {
    const Action action = on_ ? Action::Stop : Action::Start;
    on_ = !on_;
    return action;
}

CStartStopCommand::Action CStartStopCommand::KeepConsistent(bool anyLoopServer) {
    // While a loop server runs, the first tick turns the command off and disables it; later ticks
    // change nothing.
    if (anyLoopServer) {
        if (enabled_) {
            on_ = false;
            enabled_ = false;
        }
        return Action::None;
    }
    if (enabled_)
        return Action::None;
    // Reached only on the first tick after the last loop server is gone.
    on_ = false;
    enabled_ = true;
    return Action::Stop;
}

CStartStopCommand::Action CStartStopCommand::JobChangedByHand(bool anyLoopServer) {
    if (anyLoopServer)
        return Action::None;
    on_ = false;
    enabled_ = true;
    return Action::Stop;
}

// Example: count 1234 with coefficient 0.1 gives "123.40".
std::string EncoderMmText(int32_t count, double encoderCoef) {
    return fmt::format("{:.2f}", static_cast<double>(count) * encoderCoef);
}

std::string JoinFixed(const double* values, int count, int decimals) {
    std::string text;
    // Example: {1.5, 2.0} with one decimal gives "1.5/2.0"; a count of 0 gives an empty string.
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            text += "/";
        text += fmt::format("{:.{}f}", values[i], decimals);
    }
    return text;
}

std::string JobNumberText(int job) {
    return fmt::format("Current selected job:   {}", job);
}

std::string WayStatusText(int way, bool active) {
    // way is zero-based: way 0 shows as "Measurement 1".
    return fmt::format("Measurement {} {}", way + 1, active ? "active" : "inactive");
}

std::string PictureErrorText(const int32_t counts[4]) {
    std::string text;
    for (int s = 0; s < 4; ++s)
        text += fmt::format(" {}", counts[s]);
    return text;
}

} // namespace tarvix
