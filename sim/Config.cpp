/*
 * Turns a simulated scene into the INI texts the measuring program reads, and writes them to disk.
 * A small Ini builder collects sections and keys. MeasureSettings and JobProgramSettings supply
 * the keys that the program file and the job files share. ProgramText fills the per-scanner
 * sections with the true poses or with zeros, depending on an Alignment value. WriteConfig writes
 * an aligned station; WriteUnalignedConfig writes a station awaiting alignment, with a calibration
 * job built from CalibrationArea, a couple file when needed, and a JSON record of what
 * TrueAlignment says a perfect alignment yields.
 */
#include "sim/Config.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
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
constexpr const char* kCoupleFile = "body.ccpl";
constexpr double kPi = std::numbers::pi;

// Gives the shortest text that reads back as the same double, since std::to_chars is given no
// precision; e.g. 0.5 gives "0.5". A conversion error yields "0".
std::string Num(double v) {
    char buf[64];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, p) : std::string("0");
}

class Ini {
public:
    void Section(const std::string& name) {
        // A blank line goes before every section except the first, which is found by the text
        // still being empty.
        if (!text_.str().empty())
            text_ << "\n";
        text_ << "[" << name << "]\n";
    }
    void Key(const std::string& key, const std::string& value) {
        text_ << key << "=" << value << "\n";
    }
    void Key(const std::string& key, int value) { Key(key, std::to_string(value)); }
    void Key(const std::string& key, double value) { Key(key, Num(value)); }
    // The explicit std::string is needed. A bare literal would pick this bool overload again,
    // because pointer-to-bool is a standard conversion and is preferred over constructing a
    // std::string, so the call would recurse forever.
    void Key(const std::string& key, bool value) { Key(key, std::string(value ? "1" : "0")); }
    std::string Text() const { return text_.str(); }

private:
    std::ostringstream text_;
};

// These keys are written the same way into the program file and every job file. The cross-section
// distance in mm goes out under the encoder-resolution key.
void MeasureSettings(Ini& ini, double spacing) {
    ini.Key("MinAreaToSayThatObjectDetected", kMinArea);
    ini.Key("MinAmountOfGoodSnapsToSayThatObjectDetected", kMinGoodSnaps);
    ini.Key("MinAmountGoodCoordinates", kMinPoints);
    ini.Key("EncoderResolution", spacing);
    // Writes keys ColorsForMeasureWays0 to ColorsForMeasureWays3, each as an int.
    for (int i = 0; i < 4; ++i)
        ini.Key("ColorsForMeasureWays" + std::to_string(i), kWayColours[i]);
}

// Job keys of the [PROGRAM_SETTINGS] section: regions, filters, bottom use.
void JobProgramSettings(Ini& ini, const Scene& scene) {
    ini.Key("SizeOfPolygon", 0);
    ini.Key("SizeOfPolygonForCalibration", 0);
    const auto way = scene.MeasureWay();
    // Declares exactly one measure way, number 0, then its vertex count. Vertex keys join the way
    // number and the vertex index, e.g. vertex 3 gives PolynomCoordinateXForMeasureWays03.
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
    // The virtual bottom is used exactly when the scene has a belt height; ProgramText then writes
    // the matching bottom polynomial.
    ini.Key("CheckBoxUseVirtualBottom", scene.beltZ.has_value());
}

} // namespace

// Takes the largest of three lower bounds. E.g. at speed 1000 mm/s and 200 Hz the line distance is
// 5 mm, and a 6000 mm object gives 3 mm, so the result is 5 mm.
double CrossSectionSpacing(const Scene& scene, double rate) {
    double longest = 0;
    for (const SceneObject& o : scene.objects)
        longest = std::max(longest, o.Length());
    // At least 2 mm and one line apart, at most 2000 cross-sections per object.
    return std::max({2.0, scene.speed / rate, longest / 2000.0});
}

namespace {

// How the program file places the scanners: aligned (the new method with the
// true poses), or not yet, for the square method or a taught-in body.
struct Alignment {
    // When aligned, the poses are written as they are. Otherwise every pose value is 0, and
    // squareMethod chooses between the old calibration and the couple file.
    bool aligned = true;
    bool squareMethod = false;
    double side = 100; // CalibWidth
};

// Builds ProgramSettings.ini. A target rate above 0 overrides the scene's rate, both for the
// spacing and for each scanner's Frequency.
std::string ProgramText(const Scene& scene, const ConfigTarget& target, const Alignment& al) {
    const double rate = target.rate > 0 ? target.rate : scene.rate;
    Ini ini;
    ini.Section("SETTINGS");
    ini.Key("MAX_MEASURE_THREADS", 2);

    ini.Section("MEASURE_SETTINGS");
    MeasureSettings(ini, CrossSectionSpacing(scene, rate));
    ini.Key("EncoderCoef", 1.0 / scene.countsPerMm);
    ini.Key("CalibWidth", al.side);

    for (size_t n = 0; n < scene.scanners.size(); ++n) {
        const ScannerPose& p = scene.scanners[n];
        ini.Section("SENSOR_" + std::to_string(n));
        ini.Key("StartZ", 0);
        ini.Key("AmountOfLines", p.type.rows);
        ini.Key("Frequency", static_cast<int>(std::lround(rate)));
        // at() throws std::out_of_range when the target lists fewer addresses or ports than the
        // scene has scanners.
        ini.Key("IPScanner", target.addresses.at(n));
        ini.Key("PortScanner", target.ports.at(n));
        // The scanner reports (x, -distance); turning that frame by the pose
        // angle and moving it to the pose position gives the common frame.
        // Before the alignment every value is 0.
        ini.Key("XTranslation", 0.0);
        ini.Key("YTranslation", 0.0);
        // The pose goes only into the offsets and the sensor angle, with the angle converted from
        // degrees to radians (90° gives about 1.5708). The translations and the own angle stay 0
        // here.
        ini.Key("XOffset", al.aligned ? p.x : 0.0);
        ini.Key("YOffset", al.aligned ? p.z : 0.0);
        ini.Key("OwnAngle", 0.0);
        ini.Key("SensorAngle", al.aligned ? p.angleDeg * std::numbers::pi / 180 : 0.0);
        ini.Key("AdditionAngle", 0.0);
        ini.Key("ScannerInverted", false);
    }

    ini.Section("PROGRAM_SETTINGS");
    for (int i = 0; i < 4; ++i) {
        // Server pair 0 takes the target's ports, pairs 1 to 3 get 5001–5003 and 6001–6003, and
        // only pair 0 starts automatically.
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
    // The belt height becomes a constant bottom polynomial: three coefficients, of which only the
    // first is nonzero.
    if (scene.beltZ) {
        ini.Key("SizeOfPolynomBottom", 3);
        ini.Key("CoefsForBottomPolynom0", *scene.beltZ);
        ini.Key("CoefsForBottomPolynom1", 0.0);
        ini.Key("CoefsForBottomPolynom2", 0.0);
    }
    ini.Key("CheckBoxMoveInBothDirections", false);
    ini.Key("CheckBoxStartMeasureAutomatically", true);
    ini.Key("UpDownSelectJob", 0);
    // An unaligned station with the square method uses the old calibration. An unaligned taught-in
    // body names the couple file instead, and an aligned station does neither.
    ini.Key("UseOldCalibration", !al.aligned && al.squareMethod);
    JobProgramSettings(ini, scene);
    if (!al.aligned && !al.squareMethod) {
        ini.Section("TransformationFileName");
        // The explicit std::string keeps the literal from binding to Key's bool overload.
        ini.Key("TransformationFileName", std::string(kCoupleFile));
    }
    return ini.Text();
}

} // namespace

// The default Alignment is aligned, so every scanner gets its true pose.
std::string ProgramSettingsText(const Scene& scene, const ConfigTarget& target) {
    return ProgramText(scene, target, Alignment{});
}

// Builds job 0, the measuring job. A rate of 0 or less falls back to the scene's rate for the
// spacing.
std::string JobText(const Scene& scene, double rate) {
    Ini ini;
    ini.Section("MEASURE_SETTINGS");
    ini.Key("ComboBoxMeasuringMethods", 1); // "Volume linear closed"
    MeasureSettings(ini, CrossSectionSpacing(scene, rate > 0 ? rate : scene.rate));
    ini.Section("PROGRAM_SETTINGS");
    JobProgramSettings(ini, scene);
    return ini.Text();
}

namespace {

using Xz = std::pair<double, double>;

// A point of the common frame in the frame of scanner pose p, as the scanner
// reports it: (x, -distance).
Xz ToScanner(const ScannerPose& p, double x, double z) {
    // Rotates the offset from the pose position by the pose angle. E.g. a pose at (0, 500) with
    // angle 0° and the point (10, 0) give dx 10 and dz −500, so the result is (10, −500), a point
    // 500 mm away.
    const double a = p.angleDeg * kPi / 180, dx = x - p.x, dz = z - p.z;
    return {dx * std::cos(a) + dz * std::sin(a), -dx * std::sin(a) + dz * std::cos(a)};
}

// Folds an angle into (−π, π] by whole turns; e.g. 3π/2 becomes −π/2, and −π becomes π.
double Normalised(double a) {
    while (a > kPi)
        a -= 2 * kPi;
    while (a <= -kPi)
        a += 2 * kPi;
    return a;
}

// Margin of a calibration area around the corner and its two faces (mm).
constexpr double kAreaMargin = 15;

// The calibration area of scanner s in its own frame: the box around its
// corner and the near part of the two faces that meet there. The far ends of
// the faces stay out (at least twice the margin of each), so that the next
// face beyond a neighbouring corner, which a scanner sees on a body with
// blunt corners, never falls into the area and bends a flank's line.
std::vector<Xz> CalibrationArea(const Scene& scene, size_t s) {
    const BodyPolygon& body = scene.body;
    // k is the corner that scanner s looks at; its two neighbours are visited with it, wrapping at
    // the ends of the polygon.
    const size_t n = body.size(), k = VertexSeenBy(scene, s);
    const auto [vx, vz] = body[k];
    double x0 = 1e300, x1 = -1e300, z0 = 1e300, z1 = -1e300;
    for (size_t i : {(k + n - 1) % n, k, (k + 1) % n}) {
        double px = body[i].first, pz = body[i].second;
        const double length = std::hypot(px - vx, pz - vz);
        if (length > 0) {
            // Pulls each neighbour towards the corner so that the last 2 × margin of the face
            // stays out, but never past the face's midpoint. A 100 mm face keeps the 70 mm nearest
            // the corner (f = 0.7); a 40 mm face keeps only 20 mm (f clamped to 0.5). The corner
            // itself has length 0 and stays where it is.
            const double f = std::max(0.5, 1 - 2 * kAreaMargin / length);
            px = vx + (px - vx) * f;
            pz = vz + (pz - vz) * f;
        }
        // The box is taken in the scanner's frame, so the area is an axis-aligned rectangle there.
        const auto [x, z] = ToScanner(scene.scanners[s], px, pz);
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        z0 = std::min(z0, z);
        z1 = std::max(z1, z);
    }
    // The box grows by the margin on every side and is returned as its four corners in order
    // around the rectangle.
    x0 -= kAreaMargin, x1 += kAreaMargin, z0 -= kAreaMargin, z1 += kAreaMargin;
    return {{x0, z0}, {x1, z0}, {x1, z1}, {x0, z1}};
}

// Builds job kCalibrationJob: the calibration method with one area polygon per scanner. Keys join
// the scanner and the vertex index, e.g. scanner 1, vertex 2 gives
// PolynomCoordinateXForCalibration12.
std::string CalibrationJobText(const Scene& scene, double rate, double side, bool squareMethod) {
    Ini ini;
    ini.Section("MEASURE_SETTINGS");
    ini.Key("ComboBoxMeasuringMethods", 0); // "Calibration"
    MeasureSettings(ini, CrossSectionSpacing(scene, rate > 0 ? rate : scene.rate));
    ini.Key("CalibWidth", side);
    ini.Section("PROGRAM_SETTINGS");
    ini.Key("SizeOfPolygon", 0);
    ini.Key("SizeOfPolygonForMeasureWays", 0);
    ini.Key("SizeOfPolygonForCalibration", static_cast<int>(scene.scanners.size()));
    for (size_t s = 0; s < scene.scanners.size(); ++s) {
        const auto area = CalibrationArea(scene, s);
        const std::string n = std::to_string(s);
        ini.Key("SizeOfPolygonForCalibrationCurrent_" + n, static_cast<int>(area.size()));
        for (size_t k = 0; k < area.size(); ++k) {
            ini.Key("PolynomCoordinateXForCalibration" + n + std::to_string(k), area[k].first);
            ini.Key("PolynomCoordinateYForCalibration" + n + std::to_string(k), area[k].second);
        }
    }
    // The couple file is named only when the square method does not apply, which matches
    // ProgramText's unaligned case.
    if (!squareMethod) {
        ini.Section("TransformationFileName");
        ini.Key("TransformationFileName", std::string(kCoupleFile));
    }
    return ini.Text();
}

// The couple file: every vertex of the body with its direction, assigned to
// the scanner that looks at it (4: none), with that scanner's ranges.
std::string CoupleFileText(const Scene& scene) {
    Ini ini;
    ini.Section("AMOUNT_OF_VERTEXES");
    ini.Key("SelectPolygonPointsSize", static_cast<int>(scene.body.size()));
    for (size_t k = 0; k < scene.body.size(); ++k) {
        // 4 marks a vertex that no scanner looks at. When several scanners look at one vertex, the
        // highest index wins, since the loop keeps the last match.
        int scanner = 4;
        for (size_t s = 0; s < scene.scanners.size(); ++s)
            if (VertexSeenBy(scene, s) == k)
                scanner = static_cast<int>(s);
        ini.Section("VERTEX" + std::to_string(k));
        // The vertex's x and z go out under these two keys, and its direction is converted from
        // radians to degrees.
        ini.Key("realXYPoint", scene.body[k].first);
        ini.Key("imagXYPoint", scene.body[k].second);
        ini.Key("Angle", VertexDirection(scene.body, k) * 180 / kPi);
        ini.Key("ScannerIndex", scanner);
        const SensorType* t =
            scanner < 4 ? &scene.scanners[static_cast<size_t>(scanner)].type : nullptr;
        ini.Key("ScannerXRangeAtStart", t ? t->xRangeAtStart : 0.0);
        ini.Key("ScannerXRangeAtEnd", t ? t->xRangeAtEnd : 0.0);
        ini.Key("ScannerZRange", t ? t->zRange : 0.0);
        ini.Key("ScannerZRangeBegin", t ? t->zRangeBegin : 0.0);
        ini.Key("IsInverted", false);
    }
    return ini.Text();
}

// Each file is truncated and rewritten byte for byte. Writing stops at the first file that fails,
// and the files written before it stay on disk.
bool WriteFiles(const std::string& dir,
                const std::vector<std::pair<std::string, std::string>>& files, std::string& error) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        error = "cannot create \"" + dir + "\": " + ec.message();
        return false;
    }
    for (const auto& [name, text] : files) {
        const auto path = std::filesystem::path(dir) / name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        // The stream state reflects a failed open as well as a failed write or flush.
        if (!out) {
            error = "cannot write \"" + path.string() + "\"";
            return false;
        }
    }
    return true;
}

} // namespace

// Checks that the body fits the square method: four vertices, a side taken from the first edge,
// the corner each scanner sees at its expected place, and every vertex on a circle of half the
// diagonal around the origin.
std::optional<double> SquareMethodSide(const Scene& scene) {
    const BodyPolygon& b = scene.body;
    if (b.size() != 4)
        return std::nullopt;
    const double side = std::hypot(b[1].first - b[0].first, b[1].second - b[0].second);
    // h is half the diagonal; e.g. side 100 gives h ≈ 70.71.
    const double h = std::sqrt(2.0) * side / 2;
    for (size_t s = 0; s < scene.scanners.size(); ++s) {
        // Scanner s must look at the corner at s × 90° from the top.
        const auto [x, z] = b[VertexSeenBy(scene, s)];
        // The expected corner is (−h sin q, h cos q): scanner 0 wants (0, h), 1 wants (−h, 0), 2
        // wants (0, −h) and 3 wants (h, 0). The tolerance is 1e-6 of the side.
        const double q = static_cast<double>(s) * kPi / 2;
        if (std::hypot(x + h * std::sin(q), z - h * std::cos(q)) > 1e-6 * side)
            return std::nullopt;
    }
    // Every vertex must lie at distance h from the origin.
    for (size_t k = 0; k < 4; ++k) {
        const auto [x, z] = b[k];
        if (std::abs(std::hypot(x, z) - h) > 1e-6 * side)
            return std::nullopt;
    }
    return side;
}

// Returns the values in the order of the alignment_truth.json keys. The translation is the seen
// corner in the scanner's own frame.
std::array<double, 6> TrueAlignment(const Scene& scene, size_t scanner, bool squareMethod) {
    const ScannerPose& p = scene.scanners.at(scanner);
    const size_t k = VertexSeenBy(scene, scanner);
    const auto [vx, vz] = scene.body[k];
    const auto [tx, tz] = ToScanner(p, vx, vz);
    const double side = std::hypot(scene.body[1].first - scene.body[0].first,
                                   scene.body[1].second - scene.body[0].second);
    // The sensor angle is scanner × 90° for the square method; otherwise it is the corner's
    // direction turned back by 90°.
    const double sensor = squareMethod ? static_cast<double>(scanner) * kPi / 2
                                       : VertexDirection(scene.body, k) - kPi / 2;
    // The own angle turns the corner's bisector onto the scanner's z axis:
    // half of it is the angle between the scanner and the corner's frame.
    const double own = 2 * Normalised(sensor - p.angleDeg * kPi / 180);
    // With the square method the offset is (0, half the diagonal), the place of scanner 0's
    // corner, e.g. (0, 70.71) for side 100. Otherwise it is where this scanner's corner lies in
    // the common frame.
    if (squareMethod)
        return {tx, tz, 0.0, std::sqrt(2.0) * side / 2, own, sensor};
    return {tx, tz, vx, vz, own, sensor};
}

bool WriteUnalignedConfig(const Scene& sceneIn, const ConfigTarget& target, const std::string& dir,
                          std::string& error) {
    // Works on a copy, so an empty body can be replaced by the 100 mm square without changing the
    // caller's scene.
    Scene scene = sceneIn;
    if (scene.body.empty())
        scene.body = SquareBody(100);
    const std::optional<double> side = SquareMethodSide(scene);
    Alignment al;
    al.aligned = false;
    // A body that the square method cannot use keeps CalibWidth at 100 and is treated as taught
    // in.
    al.squareMethod = side.has_value();
    al.side = side.value_or(100);
    // The truth file records which method applies and, for each scanner in scene order, the six
    // values from TrueAlignment.
    nlohmann::json truth = {{"method", al.squareMethod ? "square" : "taught_in"},
                            {"scanners", nlohmann::json::array()}};
    for (size_t s = 0; s < scene.scanners.size(); ++s) {
        const auto v = TrueAlignment(scene, s, al.squareMethod);
        truth["scanners"].push_back({{"XTranslation", v[0]},
                                     {"YTranslation", v[1]},
                                     {"XOffset", v[2]},
                                     {"YOffset", v[3]},
                                     {"OwnAngle", v[4]},
                                     {"SensorAngle", v[5]}});
    }
    // The job texts get target.rate unchanged, and fall back to the scene's rate themselves when
    // it is 0 or less.
    std::vector<std::pair<std::string, std::string>> files = {
        {"ProgramSettings.ini", ProgramText(scene, target, al)},
        {"JobNr0.ini", JobText(scene, target.rate)},
        {"JobNr" + std::to_string(kCalibrationJob) + ".ini",
         CalibrationJobText(scene, target.rate, al.side, al.squareMethod)},
        {"alignment_truth.json", truth.dump(2) + "\n"}};
    if (!al.squareMethod)
        files.emplace_back(kCoupleFile, CoupleFileText(scene));
    return WriteFiles(dir, files, error);
}

bool WriteCouple(const Scene& sceneIn, const std::string& file, std::string& error) {
    Scene scene = sceneIn;
    if (scene.body.empty())
        scene.body = SquareBody(100);
    const std::filesystem::path path(file);
    std::error_code ec;
    // A failure to create the parent directory is not reported here; it shows up as the failed
    // write below.
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << CoupleFileText(scene);
    out.flush();
    if (!out) {
        error = "cannot write \"" + file + "\"";
        return false;
    }
    return true;
}

// Writes the aligned station: the program file with the true poses and measuring job 0, with no
// calibration job and no couple file.
bool WriteConfig(const Scene& scene, const ConfigTarget& target, const std::string& dir,
                 std::string& error) {
    return WriteFiles(dir,
                      {{"ProgramSettings.ini", ProgramSettingsText(scene, target)},
                       {"JobNr0.ini", JobText(scene, target.rate)}},
                      error);
}

} // namespace tarvix::sim
