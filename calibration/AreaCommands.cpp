/*
 * Turns the polygon being drawn on the live picture into calibration or measuring areas, empties
 * areas and the polygon, and clears the alignment values. Each area command changes the region
 * tables only inside Settings.WithRegions, whose lambda decides success and whose result comes
 * back. Only after that are error messages shown, the picture repainted and the current job saved.
 * A command that asks for an index gets it from AskAreaIndex as a table index.
 */
#include "calibration/AreaCommands.h"

#include "config/ProgramSettings.h"
#include "measure/Limits.h"
#include "platform/MessagePresenter.h"

#include <fmt/format.h>

#include <algorithm>

namespace tarvix {

namespace {

// Asks for an area index; the table index 0..3, or nothing (cancelled, or
// refused with "Too many ROIs").
std::optional<int> AskAreaIndex(AreaCommandContext& c, const std::string& caption) {
    // Without a number dialog there is no way to ask, so the command does nothing.
    if (!c.AskNumber)
        return std::nullopt;
    const std::optional<int> number = c.AskNumber(caption);
    if (!number)
        return std::nullopt;
    // The operator counts from 1: entering 3 gives table index 2, while 0 or 5 is refused with the
    // message and no area changes.
    if (*number < 1 || *number > 4) {
        c.Messages.Error("Too many ROIs");
        return std::nullopt;
    }
    return *number - 1;
}

void SaveJob(TDlgProgramSettings& settings) {
    // A negative current job means there is no job to save, so the change is then not saved.
    const int job = settings.GetCurrentJob();
    if (job >= 0)
        settings.SaveJob(job);
}

void Repaint(AreaCommandContext& c) {
    if (c.RepaintPicture)
        c.RepaintPicture();
}

} // namespace

void NewAreaForCalibration(AreaCommandContext& c) {
    const std::optional<int> index = AskAreaIndex(c, "Index of calibration area");
    if (!index)
        return;
    // Fewer than three points make no polygon, so the lambda refuses and the chosen area keeps its
    // old contents; a new area starts with its selected flag clear.
    const bool done = c.Settings.WithRegions([&](TSettingsRegions& r) {
        if (r.CurrentSelection.size() < 3)
            return false;
        r.CalibrationArea[*index] = {r.CurrentSelection, false};
        return true;
    });
    if (!done) {
        c.Messages.Error("Not enough points for one ROI");
        return;
    }
    Repaint(c);
    SaveJob(c.Settings);
}

void SameAreaForCalibrationForAllScanners(AreaCommandContext& c) {
    // The configured count is clamped to 0..kMaxScanners, so the loop writes at most kMaxScanners
    // areas; areas above the count keep their polygons.
    const int scanners = std::clamp<int>(c.Settings.AmountOfScanners, 0, kMaxScanners);
    const bool done = c.Settings.WithRegions([&](TSettingsRegions& r) {
        if (r.CurrentSelection.size() < 3)
            return false;
        for (int s = 0; s < scanners; ++s)
            r.CalibrationArea[s] = {r.CurrentSelection, false};
        return true;
    });
    if (!done) {
        c.Messages.Error("Not enough points for one ROI");
        return;
    }
    SaveJob(c.Settings);
    Repaint(c);
}

void NewAreaForMeasurement(AreaCommandContext& c) {
    const std::optional<int> index = AskAreaIndex(c, "Index of measuring area");
    if (!index)
        return;
    size_t points = 0;
    const bool done = c.Settings.WithRegions([&](TSettingsRegions& r) {
        // The count is taken before the check so the error can show it: a two-point polygon gives
        // the messages "2" and then "No ROI".
        points = r.CurrentSelection.size();
        if (points < 3)
            return false;
        r.MeasuringArea[*index] = {r.CurrentSelection, false};
        return true;
    });
    if (!done) {
        c.Messages.Error(fmt::format("{}", points));
        c.Messages.Error("No ROI");
        return;
    }
    Repaint(c);
    SaveJob(c.Settings);
}

void DeleteAreaForCalibration(AreaCommandContext& c) {
    // Only areas whose selected flag is set are emptied; with none selected nothing changes, but
    // the job is still saved.
    c.Settings.WithRegions([](TSettingsRegions& r) {
        for (auto& area : r.CalibrationArea)
            if (area.Selected)
                area = {};
    });
    SaveJob(c.Settings);
}

void DeleteAreaForMeasurement(AreaCommandContext& c) {
    c.Settings.WithRegions([](TSettingsRegions& r) {
        for (auto& area : r.MeasuringArea)
            if (area.Selected)
                area = {};
    });
    SaveJob(c.Settings);
}

void DeleteCurrentSelection(AreaCommandContext& c) {
    c.Settings.WithRegions([](TSettingsRegions& r) { r.CurrentSelection.clear(); });
    // The peers are told even when the polygon was already empty.
    if (c.SelectionChanged)
        c.SelectionChanged();
}

bool DeleteTranslationParameters(TDlgProgramSettings& settings, IMessagePresenter& messages) {
    // A No leaves every parameter untouched and returns false.
    if (!messages.Ask("All translation parameters will be deleted\n"
                      "All scanners will be not in the same coordinate system anymore.\n"
                      "Using the program will be possible after new calibration.\n"
                      "Do you want to continue?",
                      "QEN"))
        return false;
    settings.ClearCalibrationParameters();
    return true;
}

} // namespace tarvix
