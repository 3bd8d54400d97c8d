#pragma once
// The operator's area commands of the main window: calibration areas (one
// per scanner) and measuring areas (one per measure way) made from the
// polygon being drawn on the live picture, the deletes, and the reset of the
// alignment. Plain functions on the settings; every question and message goes
// through the presenter. Main thread only.
#include <functional>
#include <optional>
#include <string>

namespace tarvix {

class TDlgProgramSettings;
class IMessagePresenter;

struct AreaCommandContext {
    TDlgProgramSettings& Settings;
    IMessagePresenter& Messages;
    // The number-entry dialog with this caption and label; nothing when the
    // operator cancels.
    std::function<std::optional<int>(const std::string& caption)> AskNumber;
    // Repaints the live picture (may be empty).
    std::function<void()> RepaintPicture;
    // Tells the drawing thread and the measure manager that the polygon being
    // drawn changed (may be empty).
    std::function<void()> SelectionChanged;
};

// "New area for calibration": asks "Index of calibration area" (1..4); the
// polygon being drawn becomes that scanner's calibration area; the job is saved.
void NewAreaForCalibration(AreaCommandContext& c);
// "Same area for calibration for all scanners": the polygon being drawn
// becomes the calibration area of every configured scanner; the job is saved.
void SameAreaForCalibrationForAllScanners(AreaCommandContext& c);
// "New area for measurement...": asks "Index of measuring area" (1..4); the
// polygon being drawn becomes that way's measuring area; the job is saved.
void NewAreaForMeasurement(AreaCommandContext& c);
// "Delete area for calibration" / "Delete area for measurement": empties every
// area of that table whose selected flag is set; the job is saved.
void DeleteAreaForCalibration(AreaCommandContext& c);
void DeleteAreaForMeasurement(AreaCommandContext& c);
// "Delete current selection": empties the polygon being drawn.
void DeleteCurrentSelection(AreaCommandContext& c);
// "Delete translation parameters...": after a Yes to the question, the seven
// alignment values of all four scanners become 0. Returns whether they did.
bool DeleteTranslationParameters(TDlgProgramSettings& settings, IMessagePresenter& messages);

} // namespace tarvix
