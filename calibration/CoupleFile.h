#pragma once
// Calibration couple files (".ccpl", INI text): the taught-in calibration
// body as a polygon whose vertices may each be assigned to the scanner that
// looks at that corner.
#include "calibration/CalibTeachInProperty.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace tarvix {

class TDlgProgramSettings;
class IMessagePresenter;

// The vertices of a couple file in file order; nothing when the file does not
// exist or holds no vertex.
std::optional<std::vector<structCalibTeachInProperty>>
ReadCoupleFile(const std::filesystem::path& file);

// Writes the vertices as a couple file; false when it cannot be written.
bool WriteCoupleFile(const std::filesystem::path& file,
                     const std::vector<structCalibTeachInProperty>& scheme);

// Reads the couple file `file` (relative names are taken from the config dir)
// and copies every vertex assigned to scanner 0..3 into that scanner's
// teach-in settings (XTeachInXOffset, YTeachInXOffset, TeachInAngle). A
// missing or empty file gives false and, when `messages` is given, the
// message "Could not open ccpl file for calibration" or "Error reading ccpl
// file for calibration". `scheme` (optional) receives the vertices read.
bool LoadDrawingFile(const std::filesystem::path& file, TDlgProgramSettings& settings,
                     IMessagePresenter* messages,
                     std::vector<structCalibTeachInProperty>* scheme = nullptr);

} // namespace tarvix
