/*
 * Tests the simulator's scene model and the settings files it writes for the measuring program.
 * Brute-force helpers recompute values that the scene code derives in closed form: ToCommon moves
 * scanner points into the common frame, NumericVolume fires vertical rays through an object, and
 * NumericViewArea traces each scanner's own rays to find what they see of a cut. ParseIni flattens
 * written INI text into "section/key" entries for lookup. The tests cover the built-in ring4 and
 * belt1 scenes, JSON scene loading and rejection, seeded random objects, truth records,
 * calibration and measure-way settings, and noise and dropouts in rendered rows.
 */
#include "sim/Config.h"
#include "sim/Renderer.h"
#include "sim/Scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <random>
#include <sstream>

using namespace tarvix::sim;

namespace {

// Common-frame position of a point (x, -distance) of scanner s.
std::pair<double, double> ToCommon(const ScannerPose& pose, const SensorPoint& p) {
    // Rotates the scanner point by the pose angle in degrees, then translates it by the pose
    // position. Example: at 90°, (1, 0) maps to (pose.x, pose.z + 1).
    const double a = pose.angleDeg * std::numbers::pi / 180;
    return {p.x * std::cos(a) - p.z * std::sin(a) + pose.x,
            p.x * std::sin(a) + p.z * std::cos(a) + pose.z};
}

// Volume by shooting vertical rays through the object.
double NumericVolume(const SceneObject& o, std::optional<double> belt) {
    // Uses a 400×400 midpoint grid over the object's length and its width plus 1 on each side.
    // Each ray starts at z 10000 and points straight down, so the interval length is the height of
    // solid above that cell. The belt height is passed to Intersect unchanged.
    const int steps = 400;
    const double x0 = o.x - o.width / 2 - 1, x1 = o.x + o.width / 2 + 1;
    const double hx = (x1 - x0) / steps, hu = o.Length() / steps;
    double volume = 0;
    for (int iu = 0; iu < steps; ++iu)
        for (int ix = 0; ix < steps; ++ix) {
            const RayInterval r =
                o.Intersect((iu + 0.5) * hu, x0 + (ix + 0.5) * hx, 10000, 0, -1, belt);
            if (!r.Empty())
                volume += (r.last - r.first) * hx * hu;
        }
    return volume;
}

// What the scanners see of the object cut at u, found with their own rays:
// the x-range of the object points they hit first (eight rays per column,
// and the grazing rays at either end of the object found by bisection), and
// beneath the object's top over that range, down to the belt.
double NumericViewArea(const Scene& scene, const SceneObject& o, double u) {
    // Only this one object at this cut is handed to FirstHit, and each scanner's columns are
    // scanned at eighth-column spacing.
    const std::vector<ObjectInPlane> in{{&o, u}};
    double xmin = 1e9, xmax = -1e9;
    for (const ScannerPose& pose : scene.scanners) {
        const SensorGeometry g(pose.type);
        const double a = pose.angleDeg * std::numbers::pi / 180;
        // Where the ray of a (fractional) column first meets the object.
        auto hit = [&](double column) -> std::optional<double> {
            const SensorPoint so = g.RayOrigin(column), sd = g.RayDirection(column);
            const auto [ox, oz] = ToCommon(pose, {so.x, -so.z});
            const double dx = sd.x * std::cos(a) + sd.z * std::sin(a);
            const double dz = sd.x * std::sin(a) - sd.z * std::cos(a);
            const auto first = FirstHit(scene, in, ox, oz, dx, dz);
            const RayInterval r = o.Intersect(u, ox, oz, dx, dz, scene.beltZ);
            if (!first || r.Empty() || std::abs(*first - r.first) > 1e-9)
                return std::nullopt; // the belt, or nothing
            return ox + r.first * dx;
        };
        auto take = [&](double x) {
            xmin = std::min(xmin, x);
            xmax = std::max(xmax, x);
        };
        // Between a column that misses and one that hits lies a grazing ray.
        auto graze = [&](double miss, double in) {
            for (int i = 0; i < 60; ++i) {
                const double mid = (miss + in) / 2;
                (hit(mid) ? in : miss) = mid;
            }
            take(*hit(in));
        };
        std::optional<double> previous;
        const int rays = pose.type.columns * 8;
        // A change from miss to hit, or from hit to miss, between neighbouring rays is bisected,
        // so the extreme grazing x at each end of the object is found.
        for (int k = 0; k < rays; ++k) {
            const auto x = hit(k / 8.0);
            if (x)
                take(*x);
            if (k > 0 && x && !previous)
                graze((k - 1) / 8.0, k / 8.0);
            if (k > 0 && !x && previous)
                graze(k / 8.0, (k - 1) / 8.0);
            previous = x;
        }
    }
    // No scanner hit the object, so no view area.
    if (xmax < xmin)
        return 0;
    // Integrates from the object's top down to the belt over 4000 strips between the seen x
    // extremes. The top height is 10000 minus the entry distance; for example, a top at 200 on a
    // belt at 0 is entered after 9800, and 10000 − 9800 − 0 = 200. scene.beltZ is dereferenced, so
    // the scene must have a belt.
    const int steps = 4000;
    const double hx = (xmax - xmin) / steps;
    double area = 0;
    for (int i = 0; i < steps; ++i) {
        const RayInterval r = o.Intersect(u, xmin + (i + 0.5) * hx, 10000, 0, -1, scene.beltZ);
        if (!r.Empty())
            area += (10000 - r.first - *scene.beltZ) * hx;
    }
    return area;
}

// A "[NAME]" line sets the section with its brackets stripped. Every other non-empty line splits
// at its first '=' into "section/key". A key that appears again in the same section overwrites the
// earlier value.
std::map<std::string, std::string> ParseIni(const std::string& text) {
    std::map<std::string, std::string> keys;
    std::istringstream in(text);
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

} // namespace

// At the cylinder's mid-length every column that sees something must land, in the common frame, on
// the cylinder surface to within 1e-6. At 50 mm before the cylinder's front, no column may see
// anything.
TEST(SimScene, Ring4ScannersSeeTheCylinderFromAllSides) {
    const Scene scene = *BuiltinScene("ring4");
    ASSERT_EQ(scene.scanners.size(), 4u);
    const SceneObject& cyl = scene.objects[0];
    ASSERT_EQ(cyl.kind, ShapeKind::Cylinder);
    const double travel = cyl.at + cyl.length / 2;
    for (size_t s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        const ScannerRenderer r(scene, s);
        int hits = 0;
        for (int c = 0; c < r.Columns(); ++c) {
            const auto p = r.TruePoint(c, travel);
            EXPECT_FALSE(r.TruePoint(c, cyl.at - 50)) << "nothing in the plane yet";
            if (!p)
                continue;
            ++hits;
            const auto [x, z] = ToCommon(scene.scanners[s], *p);
            EXPECT_NEAR(std::hypot(x - cyl.x, z - cyl.z), cyl.width / 2, 1e-6);
        }
        // The cylinder covers about half the field width at its front.
        EXPECT_GT(hits, 500);
        EXPECT_NEAR(r.TruePoint(640, travel)->z, -(500.0 - 100.0), 0.01);
    }
}

// At travel 0 every 7th column must see the belt, which lies at common-frame z 0.
TEST(SimScene, BeltScannerSeesTheBeltWhereThereIsNoObject) {
    const Scene scene = *BuiltinScene("belt1");
    const ScannerRenderer r(scene, 0);
    for (int c = 0; c < r.Columns(); c += 7) {
        const auto p = r.TruePoint(c, 0.0);
        ASSERT_TRUE(p) << c;
        EXPECT_NEAR(ToCommon(scene.scanners[0], *p).second, 0.0, 1e-9);
    }
    // On the box (200 mm high) the centre column reads 200 mm above the belt.
    const SceneObject& box = scene.objects[0];
    // The point is taken 10 mm past the box's front.
    const auto p = r.TruePoint(1024, box.at + 10);
    ASSERT_TRUE(p);
    EXPECT_NEAR(ToCommon(scene.scanners[0], *p).second, box.height, 1e-9);
}

// The brute-force volume must match each solid's closed-form Volume within 0.3 %.
TEST(SimScene, VolumesMatchTheSolids) {
    for (const char* name : {"ring4", "belt1"}) {
        const Scene scene = *BuiltinScene(name);
        for (const SceneObject& o : scene.objects) {
            SCOPED_TRACE(std::string(name) + " " + ShapeName(o.kind));
            EXPECT_NEAR(NumericVolume(o, scene.beltZ) / o.Volume(), 1.0, 0.003);
        }
    }
}

TEST(SimScene, OnABeltTheTruthIsWhatTheScannersSee) {
    // The belt1 objects, a cylinder far to the side (the scanner sees its
    // near flank below its widest point), and the same seen by two scanners.
    Scene one = *BuiltinScene("belt1");
    // Adds a copy of object 2 moved to x 300 with width and height 200. The `two` scene shares
    // those objects but has two 2048 sensors at x ±150, 1200 up, angle 0.
    SceneObject side = one.objects[2];
    side.x = 300;
    side.width = side.height = 200;
    one.objects.push_back(side);
    Scene two = one;
    two.scanners = {{-150, 1200, 0, *FindSensorType("2048")},
                    {150, 1200, 0, *FindSensorType("2048")}};
    for (const Scene* scene : {&one, &two})
        for (const SceneObject& o : scene->objects) {
            SCOPED_TRACE(std::to_string(scene->scanners.size()) + " scanner(s), " +
                         ShapeName(o.kind) + " at x " + std::to_string(o.x));
            // The apex of the 2048 sensor's rays lies 700 mm behind it, so it
            // sees a round object in perspective: less than from straight
            // above, by about 0.2 % for a 300 mm cylinder.
            for (double share : {0.1, 0.5}) {
                const double u = o.Length() * share;
                const double numeric = NumericViewArea(*scene, o, u);
                EXPECT_NEAR(ViewArea(*scene, o, u) / numeric, 1.0, 2e-4) << "u " << u;
            }
        }
    // The volume is the view area integrated along the object, sphere included.
    for (const SceneObject& o : one.objects) {
        SCOPED_TRACE(ShapeName(o.kind));
        // Midpoint rule with 2000 slices of ViewArea times slice length.
        const int steps = 2000;
        double sum = 0;
        for (int i = 0; i < steps; ++i)
            sum += ViewArea(one, o, (i + 0.5) * o.Length() / steps) * o.Length() / steps;
        EXPECT_NEAR(ViewVolume(one, o) / sum, 1.0, 1e-4);
    }
    // For the box, belt1's first object, the seen volume equals its solid volume exactly.
    EXPECT_DOUBLE_EQ(ViewVolume(one, one.objects[0]), one.objects[0].Volume()); // the box
    // ring4 has no belt, so ViewArea returns 0 there; NumericViewArea could not be used, since it
    // needs a belt.
    EXPECT_EQ(ViewArea(*BuiltinScene("ring4"), one.objects[2], 10.0), 0.0);     // no belt
}

// Parses one object of every shape and a sensor given by its fields instead of by name.
TEST(SimScene, JsonSceneWithEveryShapeAndACustomSensor) {
    const auto j = nlohmann::json::parse(R"({
        "name": "mine", "speed": 800, "counts_per_mm": 4, "direction": -1, "rate": 1000,
        "belt": {"z": 10, "width": 900},
        "scanners": [{"x": 5, "z": 1100, "angle": 0,
                      "sensor": {"columns": 2048, "rows": 1500, "z_range_begin": 400,
                                 "z_range": 900, "x_range_at_start": 500, "x_range_at_end": 900}}],
        "objects": [
            {"shape": "box", "at": 100, "width": 200, "height": 100, "length": 300},
            {"shape": "cylinder", "at": 500, "diameter": 150, "length": 400},
            {"shape": "frustum", "at": 1000, "diameter": 200, "diameter_end": 120, "length": 500},
            {"shape": "elliptic_cylinder", "at": 1600, "width": 220, "height": 90, "length": 300},
            {"shape": "heap", "at": 2000, "width": 500, "height": 150, "length": 700},
            {"shape": "sphere", "at": 2800, "diameter": 180}],
        "gap_after": 250})");
    const Scene s = SceneFromJson(j);
    EXPECT_EQ(s.direction, -1);
    ASSERT_TRUE(s.beltZ);
    EXPECT_EQ(*s.beltZ, 10);
    EXPECT_EQ(s.scanners[0].type.rows, 1500);
    ASSERT_EQ(s.objects.size(), 6u);
    // A sphere's length equals its diameter, so Period is the sphere's at plus 180 plus gap_after:
    // 2800 + 180 + 250 = 3230.
    EXPECT_EQ(s.objects[5].Length(), 180);
    EXPECT_DOUBLE_EQ(s.Period(), 2800 + 180 + 250);
    // With direction −1 the count runs backwards: 100 mm × 4 counts per mm gives −400.
    EXPECT_EQ(EncoderAt(s, 100.0), -400);
}

TEST(SimScene, BadScenesAreRejectedWithAReason) {
    // Each text breaks one rule: no scanners, five scanners, an unknown sensor name, an incomplete
    // sensor, an unknown shape, a missing diameter, a negative width, zero or non-numeric speed,
    // and an array at the top level.
    const char* bad[] = {
        R"({"scanners": []})",
        R"({"scanners": [{}, {}, {}, {}, {}]})",
        R"({"scanners": [{"sensor": "999"}]})",
        R"({"scanners": [{"sensor": {"columns": 1000}}]})",
        R"({"scanners": [{}], "objects": [{"shape": "cone", "diameter": 3, "length": 4}]})",
        R"({"scanners": [{}], "objects": [{"shape": "cylinder", "length": 4}]})",
        R"({"scanners": [{}], "objects": [{"shape": "box", "width": -1, "height": 1, "length": 1}]})",
        R"({"scanners": [{}], "speed": 0})",
        R"({"scanners": [{}], "speed": "fast"})",
        R"([1, 2])",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_THROW(SceneFromJson(nlohmann::json::parse(text)), std::runtime_error);
    }
    // A file that cannot be opened throws too.
    EXPECT_THROW(LoadScene("/nonexistent/scene.json"), std::runtime_error);
}

TEST(SimScene, RandomObjectsAreReproducibleAndWithinLimits) {
    // a and b use the same seed, so they must get the same objects; c's other seed must move at
    // least the first object.
    Scene a = *BuiltinScene("belt1"), b = a, c = a;
    GenerateObjects(a, 50, 7);
    GenerateObjects(b, 50, 7);
    GenerateObjects(c, 50, 8);
    ASSERT_EQ(a.objects.size(), 50u);
    EXPECT_EQ(a.objects[17].width, b.objects[17].width);
    EXPECT_EQ(a.objects[49].at, b.objects[49].at);
    EXPECT_NE(a.objects[0].at, c.objects[0].at);
    const ObjectLimits& l = a.limits;
    for (size_t i = 0; i < a.objects.size(); ++i) {
        const SceneObject& o = a.objects[i];
        EXPECT_GE(o.width, l.minSize);
        EXPECT_LE(o.width, l.maxWidth);
        EXPECT_LE(o.height, l.maxHeight);
        if (i > 0) {
            const SceneObject& prev = a.objects[i - 1];
            // The free space between the end of one object and the start of the next must be at
            // least minGap, with 1e-9 of slack for rounding.
            EXPECT_GE(o.at - (prev.at + prev.Length()), l.minGap - 1e-9);
        }
    }
}

TEST(SimScene, TruthRecordCarriesEncoderSpanAndTopVolume) {
    const Scene belt = *BuiltinScene("belt1");
    // With these arguments the record is numbered 6, and its object's front lies one period past
    // the box's at.
    const auto t = TruthRecord(belt, 0, 1, 6);
    const double front = belt.Period() + belt.objects[0].at;
    EXPECT_EQ(t["index"], 6);
    EXPECT_EQ(t["shape"], "box");
    // The encoder span is the front and the front plus the box's 600 mm length, at 10 counts per
    // mm, rounded.
    EXPECT_EQ(t["encoder_first"], std::llround(front * 10));
    EXPECT_EQ(t["encoder_last"], std::llround((front + 600) * 10));
    EXPECT_DOUBLE_EQ(t["volume_mm3"].get<double>(), 400.0 * 200 * 600);
    EXPECT_DOUBLE_EQ(t["top_volume_mm3"].get<double>(), ViewVolume(belt, belt.objects[0]));
    // ring4 has no belt, so its records carry no top volume.
    EXPECT_FALSE(TruthRecord(*BuiltinScene("ring4"), 0, 0, 0).contains("top_volume_mm3"));
}

TEST(SimConfig, CalibrationValuesMoveEveryScannerIntoTheCommonFrame) {
    const Scene scene = *BuiltinScene("ring4");
    // The 500 in the last field appears as SENSOR_0's Frequency in the written settings.
    ConfigTarget target{{"127.0.0.1", "127.0.0.1", "127.0.0.1", "127.0.0.1"},
                        {41001, 41002, 41003, 41004},
                        45000,
                        46000,
                        500};
    auto ini = ParseIni(ProgramSettingsText(scene, target));
    EXPECT_EQ(ini["PROGRAM_SETTINGS/AmountOfScanners"], "4");
    EXPECT_EQ(ini["PROGRAM_SETTINGS/UseOldCalibration"], "0");
    EXPECT_EQ(ini["PROGRAM_SETTINGS/ServerLoopPort0"], "45000");
    EXPECT_EQ(ini["PROGRAM_SETTINGS/ServerResultPort0"], "46000");
    EXPECT_EQ(ini["PROGRAM_SETTINGS/StartServerAutomaticaly0"], "1");
    EXPECT_EQ(ini["PROGRAM_SETTINGS/RadioGroupEncoderOderTime"], "0");
    EXPECT_EQ(ini["SENSOR_2/PortScanner"], "41003");
    EXPECT_EQ(ini["SENSOR_0/Frequency"], "500");
    EXPECT_DOUBLE_EQ(std::stod(ini["MEASURE_SETTINGS/EncoderCoef"]), 0.1);

    // Apply the measuring program's transform to each scanner's true points:
    // they must land on the cylinder.
    const SceneObject& cyl = scene.objects[0];
    // Replays the measuring program's transform on every 5th column at 100 mm into the cylinder.
    // It subtracts the translation, rotates by −OwnAngle/2, rotates by SensorAngle and adds the
    // offset; each result must lie on the cylinder surface within 1e-6, with more than 50 hits per
    // scanner.
    for (size_t s = 0; s < 4; ++s) {
        const std::string sec = "SENSOR_" + std::to_string(s) + "/";
        auto v = [&](const char* key) { return std::stod(ini.at(sec + key)); };
        const double xt = v("XTranslation"), yt = v("YTranslation"), xo = v("XOffset"),
                     yo = v("YOffset"), oa = v("OwnAngle"), sa = v("SensorAngle"),
                     aa = v("AdditionAngle");
        EXPECT_EQ(aa, 0.0);
        const ScannerRenderer r(scene, s);
        int hits = 0;
        for (int c = 0; c < r.Columns(); c += 5) {
            const auto p = r.TruePoint(c, cyl.at + 100);
            if (!p)
                continue;
            ++hits;
            const double a = oa * -0.5, dx = p->x - xt, dz = p->z - yt;
            const double x1 = dx * std::cos(a) - dz * std::sin(a);
            const double z1 = dx * std::sin(a) + dz * std::cos(a);
            const double x2 = x1 * std::cos(sa) - z1 * std::sin(sa) + xo;
            const double z2 = x1 * std::sin(sa) + z1 * std::cos(sa) + yo;
            EXPECT_NEAR(std::hypot(x2 - cyl.x, z2 - cyl.z), cyl.width / 2, 1e-6) << s;
        }
        EXPECT_GT(hits, 50);
    }
}

TEST(SimConfig, MeasureWayEnclosesTheObjectsAndBeltScenesGetTheirBottom) {
    for (const char* name : {"ring4", "belt1"}) {
        SCOPED_TRACE(name);
        const Scene scene = *BuiltinScene(name);
        // Every scene is written for a single scanner with fixed ports.
        const ConfigTarget target{{"127.0.0.1"}, {32001}, 5000, 6000, 0};
        Scene one = scene;
        one.scanners.resize(1);
        auto ini = ParseIni(ProgramSettingsText(one, target));
        auto job = ParseIni(JobText(one, 0));
        EXPECT_EQ(job["MEASURE_SETTINGS/ComboBoxMeasuringMethods"], "1");
        EXPECT_EQ(job["PROGRAM_SETTINGS/SizeOfPolygonForMeasureWays"], "1");
        EXPECT_EQ(job["MEASURE_SETTINGS/EncoderResolution"],
                  ini["MEASURE_SETTINGS/EncoderResolution"]);
        // The measure way for scanner 0 is a polygon whose corners are read as X/Y pairs with the
        // corner index appended. Its bounding box must enclose every object: from the belt to the
        // belt plus the object's height on belt scenes, otherwise the object's z ± half its
        // height.
        const int n = std::stoi(job["PROGRAM_SETTINGS/SizeOfPolygonForMeasureWaysCurrent_0"]);
        ASSERT_EQ(n, 4);
        double xmin = 1e9, xmax = -1e9, zmin = 1e9, zmax = -1e9;
        for (int k = 0; k < n; ++k) {
            const double x = std::stod(
                job["PROGRAM_SETTINGS/PolynomCoordinateXForMeasureWays0" + std::to_string(k)]);
            const double z = std::stod(
                job["PROGRAM_SETTINGS/PolynomCoordinateYForMeasureWays0" + std::to_string(k)]);
            xmin = std::min(xmin, x), xmax = std::max(xmax, x);
            zmin = std::min(zmin, z), zmax = std::max(zmax, z);
        }
        const double base = scene.beltZ.value_or(0);
        for (const SceneObject& o : scene.objects) {
            EXPECT_LT(xmin, o.x - o.width / 2);
            EXPECT_GT(xmax, o.x + o.width / 2);
            EXPECT_LT(zmin, scene.beltZ ? base : o.z - o.height / 2);
            EXPECT_GT(zmax, scene.beltZ ? base + o.height : o.z + o.height / 2);
        }
        const bool belt = scene.beltZ.has_value();
        // The virtual bottom switch and the bottom polynomial coefficients appear only when the
        // scene has a belt.
        EXPECT_EQ(job["PROGRAM_SETTINGS/CheckBoxUseVirtualBottom"], belt ? "1" : "0");
        EXPECT_EQ(ini.count("PROGRAM_SETTINGS/CoefsForBottomPolynom0"), belt ? 1u : 0u);
    }
}

TEST(SimScene, NoiseIsInMillimetresAlongTheRayAndDropoutsRemovePeaks) {
    Scene scene = *BuiltinScene("belt1"); // the belt fills every column
    // The same generator goes on for every render, so the noisy and dropout renders draw fresh
    // numbers.
    const ScannerRenderer clean(scene, 0);
    std::mt19937_64 rng(3);
    std::vector<uint16_t> exact, noisy;
    clean.RenderRows(0.0, rng, exact);
    scene.noise = 0.5;
    const ScannerRenderer withNoise(scene, 0);
    withNoise.RenderRows(0.0, rng, noisy);
    const SensorGeometry& g = clean.Geometry();
    double sum = 0, sum2 = 0;
    for (size_t c = 0; c < exact.size(); ++c) {
        ASSERT_NE(exact[c], 0);
        ASSERT_NE(noisy[c], 0);
        // Rows come in 1/32 pixel. Each row pair is turned into z, so the difference is the noise
        // in millimetres; its mean must be near 0 and its RMS near the configured 0.5, both within
        // 0.05.
        const double d = g.ZOfRow(noisy[c] / 32.0) - g.ZOfRow(exact[c] / 32.0);
        sum += d;
        sum2 += d * d;
    }
    const double n = static_cast<double>(exact.size());
    EXPECT_NEAR(sum / n, 0.0, 0.05);
    EXPECT_NEAR(std::sqrt(sum2 / n), 0.5, 0.05);

    scene.noise = 0;
    scene.dropout = 0.25;
    const ScannerRenderer holes(scene, 0);
    holes.RenderRows(0.0, rng, noisy);
    // Zero marks a dropped peak; about a quarter of the columns must be missing when dropout is
    // 0.25.
    const double missing = static_cast<double>(std::count(noisy.begin(), noisy.end(), 0));
    EXPECT_NEAR(missing / n, 0.25, 0.05);
}
