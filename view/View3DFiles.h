#pragma once
// The two view files of the 3D view, beside the program: "OpenGLSettings.ini"
// keeps the accumulated wheel movement, "3DTranslation.ini" the camera of the
// main window. A missing file or key gives the defaults.
#include <array>
#include <filesystem>

namespace tarvix {

inline constexpr const char* kOpenGLSettingsFile = "OpenGLSettings.ini";
inline constexpr const char* k3DTranslationFile = "3DTranslation.ini";

// "AdditionalX", "AdditionalY", "AdditionalZ" in section "Settings" (0 each).
std::array<double, 3> ReadWheelOffset(const std::filesystem::path& file);
bool WriteWheelOffset(const std::filesystem::path& file, const std::array<double, 3>& offset);

// The camera as the main window keeps it: the five reals in single precision.
struct T3DTranslation {
    float TranslateX = 0.0f; // across
    float TranslateY = 0.0f; // vertical
    float TranslateZ = 0.0f; // along the conveyor
    float RotateX = 1.0f;    // driven by horizontal mouse motion, degrees
    float RotateY = 1.0f;    // driven by vertical mouse motion, degrees
    int MouseOldXCoordRotation = 0;
    int MouseOldYCoordRotation = 0;
    int MouseOldXCoordMovement = 0;
    int MouseOldYCoordMovement = 0;
    int MouseOldZCoordMovement = 0;
};

T3DTranslation Read3DTranslation(const std::filesystem::path& file);
// False (and a log line) when the file cannot be written.
bool Write3DTranslation(const std::filesystem::path& file, const T3DTranslation& t);

} // namespace tarvix
