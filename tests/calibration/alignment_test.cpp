// The corner finder and the two alignment methods against bodies whose
// corners are seen by scanners at known poses.
#include "BodyViews.h"
#include "calibration/AlignmentMethods.h"
#include "calibration/CoupleCalibration.h"
#include "measure/CalibrationTransform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace tarvix {
namespace {

using namespace test_bodies;
constexpr double kPi = std::numbers::pi;

CCalibrationTransform TransformOf(const AlignmentSample& v, bool oldMethod) {
    CalibrationParameters p;
    p.XTranslation = v[AlignXTranslation];
    p.YTranslation = v[AlignYTranslation];
    p.XOffset = v[AlignXOffset];
    p.YOffset = v[AlignYOffset];
    p.OwnAngle = v[AlignOwnAngle];
    p.SensorAngle = v[AlignSensorAngle];
    CCalibrationTransform t;
    t.Set(p, oldMethod);
    return t;
}

// Largest distance between where the transform puts the scanner's points and
// where they truly are.
double LargestError(const CCalibrationTransform& t, const Pose& pose,
                    const std::vector<Point>& seen) {
    double worst = 0;
    for (const Point& p : seen)
        if (!IsNoPoint(p))
            worst = std::max(worst, std::abs(t.Apply(p) - ToCommon(pose, p)));
    return worst;
}

// Four scanners around a square body of side 100, each placed a little off
// its ideal spot and turned a little: every scanner gets half the diagonal
// (70.71) as YOffset and s × π/2 as SensorAngle, and the values move its
// points exactly onto the square, the body's centre being the origin.
TEST(SquareBodyMethod, FourScannersPutTheirCornersOntoTheSquare) {
    const Pose poses[4] = {RingPose(0, 500), RingPose(1, 480, 0.12, 4, -9),
                           RingPose(2, 530, -0.2, -15, 2), RingPose(3, 450, 0.05, 0, 30)};
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        const auto seen = SeenSquareCorner(poses[s], s, 100);
        AlignmentSample v{};
        CornerView view;
        ASSERT_TRUE(CalculateTranslationAndAngle(seen, s, 100, v, &view));
        EXPECT_NEAR(v[AlignYOffset], 70.71, 0.005);
        EXPECT_EQ(v[AlignXOffset], 0.0);
        EXPECT_DOUBLE_EQ(v[AlignSensorAngle], s * kPi / 2);
        // The apex is the corner in the scanner's own frame.
        const Point apex = ToScanner(poses[s], SquareCorner(s, 100));
        EXPECT_NEAR(v[AlignXTranslation], apex.real(), 1e-6);
        EXPECT_NEAR(v[AlignYTranslation], apex.imag(), 1e-6);
        const auto t = TransformOf(v, true);
        EXPECT_LT(LargestError(t, poses[s], seen), 1e-6);
        // The preview shows the points where the measuring will put them.
        ASSERT_TRUE(view.Found);
        ASSERT_EQ(view.Aligned.size(), view.Points.size());
        EXPECT_LT(std::abs(view.Aligned[0] - t.Apply(view.Points[0])), 1e-12);
    }
}

// The flank lines are trimmed fits: a tenth of the points at each end of a
// flank (by x) do not count, so wild points at the far ends of the profile
// leave the apex where the faces meet.
TEST(CornerFinder, WildPointsAtTheFlankEndsAreTrimmedAway) {
    std::vector<Point> v;
    for (int x = -40; x <= 40; ++x)
        v.emplace_back(x, -300 - std::abs(x));
    v.front() = Point(-40, -250); // far off its face
    v.back() = Point(40, -390);
    Point apex;
    TLineParameters left, right;
    ASSERT_TRUE(CoupleCalibration.DevideVectorAndFindInsIntersectionPoint(v, &apex, &left, &right));
    EXPECT_NEAR(apex.real(), 0, 1e-9);
    EXPECT_NEAR(apex.imag(), -300, 1e-9);
    EXPECT_NEAR(left.Slope, 1, 1e-12);
    EXPECT_NEAR(right.Slope, -1, 1e-12);
}

struct NoCornerCase {
    const char* name;
    std::vector<Point> points;
};

std::vector<Point> Rising(int n) {
    std::vector<Point> v;
    for (int i = 1; i <= n; ++i)
        v.emplace_back(i, i);
    return v;
}

std::vector<Point> Roof(int from, int to, double apexZ) {
    std::vector<Point> v;
    for (int x = from; x <= to; ++x)
        v.emplace_back(x, apexZ - std::abs(x));
    return v;
}

// Four points whose trimmed line is slope 0 and offset 0 exactly, then a roof.
std::vector<Point> ZeroLeftLine() {
    std::vector<Point> v = {{1, 1}, {2, -1}, {3, -1}, {4, 1}};
    for (int i = 0; i < 10; ++i)
        v.emplace_back(5 + i, 2 + i);
    for (int i = 1; i < 15; ++i)
        v.emplace_back(14 + i, 11 - i);
    return v;
}

class NoCorner : public ::testing::TestWithParam<NoCornerCase> {};

TEST_P(NoCorner, GivesNoValues) {
    Point apex(7, 7);
    TLineParameters left, right;
    EXPECT_FALSE(CoupleCalibration.DevideVectorAndFindInsIntersectionPoint(GetParam().points, &apex,
                                                                           &left, &right));
    AlignmentSample v{};
    v.fill(42);
    std::vector<Point> capture(kProfilePoints);
    std::copy(GetParam().points.begin(), GetParam().points.end(), capture.begin() + 1);
    EXPECT_FALSE(CalculateTranslationAndAngle(capture, 0, 100, v));
    EXPECT_FALSE(CalculateTranslationAndAngleNewMethod(capture, {}, v));
    EXPECT_EQ(v[AlignXTranslation], 42) << "a failed scanner leaves the values alone";
}

INSTANTIATE_TEST_SUITE_P(Cases, NoCorner,
                         ::testing::Values(NoCornerCase{"NinePoints", Roof(-4, 4, 50)},
                                           NoCornerCase{"OnlyRising", Rising(60)},
                                           NoCornerCase{"ShortFlank", Roof(-10, 10, 50)},
                                           NoCornerCase{"ApexAtTheOrigin", Roof(-30, 30, 0)},
                                           NoCornerCase{"FlankLineAllZero", ZeroLeftLine()},
                                           NoCornerCase{"NothingSeen", {}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SquareBodyMethod, NoValuesWithoutABodyWidth) {
    const auto seen = SeenSquareCorner(RingPose(0, 500), 0, 100);
    AlignmentSample v{};
    EXPECT_FALSE(CalculateTranslationAndAngle(seen, 0, 0.0, v));
    EXPECT_TRUE(CalculateTranslationAndAngle(seen, 0, 100.0, v));
}

// The square method reads points 1 .. 1278 only: a point at either end of
// the capture is not part of the corner.
TEST(SquareBodyMethod, TheCapturesEndPointsDoNotCount) {
    auto seen = SeenSquareCorner(RingPose(0, 500), 0, 100);
    AlignmentSample clean{}, v{};
    ASSERT_TRUE(CalculateTranslationAndAngle(seen, 0, 100, clean));
    seen.front() = Point(-300, -100); // would rise a falling flank
    seen.back() = Point(300, 200);
    ASSERT_TRUE(CalculateTranslationAndAngle(seen, 0, 100, v));
    EXPECT_EQ(v, clean);
}

// A taught-in triangle: each scanner looks at one vertex, whose position and
// outward direction the couple file gives. The values move the scanner's
// points onto the triangle's faces.
TEST(TaughtInBodyMethod, ScannersPutTheirVerticesOntoTheBody) {
    const Point tri[3] = {{0, 90}, {-70, -40}, {80, -30}};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const Point prev = tri[(k + 2) % 3], apex = tri[k], next = tri[(k + 1) % 3];
        // The outward bisector of the vertex, and a scanner 450 mm out on it,
        // turned a little off it.
        const Point bisector =
            (apex - prev) / std::abs(apex - prev) + (apex - next) / std::abs(apex - next);
        const double angle = std::arg(bisector);
        const Point at = apex + std::polar(450.0, angle);
        const Pose pose{at.real(), at.imag(), angle - kPi / 2 + 0.1};
        const auto seen = SeenCorner(pose, prev, apex, next);
        const TeachInCorner corner{apex.real(), apex.imag(), angle * 180 / kPi};
        AlignmentSample v{};
        ASSERT_TRUE(CalculateTranslationAndAngleNewMethod(seen, corner, v));
        EXPECT_EQ(v[AlignXOffset], apex.real());
        EXPECT_EQ(v[AlignYOffset], apex.imag());
        EXPECT_NEAR(v[AlignSensorAngle], angle - kPi / 2, 1e-12);
        EXPECT_LT(LargestError(TransformOf(v, false), pose, seen), 1e-6);
    }
}

} // namespace
} // namespace tarvix
