// Calibration bodies of the simulator and the station it writes before an
// alignment: the true values it states must be what a perfect alignment
// gives, and the calibration areas must hold what each scanner sees.
#include "sim/Config.h"
#include "sim/Renderer.h"
#include "sim/Scene.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>

using namespace tarvix::sim;

namespace {

constexpr double kPi = std::numbers::pi;

// Distance from (x, z) to the segment a-b.
double DistanceToSegment(std::pair<double, double> a, std::pair<double, double> b, double x,
                         double z) {
    const auto [ax, az] = a;
    const double ex = b.first - ax, ez = b.second - az;
    const double t = std::clamp(((x - ax) * ex + (z - az) * ez) / (ex * ex + ez * ez), 0.0, 1.0);
    return std::hypot(x - ax - t * ex, z - az - t * ez);
}

// Distance from (x, z) to the boundary of the polygon.
double DistanceToBoundary(const BodyPolygon& body, double x, double z) {
    double best = 1e300;
    for (size_t k = 0; k < body.size(); ++k)
        best = std::min(best, DistanceToSegment(body[k], body[(k + 1) % body.size()], x, z));
    return best;
}

// The measuring program's alignment of a point (x, z) of a scanner, as its
// settings describe it (the rule both methods share, written out once more
// here: the simulator shares no code with tarvix).
std::pair<double, double> Align(const std::array<double, 6>& v, bool squareMethod, double x,
                                double z) {
    const double a = v[4] * -0.5, dx = x - v[0], dz = z - v[1];
    const double x1 = dx * std::cos(a) - dz * std::sin(a), z1 = dx * std::sin(a) + dz * std::cos(a);
    const double sa = v[5];
    if (squareMethod)
        return {x1 * std::cos(sa) - (z1 + v[3]) * std::sin(sa),
                x1 * std::sin(sa) + (z1 + v[3]) * std::cos(sa)};
    return {x1 * std::cos(sa) - z1 * std::sin(sa) + v[2],
            x1 * std::sin(sa) + z1 * std::cos(sa) + v[3]};
}

bool Inside(const std::vector<std::pair<double, double>>& polygon, double x, double z) {
    bool in = false;
    for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        const auto [xi, zi] = polygon[i];
        const auto [xj, zj] = polygon[j];
        if ((zi > z) != (zj > z) && x < (xj - xi) * (z - zi) / (zj - zi) + xi)
            in = !in;
    }
    return in;
}

std::map<std::string, std::string> ParseIniFile(const std::filesystem::path& file) {
    std::map<std::string, std::string> keys;
    std::ifstream in(file);
    std::string line, section;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        if (line.front() == '[') {
            section = line.substr(1, line.size() - 2);
            continue;
        }
        const auto eq = line.find('=');
        keys[section + "/" + line.substr(0, eq)] = line.substr(eq + 1);
    }
    return keys;
}

// Four scanners around the pass line, a little off their ideal poses.
Scene OffRing() {
    return SceneFromJson(nlohmann::json::parse(R"({"scanners": [
        {"x": 4, "z": 495, "angle": 3},
        {"x": -510, "z": -12, "angle": 86},
        {"x": 9, "z": -480, "angle": 181},
        {"x": 470, "z": 20, "angle": 272}]})"));
}

struct BodyCase {
    const char* name;
    BodyPolygon body;
    bool squareMethod;
};

class Bodies : public ::testing::TestWithParam<BodyCase> {};

// Every scanner sees two faces of the body meeting at the corner it looks
// at (and, on a body with blunt corners, a face beyond a neighbouring
// corner); the values the station's truth states move each of those points
// onto the body. The calibration job's area of each scanner holds the near
// half of its two faces and nothing of any other face, which would bend a
// flank's line.
TEST_P(Bodies, TrueValuesPutEveryScannersPointsOntoTheBody) {
    Scene scene = OffRing();
    scene.body = GetParam().body;
    EXPECT_EQ(SquareMethodSide(scene).has_value(), GetParam().squareMethod);

    tarvix::test_support::TempDir dir;
    ConfigTarget target{{"127.0.0.1", "127.0.0.1", "127.0.0.1", "127.0.0.1"},
                        {41001, 41002, 41003, 41004},
                        45000,
                        46000,
                        500};
    std::string error;
    ASSERT_TRUE(WriteUnalignedConfig(scene, target, dir.str(), error)) << error;
    auto program = ParseIniFile(dir.path() / "ProgramSettings.ini");
    auto job = ParseIniFile(dir.path() / "JobNr1.ini");
    EXPECT_EQ(program["PROGRAM_SETTINGS/UseOldCalibration"], GetParam().squareMethod ? "1" : "0");
    EXPECT_EQ(job["MEASURE_SETTINGS/ComboBoxMeasuringMethods"], "0");
    EXPECT_EQ(std::filesystem::exists(dir.path() / "body.ccpl"), !GetParam().squareMethod);

    for (size_t s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        EXPECT_EQ(std::stod(program["SENSOR_" + std::to_string(s) + "/SensorAngle"]), 0.0);
        const auto truth = TrueAlignment(scene, s, GetParam().squareMethod);
        std::vector<std::pair<double, double>> area;
        const std::string n = std::to_string(s);
        for (int k = 0;
             k < std::stoi(job["PROGRAM_SETTINGS/SizeOfPolygonForCalibrationCurrent_" + n]); ++k)
            area.emplace_back(std::stod(job["PROGRAM_SETTINGS/PolynomCoordinateXForCalibration" +
                                            n + std::to_string(k)]),
                              std::stod(job["PROGRAM_SETTINGS/PolynomCoordinateYForCalibration" +
                                            n + std::to_string(k)]));
        const ScannerRenderer r(scene, s);
        const BodyPolygon& b = scene.body;
        const size_t k = VertexSeenBy(scene, s), m = b.size();
        const auto corner = b[k], before = b[(k + m - 1) % m], after = b[(k + 1) % m];
        int hits = 0, inArea = 0;
        double lo = 1e300, hi = -1e300;
        for (int c = 0; c < r.Columns(); ++c) {
            const auto p = r.TruePoint(c, 0);
            if (!p)
                continue;
            ++hits;
            lo = std::min(lo, p->x);
            hi = std::max(hi, p->x);
            const auto [x, z] = Align(truth, GetParam().squareMethod, p->x, p->z);
            ASSERT_LT(DistanceToBoundary(scene.body, x, z), 1e-6) << c;
            const bool ownFace = DistanceToSegment(corner, before, x, z) < 1e-6 ||
                                 DistanceToSegment(corner, after, x, z) < 1e-6;
            const double fromCorner = std::hypot(x - corner.first, z - corner.second);
            const double halfFace =
                0.5 *
                std::min(std::hypot(before.first - corner.first, before.second - corner.second),
                         std::hypot(after.first - corner.first, after.second - corner.second));
            const bool inside = Inside(area, p->x, p->z);
            inArea += inside;
            if (ownFace && fromCorner <= halfFace) {
                ASSERT_TRUE(inside) << c;
            }
            if (!ownFace) {
                ASSERT_FALSE(inside) << c;
            }
        }
        EXPECT_GT(hits, 300);
        EXPECT_GT(inArea, 200);
        // The apex the alignment finds lies between the flanks' ends.
        EXPECT_GT(truth[0], lo);
        EXPECT_LT(truth[0], hi);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Bodies,
    ::testing::Values(BodyCase{"Square", SquareBody(100), true},
                      BodyCase{"Diamond", {{0, 60}, {-90, 0}, {0, -60}, {90, 0}}, false},
                      // Blunt corners: scanners 1 and 2 also see the face
                      // beyond the fifth corner.
                      BodyCase{"Pentagon",
                               {{0, 70}, {-69.8, 4.9}, {-55.5, -42.6}, {1.2, -70}, {70, 2.4}},
                               false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimBody, SquareNamesAndFilesAreReadAndBadOnesRefused) {
    const BodyPolygon square = LoadBody("square:50");
    ASSERT_EQ(square.size(), 4u);
    EXPECT_NEAR(std::hypot(square[1].first - square[0].first, square[1].second - square[0].second),
                50, 1e-12);
    EXPECT_NEAR(VertexDirection(square, 0), kPi / 2, 1e-12) << "corner 0 points up";
    EXPECT_EQ(LoadBody("square"), SquareBody(100));

    tarvix::test_support::TempDir dir;
    tarvix::test_support::WriteText(dir.path() / "tri.json",
                                    R"({"vertices": [[0, 90], [-70, -40], [80, -30]]})");
    EXPECT_EQ(LoadBody((dir.path() / "tri.json").string()).size(), 3u);
    tarvix::test_support::WriteText(dir.path() / "two.json",
                                    R"({"vertices": [[0, 90], [-70, -40]]})");
    for (const std::string& bad :
         std::vector<std::string>{"square:0", "square:x", (dir.path() / "two.json").string(),
                                  (dir.path() / "none.json").string()})
        EXPECT_THROW(LoadBody(bad), std::runtime_error) << bad;
}

// Scanners that do not each face the corner at their own 90 degree step
// cannot be aligned with the square method.
TEST(SimBody, TheSquareMethodNeedsEachScannerAtItsOwnCorner) {
    Scene scene = *BuiltinScene("ring4");
    scene.body = SquareBody(100);
    EXPECT_EQ(SquareMethodSide(scene), 100.0);
    std::swap(scene.scanners[1], scene.scanners[3]);
    EXPECT_FALSE(SquareMethodSide(scene));
}

} // namespace
