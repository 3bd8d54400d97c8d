#include "sim/Config.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>

namespace tarvix::sim {

namespace {

// Object detection: a cross-section counts from 100 mm^2 and 10 points, an
// object from 3 such cross-sections in a row.
constexpr int kMinArea = 100;
constexpr int kMinGoodSnaps = 3;
constexpr int kMinPoints = 10;
constexpr double kBottomDistance = 5.0;
// Colours of the measure ways (0x00BBGGRR).
constexpr int kWayColours[4] = {0x0000FF, 0x00C000, 0xFF0000, 0x800080};

std::string Num(double v) {
    char buf[64];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, p) : std::string("0");
}

class Ini {
public:
    void Section(const std::string& name) {
        if (!text_.str().empty())
            text_ << "\n";
        text_ << "[" << name << "]\n";
    }
    void Key(const std::string& key, const std::string& value) {
        text_ << key << "=" << value << "\n";
    }
    void Key(const std::string& key, int value) { Key(key, std::to_string(value)); }
    void Key(const std::string& key, double value) { Key(key, Num(value)); }
    void Key(const std::string& key, bool value) { Key(key, std::string(value ? "1" : "0")); }
    std::string Text() const { return text_.str(); }

private:
    std::ostringstream text_;
};

void MeasureSettings(Ini& ini, double spacing) {
    ini.Key("MinAreaToSayThatObjectDetected", kMinArea);
    ini.Key("MinAmountOfGoodSnapsToSayThatObjectDetected", kMinGoodSnaps);
    ini.Key("MinAmountGoodCoordinates", kMinPoints);
    ini.Key("EncoderResolution", spacing);
    for (int i = 0; i < 4; ++i)
        ini.Key("ColorsForMeasureWays" + std::to_string(i), kWayColours[i]);
}

// Job keys of the [PROGRAM_SETTINGS] section: regions, filters, bottom use.
void JobProgramSettings(Ini& ini, const Scene& scene) {
    ini.Key("SizeOfPolygon", 0);
    ini.Key("SizeOfPolygonForCalibration", 0);
    const auto way = scene.MeasureWay();
    ini.Key("SizeOfPolygonForMeasureWays", 1);
    ini.Key("SizeOfPolygonForMeasureWaysCurrent_0", static_cast<int>(way.size()));
    for (size_t k = 0; k < way.size(); ++k) {
        ini.Key("PolynomCoordinateXForMeasureWays0" + std::to_string(k), way[k].first);
        ini.Key("PolynomCoordinateYForMeasureWays0" + std::to_string(k), way[k].second);
    }
    ini.Key("MoveToCenter", true);
    ini.Key("FillHolesInContour", true);
    ini.Key("SizeOfMedian", 1);
    ini.Key("SizeOfAverage", 1);
    ini.Key("BottomDistanceForFilter", kBottomDistance);
    ini.Key("CheckBoxUseVirtualBottom", scene.beltZ.has_value());
}

} // namespace

double CrossSectionSpacing(const Scene& scene, double rate) {
    double longest = 0;
    for (const SceneObject& o : scene.objects)
        longest = std::max(longest, o.Length());
    // At least 2 mm and one line apart, at most 2000 cross-sections per object.
    return std::max({2.0, scene.speed / rate, longest / 2000.0});
}

std::string ProgramSettingsText(const Scene& scene, const ConfigTarget& target) {
    const double rate = target.rate > 0 ? target.rate : scene.rate;
    Ini ini;
    ini.Section("SETTINGS");
    ini.Key("MAX_MEASURE_THREADS", 2);

    ini.Section("MEASURE_SETTINGS");
    MeasureSettings(ini, CrossSectionSpacing(scene, rate));
    ini.Key("EncoderCoef", 1.0 / scene.countsPerMm);

    for (size_t n = 0; n < scene.scanners.size(); ++n) {
        const ScannerPose& p = scene.scanners[n];
        ini.Section("SENSOR_" + std::to_string(n));
        ini.Key("StartZ", 0);
        ini.Key("AmountOfLines", p.type.rows);
        ini.Key("Frequency", static_cast<int>(std::lround(rate)));
        ini.Key("IPScanner", target.addresses.at(n));
        ini.Key("PortScanner", target.ports.at(n));
        // The scanner reports (x, -distance); turning that frame by the pose
        // angle and moving it to the pose position gives the common frame.
        ini.Key("XTranslation", 0.0);
        ini.Key("YTranslation", 0.0);
        ini.Key("XOffset", p.x);
        ini.Key("YOffset", p.z);
        ini.Key("OwnAngle", 0.0);
        ini.Key("SensorAngle", p.angleDeg * std::numbers::pi / 180);
        ini.Key("AdditionAngle", 0.0);
        ini.Key("ScannerInverted", false);
    }

    ini.Section("PROGRAM_SETTINGS");
    for (int i = 0; i < 4; ++i) {
        ini.Key("ServerLoopPort" + std::to_string(i), i == 0 ? target.loopPort : 5000 + i);
        ini.Key("ServerResultPort" + std::to_string(i), i == 0 ? target.resultPort : 6000 + i);
        ini.Key("StartServerAutomaticaly" + std::to_string(i), i == 0);
    }
    ini.Key("StartScannersAutomaticaly", true);
    ini.Key("MirrorX", false);
    ini.Key("MirrorY", false);
    ini.Key("RadioGroupEncoderOderTime", 0);
    ini.Key("UpDownMasterScannerForIncoder", 1);
    ini.Key("UpDownMasterScanner", 1);
    ini.Key("CheckBoxChangeEncoderDirection", scene.direction < 0);
    ini.Key("AmountOfScanners", static_cast<int>(scene.scanners.size()));
    if (scene.beltZ) {
        ini.Key("SizeOfPolynomBottom", 3);
        ini.Key("CoefsForBottomPolynom0", *scene.beltZ);
        ini.Key("CoefsForBottomPolynom1", 0.0);
        ini.Key("CoefsForBottomPolynom2", 0.0);
    }
    ini.Key("CheckBoxMoveInBothDirections", false);
    ini.Key("CheckBoxStartMeasureAutomatically", true);
    ini.Key("UpDownSelectJob", 0);
    ini.Key("UseOldCalibration", false);
    JobProgramSettings(ini, scene);
    return ini.Text();
}

std::string JobText(const Scene& scene, double rate) {
    Ini ini;
    ini.Section("MEASURE_SETTINGS");
    ini.Key("ComboBoxMeasuringMethods", 1); // "Volume linear closed"
    MeasureSettings(ini, CrossSectionSpacing(scene, rate > 0 ? rate : scene.rate));
    ini.Section("PROGRAM_SETTINGS");
    JobProgramSettings(ini, scene);
    return ini.Text();
}

bool WriteConfig(const Scene& scene, const ConfigTarget& target, const std::string& dir,
                 std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        error = "cannot create \"" + dir + "\": " + ec.message();
        return false;
    }
    const std::pair<const char*, std::string> files[] = {
        {"ProgramSettings.ini", ProgramSettingsText(scene, target)},
        {"JobNr0.ini", JobText(scene, target.rate)}};
    for (const auto& [name, text] : files) {
        const auto path = std::filesystem::path(dir) / name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        if (!out) {
            error = "cannot write \"" + path.string() + "\"";
            return false;
        }
    }
    return true;
}

} // namespace tarvix::sim
