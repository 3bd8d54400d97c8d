// Writes the settings files that make the measuring program measure a scene:
// "ProgramSettings.ini" and "JobNr0.ini".
#pragma once

#include "sim/Scene.h"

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

} // namespace tarvix::sim
