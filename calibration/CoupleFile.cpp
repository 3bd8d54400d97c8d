/*
 * Reads and writes couple files through TMemIniFile. A vertex count sits in one section, then each
 * vertex has its own section VERTEX0, VERTEX1 and so on, with the same keys read and written.
 * LoadDrawingFile resolves a relative name against the settings file's directory and reads the
 * vertices. It then copies the corners assigned to scanners 0..3 into the teach-in settings.
 * Failures go to the log and, when a presenter is given, to the operator.
 */
#include "calibration/CoupleFile.h"

#include "config/ProgramSettings.h"
#include "platform/IniFile.h"
#include "platform/MessagePresenter.h"

#include <spdlog/spdlog.h>

#include <string>

namespace tarvix {

namespace {

constexpr std::string_view kAmountSection = "AMOUNT_OF_VERTEXES";
constexpr std::string_view kAmountKey = "SelectPolygonPointsSize";
// A sanity limit, so that a garbage count cannot make a load read millions of sections.
constexpr int kMaxVertices = 4096;

std::string VertexSection(int i) {
    return "VERTEX" + std::to_string(i);
}

} // namespace

std::optional<std::vector<structCalibTeachInProperty>>
ReadCoupleFile(const std::filesystem::path& file) {
    std::error_code ec;
    // The error_code overload turns a path that cannot be checked into nothing instead of an
    // exception.
    if (!std::filesystem::is_regular_file(file, ec))
        return std::nullopt;
    const TMemIniFile ini(file);
    // A missing count key reads as 0 and gives nothing, as does a negative count.
    const int count = ini.ReadInteger(kAmountSection, kAmountKey, 0);
    if (count <= 0)
        return std::nullopt;
    if (count > kMaxVertices) {
        spdlog::warn("couple file {}: {} vertices; reading the first {}", file.string(), count,
                     kMaxVertices);
    }
    std::vector<structCalibTeachInProperty> scheme;
    // A count of 5000 reads VERTEX0..VERTEX4095. Missing keys take the defaults given here, so a
    // section without ScannerIndex is assigned to scanner 0, not to kNoTeachInScanner.
    for (int i = 0; i < std::min(count, kMaxVertices); ++i) {
        const std::string s = VertexSection(i);
        structCalibTeachInProperty v;
        v.point = Point(ini.ReadFloat(s, "realXYPoint", 0.0), ini.ReadFloat(s, "imagXYPoint", 0.0));
        v.Angle = ini.ReadFloat(s, "Angle", 0.0);
        v.ScannerIndex = ini.ReadInteger(s, "ScannerIndex", 0);
        v.ScannerXRangeAtStart = ini.ReadFloat(s, "ScannerXRangeAtStart", 0.0);
        v.ScannerXRangeAtEnd = ini.ReadFloat(s, "ScannerXRangeAtEnd", 0.0);
        v.ScannerZRange = ini.ReadFloat(s, "ScannerZRange", 0.0);
        v.ScannerZRangeBegin = ini.ReadFloat(s, "ScannerZRangeBegin", 0.0);
        v.IsInverted = ini.ReadBool(s, "IsInverted", false);
        scheme.push_back(v);
    }
    return scheme;
}

bool WriteCoupleFile(const std::filesystem::path& file,
                     const std::vector<structCalibTeachInProperty>& scheme) {
    std::error_code ec;
    // The old file is removed first so only the sections written below end up in it; a failed
    // remove is ignored.
    std::filesystem::remove(file, ec);
    TMemIniFile ini(file);
    ini.WriteInteger(kAmountSection, kAmountKey, static_cast<int>(scheme.size()));
    for (size_t i = 0; i < scheme.size(); ++i) {
        const std::string s = VertexSection(static_cast<int>(i));
        const structCalibTeachInProperty& v = scheme[i];
        ini.WriteFloat(s, "realXYPoint", v.point.real());
        ini.WriteFloat(s, "imagXYPoint", v.point.imag());
        ini.WriteFloat(s, "Angle", v.Angle);
        ini.WriteInteger(s, "ScannerIndex", v.ScannerIndex);
        ini.WriteFloat(s, "ScannerXRangeAtStart", v.ScannerXRangeAtStart);
        ini.WriteFloat(s, "ScannerXRangeAtEnd", v.ScannerXRangeAtEnd);
        ini.WriteFloat(s, "ScannerZRange", v.ScannerZRange);
        ini.WriteFloat(s, "ScannerZRangeBegin", v.ScannerZRangeBegin);
        ini.WriteBool(s, "IsInverted", v.IsInverted);
    }
    // The result is UpdateFile's; a failure there gives false even though every value was set.
    return ini.UpdateFile();
}

bool LoadDrawingFile(const std::filesystem::path& file, TDlgProgramSettings& settings,
                     IMessagePresenter* messages, std::vector<structCalibTeachInProperty>* scheme) {
    const std::filesystem::path path =
        file.is_relative() ? settings.SettingsFileName().parent_path() / file : file;
    std::error_code ec;
    // An empty name is refused before anything is read.
    if (file.empty() || !std::filesystem::is_regular_file(path, ec)) {
        spdlog::warn("couple file \"{}\" does not exist", path.string());
        if (messages)
            messages->Error("Could not open ccpl file for calibration");
        return false;
    }
    auto vertices = ReadCoupleFile(path);
    if (!vertices) {
        spdlog::warn("couple file \"{}\" holds no vertex", path.string());
        if (messages)
            messages->Error("Error reading ccpl file for calibration");
        return false;
    }
    for (const structCalibTeachInProperty& v : *vertices) {
        // Vertices with kNoTeachInScanner or any index outside 0..3 are skipped. When two vertices
        // name the same scanner, the later one in the file wins.
        if (v.ScannerIndex < 0 || v.ScannerIndex > 3)
            continue;
        settings.XTeachInXOffset[v.ScannerIndex] = v.point.real();
        settings.YTeachInXOffset[v.ScannerIndex] = v.point.imag();
        settings.TeachInAngle[v.ScannerIndex] = v.Angle;
    }
    // `scheme` is filled only on success; every failure leaves it untouched.
    if (scheme)
        *scheme = std::move(*vertices);
    return true;
}

} // namespace tarvix
