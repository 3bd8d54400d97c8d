/*
 * Exercises the geometry helpers: incremental polynomial least squares (TPolyReg), the teach-in
 * profile routines, 3D triangle picking and unprojection, and the colour gradient table. Each test
 * builds its inputs so the expected values can be worked out by hand. Polynomial fits use samples
 * whose normal equations are exact in binary. Picking tests project the computed points forward
 * again and compare them with the mouse position.
 */
#include "geometry/GradientSpace.h"
#include "geometry/ImageProcessing.h"
#include "geometry/LineTools.h"
#include "geometry/PolyReg.h"
#include "geometry/VectorOperations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>
#include <random>

namespace tarvix {
namespace {

// ---------------------------------------------------------------- incremental regression

TEST(PolyReg, ThreeSamplesDetermineAParabola) {
    TPolyReg reg(2);
    reg.Add(1, 6);
    // Add returns the running sample count; two samples cannot fix a parabola, so the fit is
    // invalid and coefficients read as 0.
    EXPECT_EQ(reg.Add(2, 17), 2);
    EXPECT_FALSE(reg.IsValid());
    EXPECT_EQ(reg.GetKoeff(0), 0);
    // z = 1 + 2x + 3x² gives 6, 17 and 34 at x = 1, 2, 3, so the third sample solves the fit
    // exactly.
    EXPECT_EQ(reg.Add(3, 34), 3);
    ASSERT_TRUE(reg.IsValid());
    EXPECT_NEAR(reg.GetKoeff(0), 1, 1e-9);
    EXPECT_NEAR(reg.GetKoeff(1), 2, 1e-9);
    EXPECT_NEAR(reg.GetKoeff(2), 3, 1e-9);
    // Indices outside 0..degree read as 0 rather than failing.
    EXPECT_EQ(reg.GetKoeff(3), 0);
    EXPECT_EQ(reg.GetKoeff(-1), 0);
    EXPECT_NEAR(reg.GetValue(2), 17, 1e-9);
    EXPECT_NEAR(reg.GetNull(), -1, 1e-9);
}

TEST(PolyReg, SamplesAtZeroCountButAddNothing) {
    TPolyReg reg(2);
    // The x = 0 sample raises GetN but leaves only x = 1 and 2 in the sums, too few for degree 2.
    reg.Add(0, 5);
    reg.Add(1, 1);
    reg.Add(2, 4);
    EXPECT_EQ(reg.GetN(), 3);
    EXPECT_FALSE(reg.IsValid()) << "the normal matrix of x = 1, 2 alone is singular";
    EXPECT_EQ(reg.GetKoeff(2), 0);
}

TEST(PolyReg, AddAfterSolvingSolvesAgainAndClearForgets) {
    TPolyReg reg(1);
    reg.Add(1, 1);
    reg.Add(2, 2);
    EXPECT_NEAR(reg.GetKoeff(1), 1, 1e-12);
    // Least squares over (1,1), (2,2), (3,6): the mean x is 2 and the mean z is 3, Sxy = 5 and Sxx
    // = 2, so the slope is 2.5 and the offset is 3 − 2·2.5 = −2.
    reg.Add(3, 6);
    EXPECT_NEAR(reg.GetKoeff(1), 2.5, 1e-12);
    EXPECT_NEAR(reg.GetKoeff(0), -2, 1e-12);
    // After Clear the count and the sums restart from nothing.
    reg.Clear();
    EXPECT_EQ(reg.GetN(), 0);
    EXPECT_FALSE(reg.IsValid());
    reg.Add(1, 4);
    reg.Add(2, 4);
    EXPECT_NEAR(reg.GetKoeff(0), 4, 1e-12) << "nothing of the first samples is left";
    EXPECT_NEAR(reg.GetKoeff(1), 0, 1e-12);
}

TEST(PolyReg, NoisyProofCheckPolynomialIsRecovered) {
    // Degree 4 over a 200 mm wide profile, as the proof check fits it.
    const double c[5] = {35, 0.2, -0.004, 1e-5, 2e-7};
    std::mt19937 rng(9);
    std::normal_distribution<double> noise(0.0, 0.05);
    TPolyReg reg(4);
    for (int i = 0; i < 400; ++i) {
        // The 0.25 shift keeps every x in −99.75..99.75 away from 0, where a sample would add
        // nothing.
        const double x = -100 + 0.5 * i + 0.25;
        reg.Add(x, c[0] + c[1] * x + c[2] * x * x + c[3] * x * x * x + c[4] * x * x * x * x +
                       noise(rng));
    }
    ASSERT_TRUE(reg.IsValid());
    for (double x : {-90.0, -30.0, 0.0, 45.0, 95.0}) {
        double fitted = 0, truth = 0;
        // Horner evaluation of both polynomials from the highest coefficient down.
        for (int i = 4; i >= 0; --i) {
            fitted = fitted * x + reg.GetKoeff(i);
            truth = truth * x + c[i];
        }
        EXPECT_NEAR(fitted, truth, 0.03) << "at x = " << x;
    }
}

// Lines z = c0 + c1·x fitted exactly from x = 1 and x = 2 (exact in binary).
TPolyReg Line(double c0, double c1) {
    // Two samples of a degree 1 fit solve it exactly.
    TPolyReg reg(1);
    reg.Add(1, c0 + c1);
    reg.Add(2, c0 + 2 * c1);
    return reg;
}

TEST(PolyReg, ParabolaReadersOnALowerDegree) {
    TPolyReg touching = Line(1, 2); // x² + 2x + 1 has one root; c2 counts as 0
    EXPECT_TRUE(touching.Equotion());
    TPolyReg other = Line(1, 3);
    // With c0 = 1 and c1 = 3 the matching x² + 3x + 1 has discriminant 9 − 4 = 5, so it has two
    // roots rather than one.
    EXPECT_FALSE(other.Equotion());
    EXPECT_NEAR(touching.GetValue(3), 7, 1e-12);
}

TEST(PolyReg, IntersectionNormale) {
    TPolyReg self = Line(1, 2); // the line at x = 1 is z = −0.5·X + 3.5
    TPolyReg parallel = Line(7, -0.5);
    // The normal at x = 1 has slope −0.5, the same as this line, so there is no intersection and
    // DBL_MAX is returned.
    EXPECT_EQ(self.IntersectionNormale(1, parallel), DBL_MAX);
    TPolyReg diagonal = Line(0, 1);
    // X = −0.5·X + 3.5 gives 1.5·X = 3.5, so X = 7/3.
    EXPECT_NEAR(self.IntersectionNormale(1, diagonal), 7.0 / 3.0, 1e-12);

    TPolyReg square(2); // z = X²
    for (double x : {1.0, 2.0, 3.0, -1.5}) {
        square.Add(x, x * x);
    }
    const double root = std::sqrt(0.25 + 14.0);
    // X² + 0.5·X − 3.5 = 0 has roots (−0.5 ± √14.25)/2; from x = 1 the positive root (about 1.64)
    // is returned.
    EXPECT_NEAR(self.IntersectionNormale(1, square), (-0.5 + root) / 2, 1e-9);
    // At x = −2 the normal is z = −0.5·X − 4, and X² + 0.5·X + 4 = 0 has no real root, so the
    // result is 0.
    EXPECT_NEAR(self.IntersectionNormale(-2, square), 0.0, 1e-12) << "the line at −2 misses";
    TPolyReg left = Line(6, 2); // at x = −1 the same line z = −0.5·X + 3.5
    // The same normal line reached from x = −1 returns the negative root instead, about −2.14.
    EXPECT_NEAR(left.IntersectionNormale(-1, square), (-0.5 - root) / 2, 1e-9);
}

// ---------------------------------------------------------------- teach-in profile routines

TEST(ImageProcessing, TrimmedLineFitDropsATenthAtEachEnd) {
    std::vector<Point> points;
    for (int x = 1; x <= 20; ++x) {
        // The two smallest and two largest X (a tenth of 20 at each end) carry outliers, and the
        // fit must ignore them.
        const bool outlier = x <= 2 || x >= 19;
        points.emplace_back(x, outlier ? 100.0 : 2.0 * x + 1);
    }
    // Shuffling shows that the trimming works on X order, not on input order.
    std::shuffle(points.begin(), points.end(), std::mt19937(1));
    const TLineParameters line = TImageProcessing::GetLineOfComplex(points);
    EXPECT_NEAR(line.Slope, 2, 1e-12);
    EXPECT_NEAR(line.Offset, 1, 1e-12);
    EXPECT_FALSE(line.XOverZ);

    // One outlier at the largest X: ten points drop it, nine drop nothing.
    for (int n : {9, 10}) {
        std::vector<Point> few;
        for (int x = 1; x < n; ++x) {
            few.emplace_back(x, 2.0 * x + 1);
        }
        few.emplace_back(n, 100);
        const double slope = TImageProcessing::GetLineOfComplex(few).Slope;
        // A tenth of 10 drops one point at each end, removing the outlier; a tenth of 9 rounds to
        // nothing, so the outlier stays and steepens the slope.
        if (n == 10) {
            EXPECT_NEAR(slope, 2, 1e-12);
        } else {
            EXPECT_GT(slope, 5);
        }
    }

    // Two points give a zero slope and offset.
    const TLineParameters none = TImageProcessing::GetLineOfComplex({{1, 2}, {3, 4}});
    EXPECT_EQ(none.Slope, 0);
    EXPECT_EQ(none.Offset, 0);
}

TEST(ImageProcessing, MedianOfWholePointsEmptiesTheInput) {
    std::vector<Point> v = {{1, 5}, {2, 1}, {3, 7}, {4, 3}, {5, 9}, {6, 2}, {7, 8}};
    // Each output is the point whose Z is the median of 2·n + 1 consecutive points, with its own
    // X. Here seven Z values 5,1,7,3,9,2,8 have median 5, which comes from (1, 5).
    const std::vector<Point> one = TImageProcessing::MakeMedian(v, 3);
    EXPECT_EQ(one, std::vector<Point>{Point(1, 5)}) << "the middle point keeps its own X";
    EXPECT_TRUE(v.empty());

    std::vector<Point> w = {{1, 1}, {2, 9}, {3, 2}, {4, 3}, {5, 0}};
    // Windows (1,9,2), (9,2,3) and (2,3,0) have medians 2, 3 and 2, taken from the points at X =
    // 3, 4 and 3.
    EXPECT_EQ(TImageProcessing::MakeMedian(w, 1),
              (std::vector<Point>{Point(3, 2), Point(4, 3), Point(3, 2)}));
}

TEST(ImageProcessing, CoordinateChangeAndIntersection) {
    std::vector<Point> v = {{1, 3}, {2, 1}};
    // Points are shifted by −(1, 1) and then turned by −π/2: (1,3) becomes (0,2) and then (2,0).
    TImageProcessing::BringAllPointsToTheSameCoordinateSystem(v, {1, 1}, std::numbers::pi / 2);
    EXPECT_NEAR(v[0].real(), 2, 1e-12);
    EXPECT_NEAR(v[0].imag(), 0, 1e-12);
    EXPECT_NEAR(v[1].real(), 0, 1e-12);
    EXPECT_NEAR(v[1].imag(), -1, 1e-12);

    // The class member gives the same result as the free function.
    EXPECT_EQ(TImageProcessing::GetIntersectionPointOfTwoLines({2, 1}, {2, 3}),
              GetIntersectionPointOfTwoLines({2, 1}, {2, 3}));
}

// ---------------------------------------------------------------- 3D picking

TEST(VectorOperations, SegmentThroughTriangle) {
    const CVector3 a{0, 0, 0}, b{10, 0, 0}, c{0, 10, 0};
    CVector3 out{-1, -1, -1};
    ASSERT_TRUE(VectorOperations.intersect_triangle_line(a, b, c, {2, 3, -5}, {2, 3, 5}, out));
    EXPECT_FLOAT_EQ(out.x, 2);
    EXPECT_FLOAT_EQ(out.y, 3);
    EXPECT_FLOAT_EQ(out.z, 0);
    // The winding of the triangle does not matter.
    EXPECT_TRUE(VectorOperations.intersect_triangle_line(a, c, b, {2, 3, 5}, {2, 3, -1}, out));
    EXPECT_FLOAT_EQ(out.z, 0);

    struct Miss {
        const char* why;
        CVector3 p, q;
    } misses[] = {
        {"outside the triangle", {8, 8, -5}, {8, 8, 5}},
        {"both ends on one side", {2, 2, 1}, {2, 2, 5}},
        {"in the plane", {2, 2, 0}, {3, 3, 0}},
        {"through an edge (not strictly inside)", {0, 5, -1}, {0, 5, 1}},
    };
    for (const Miss& m : misses) {
        out = {-1, -1, -1};
        EXPECT_FALSE(VectorOperations.intersect_triangle_line(a, b, c, m.p, m.q, out)) << m.why;
        // A miss leaves the output point untouched.
        EXPECT_EQ(out.x, -1) << m.why;
    }
    EXPECT_FALSE(VectorOperations.intersect_triangle_line(a, a, b, {1, 0, -1}, {1, 0, 1}, out))
        << "a degenerate triangle";
}

TEST(VectorOperations, PickingRayWithIdentityMatrices) {
    TPickState state;
    // Default matrices are identity, so only the viewport size is set.
    state.Viewport[2] = 100;
    state.Viewport[3] = 100;
    CVector3 nearPoint, farPoint;
    // Row 49 flips to 100 − 49 − 1 = 50, and column 50 of 100 maps to normalized 0 on both axes.
    ASSERT_TRUE(VectorOperations.calc_select_line(50, 49, nearPoint, farPoint, 100, state));
    EXPECT_FLOAT_EQ(nearPoint.x, 0);
    EXPECT_FLOAT_EQ(nearPoint.y, 0);
    EXPECT_FLOAT_EQ(nearPoint.z, -3); // window depth −1 maps to −3
    EXPECT_FLOAT_EQ(farPoint.z, 1);
    ASSERT_TRUE(VectorOperations.calc_select_line(75, 0, nearPoint, farPoint, 100, state));
    EXPECT_FLOAT_EQ(nearPoint.x, 0.5);
    // Row 0 flips to row 99, which maps to 99/100·2 − 1 = 0.98, while column 75 maps to 0.5.
    EXPECT_FLOAT_EQ(nearPoint.y, 0.98f) << "mouse row 0 is the top of the window";
}

TEST(VectorOperations, PickingRayInAPerspectiveViewProjectsBackToTheMouse) {
    // A frustum (near 1, far 100, ±0.5 wide) looking at the scene moved 20 back
    // and turned by 30° about Y.
    TPickState state;
    state.Viewport[0] = 10;
    state.Viewport[1] = 20;
    state.Viewport[2] = 640;
    state.Viewport[3] = 480;
    const double n = 1, f = 100, r = 0.5, t = 0.375;
    const double projection[16] = {
        n / r, 0, 0, 0, 0, n / t, 0, 0, 0, 0, -(f + n) / (f - n), -1, 0, 0, -2 * f * n / (f - n),
        0};
    const double cs = std::cos(0.5236), sn = std::sin(0.5236);
    const double modelView[16] = {cs, 0, -sn, 0, 0, 1, 0, 0, sn, 0, cs, 0, 1, -2, -20, 1};
    std::copy(projection, projection + 16, state.Projection);
    std::copy(modelView, modelView + 16, state.ModelView);

    // The window height of 500 passed for row flipping differs from the viewport height of 480,
    // and the check below uses it the same way.
    const int mouseX = 400, mouseY = 130, height = 500;
    CVector3 nearPoint, farPoint;
    ASSERT_TRUE(
        VectorOperations.calc_select_line(mouseX, mouseY, nearPoint, farPoint, height, state));
    for (const CVector3& p : {nearPoint, farPoint}) {
        // Forward: clip = P·M·p, window = viewport mapping of clip / w.
        const double obj[4] = {p.x, p.y, p.z, 1};
        double eye[4] = {}, clip[4] = {};
        for (int row = 0; row < 4; ++row) {
            for (int k = 0; k < 4; ++k) {
                // Matrices are column-major, so element (row, k) sits at k·4 + row.
                eye[row] += modelView[k * 4 + row] * obj[k];
            }
        }
        for (int row = 0; row < 4; ++row) {
            for (int k = 0; k < 4; ++k) {
                clip[row] += projection[k * 4 + row] * eye[k];
            }
        }
        EXPECT_NEAR(10 + (clip[0] / clip[3] + 1) / 2 * 640, mouseX, 0.05);
        // The expected window row is the mouse row flipped against the given height.
        EXPECT_NEAR(20 + (clip[1] / clip[3] + 1) / 2 * 480, height - mouseY - 1, 0.05);
    }

    TPickState singular;
    std::fill(singular.Projection, singular.Projection + 16, 0.0);
    CVector3 untouched{7, 7, 7};
    // An all-zero projection cannot be inverted, so the call fails and leaves both outputs
    // unchanged.
    EXPECT_FALSE(VectorOperations.calc_select_line(1, 1, untouched, untouched, 10, singular));
    EXPECT_EQ(untouched.x, 7);
}

// ---------------------------------------------------------------- colour table

TEST(GradientSpace, ColourTableEndsAndMiddle) {
    const TProgramColors colors = TGradientSpace::CreateGradient();
    ASSERT_EQ(colors.Red.size(), 4096u);
    ASSERT_EQ(colors.Green.size(), 4096u);
    ASSERT_EQ(colors.Blue.size(), 4096u);
    auto entry = [&](size_t i) {
        return std::array<int32_t, 3>{colors.Red[i], colors.Green[i], colors.Blue[i]};
    };
    EXPECT_EQ(entry(0), (std::array<int32_t, 3>{255, 0, 255}));
    EXPECT_EQ(entry(4095), (std::array<int32_t, 3>{255, 0, 0}));
    EXPECT_EQ(entry(2048), (std::array<int32_t, 3>{0, 255, 127}));
    EXPECT_EQ(entry(819), (std::array<int32_t, 3>{0, 0, 255})); // end of the first run
    EXPECT_EQ(entry(823), (std::array<int32_t, 3>{0, 1, 255})); // ramp 257: second run
    // Every channel changes by at most 1 between neighbouring entries, so the table has no jumps.
    for (size_t i = 1; i < 4096; ++i) {
        const auto a = entry(i - 1), b = entry(i);
        for (int c = 0; c < 3; ++c) {
            ASSERT_LE(std::abs(a[c] - b[c]), 1) << "a smooth ramp at " << i;
        }
    }
}

} // namespace
} // namespace tarvix
