/*
 * Exercises the measuring toolbox used on scanned profiles and closed contours: angle helpers and
 * qsort comparators, line intersections and fits, small constructions, polynomial fit and
 * evaluation, circle fits, median and mean filters, and searches for touch points, nearest and
 * lowest points and a roof apex. Many members are called through the MessTools object, with free
 * functions alongside. A recurring rule is that a zero coordinate marks a missing point, which
 * filters, fits and searches skip or clear. Failing calls mostly keep their outputs, and the tests
 * pin down the exceptions, such as the vector form of DoPolynom writing zeros. Points store X as
 * the real and Z as the imaginary part.
 */
#include "geometry/Comparators.h"
#include "geometry/LineTools.h"
#include "geometry/MessTools.h"

#include "geometry_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

namespace tarvix {
namespace {

using testing::CirclePoints;

// Checks X and Z separately, so a failure names the coordinate that is off and prints the whole
// point.
void ExpectNear(const Point& actual, const Point& expected, double tolerance) {
    EXPECT_NEAR(actual.real(), expected.real(), tolerance) << "X of " << actual;
    EXPECT_NEAR(actual.imag(), expected.imag(), tolerance) << "Z of " << actual;
}

// ---------------------------------------------------------------- angles and sort keys

TEST(GetAngle, RangeIsAboveZeroUpToAndIncluding360) {
    // GetAngle gives degrees counter-clockwise from +X with Z up, in (0, 360]: the +X direction is
    // 360, never 0.
    EXPECT_EQ(GetAngle({1, 0}), 360.0);
    EXPECT_EQ(GetAngle({0, 1}), 90.0);
    EXPECT_EQ(GetAngle({0, -1}), 270.0);
    // The origin has no direction and is given 360, as +X is.
    EXPECT_EQ(GetAngle({0, 0}), 360.0);
    EXPECT_EQ(GetAngle({-0.0, 0}), 360.0) << "the origin has one angle whatever the zero signs";
    // Just below the −X axis the angle is a little above 180 and just below +X a little under 360,
    // so the range wraps at +X.
    const double nearly180 = GetAngle({-1, -0.0001});
    EXPECT_GT(nearly180, 180.0);
    EXPECT_LT(nearly180, 180.01);
    EXPECT_LT(GetAngle({1, -1e-9}), 360.0);
    EXPECT_GT(GetAngle({1, -1e-9}), 359.99);
}

// The key that sorts by angle without an arc tangent must order every pair of
// points as GetAngle does: on the axes, at both zero signs, at the origin, and
// among random points of every quadrant and scale.
TEST(AngleOrderKey, OrdersPointsAsGetAngleDoes) {
    // Fixed cases: the four axis directions, the origin and negative zeros, the diagonals and
    // points 1e-9 off an axis on either side.
    std::vector<Point> points = {{1, 0},  {0, 1},    {-1, 0},  {0, -1}, {0, 0},     {-0.0, 0},
                                 {0, -0.0}, {-1, -0.0}, {-0.0, 2}, {3, 3},  {-3, 3},    {-3, -3},
                                 {3, -3}, {1, 1e-9}, {1, -1e-9}, {-1, 1e-9}, {-1, -1e-9}, {1e-9, 1},
                                 {-1e-9, -1}};
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-6, 6);
    // ldexp scales each coordinate by 2^−6 to 2^6 independently, so directions from nearly flat to
    // nearly steep appear in all four quadrants; the pair loop below makes about nine million
    // comparisons.
    for (int i = 0; i < 3000; ++i)
        points.emplace_back(std::ldexp(unit(rng), exponent(rng)),
                            std::ldexp(unit(rng), exponent(rng)));
    std::vector<double> angles;
    std::vector<double> keys;
    for (const Point& p : points) {
        angles.push_back(GetAngle(p));
        keys.push_back(AngleOrderKey(p));
        // Every key lies in (0, 4], as every angle lies in (0, 360].
        ASSERT_GT(keys.back(), 0.0) << p;
        ASSERT_LE(keys.back(), 4.0) << p;
    }
    for (size_t i = 0; i < points.size(); ++i) {
        for (size_t j = 0; j < points.size(); ++j) {
            // Equal angles demand equal keys only where one of the two points has Z exactly 0, on
            // the X axis or at the origin.
            const bool onAnAxisOrZero = points[i].imag() == 0.0 || points[j].imag() == 0.0;
            if (angles[i] == angles[j] && onAnAxisOrZero) {
                ASSERT_EQ(keys[i], keys[j]) << points[i] << " and " << points[j] << " at "
                                            << angles[i];
            }
            // Pairs whose angles differ by more than 1e-9 degrees must be ordered the same way by
            // key and by angle; closer pairs are not compared.
            if (std::fabs(angles[i] - angles[j]) > 1e-9) {
                ASSERT_EQ(angles[i] < angles[j], keys[i] < keys[j])
                    << points[i] << " at " << angles[i] << " and " << points[j] << " at "
                    << angles[j];
            }
        }
    }
}

using Comparator = int (*)(const void*, const void*);

struct TieCase {
    const char* name;
    Comparator compare;
    int tie;
};

// Two elements of each comparator's element type: lower key, higher key, and a
// second copy of the lower key.
template <typename T> struct Keys { T low, high, lowAgain; };

// Checks the sign for a lower and a higher key, and the exact value returned for two equal keys,
// which is 1 rather than 0 for some comparators.
template <typename T>
void ExpectOrder(const char* name, Comparator compare, Keys<T> keys, int tie) {
    SCOPED_TRACE(name);
    EXPECT_LT(compare(&keys.low, &keys.high), 0);
    EXPECT_GT(compare(&keys.high, &keys.low), 0);
    EXPECT_EQ(compare(&keys.low, &keys.lowAgain), tie);
}

TEST(Comparators, OrderAndTieValues) {
    // DoubleSort returns 0 on equal keys, IntXSort returns 1.
    ExpectOrder<double>("DoubleSort", DoubleSort, {1.0, 2.0, 1.0}, 0);
    ExpectOrder<int32_t>("IntXSort", IntXSort, {-3, 7, -3}, 1);
    // CmplxXSort keys on X only, so (1, 9) and (1, −5) tie; CmplxYSort below keys on Z the same
    // way.
    ExpectOrder<Point>("CmplxXSort", CmplxXSort, {{1, 9}, {2, 0}, {1, -5}}, 1);
    ExpectOrder<Point>("CmplxYSort", CmplxYSort, {{9, 1}, {0, 2}, {-5, 1}}, 1);
    // The Indirect forms put the larger coordinate first: (2, 0) sorts before (1, 9).
    ExpectOrder<Point>("CmplxXSortIndirect", CmplxXSortIndirect, {{2, 0}, {1, 9}, {2, 5}}, 1);
    ExpectOrder<Point>("CmplxYSortIndirect", CmplxYSortIndirect, {{0, 2}, {9, 1}, {5, 2}}, 1);
    // (0, 1) at 90° sorts before (−1, 0) at 180°, and (0, 5) has the same direction, so it ties
    // with 0 whatever its length; the index in CoordAndIndexAngleSort plays no part.
    ExpectOrder<Point>("CmplxAngleSort", CmplxAngleSort, {{0, 1}, {-1, 0}, {0, 5}}, 0);
    ExpectOrder<TCoordAndIndex>("CoordAndIndexAngleSort", CoordAndIndexAngleSort,
                                {{{0, 1}, 4}, {{-1, 0}, 1}, {{0, 5}, 2}}, 0);
    // Ordered by magnitude: |(0, 1)| = 1 before |(3, 4)| = 5, and (1, 0) ties.
    ExpectOrder<TComplexAndIndex>("ComplexAndIndexAbsSort", ComplexAndIndexAbsSort,
                                  {{{0, 1}, 9}, {{3, 4}, 1}, {{1, 0}, 2}}, 0);
    // Orders by the index alone; brace initialisation would reject 1LL << 40 if the index type
    // could not hold it.
    ExpectOrder<TComplexAndIndex>("ComplexAndIndexSortByIndex", ComplexAndIndexSortByIndex,
                                  {{{5, 5}, -2}, {{0, 0}, 1LL << 40}, {{1, 1}, -2}}, 1);
}

TEST(Comparators, QsortWithTheTiePlusOneKeysStillSorts) {
    std::vector<Point> points = {{3, 1}, {1, 2}, {3, 0}, {-2, 7}, {1, 1}, {0, 0}};
    // Both comparators return 1 on equal keys, never 0, and the list repeats X and Z values, yet
    // qsort must still give rising X here and falling Z below.
    std::qsort(points.data(), points.size(), sizeof(Point), CmplxXSort);
    for (size_t i = 1; i < points.size(); ++i) {
        EXPECT_LE(points[i - 1].real(), points[i].real());
    }
    std::qsort(points.data(), points.size(), sizeof(Point), CmplxYSortIndirect);
    for (size_t i = 1; i < points.size(); ++i) {
        EXPECT_GE(points[i - 1].imag(), points[i].imag());
    }
}

// ---------------------------------------------------------------- lines

TEST(LineIntersection, GuardedIntersectionNeverFails) {
    // TLineParameters is {Slope, Offset, XOverZ}; these lines are read as z = Slope·x + Offset.
    struct Case {
        TLineParameters l1, l2;
        Point expected;
        double tolerance;
    } cases[] = {
        {{1, 0}, {-1, 2}, {1, 1}, 1e-12},
        {{2, 1}, {2, 3}, {2e10, 4e10}, 1e-2},           // parallel: a very distant point
        {{2, 2}, {-1, 0}, {0, 0}, 0},                   // slope equals own offset: unset line
        {{0, 0}, {1, 1}, {0, 0}, 0},                    // both 0: unset line
        {{0, 5}, {1, 0}, {5.0000005, 5.0000005}, 1e-6}, // zero slope counts as 1e-7
    };
    for (const Case& c : cases) {
        // For the last case the slope 0 becomes 1e-7, so z = 1e-7·x + 5 meets z = x at x = 5 / (1
        // − 1e-7) ≈ 5.0000005.
        const Point free = GetIntersectionPointOfTwoLines(c.l1, c.l2);
        ExpectNear(free, c.expected, c.tolerance);
        // The MessTools member must return exactly the free function's point.
        EXPECT_EQ(MessTools.GetIntersectionPointOfTwoLines(c.l1, c.l2), free);
    }
    // XOverZ is not honoured here: x = 1·z + 0 is read as z = x.
    ExpectNear(GetIntersectionPointOfTwoLines({1, 0, true}, {-1, 2}), {1, 1}, 1e-12);
}

TEST(LineIntersection, BestIntersectionHonoursAxisFlagAndReportsParallels) {
    // out starts at (−7, −7) so an untouched result is visible.
    Point out(-7, -7);
    // x = 3 as a steep line (slope 0 over z becomes 1e-6) meets z = x near (3, 3).
    ASSERT_TRUE(MessTools.GetBestIntersectionPointOfTwoLines({0, 3, true}, {1, 0}, out));
    // Here a zero slope becomes 1e-6, not the 1e-7 of the free intersection: x = 1e-6·z + 3 meets
    // z = x at about 3.000003, inside the 1e-5 tolerance.
    ExpectNear(out, {3, 3}, 1e-5);
    // x = 0.5·z + 1 is z = 2x − 2; meets z = −x + 4 at (2, 2).
    ASSERT_TRUE(MessTools.GetBestIntersectionPointOfTwoLines({0.5, 1, true}, {-1, 4}, out));
    ExpectNear(out, {2, 2}, 1e-12);

    out = Point(-7, -7);
    // Parallel lines z = 2x + 1 and z = 2x + 5 return false and leave out as it was.
    EXPECT_FALSE(MessTools.GetBestIntersectionPointOfTwoLines({2, 1}, {2, 5}, out));
    EXPECT_EQ(out, Point(-7, -7));
    EXPECT_FALSE(MessTools.GetBestIntersectionPointOfTwoLines({0, 1}, {0, 5}, out))
        << "two zero slopes both become 1e-6";
}

TEST(LineIntersection, PerpendicularFoot) {
    double x = -1, z = -1;
    // After the line come the point (x, z) and the two outputs; the foot of (2, 0) on z = x is (1,
    // 1).
    EXPECT_TRUE(MessTools.GetIntersectionPointOfVecrticalPerpedicular({1, 0}, 2, 0, &x, &z));
    EXPECT_NEAR(x, 1, 1e-12);
    EXPECT_NEAR(z, 1, 1e-12);
    // Onto z = −2x + 4 from (4, 3): the perpendicular z = x/2 + 1 meets it at (1.2, 1.6).
    EXPECT_TRUE(MessTools.GetIntersectionPointOfVecrticalPerpedicular({-2, 4}, 4, 3, &x, &z));
    EXPECT_NEAR(x, 1.2, 1e-12);
    EXPECT_NEAR(z, 1.6, 1e-12);
    // A line whose (replaced) slope equals its offset gives 0, 0.
    EXPECT_TRUE(MessTools.GetIntersectionPointOfVecrticalPerpedicular({0, 1e-6}, 4, 3, &x, &z));
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(z, 0.0);
}

TEST(LineFit, LeastSquaresIncludesZeroPointsAndSurvivesVerticalSets) {
    // (0, 0) takes part: without it the line would be z = 2x + 1.
    const std::vector<Point> withOrigin = {{1, 3}, {2, 5}, {0, 0}};
    // With n = 3, Σx = 3, Σz = 8, Σx² = 5, Σxz = 13: slope = (3·13 − 3·8)/(3·5 − 3²) = 15/6 = 2.5
    // and offset = (8 − 2.5·3)/3 = 1/6.
    auto [slope, offset] = MessTools.FitLine(withOrigin);
    EXPECT_DOUBLE_EQ(slope, 2.5);
    EXPECT_DOUBLE_EQ(offset, 1.0 / 6.0);
    // Pointer and count give the same pair as the vector form.
    EXPECT_EQ(MessTools.FitLine(withOrigin.data(), 3), std::make_pair(slope, offset));

    // One point, or none, yields (0, 0).
    EXPECT_EQ(MessTools.FitLine(withOrigin.data(), 1), std::make_pair(0.0, 0.0));
    EXPECT_EQ(MessTools.FitLine(std::vector<Point>{}), std::make_pair(0.0, 0.0));

    // All X equal: the zero determinant is replaced, giving (0, 0), not NaN.
    const std::vector<Point> vertical = {{2, 1}, {2, 2}, {2, 3}};
    // Here n·Σx² − (Σx)² = 3·12 − 36 = 0.
    EXPECT_EQ(MessTools.FitLine(vertical), std::make_pair(0.0, 0.0));

    // Starts at {9, 9, true} so each field is seen to be overwritten.
    TLineParameters line{9, 9, true};
    // The free form takes a list of point pointers and fits only (1, 3) and (2, 5), giving z = 2x
    // + 1 with XOverZ cleared.
    FitLine({&withOrigin[0], &withOrigin[1]}, &line);
    EXPECT_DOUBLE_EQ(line.Slope, 2.0);
    EXPECT_DOUBLE_EQ(line.Offset, 1.0);
    EXPECT_FALSE(line.XOverZ);
}

TEST(LineFit, BestLineFitPicksTheAxisWithTheLargerSpread) {
    struct Case {
        std::vector<Point> points;
        TLineParameters expected;
    } cases[] = {
        {{{4, 1}, {4, 2}, {4, 3}, {4, 4}, {4, 5}}, {0, 4, true}},
        {{{1, 1}, {2, 3}, {3, 5}, {4, 7}, {5, 9}}, {0.5, 0.5, true}},
        {{{0, 1}, {2, 2}, {4, 3}, {6, 4}, {8, 5}}, {0.5, 1, false}},
        {{{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}}, {1, 0, true}}, // equal spreads
    };
    // A vertical set becomes x = 0·z + 4; z = 2x − 1 has Z spread 8 against X spread 4 and is
    // fitted as x = 0.5z + 0.5; the third has X spread 8 against 4 and stays z = 0.5x + 1; with
    // equal spreads x over z is chosen.
    for (const Case& c : cases) {
        TLineParameters line;
        ASSERT_TRUE(MessTools.BestLineFit(c.points, line));
        EXPECT_NEAR(line.Slope, c.expected.Slope, 1e-12);
        EXPECT_NEAR(line.Offset, c.expected.Offset, 1e-12);
        EXPECT_EQ(line.XOverZ, c.expected.XOverZ);
    }
    TLineParameters untouched{7, 8, false};
    // The same vertical X with four points fails and leaves the line untouched, while the
    // five-point case above succeeds.
    EXPECT_FALSE(MessTools.BestLineFit({{4, 1}, {4, 2}, {4, 3}, {4, 4}}, untouched));
    EXPECT_EQ(untouched.Slope, 7);
    EXPECT_EQ(untouched.Offset, 8);
}

TEST(LineConstructions, CorrectionPullsTheMiddlePointTowardsTheChord) {
    const Point p[3] = {{1, 1}, {2, 3}, {3, 1}};
    // The second argument is a percentage: 100 keeps the middle point, 50 moves it halfway to the
    // chord between the outer points, 0 puts it on the chord, here z = 1.
    ExpectNear(GetVectorCorrection(p, 100), {2, 3}, 1e-5);
    ExpectNear(GetVectorCorrection(p, 50), {2, 2}, 1e-5);
    ExpectNear(GetVectorCorrection(p, 0), {2, 1}, 1e-5);
    // A sloped chord z = x: the foot of (0, 2) is (1, 1) (X 0 counts as 1e-6).
    const Point q[3] = {{-1, -1}, {0, 2}, {3, 3}};
    ExpectNear(GetVectorCorrection(q, 0), {1, 1}, 1e-5);
}

TEST(LineConstructions, QuarterTurnsNormalsAndTangents) {
    Point p1(3, 1);
    // (3, 1) turns a quarter turn counter-clockwise about (1, 1): the offset (2, 0) becomes (0,
    // 2).
    rotate_second_point_around_firstone_on_90_degree({1, 1}, &p1, 2);
    ExpectNear(p1, {1, 3}, 1e-12);

    Point centre;
    // The tangent is z = 0·x + 5 through (2, 5); the centre lies 3 along its normal, at (2, 8).
    GetCenterPointOfCircleDependOfTangent(2, 5, 0, 5, &centre, 3);
    ExpectNear(centre, {2, 8}, 1e-12);
    // For z = x + 0 at (1, 1) the normal is (−1, 1)/√2, so radius √2 places the centre at (0, 2).
    GetCenterPointOfCircleDependOfTangent(1, 1, 1, 0, &centre, std::sqrt(2.0));
    ExpectNear(centre, {0, 2}, 1e-12);

    Point unit(3, 4);
    normalize(&unit);
    // (3, 4) has length 5, giving (0.6, 0.8).
    ExpectNear(unit, {0.6, 0.8}, 1e-15);
    Point zero(0, 0);
    // The zero vector stays zero rather than becoming NaN.
    normalize(&zero);
    EXPECT_EQ(zero, Point(0, 0));

    std::vector<double> derivative = {9};
    // Coefficients run from the constant upward: 1 + 2x + 3x² gives 2 + 6x, and the old content of
    // the output is replaced.
    CreateDerivativeCoeffs({1, 2, 3}, derivative);
    EXPECT_EQ(derivative, (std::vector<double>{2, 6}));
    // A constant has an empty derivative.
    CreateDerivativeCoeffs({5}, derivative);
    EXPECT_TRUE(derivative.empty());

    double m = 0, b = 0;
    // At x = 1, z = 6 and the slope is 2 + 6 = 8, so b = 6 − 8 = −2.
    get_equation_of_tangent({1, 2, 3}, 1, &m, &b); // z = 1 + 2x + 3x² at x = 1
    EXPECT_DOUBLE_EQ(m, 8);
    EXPECT_DOUBLE_EQ(b, -2);
}

// ---------------------------------------------------------------- polynomials

std::vector<Point> Parabola(int from, int to) {
    std::vector<Point> points;
    for (int x = from; x <= to; ++x) {
        // z = 1 + 2x + 3x² at each integer x, none with X = 0 when from ≥ 1.
        points.emplace_back(x, 1 + 2.0 * x + 3.0 * x * x);
    }
    return points;
}

TEST(Polynom, FitNeedsFiftyPointsAndStoresDegreePlusTwoCoefficients) {
    std::vector<double> out = {42};
    // 49 points are one short of the 50 required; out keeps its content.
    EXPECT_FALSE(MessTools.DoPolynom(Parabola(1, 49), 2, out));
    EXPECT_EQ(out, std::vector<double>{42});

    // The result has degree + 2 entries: three coefficients and a trailing 0.
    ASSERT_TRUE(MessTools.DoPolynom(Parabola(1, 50), 2, out));
    ASSERT_EQ(out.size(), 4u);
    EXPECT_NEAR(out[0], 1, 1e-6);
    EXPECT_NEAR(out[1], 2, 1e-7);
    EXPECT_NEAR(out[2], 3, 1e-9);
    EXPECT_EQ(out[3], 0.0);
}

TEST(Polynom, PointsWithZeroXCountTowardTheMinimumButNotTheFit) {
    // 45 curve points plus five with X = 0 reach 50, so the fit runs, but the X = 0 points are
    // left out of it.
    std::vector<Point> points = Parabola(1, 45);
    for (int i = 0; i < 5; ++i) {
        points.emplace_back(0, 1000 + i); // off the curve; must not pull it
    }
    std::vector<double> out;
    ASSERT_TRUE(MessTools.DoPolynom(points, 2, out));
    EXPECT_NEAR(out[0], 1, 1e-6);
    EXPECT_NEAR(out[1], 2, 1e-7);
    EXPECT_NEAR(out[2], 3, 1e-9);
}

TEST(Polynom, SingularNormalEquationsFailWithZeros) {
    // With every X equal the normal equations are singular.
    std::vector<Point> sameX(60, Point(2, 5));
    std::vector<double> out = {42};
    // The vector form returns false and yet replaces out with degree + 2 zeros.
    EXPECT_FALSE(MessTools.DoPolynom(sameX, 2, out));
    EXPECT_EQ(out, (std::vector<double>{0, 0, 0, 0}));
}

TEST(Polynom, ArrayFormDropsMissingPointsAndKeepsOutOnFailure) {
    std::vector<Point> points = Parabola(1, 50);
    // Seven (0, 0) points inserted among the curve are dropped before the fit.
    points.insert(points.begin() + 10, 7, Point(0, 0));
    std::vector<double> out = {42};
    ASSERT_TRUE(MessTools.DoPolynom(points.data(), static_cast<unsigned>(points.size()), 2, out));
    EXPECT_NEAR(out[2], 3, 1e-9);

    std::vector<Point> short49 = Parabola(1, 49);
    // 49 curve points plus 20 (0, 0) points make 69 entries but still fail, so dropped points do
    // not count toward the 50.
    short49.insert(short49.end(), 20, Point(0, 0));
    out = {42};
    EXPECT_FALSE(
        MessTools.DoPolynom(short49.data(), static_cast<unsigned>(short49.size()), 2, out));
    EXPECT_EQ(out, std::vector<double>{42});

    std::vector<Point> sameX(60, Point(2, 5));
    // The array form leaves out at {42} here, unlike the vector form above.
    EXPECT_FALSE(MessTools.DoPolynom(sameX.data(), 60, 2, out));
    EXPECT_EQ(out, std::vector<double>{42}) << "the array form replaces out only on success";
}

TEST(Polynom, NoisyVirtualBottomIsRecovered) {
    // The virtual bottom: degree 2 over a noisy conveyor profile in millimetres.
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0.0, 0.2);
    std::vector<Point> points;
    for (int i = 0; i < 600; ++i) {
        const double x = -300 + i;
        points.emplace_back(x, 120 - 0.01 * x + 0.0004 * x * x + noise(rng));
    }
    std::vector<double> out;
    ASSERT_TRUE(MessTools.DoPolynom(points.data(), 600, 2, out));
    EXPECT_NEAR(out[0], 120, 0.05);
    EXPECT_NEAR(out[1], -0.01, 2e-4);
    EXPECT_NEAR(out[2], 0.0004, 2e-6);
}

TEST(Polynom, EvaluationForms) {
    const std::vector<double> c = {1, 2, 3, 0};
    // F sums c[i]·xⁱ: 1 + 2·2 + 3·4 + 0 = 17.
    EXPECT_EQ(MessTools.F(2, c), 17);
    // Empty coefficients give 0.
    EXPECT_EQ(MessTools.F(2, std::vector<double>{}), 0);
    // With three coefficients: 1 − 6 + 27 = 22; a count of 1 keeps only the constant.
    EXPECT_EQ(MessTools.F(-3, c.data(), 3), 22);
    EXPECT_EQ(MessTools.F(5, c.data(), 1), 1);
    EXPECT_EQ(MessTools.F(5, c.data(), 0), 0);

    const double d[] = {0.5, -1.25, 2, 0.75, -3};
    for (double x : {-2.5, 0.0, 0.3, 7.0}) {
        // FHorner must agree with F; the tolerance grows with x⁴ for the degree-4 term.
        EXPECT_NEAR(MessTools.FHorner(x, d, 5), MessTools.F(x, d, 5), 1e-9 * (1 + x * x * x * x));
    }
    // Two coefficients: 0.5 − 1.25·3 = −3.25.
    EXPECT_EQ(MessTools.FHorner(3, d, 2), 0.5 - 3.75);
    EXPECT_EQ(MessTools.FHorner(3, d, 1), 0.5);
    EXPECT_EQ(MessTools.FHorner(3, d, 0), 0);

    EXPECT_EQ(MessTools.FastPow(2, 3), 8);
    EXPECT_EQ(MessTools.FastPow(2, 1), 2);
    EXPECT_EQ(MessTools.FastPow(2, 0), 2) << "n ≤ 1 yields a";
}

// ---------------------------------------------------------------- circle fits

TEST(CircleFit, ConvergesOnACircleAndSkipsPointsWithAZeroCoordinate) {
    // The two extra points lie off the circle, about 19.7 and 36 from the centre (10, 20) against
    // radius 50, so using them would shift the fit.
    std::vector<Point> points = CirclePoints(10, 20, 50, 72);
    points.emplace_back(0, 3);  // no X: skipped
    points.emplace_back(40, 0); // no Z: skipped
    double cx = 0, cz = 0, r = 0;
    const int result =
        MessTools.CircleFit(points.data(), static_cast<int>(points.size()), &cx, &cz, &r);
    // A non-negative result means success.
    EXPECT_GE(result, 0);
    EXPECT_NEAR(cx, 10, 1e-6);
    EXPECT_NEAR(cz, 20, 1e-6);
    EXPECT_NEAR(r, 50, 1e-5);
}

TEST(CircleFit, NeedsThreeValidPoints) {
    const Point points[] = {{1, 2}, {3, 4}, {0, 9}, {5, 0}, {0, 0}};
    // Only (1, 2) and (3, 4) have both coordinates nonzero, so even n = 5 leaves two valid points
    // and returns −1.
    double cx = -1, cz = -2, r = -3;
    EXPECT_EQ(MessTools.CircleFit(points, 5, &cx, &cz, &r), -1);
    EXPECT_EQ(MessTools.CircleFit(points, 2, &cx, &cz, &r), -1);
    // Both failures leave the outputs as they were.
    EXPECT_EQ(cx, -1);
    EXPECT_EQ(cz, -2);
    EXPECT_EQ(r, -3);
}

TEST(CircleFit, ExactFitFromACentroidStartOnNoisyArc) {
    // Half circle with ±0.05 mm noise, as the height check measures a pipe top.
    const std::vector<Point> points =
        CirclePoints(200, -40, 80, 400, 0.05, 0.2, std::numbers::pi * 0.9);
    // The start is the centroid and mean distance of the arc points; the centroid of a 0.9π arc
    // lies well inside it, away from the true centre, so the iteration has ground to cover.
    double cx = 0, cz = 0;
    for (const Point& p : points) {
        cx += p.real() / points.size();
        cz += p.imag() / points.size();
    }
    double r = 0;
    for (const Point& p : points) {
        r += std::abs(p - Point(cx, cz)) / points.size();
    }
    // CircleFitExact returns the number of steps, expected between 1 and 99.
    const int steps = MessTools.CircleFitExact(points, &cx, &cz, &r);
    EXPECT_GE(steps, 1);
    EXPECT_LT(steps, 100);
    EXPECT_NEAR(cx, 200, 0.05);
    EXPECT_NEAR(cz, -40, 0.05);
    EXPECT_NEAR(r, 80, 0.05);
}

// ---------------------------------------------------------------- filters along a profile

std::vector<Point> Profile(const std::vector<double>& z) {
    std::vector<Point> points;
    for (size_t i = 0; i < z.size(); ++i) {
        // X starts at 10, so no point lacks X and only the given Z values decide.
        points.emplace_back(10.0 + static_cast<double>(i), z[i]);
    }
    return points;
}

TEST(ProfileFilter, MedianRemovesSpikesAndClearsTheEdges) {
    std::vector<Point> p = Profile({1, 2, 3, 90, 5, 6, 0, 8, 9, 10});
    // DoMedian(p, h, n) uses windows of 2h + 1 = 5 and sets the first and last h points to (0, 0),
    // keeping X elsewhere. At index 6 the window is 5, 6, 0, 8, 9, sorted 0, 5, 6, 8, 9, so the
    // median 6 counts the zero.
    MessTools.DoMedian(p.data(), 2, 10);
    const std::vector<Point> expected = {{0, 0},  {0, 0},  {12, 3}, {13, 5}, {14, 5},
                                         {15, 6}, {16, 6}, {17, 8}, {0, 0},  {0, 0}};
    EXPECT_EQ(p, expected) << "zeros take part in the median window";

    std::vector<Point> all = Profile({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    // h = 5 with 10 points clears all of them, as the two edge strips cover everything.
    MessTools.DoMedian(all.data(), 5, 10);
    EXPECT_EQ(all, std::vector<Point>(10, Point(0, 0)));
    std::vector<Point> two = Profile({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    // h = 4 gives windows of 9: only indices 4 and 5 are filtered, to the medians 5 and 6 of 1..9
    // and 2..10.
    MessTools.DoMedian(two.data(), 4, 10);
    EXPECT_EQ(two[4], Point(14, 5));
    EXPECT_EQ(two[5], Point(15, 6));
    EXPECT_EQ(two[3], Point(0, 0));
    EXPECT_EQ(two[6], Point(0, 0));
}

TEST(ProfileFilter, AverageIgnoresMissingHeights) {
    std::vector<Point> p = Profile({2, 0, 4, 0, 0, 0, 7, 9});
    p[6] = Point(0, 7); // a point without X
    // Window of 3, with Z values of 0 left out of the mean. Index 1 averages 2 and 4 into 3; index
    // 4 sees only zeros and becomes (0, 0); index 5 takes 7 from the X-less point, which is itself
    // set to (0, 0); both ends are cleared.
    MessTools.DoAverage(p.data(), 1, 8);
    const std::vector<Point> expected = {{0, 0}, {11, 3}, {12, 4}, {13, 4},
                                         {0, 0}, {15, 7}, {0, 0},  {0, 0}};
    EXPECT_EQ(p, expected);
}

TEST(ProfileFilter, NotANumberSortsAfterEveryHeight) {
    const double nan = std::nan("");
    std::vector<Point> p = Profile({nan, 1, 2, 3, 4, 9, 8});
    // The window at index 2 is NaN, 1, 2, 3, 4; with NaN ranked highest the sorted middle is 3.
    MessTools.DoMedian(p.data(), 2, 7);
    EXPECT_EQ(p[2], Point(12, 3)); // window NaN, 1, 2, 3, 4: NaN counts as the highest
    EXPECT_EQ(p[3], Point(13, 3));
    EXPECT_EQ(p[4], Point(14, 4));

    // A contour laced with non-numbers keeps its valid points in angle order.
    std::vector<Point> contour = CirclePoints(0, 0, 50, 200);
    // Every seventh point gets NaN in X, and in Z too at even indices.
    for (size_t i = 0; i < contour.size(); i += 7) {
        contour[i] = Point(nan, i % 2 ? 1.0 : nan);
    }
    // The test counts the leading points with a numeric angle and requires them in rising angle
    // order.
    MessTools.DoCircleMedian(contour, 3);
    ASSERT_GT(contour.size(), 150u);
    size_t numbers = 0;
    while (numbers < contour.size() && !std::isnan(GetAngle(contour[numbers]))) {
        ++numbers;
    }
    for (size_t i = 1; i < numbers; ++i) {
        EXPECT_LE(GetAngle(contour[i - 1]), GetAngle(contour[i]));
    }
    EXPECT_GT(numbers, 100u);
}

TEST(ProfileFilter, BadWindowsLeaveTheProfileAlone) {
    std::vector<Point> p = Profile({1, 2, 3});
    const std::vector<Point> original = p;
    // Negative half-windows leave every point as it was.
    MessTools.DoMedian(p.data(), -1, 3);
    MessTools.DoAverage(p.data(), -4, 3);
    EXPECT_EQ(p, original);
}

// ---------------------------------------------------------------- closed contours

TEST(ContourSmoother, SpansBelowThreeOnlyRotate) {
    std::vector<Point> v = {{1, 1}, {2, 5}, {3, 1}, {4, 1}, {5, 1}, {6, 1}};
    std::vector<Point> rotated = v;
    // With span 2 the contour is only turned so that it starts at v[2].
    MessTools.InterpolateVector(rotated, 50, 2);
    EXPECT_EQ(rotated, (std::vector<Point>{v[2], v[3], v[4], v[5], v[0], v[1]}));

    std::vector<Point> shortOne = v;
    // Six points are fewer than 2·4, so nothing changes.
    MessTools.InterpolateVector(shortOne, 50, 4); // fewer than 2w points
    EXPECT_EQ(shortOne, v);
}

TEST(ContourSmoother, CorrectionsAreSequentialAndInPlace) {
    // Weight 200, span 3: one correction per point with percent 0, so every point
    // is put onto the chord of its already corrected predecessor and its original
    // second successor.
    std::vector<Point> v = {{1, 1}, {2, 3}, {3, 1}, {4, 1}, {5, 1}, {6, 1}};
    MessTools.InterpolateVector(v, 200, 3);
    // The output starts with the values of the original v[3], v[4], v[5], so the corrected contour
    // comes back rotated.
    const std::vector<Point> expected = {{4, 1}, {5, 1}, {6, 1}, {2, 3}, {2, 3}, {3.5, 1.5}};
    ASSERT_EQ(v.size(), expected.size());
    for (size_t i = 0; i < v.size(); ++i) {
        SCOPED_TRACE(i);
        ExpectNear(v[i], expected[i], 1e-4);
    }
}

std::vector<double> Radii(const std::vector<Point>& v) {
    std::vector<double> radii;
    for (const Point& p : v) {
        // Distance from the origin, where these test contours are centred.
        radii.push_back(std::abs(p));
    }
    return radii;
}

TEST(ContourFilter, RadialMedianRemovesASpikeAndRepeatsTheFirstPoint) {
    std::vector<Point> v = CirclePoints(0, 0, 100, 36);
    // One point pushed out to radius 150.
    v[7] *= 1.5;
    v.emplace_back(0, 0);  // dropped
    v.emplace_back(0, 50); // no X: dropped
    // Reversed so the filter must do its own angle sort.
    std::reverse(v.begin(), v.end());
    MessTools.DoCircleMedian(v, 2);
    // 36 valid points plus the smallest-angle point repeated; the two appended points are gone.
    ASSERT_EQ(v.size(), 37u);
    for (double r : Radii(v)) {
        EXPECT_NEAR(r, 100, 1e-9);
    }
    for (size_t i = 1; i < v.size(); ++i) {
        EXPECT_LE(GetAngle(v[i - 1]), GetAngle(v[i]) + 1e-9);
    }
    EXPECT_NEAR(std::abs(v[0] - v[1]), 0, 1e-9) << "the smallest-angle point occurs twice";
}

TEST(ContourFilter, RadialMedianNeedsMoreValidPointsThanTheHalfWindow) {
    std::vector<Point> v = {{1, 1}, {0, 1}, {0, 2}, {0, 3}, {-1, 2}};
    const std::vector<Point> original = v;
    // Only (1, 1) and (−1, 2) have a nonzero X: two valid points, not more than h = 2.
    MessTools.DoCircleMedian(v, 2); // 5 points, but only 2 valid
    EXPECT_EQ(v, original);
    // h = 3 needs at least 7 points; there are 5.
    MessTools.DoCircleMedian(v, 3); // fewer than 2h + 1 points
    EXPECT_EQ(v, original);
}

TEST(ContourFilter, RadialMeanUsesTheFirstNPoints) {
    std::vector<Point> v = CirclePoints(0, 0, 90, 12);
    v[5] *= 2.0;
    v.emplace_back(500, 500); // beyond n: ignored and dropped
    // h = 1 over the first 12 points; none of the 13 radii left is the 707 of (500, 500), so the
    // output keeps 13 points without it.
    MessTools.DoCircleAverage(v, 1, 12);
    ASSERT_EQ(v.size(), 13u);
    int raised = 0;
    for (double r : Radii(v)) {
        if (std::abs(r - 120) < 1e-9) {
            ++raised; // (90 + 90 + 180) / 3 at the spike and its two neighbours
        } else {
            EXPECT_NEAR(r, 90, 1e-9);
        }
    }
    EXPECT_EQ(raised, 3);

    std::vector<Point> unchanged = CirclePoints(0, 0, 90, 12);
    const std::vector<Point> original = unchanged;
    // 2h = 8 exceeds n = 7, so nothing changes.
    MessTools.DoCircleAverage(unchanged, 4, 7); // 2h > n
    EXPECT_EQ(unchanged, original);
}

// ---------------------------------------------------------------- searches

TEST(ContourSearch, TouchPointsAreTheLastLocalMinimaOnEachSideOf270) {
    // Radii with a minimum at 220° and one at 320°, points every 3° from 181°.
    std::vector<Point> v;
    for (int k = 0; k < 60; ++k) {
        const double a = 181 + 3 * k;
        // Radius 100 + |a − 220| below 270° and 100 + |a − 320| above, so it is smallest at 220°
        // (k = 13) and near 320°.
        const double r = a < 270 ? 100 + std::abs(a - 220) : 100 + std::abs(a - 320);
        v.push_back(std::polar(r, a * std::numbers::pi / 180));
    }
    Point first(-1, -1), second(-1, -1);
    MessTools.GetTouchPointsUsingCircle(v, first, second);
    EXPECT_EQ(first, v[17]);  // 232°: the last of the forward pass
    EXPECT_EQ(second, v[42]); // 307°: the last of the backward pass

    std::vector<Point> tooShort(v.begin(), v.begin() + 20);
    // Twenty points reach only 238°, none beyond 270°, and second comes back (0, 0).
    MessTools.GetTouchPointsUsingCircle(tooShort, first, second);
    EXPECT_EQ(second, Point(0, 0));
}

TEST(ContourSearch, ClosestPointAndLowestPoint) {
    const std::vector<Point> v = {{150, 0}, {40, 30}, {36, 36}, {-60, 5}};
    Point out(1, 1);
    // Distances from (0, 0) are 150, 50, about 50.9 and about 60.2, so (40, 30) is nearest.
    MessTools.GetClosestPointsOfCircleCoordinateToCenter(v, 0, 0, out);
    EXPECT_EQ(out, Point(40, 30));
    MessTools.GetClosestPointsOfCircleCoordinateToCenter({{150, 0}}, 0, 0, out);
    EXPECT_EQ(out, Point(0, 0)) << "only points nearer than 100 mm are found";

    double x = 77;
    // GetXCenterOfCurve writes the X of the point with the lowest Z, here (150, 0).
    MessTools.GetXCenterOfCurve(v, x);
    EXPECT_EQ(x, 150);
    x = 77;
    // Points with Z of 1000 and 2000 leave x unchanged.
    MessTools.GetXCenterOfCurve({{1, 1000}, {2, 2000}}, x);
    EXPECT_EQ(x, 77);
}

std::vector<Point> Roof(int from, int to, double apexX, double apexZ) {
    std::vector<Point> v;
    for (int x = from; x <= to; ++x) {
        // A roof: z rises with slope 1 to the apex and falls with slope −1 after it.
        v.emplace_back(x, apexZ - std::abs(x - apexX));
    }
    return v;
}

TEST(RoofApex, FlankLinesMeetAtTheApex) {
    std::vector<Point> v = Roof(1, 59, 30, 30);
    v.insert(v.begin(), Point(-50, 0)); // a missing height: skipped in the flank fit
    Point apex;
    TLineParameters left{9, 9, true}, right{9, 9, true};
    // Each flank is fitted as z over x: left z = x, right z = −x + 60, meeting at (30, 30).
    ASSERT_TRUE(MessTools.DevideVectorAndFindInsIntersectionPoint(v, &apex, &left, &right));
    ExpectNear(apex, {30, 30}, 1e-9);
    EXPECT_NEAR(left.Slope, 1, 1e-12);
    EXPECT_NEAR(left.Offset, 0, 1e-9);
    EXPECT_NEAR(right.Slope, -1, 1e-12);
    EXPECT_NEAR(right.Offset, 60, 1e-9);
    EXPECT_FALSE(left.XOverZ);
    EXPECT_FALSE(right.XOverZ);
}

TEST(RoofApex, Failures) {
    Point apex(5, 5);
    TLineParameters left, right;
    std::vector<Point> rising;
    for (int x = 1; x <= 40; ++x) {
        rising.emplace_back(x, x);
    }
    // A straight rising line has no apex: false.
    EXPECT_FALSE(MessTools.DevideVectorAndFindInsIntersectionPoint(rising, &apex, &left, &right));
    // A roof of only nine points also fails.
    EXPECT_FALSE(
        MessTools.DevideVectorAndFindInsIntersectionPoint(Roof(1, 9, 5, 10), &apex, &left, &right));
    // The apex lands exactly on the origin: that is "no point", so no result.
    EXPECT_FALSE(MessTools.DevideVectorAndFindInsIntersectionPoint(Roof(-30, 30, 0, 0), &apex,
                                                                   &left, &right));
    // After the failures apex reads (0, 0), not its starting (5, 5), so a failing call can still
    // write it.
    EXPECT_EQ(apex, Point(0, 0));
}

} // namespace
} // namespace tarvix
