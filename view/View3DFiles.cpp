/*
 * Reads and writes the 3D view's two INI files through an in-memory INI file, with every key in
 * the "Settings" section. Reads take each key with a default. Writes set the keys and return
 * UpdateFile's result. The camera's reals are written as shortest float text and read back as a
 * double narrowed to float.
 */
#include "view/View3DFiles.h"

#include "platform/IniFile.h"

#include <charconv>
#include <string>

namespace tarvix {

namespace {

constexpr const char* kSection = "Settings";

// The shortest text that reads back to the same float.
std::string FloatText(float value) {
    // 32 characters is more than the shortest form of any float needs. to_chars writes no
    // terminator, so the string ends at result.ptr.
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

float ReadSingle(const TCustomIniFile& ini, const char* key, float def) {
    // ReadFloat yields a double (see ReadWheelOffset), which is narrowed here to the camera's
    // single precision.
    return static_cast<float>(ini.ReadFloat(kSection, key, def));
}

} // namespace

std::array<double, 3> ReadWheelOffset(const std::filesystem::path& file) {
    // Each missing key gives 0.0 on its own, so a file that has only AdditionalX still yields Y
    // and Z as 0.
    const TMemIniFile ini(file);
    return {ini.ReadFloat(kSection, "AdditionalX", 0.0),
            ini.ReadFloat(kSection, "AdditionalY", 0.0),
            ini.ReadFloat(kSection, "AdditionalZ", 0.0)};
}

bool WriteWheelOffset(const std::filesystem::path& file, const std::array<double, 3>& offset) {
    TMemIniFile ini(file);
    ini.WriteFloat(kSection, "AdditionalX", offset[0]);
    ini.WriteFloat(kSection, "AdditionalY", offset[1]);
    ini.WriteFloat(kSection, "AdditionalZ", offset[2]);
    return ini.UpdateFile();
}

T3DTranslation Read3DTranslation(const std::filesystem::path& file) {
    const TMemIniFile ini(file);
    T3DTranslation t;
    // Each key's default is the struct's own value, so a missing key keeps translation 0 and
    // rotation 1.
    t.TranslateX = ReadSingle(ini, "TranslateX", t.TranslateX);
    t.TranslateY = ReadSingle(ini, "TranslateY", t.TranslateY);
    t.TranslateZ = ReadSingle(ini, "TranslateZ", t.TranslateZ);
    t.RotateX = ReadSingle(ini, "RotateX", t.RotateX);
    t.RotateY = ReadSingle(ini, "RotateY", t.RotateY);
    // The last mouse positions default to 0 when absent.
    t.MouseOldXCoordRotation = ini.ReadInteger(kSection, "MouseOldXCoordRotation", 0);
    t.MouseOldYCoordRotation = ini.ReadInteger(kSection, "MouseOldYCoordRotation", 0);
    t.MouseOldXCoordMovement = ini.ReadInteger(kSection, "MouseOldXCoordMovement", 0);
    t.MouseOldYCoordMovement = ini.ReadInteger(kSection, "MouseOldYCoordMovement", 0);
    t.MouseOldZCoordMovement = ini.ReadInteger(kSection, "MouseOldZCoordMovement", 0);
    return t;
}

bool Write3DTranslation(const std::filesystem::path& file, const T3DTranslation& t) {
    TMemIniFile ini(file);
    // The five reals go out as FloatText strings and the mouse positions as integers.
    ini.WriteString(kSection, "TranslateX", FloatText(t.TranslateX));
    ini.WriteString(kSection, "TranslateY", FloatText(t.TranslateY));
    ini.WriteString(kSection, "TranslateZ", FloatText(t.TranslateZ));
    ini.WriteString(kSection, "RotateX", FloatText(t.RotateX));
    ini.WriteString(kSection, "RotateY", FloatText(t.RotateY));
    ini.WriteInteger(kSection, "MouseOldXCoordRotation", t.MouseOldXCoordRotation);
    ini.WriteInteger(kSection, "MouseOldYCoordRotation", t.MouseOldYCoordRotation);
    ini.WriteInteger(kSection, "MouseOldXCoordMovement", t.MouseOldXCoordMovement);
    ini.WriteInteger(kSection, "MouseOldYCoordMovement", t.MouseOldYCoordMovement);
    ini.WriteInteger(kSection, "MouseOldZCoordMovement", t.MouseOldZCoordMovement);
    return ini.UpdateFile();
}

} // namespace tarvix
