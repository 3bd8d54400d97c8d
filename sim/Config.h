// Writes the settings files that make the measuring program measure a scene:
// "ProgramSettings.ini" and "JobNr0.ini".
#pragma once

#include "sim/Scene.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace tarvix::sim {

struct ConfigTarget {
    std::vector<std::string> addresses; // per scanner
    std::vector<int> ports;             // per scanner
    int loopPort = 5000;                // server pair 0
    int resultPort = 6000;
    double rate = 0; // line rate the master is told (Hz)
};

// Text of the two files.
std::string ProgramSettingsText(const Scene& scene, const ConfigTarget& target);
std::string JobText(const Scene& scene, double rate);

// Distance between cross-sections (mm) for the scene at the given rate.
double CrossSectionSpacing(const Scene& scene, double rate);

// Writes both files into dir (created if missing); false with a message on failure.
bool WriteConfig(const Scene& scene, const ConfigTarget& target, const std::string& dir,
                 std::string& error);

// The station before its alignment, for the scene's calibration body (the
// square body when the scene has none): "ProgramSettings.ini" with every
// alignment value 0, "JobNr0.ini" (measuring, as WriteConfig writes it),
// "JobNr1.ini" (the calibration method, with a calibration area around the
// corner each scanner sees), "body.ccpl" (the couple file, for a body that is
// not the square method's) and "alignment_truth.json" (the values a perfect
// alignment gives each scanner). False with a message on failure.
bool WriteUnalignedConfig(const Scene& scene, const ConfigTarget& target, const std::string& dir,
                          std::string& error);

// Writes the couple file of the scene's calibration body (the square body
// when the scene has none) to `file`: every vertex with its direction,
// assigned to the scanner that looks at it. False with a message on failure.
bool WriteCouple(const Scene& scene, const std::string& file, std::string& error);

// The job number of the calibration job of the unaligned station.
inline constexpr int kCalibrationJob = 1;

// Side of the square body when the square method can align the scene with it:
// a square centred on the pass line whose corner at s × 90° from the top is
// the one scanner s looks at.
std::optional<double> SquareMethodSide(const Scene& scene);

// The values a perfect alignment gives scanner `scanner` with the scene's
// body: XTranslation, YTranslation, XOffset, YOffset, OwnAngle, SensorAngle.
std::array<double, 6> TrueAlignment(const Scene& scene, size_t scanner, bool squareMethod);

} // namespace tarvix::sim
