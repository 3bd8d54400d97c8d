#include "methods_fixtures.h"

#include "measure/MeasureModules.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <numbers>
#include <thread>

namespace tarvix {
namespace {

using methods_test::Circle;
using methods_test::Ellipse;
using methods_test::TempDir;
using methods_test::Trapezoid;

class MethodsTest : public ::testing::Test {
protected:
    TempDir dir;
    std::shared_ptr<TDlgProgramSettings> holder = std::make_shared<TDlgProgramSettings>(dir.path());
    TDlgProgramSettings& settings = *holder;
    CriticalSection csForVectors;
    CMeasureModules modules{holder, csForVectors};
};

// ------------------------------------------------------------------ diameter

TEST_F(MethodsTest, DiameterOfACircleHasNoOvality) {
    const auto pts = Circle(50.0, 300);
    structMeasureDiameterResult r{};
    ASSERT_TRUE(modules.GetDiameterResult(r, pts.data(), 300));
    EXPECT_NEAR(r.Diameter, 100.0, 1e-3);
    EXPECT_NEAR(r.MinDiameter, 100.0, 1e-3);
    EXPECT_NEAR(r.MaxDiameter, 100.0, 1e-3);
    EXPECT_NEAR(r.Ovality, 0.0, 1e-3);
    EXPECT_NEAR(r.CenterX, 300.0, 1e-3);
    EXPECT_NEAR(r.CenterZ, 200.0, 1e-3);
}

TEST_F(MethodsTest, DiameterNeedsTwentyPoints) {
    structMeasureDiameterResult r{};
    for (int n : {0, 9, 10, 19}) {
        const auto pts = Circle(50.0, n);
        EXPECT_FALSE(modules.GetDiameterResult(r, pts.data(), n)) << n << " points";
    }
    const auto pts = Circle(50.0, 20);
    ASSERT_TRUE(modules.GetDiameterResult(r, pts.data(), 20));
    EXPECT_NEAR(r.Diameter, 100.0, 1e-3);
}

// A pipe of radius 20 seen from above over part of its outline. Over half of
// it the diameter is measured; over 5 degrees the outline is all but straight
// and the iterative fit stops far off (at a radius of about 10), so there is
// no diameter to report.
TEST_F(MethodsTest, DiameterNeedsAnOutlineThatCurves) {
    const struct {
        double spanDegrees;
        bool measured;
    } cases[] = {{180.0, true}, {60.0, true}, {5.0, false}, {2.0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.spanDegrees << " degrees");
        std::vector<Point> pts;
        const double span = c.spanDegrees * std::numbers::pi / 180.0;
        for (int i = 0; i < 400; ++i) {
            const double t = std::numbers::pi / 2 - span / 2 + span * i / 399;
            pts.emplace_back(300.0 + 20.0 * std::cos(t), 200.0 + 20.0 * std::sin(t));
        }
        structMeasureDiameterResult r{};
        ASSERT_EQ(modules.GetDiameterResult(r, pts.data(), 400), c.measured);
        if (c.measured) {
            EXPECT_NEAR(r.Diameter, 40.0, 0.05);
        }
    }
}

// The fifteenth of the distances left out at each end lies around the ends of
// the axes: with 3000 points evenly spaced in angle, 100 per axis end, so the
// smallest and largest diameters are read 6 degrees away from the axes.
TEST_F(MethodsTest, OvalityOfAnEllipseLeavesOutAFifteenthAtEachEnd) {
    const double a = 60.0, b = 40.0;
    const auto pts = Ellipse(a, b, 3000);
    structMeasureDiameterResult r{};
    ASSERT_TRUE(modules.GetDiameterResult(r, pts.data(), 3000));
    const double t = 6.0 * std::numbers::pi / 180.0;
    auto radius = [&](double angle) {
        return std::hypot(a * std::cos(angle), b * std::sin(angle));
    };
    const double maxD = 2.0 * radius(t), minD = 2.0 * radius(std::numbers::pi / 2 - t);
    EXPECT_NEAR(r.MaxDiameter, maxD, 0.05);
    EXPECT_NEAR(r.MinDiameter, minD, 0.05);
    EXPECT_NEAR(r.Ovality, maxD - minD, 0.1);
    EXPECT_LT(r.Ovality, 2.0 * (a - b) - 0.5); // the outliers really were left out
    EXPECT_NEAR(r.CenterX, 300.0, 0.01);
    EXPECT_NEAR(r.CenterZ, 200.0, 0.01);
    EXPECT_GT(r.Diameter, 2.0 * b);
    EXPECT_LT(r.Diameter, 2.0 * a);
}

// --------------------------------------------------------------- proof check

// A flat profile z = 10 from x = -50 to 50 every 0.5 mm.
std::vector<Point> FlatProfile(double z = 10.0) {
    std::vector<Point> v;
    for (double x = -50.0; x <= 50.0; x += 0.5)
        v.emplace_back(x, z);
    return v;
}

structProofCheckParameters Params(int type) {
    structProofCheckParameters p;
    p.TypeOfProofCheckMeasurement = type;
    p.SmallestHoleTolerance = 3.0;
    p.HeightUpperTolerance = 1.0;
    p.HeightLowerTolerance = -1.0;
    return p;
}

TEST_F(MethodsTest, ProofCheckFindsTheFirstGapWiderThanTheHoleTolerance) {
    std::vector<Point> v;
    for (double x = -50.0; x <= 50.0; x += 0.5) {
        if (x > 0.0 && x < 5.0)
            continue; // a 5 mm gap after x = 0
        if (x > 20.0 && x < 30.0)
            continue; // a wider one further on
        v.emplace_back(x, 10.0);
    }
    structProofCheckResult r;
    ASSERT_TRUE(modules.GetHeightAndOkNotOk(Params(1), v.data(), int(v.size()), r));
    EXPECT_TRUE(r.Hole);
    EXPECT_DOUBLE_EQ(r.HoleSize, 5.0);
    EXPECT_EQ(r.HolePosition, Point(0.0, 10.0));
    EXPECT_FALSE(r.TooHigh);
    EXPECT_FALSE(r.TooLow);

    const auto flat = FlatProfile();
    ASSERT_TRUE(modules.GetHeightAndOkNotOk(Params(1), flat.data(), int(flat.size()), r));
    EXPECT_FALSE(r.Hole);
}

// A bump or a dent in the middle of a flat profile, against each reference.
TEST_F(MethodsTest, ProofCheckFlagsBumpsAndDentsAgainstLineAndPolynomial) {
    struct Case {
        int type;
        double offset; // height change of the points 10 <= x <= 12
        bool tooHigh, tooLow;
    };
    const Case cases[] = {
        {0, 2.0, true, false}, {0, -2.0, false, true}, {0, 0.5, false, false},
        {1, 2.0, true, false}, {1, -2.0, false, true}, {1, 0.5, false, false},
    };
    for (const Case& c : cases) {
        auto v = FlatProfile();
        for (Point& p : v) {
            if (p.real() >= 10.0 && p.real() <= 12.0)
                p += Point(0.0, c.offset);
        }
        structProofCheckResult r;
        ASSERT_TRUE(modules.GetHeightAndOkNotOk(Params(c.type), v.data(), int(v.size()), r))
            << "type " << c.type;
        EXPECT_EQ(r.TooHigh, c.tooHigh) << "type " << c.type << " offset " << c.offset;
        EXPECT_EQ(r.TooLow, c.tooLow) << "type " << c.type << " offset " << c.offset;
        const double extreme = c.offset > 0 ? r.HighestDeviation : r.LowestDeviation;
        const Point where = c.offset > 0 ? r.HighestPoint : r.LowestPoint;
        EXPECT_NEAR(extreme, c.offset, 0.2) << "type " << c.type;
        EXPECT_GE(where.real(), 10.0);
        EXPECT_LE(where.real(), 12.0);
    }
}

TEST_F(MethodsTest, ProofCheckAgainstACircle) {
    auto v = Ellipse(100.0, 100.0, 400, 0.0, 0.0);
    v.resize(200); // the upper half: a pipe seen from above
    v[100] *= 101.5 / 100.0;
    structProofCheckResult r;
    ASSERT_TRUE(modules.GetHeightAndOkNotOk(Params(2), v.data(), int(v.size()), r));
    EXPECT_NEAR(r.CircleRadius, 100.0, 0.05);
    EXPECT_NEAR(r.CircleX, 0.0, 0.05);
    EXPECT_NEAR(r.CircleZ, 0.0, 0.05);
    EXPECT_NEAR(r.HighestDeviation, 1.5, 0.05);
    EXPECT_EQ(r.HighestPoint, v[100]);
    EXPECT_TRUE(r.TooHigh);
    EXPECT_FALSE(r.TooLow);
}

TEST_F(MethodsTest, ProofCheckPolynomialOrderIsKeptWithinTwoToSix) {
    std::vector<Point> v; // z = 10 + 0.5 x^2 on -5..5
    for (double x = -5.0; x <= 5.0; x += 0.05)
        v.emplace_back(x, 10.0 + 0.5 * x * x);
    auto params = Params(1);
    structProofCheckResult r;

    params.PolynomOrderForProofCheck = 1; // a line could not follow the parabola
    ASSERT_TRUE(modules.GetHeightAndOkNotOk(params, v.data(), int(v.size()), r));
    EXPECT_NEAR(r.Polynom[0], 10.0, 1e-6);
    EXPECT_NEAR(r.Polynom[2], 0.5, 1e-6);
    EXPECT_NEAR(r.HighestDeviation, 0.0, 1e-6);
    EXPECT_NEAR(r.LowestDeviation, 0.0, 1e-6);

    params.PolynomOrderForProofCheck = 9;
    std::fill(std::begin(r.Polynom), std::end(r.Polynom), 99.0);
    ASSERT_TRUE(modules.GetHeightAndOkNotOk(params, v.data(), int(v.size()), r));
    EXPECT_NEAR(r.Polynom[2], 0.5, 1e-4);
    EXPECT_NEAR(r.Polynom[6], 0.0, 1e-4);
    for (int i = 7; i < 10; ++i)
        EXPECT_EQ(r.Polynom[i], 0.0) << "coefficient " << i;
}

TEST_F(MethodsTest, ProofCheckPolynomialBufferAveragesTheLastFits) {
    auto params = Params(1);
    params.UsePolynomBufferSize = true;
    params.PolynomBufferSize = 2;
    structProofCheckResult r;
    const double heights[] = {10.0, 20.0, 20.0};
    const double expected[] = {10.0, 15.0, 20.0}; // the oldest fit drops out
    for (int i = 0; i < 3; ++i) {
        const auto v = FlatProfile(heights[i]);
        ASSERT_TRUE(modules.GetHeightAndOkNotOk(params, v.data(), int(v.size()), r));
        EXPECT_NEAR(r.Polynom[0], expected[i], 1e-6) << "fit " << i;
    }
    // A larger buffer keeps more fits; the averaged reference lags behind a
    // profile that jumps, and the heights are measured against it.
    params.PolynomBufferSize = 3;
    const auto v = FlatProfile(50.0);
    ASSERT_TRUE(modules.GetHeightAndOkNotOk(params, v.data(), int(v.size()), r));
    EXPECT_NEAR(r.Polynom[0], 30.0, 1e-6); // (20 + 20 + 50) / 3
    EXPECT_NEAR(r.HighestDeviation, 20.0, 1e-6);
    EXPECT_TRUE(r.TooHigh);
}

TEST_F(MethodsTest, ProofCheckRefusesShortProfiles) {
    structProofCheckResult r;
    r.Hole = true;
    r.Polynom[0] = 7.0;
    r.CircleRadius = 3.0;
    auto v = FlatProfile();
    EXPECT_FALSE(modules.GetHeightAndOkNotOk(Params(1), v.data(), 9, r));
    EXPECT_TRUE(r.Hole); // untouched below 10 points

    // Ten valid points between missing ones: the last valid point is not
    // taken, so only nine remain.
    std::vector<Point> shortRun(30, Point(0.0, 0.0));
    for (int i = 10; i < 20; ++i)
        shortRun[size_t(i)] = v[size_t(i)];
    EXPECT_FALSE(modules.GetHeightAndOkNotOk(Params(1), shortRun.data(), 30, r));
    EXPECT_FALSE(r.Hole);
    EXPECT_EQ(r.Polynom[0], 0.0);
    EXPECT_EQ(r.CircleRadius, 0.0);

    // A line reference over too few points is refused; an unknown reference
    // type gives the hole check alone.
    EXPECT_FALSE(modules.GetHeightAndOkNotOk(Params(0), v.data(), 41, r));
    r.TooHigh = true;
    EXPECT_TRUE(modules.GetHeightAndOkNotOk(Params(3), v.data(), int(v.size()), r));
    EXPECT_TRUE(r.TooHigh); // not evaluated
}

// ---------------------------------------------------------------- single

// The flank band lies 0.5 to 10 mm below the top surface, so each edge is the
// flank point 5.25 mm below the top: x = +-(50 + 2 * 5.25 / 20).
TEST_F(MethodsTest, WidthOfATrapezoidIsMeasuredBetweenItsFlankEdges) {
    const auto v = Trapezoid();
    structSingleMeasurementResults r{};
    structSingleMeasDataForDrawing d{};
    ASSERT_TRUE(CMeasureModules::SingleResultOf(0, false, r, d, v.data(), int(v.size())));
    EXPECT_NEAR(d.LeftEdge.real(), -50.525, 0.02);
    EXPECT_NEAR(d.LeftEdge.imag(), 114.75, 0.06);
    EXPECT_NEAR(d.RightEdge.real(), 50.525, 0.02);
    EXPECT_NEAR(d.RightEdge.imag(), 114.75, 0.06);
    EXPECT_NEAR(r.Values[0], 101.05, 0.05);
    EXPECT_DOUBLE_EQ(d.Value, r.Values[0]);
    EXPECT_TRUE(d.Valid);
    EXPECT_EQ(r.Values[1], 0.0);
    EXPECT_EQ(r.Values[3], 0.0);

    // The points may come in any order and with missing ones between them.
    std::vector<Point> shuffled(v.rbegin(), v.rend());
    shuffled.insert(shuffled.begin() + 100, 50, Point(0.0, 0.0));
    structSingleMeasurementResults r2{};
    ASSERT_TRUE(
        CMeasureModules::SingleResultOf(0, false, r2, d, shuffled.data(), int(shuffled.size())));
    EXPECT_NEAR(r2.Values[0], r.Values[0], 1e-9);
}

// Without a flank (a plain sloped surface) the edges are the outermost points.
TEST_F(MethodsTest, WidthWithoutFlanksSpansTheWholeProfile) {
    std::vector<Point> v;
    for (double x = 1.0; x <= 101.0; x += 0.5)
        v.emplace_back(x, 10.0 + 0.5 * x);
    structSingleMeasurementResults r{};
    structSingleMeasDataForDrawing d{};
    ASSERT_TRUE(CMeasureModules::SingleResultOf(0, false, r, d, v.data(), int(v.size())));
    EXPECT_EQ(d.LeftEdge, v.front());
    EXPECT_EQ(d.RightEdge, v.back());
    EXPECT_NEAR(r.Values[0], 100.0 * std::sqrt(1.25), 1e-9);
}

// The surface length follows the outline through every tenth of the points:
// longer than the edge distance, at most the outline's length.
TEST_F(MethodsTest, SurfaceLengthFollowsTheOutline) {
    const auto v = Trapezoid();
    structSingleMeasurementResults r{};
    structSingleMeasDataForDrawing d{};
    ASSERT_TRUE(CMeasureModules::SingleResultOf(0, true, r, d, v.data(), int(v.size())));
    const double outline = 100.0 + 2.0 * std::hypot(2.0, 20.0);
    EXPECT_LE(r.Values[0], outline + 1e-9);
    EXPECT_GT(r.Values[0], outline - 12.0);
    EXPECT_GT(r.Values[0], std::abs(d.RightEdge - d.LeftEdge) + 20.0);
}

TEST_F(MethodsTest, SingleDefinitionsAndShortProfiles) {
    const auto v = Trapezoid();
    structSingleMeasurementResults r{};
    structSingleMeasDataForDrawing d{};
    ASSERT_TRUE(CMeasureModules::SingleResultOf(1, false, r, d, v.data(), 0));
    EXPECT_EQ(r.Values[0], 4.0);
    for (int def : {-1, 2, 3})
        EXPECT_FALSE(CMeasureModules::SingleResultOf(def, false, r, d, v.data(), int(v.size())))
            << "definition " << def;
    EXPECT_FALSE(CMeasureModules::SingleResultOf(0, false, r, d, v.data(), 49));
    EXPECT_TRUE(CMeasureModules::SingleResultOf(0, false, r, d, v.data(), 50));
    // All points at one X: no surface beside the end.
    std::vector<Point> wall(100, Point(5.0, 0.0));
    for (int i = 0; i < 100; ++i)
        wall[size_t(i)] += Point(0.0, 1.0 + i);
    EXPECT_FALSE(CMeasureModules::SingleResultOf(0, false, r, d, wall.data(), 100));
}

// The interface reads the selected definition and its option from the settings.
TEST_F(MethodsTest, SingleResultFollowsTheSelectedDefinition) {
    settings.LoadSettings();
    const auto v = Trapezoid();
    structSingleMeasurementResults r{};
    structSingleMeasDataForDrawing d{};
    methods_test::SelectMethod(settings, "Diameter");
    EXPECT_FALSE(modules.GetSingleResult(r, d, v.data(), int(v.size())));
    methods_test::SelectMethod(settings, "Width");
    ASSERT_TRUE(modules.GetSingleResult(r, d, v.data(), int(v.size())));
    EXPECT_NEAR(r.Values[0], 101.05, 0.05);
    settings.SingleMeasurements[0].Measurements[0].DynamicParams[0].Value = 1.0;
    ASSERT_TRUE(modules.GetSingleResult(r, d, v.data(), int(v.size())));
    EXPECT_GT(r.Values[0], 121.0);
}

// ------------------------------------------------------------ virtual bottom

std::vector<Point> Belt(int n) {
    std::vector<Point> v;
    for (int i = 0; i < n; ++i) {
        const double x = -300.0 + 600.0 * i / n;
        v.emplace_back(x, 100.0 + 0.01 * x + 0.0002 * x * x);
    }
    return v;
}

TEST_F(MethodsTest, VirtualBottomIsTaughtStoredAndSaved) {
    settings.LoadSettings();
    std::vector<double> drawn;
    modules.SetBottomPolynomSink([&](std::vector<double> c) { drawn = std::move(c); });
    const auto v = Belt(200);
    ASSERT_TRUE(modules.MeasureVirtualBottom(v.data(), int(v.size())));
    const auto coefs = settings.GetCoefsForBottomPolynom();
    ASSERT_EQ(coefs.size(), 4u);
    EXPECT_NEAR(coefs[0], 100.0, 1e-6);
    EXPECT_NEAR(coefs[1], 0.01, 1e-9);
    EXPECT_NEAR(coefs[2], 0.0002, 1e-12);
    EXPECT_EQ(drawn, coefs);

    TDlgProgramSettings reloaded(dir.path());
    reloaded.LoadSettings();
    const auto saved = reloaded.GetCoefsForBottomPolynom();
    ASSERT_EQ(saved.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_DOUBLE_EQ(saved[i], coefs[i]) << "coefficient " << i;
}

TEST_F(MethodsTest, VirtualBottomNeedsEnoughPoints) {
    settings.LoadSettings();
    const auto before = settings.GetCoefsForBottomPolynom();
    const auto v = Belt(49); // the parabola fit needs 50
    EXPECT_FALSE(modules.MeasureVirtualBottom(v.data(), 9));
    EXPECT_FALSE(modules.MeasureVirtualBottom(v.data(), 49));
    EXPECT_EQ(settings.GetCoefsForBottomPolynom(), before);
    EXPECT_FALSE(std::filesystem::exists(settings.SettingsFileName()));

    const std::shared_ptr<TDlgProgramSettings> none;
    CMeasureModules withoutSettings(none, csForVectors);
    const auto enough = Belt(200);
    EXPECT_FALSE(withoutSettings.MeasureVirtualBottom(enough.data(), 200));
    structSingleMeasurementResults r{};
    structSingleMeasDataForDrawing d{};
    EXPECT_FALSE(withoutSettings.GetSingleResult(r, d, enough.data(), 200));
}

// A teach-in on a worker thread while the GUI thread saves settings and job:
// the saves take turns, and the file holds the taught bottom at the end.
TEST_F(MethodsTest, TeachInSavesDoNotInterleaveWithOtherSaves) {
    settings.LoadSettings();
    const auto v = Belt(500);
    std::atomic<bool> taught{false};
    std::thread worker([&] {
        for (int i = 0; i < 5; ++i)
            modules.MeasureVirtualBottom(v.data(), int(v.size()));
        taught = true;
    });
    while (!taught) {
        settings.SaveSettings();
        settings.SaveJob(settings.GetCurrentJob());
    }
    worker.join();
    settings.SaveSettings();
    TDlgProgramSettings reloaded(dir.path());
    reloaded.LoadSettings();
    const auto saved = reloaded.GetCoefsForBottomPolynom();
    ASSERT_EQ(saved.size(), 4u);
    EXPECT_NEAR(saved[0], 100.0, 1e-6);
    EXPECT_NEAR(saved[2], 0.0002, 1e-12);
}

// ------------------------------------------------------------- bad input

// Snapshots no scanner should deliver: every method refuses them instead of
// reporting numbers that are not numbers, and nothing is stored.
TEST_F(MethodsTest, NonFiniteProfilesGiveNoResult) {
    settings.LoadSettings();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        Point bad;
    };
    const Case cases[] = {{"nan x", {nan, 10.0}}, {"nan z", {10.0, nan}}, {"inf", {inf, inf}}};
    for (const Case& c : cases) {
        auto v = Belt(200);
        for (size_t i = 0; i < v.size(); i += 7)
            v[i] = c.bad;
        structMeasureDiameterResult dr{};
        EXPECT_FALSE(modules.GetDiameterResult(dr, v.data(), int(v.size()))) << c.name;
        structSingleMeasurementResults sr{};
        structSingleMeasDataForDrawing sd{};
        if (CMeasureModules::SingleResultOf(0, false, sr, sd, v.data(), int(v.size()))) {
            EXPECT_TRUE(std::isfinite(sr.Values[0])) << c.name;
        }
        EXPECT_FALSE(modules.MeasureVirtualBottom(v.data(), int(v.size()))) << c.name;
        for (int type : {0, 1, 2}) {
            structProofCheckResult pr;
            if (modules.GetHeightAndOkNotOk(Params(type), v.data(), int(v.size()), pr)) {
                EXPECT_TRUE(std::isfinite(pr.HighestDeviation)) << c.name << " type " << type;
                EXPECT_TRUE(std::isfinite(pr.LowestDeviation)) << c.name << " type " << type;
            }
        }
    }
    EXPECT_FALSE(std::filesystem::exists(settings.SettingsFileName()));
}

} // namespace
} // namespace tarvix
