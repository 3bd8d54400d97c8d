/*
 * Checks the numeric kernels the geometry code builds on (hypotenuse, Jacobi eigen-decomposition,
 * least-squares regression, singular value decomposition), then the circle and ellipse fits and
 * their error measures. Input points come from the shared CirclePoints and EllipsePoints helpers
 * with fixed seeds, so the noisy cases give the same numbers on every run. Most tests pair a
 * successful fit with failing inputs and check both the negative return code and that the output
 * variables keep the values they had before the call. Bool wrappers such as GetCircle and
 * GetEllips are checked to agree with the integer-returning fits.
 */
#include "geometry/CircleFits.h"
#include "geometry/EllipseFits.h"
#include "geometry/LinearAlgebra.h"

#include "geometry_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace tarvix {
namespace {

using testing::CirclePoints;
using testing::EllipsePoints;

// ---------------------------------------------------------------- linear algebra

TEST(LinearAlgebra, Hypotenuse) {
    EXPECT_EQ(dpythag(3, 4), 5);
    EXPECT_EQ(dpythag(-4, 3), 5);
    EXPECT_EQ(dpythag(0, 0), 0);
    EXPECT_EQ(dpythag(0, -2), 2);
    // 1e200 squared is far beyond the double range, so summing squares directly would give
    // infinity; dividing the result by 1e200 brings the expected √2 back to a size the tolerance
    // can check.
    EXPECT_NEAR(dpythag(1e200, 1e200) / 1e200, std::sqrt(2.0), 1e-15) << "no overflow";
}

// A 1-based n×n matrix as jacobi wants it.
struct OneBased {
    // Holds (n + 1)² zeroed cells so that indices 1..n are valid and row and column 0 go unused;
    // rows[i] points at the start of row i, e.g. for n = 3 rows[2] is &cells[8]. Because rows
    // points into cells, an object must stay where it was built and must not be copied.
    explicit OneBased(int n) : cells((n + 1) * (n + 1)), rows(n + 1) {
        for (int i = 0; i <= n; ++i) {
            rows[i] = &cells[i * (n + 1)];
        }
    }
    std::vector<double> cells;
    std::vector<double*> rows;
};

TEST(LinearAlgebra, JacobiDiagonalMatrixNeedsNoRotation) {
    OneBased a(3), v(3);
    // Only the diagonal is set and every other cell stays zero from construction, so jacobi has
    // nothing to rotate away.
    a.rows[1][1] = 4;
    a.rows[2][2] = -1;
    a.rows[3][3] = 2;
    double d[4] = {};
    // Starts at −1 so that the expected 0 proves jacobi wrote the count.
    int nrot = -1;
    EXPECT_EQ(jacobi(a.rows.data(), 3, d, v.rows.data(), &nrot), 0);
    EXPECT_EQ(nrot, 0);
    // The eigenvalues come back in d[1..3] in diagonal order, here not sorted.
    EXPECT_EQ(d[1], 4);
    EXPECT_EQ(d[2], -1);
    EXPECT_EQ(d[3], 2);
    // v is the identity: 1 on the diagonal, 0 elsewhere.
    EXPECT_EQ(v.rows[2][2], 1);
    EXPECT_EQ(v.rows[1][2], 0);
}

TEST(LinearAlgebra, JacobiEigenpairsSatisfyTheEquation) {
    // Symmetric (m[i][j] == m[j][i]), as a Jacobi eigen-decomposition needs; its trace is 4 + 2 +
    // 3 − 1 = 8.
    const double m[4][4] = {{4, 1, -2, 2}, {1, 2, 0, 1}, {-2, 0, 3, -2}, {2, 1, -2, -1}};
    OneBased a(4), v(4);
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            a.rows[i + 1][j + 1] = m[i][j];
        }
    }
    double d[5] = {};
    int nrot = 0;
    // ASSERT stops here so that a failed decomposition does not flood the output with eigenpair
    // mismatches.
    ASSERT_EQ(jacobi(a.rows.data(), 4, d, v.rows.data(), &nrot), 0);
    EXPECT_GT(nrot, 0);
    double trace = 0;
    // Column k of v is the eigenvector for d[k]: each row of m·v_k must equal d[k]·v_k, and the
    // product uses the untouched copy m, not a.
    for (int k = 1; k <= 4; ++k) {
        trace += d[k];
        for (int i = 0; i < 4; ++i) {
            double mv = 0;
            for (int j = 0; j < 4; ++j) {
                mv += m[i][j] * v.rows[j + 1][k];
            }
            EXPECT_NEAR(mv, d[k] * v.rows[i + 1][k], 1e-10) << "eigenpair " << k;
        }
    }
    // The eigenvalues must add up to the trace, 8.
    EXPECT_NEAR(trace, 8, 1e-10);
}

TEST(LinearAlgebra, RegressionSolvesSquareSystemsAndFitsLines) {
    // Square and invertible: the exact solution.
    const double square[9] = {2, 1, 1, 1, 3, 2, 1, 0, 0};
    // Row-major, three observations of three regressors, so the call passes 3 observations and k =
    // 2 for three coefficients. Checking the solution: 2·6 + 15 − 23 = 4, 6 + 45 − 46 = 5 and 1·6
    // = 6.
    const double rhs[3] = {4, 5, 6};
    double beta[3] = {};
    ASSERT_EQ(MultiDimLinReg(square, rhs, 3, 2, beta), 0);
    EXPECT_NEAR(beta[0], 6, 1e-9);
    EXPECT_NEAR(beta[1], 15, 1e-9);
    EXPECT_NEAR(beta[2], -23, 1e-9);

    // Overdetermined: z = 3x − 1 plus symmetric noise recovers the line.
    std::vector<double> x, y;
    for (int i = 0; i < 20; ++i) {
        // Each observation is the row {x, 1}, so beta[1] is the intercept and k = 1 gives two
        // coefficients.
        x.insert(x.end(), {static_cast<double>(i), 1.0});
        // The ±0.1 alternates, ten of each sign, so it has no net pull on the fitted line.
        y.push_back(3.0 * i - 1 + (i % 2 ? 0.1 : -0.1));
    }
    double line[2] = {};
    ASSERT_EQ(MultiDimLinReg(x.data(), y.data(), 20, 1, line), 0);
    EXPECT_NEAR(line[0], 3, 0.01);
    EXPECT_NEAR(line[1], -1, 0.1);
}

TEST(LinearAlgebra, RegressionWithAZeroRegressorFails) {
    // The second regressor is 0 in every row, so the normal matrix has a zero row and column and
    // is singular.
    const double x[6] = {1, 0, 2, 0, 3, 0};
    const double y[3] = {1, 2, 3};
    double beta[2] = {-5, -5};
    EXPECT_EQ(MultiDimLinReg(x, y, 3, 1, beta), -1);
    EXPECT_EQ(MultiDimLinReg(x, y, 0, 1, beta), -1) << "no observations: singular";
    // A negative regressor count is refused with the same −1.
    EXPECT_EQ(MultiDimLinReg(x, y, 3, -1, beta), -1);
}

TEST(LinearAlgebra, SingularValueDecompositionReconstructsTheMatrix) {
    // Seed 5 fixes the random matrices; 4, 7 and 30 rows cover a square, a rank-deficient and a
    // tall matrix.
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> value(-10, 10);
    for (int m : {4, 7, 30}) {
        constexpr int n = 4;
        std::vector<double> original(m * n);
        for (double& e : original) {
            e = value(rng);
        }
        // The 7-row case gets a dependent column, leaving rank 3, so one singular value must come
        // out as zero (checked below).
        if (m == 7) {
            for (int i = 0; i < m; ++i) { // rank deficient: column 3 = column 0 + column 1
                original[i * n + 3] = original[i * n] + original[i * n + 1];
            }
        }
        // The decomposition works in place, turning u into U, so the original stays in its own
        // copy for comparison.
        std::vector<double> u = original;
        double w[n] = {}, v[n * n] = {};
        ASSERT_EQ(SingularValueDecomposition(u.data(), m, n, w, v), 0);
        for (int i = 0; i < m; ++i) {
            for (int j = 0; j < n; ++j) {
                double sum = 0;
                for (int k = 0; k < n; ++k) {
                    // v[j·n + k] is V[j][k], so the sum is (U·W·Vᵀ)[i][j], which must rebuild the
                    // input.
                    sum += u[i * n + k] * w[k] * v[j * n + k];
                }
                EXPECT_NEAR(sum, original[i * n + j], 1e-9) << m << " rows, at " << i << "," << j;
            }
        }
        for (int a = 0; a < n; ++a) {
            // Singular values are never negative.
            EXPECT_GE(w[a], 0.0);
            for (int b = 0; b < n; ++b) {
                double dot = 0;
                for (int k = 0; k < n; ++k) {
                    // Dot product of columns a and b of V: 1 on the diagonal, 0 off it.
                    dot += v[k * n + a] * v[k * n + b];
                }
                EXPECT_NEAR(dot, a == b ? 1 : 0, 1e-12) << "V is orthonormal";
            }
        }
        if (m == 7) {
            EXPECT_NEAR(*std::min_element(w, w + n), 0, 1e-9);
        }
    }
    double w[4], v[16], a[12] = {};
    // With 3 rows and 4 columns the call returns −1.
    EXPECT_EQ(SingularValueDecomposition(a, 3, 4, w, v), -1) << "fewer rows than columns";
}

// ---------------------------------------------------------------- Gauss–Newton circle

TEST(GeoCircle, StartAtZeroStopsAtOnce) {
    const std::vector<Point> points = CirclePoints(5, 5, 10, 20);
    double cx = 0, cz = 0, r = 0;
    // A start of centre (0, 0) and radius 0 returns 0 steps at once and leaves the outputs at
    // zero.
    EXPECT_EQ(GeoCircle(points, 20, &cx, &cz, &r, 100), 0);
    EXPECT_EQ(cx, 0);
    EXPECT_EQ(cz, 0);
    EXPECT_EQ(r, 0);
}

TEST(GeoCircle, ConvergesFromANearbyStartAndHonoursTheStepLimit) {
    const std::vector<Point> points = CirclePoints(100, 50, 40, 90, 0.02);
    double cx = 103, cz = 47, r = 45;
    // The last argument is the step limit; 500000 is far above the 2 to 12 steps this start needs.
    const int steps = GeoCircle(points, 90, &cx, &cz, &r, 500000);
    EXPECT_GE(steps, 2);
    EXPECT_LE(steps, 12);
    EXPECT_NEAR(cx, 100, 0.01);
    EXPECT_NEAR(cz, 50, 0.01);
    EXPECT_NEAR(r, 40, 0.01);

    double x0 = 103, z0 = 47, r0 = 45;
    // FitCircle from the same start takes the same number of steps and lands on exactly the same
    // centre.
    EXPECT_EQ(FitCircle(points, 90, &x0, &z0, &r0, 500000), steps);
    EXPECT_EQ(x0, cx);

    x0 = 103, z0 = 47, r0 = 45;
    // With a limit of one step the limit is hit and −4 returned, yet the outputs already hold the
    // first update, within 1 of the true centre.
    EXPECT_EQ(GeoCircle(points, 90, &x0, &z0, &r0, 1), -4);
    EXPECT_NE(x0, 103) << "the outputs hold the estimate after the one step";
    EXPECT_NEAR(x0, 100, 1.0);
}

TEST(GeoCircle, APointOnTheCentreDoesNotPoisonTheFit) {
    std::vector<Point> points = CirclePoints(0, 0, 10, 24);
    points.emplace_back(1, 1); // exactly on the starting centre
    // The start centre (1, 1) is 0 away from the added point, where the direction from centre to
    // point is undefined; the fit must still end with finite values.
    double cx = 1, cz = 1, r = 9;
    const int steps = GeoCircle(points, 25, &cx, &cz, &r, 1000);
    EXPECT_GE(steps, 1);
    EXPECT_TRUE(std::isfinite(cx) && std::isfinite(cz) && std::isfinite(r));
    // The inner point is an outlier that pulls a little, nothing more.
    EXPECT_LT(std::hypot(cx, cz), 1.0);
    EXPECT_NEAR(r, 10, 1.0);
}

TEST(GeoCircle, FailedStepLeavesTheOutputsAndNonNumbersAreNoConvergence) {
    const std::vector<Point> two = {{1, 0}, {-1, 0}};
    double cx = 0, cz = 1, r = 1;
    // Two points cannot give three unknowns: the normal matrix is singular.
    EXPECT_EQ(GeoCircle(two, 2, &cx, &cz, &r, 50), -3);
    // On −3 the outputs keep their starting values.
    EXPECT_EQ(cz, 1);

    const std::vector<Point> points = CirclePoints(0, 0, 10, 24);
    // A NaN start coordinate also returns −3, the same code as a singular step, and leaves nr at
    // 10.
    double nx = std::nan(""), nz = 0, nr = 10;
    EXPECT_EQ(GeoCircle(points, 24, &nx, &nz, &nr, 50), -3);
    EXPECT_EQ(nr, 10);
}

// ---------------------------------------------------------------- Landau and algebraic circles

TEST(ZorvelCircleFit, RecoversTheCircleAndNeedsThreePoints) {
    const std::vector<Point> points = CirclePoints(100, 50, 40, 60);
    double cx = 0, cz = 0, r = 0;
    // The vector form returns a non-negative count on success; noiseless points give the circle to
    // 1e-5.
    EXPECT_GE(ZorvelCircleFit(points, &cx, &cz, &r), 0);
    EXPECT_NEAR(cx, 100, 1e-5);
    EXPECT_NEAR(cz, 50, 1e-5);
    EXPECT_NEAR(r, 40, 1e-5);

    cx = -1, cz = -2, r = -3;
    // The pointer form with two points returns −1 and writes nothing.
    EXPECT_EQ(ZorvelCircleFit(points.data(), 2, &cx, &cz, &r), -1);
    EXPECT_EQ(cx, -1);
    EXPECT_EQ(cz, -2);
    EXPECT_EQ(r, -3);

    // GetCircle needs at least 10 points: 9 returns false with the outputs still at −1, −2, −3,
    // and 10 succeeds.
    EXPECT_FALSE(GetCircle(points.data(), 9, &cx, &cz, &r));
    EXPECT_EQ(cx, -1) << "GetCircle with 9 points does not fit";
    EXPECT_TRUE(GetCircle(points.data(), 10, &cx, &cz, &r));
}

TEST(ZorvelCircleFit, UsesEveryPointIncludingZeros) {
    // Zero coordinates are real positions here: a circle through the origin.
    std::vector<Point> points = CirclePoints(30, 0, 30, 40);
    // (0, 0) lies on the circle of centre (30, 0) and radius 30, so it must be used as a real
    // point.
    points.emplace_back(0, 0);
    double cx = 0, cz = 0, r = 0;
    ASSERT_GE(ZorvelCircleFit(points, &cx, &cz, &r), 0);
    EXPECT_NEAR(cx, 30, 1e-4);
    EXPECT_NEAR(r, 30, 1e-4);
}

TEST(ZorvelCircleFit, NoisyDiameterWithinTolerance) {
    // 1000 points with ±0.3 noise; the diameter must come within 0.06 of 125.
    const std::vector<Point> points = CirclePoints(-250, 310, 62.5, 1000, 0.3);
    double cx = 0, cz = 0, r = 0;
    ASSERT_GE(ZorvelCircleFit(points, &cx, &cz, &r), 0);
    EXPECT_NEAR(cx, -250, 0.03);
    EXPECT_NEAR(cz, 310, 0.03);
    EXPECT_NEAR(2 * r, 125, 0.06);
}

TEST(ZorvelCircleFit, NonNumbersEndTheIterationAtOnce) {
    std::vector<Point> points = CirclePoints(0, 0, 10, 20);
    // One NaN point among 20 makes the whole fit return −1.
    points[3] = Point(std::nan(""), 0);
    double cx = 0, cz = 0, r = 0;
    EXPECT_EQ(ZorvelCircleFit(points, &cx, &cz, &r), -1);
}

TEST(AlgCircle, FitsCirclesAndRejectsLines) {
    const std::vector<Point> points = CirclePoints(-20, 35, 12, 30, 0.01);
    double cx = 0, cz = 0, r = 0;
    // AlgCircle returns 0 on success.
    ASSERT_EQ(AlgCircle(points, 30, &cx, &cz, &r), 0);
    EXPECT_NEAR(cx, -20, 0.01);
    EXPECT_NEAR(cz, 35, 0.01);
    EXPECT_NEAR(r, 12, 0.01);

    // Three exact points determine the circle, so the radius comes out to 1e-9.
    ASSERT_EQ(AlgCircle(CirclePoints(3, 4, 5, 3), 3, &cx, &cz, &r), 0) << "three points";
    EXPECT_NEAR(r, 5, 1e-9);

    std::vector<Point> line;
    for (int i = 0; i < 10; ++i) {
        line.emplace_back(i, 2 * i + 1);
    }
    cx = -9;
    // Points on z = 2x + 1 give no circle: −3.
    EXPECT_EQ(AlgCircle(line, 10, &cx, &cz, &r), -3);
    // Two points are too few: also −3, and cx keeps −9 through both failures.
    EXPECT_EQ(AlgCircle(points, 2, &cx, &cz, &r), -3);
    EXPECT_EQ(cx, -9);
}

TEST(QErrCircle, RelativeSquaredError) {
    std::vector<Point> points = CirclePoints(1, 2, 10, 8);
    // QErrCircle(points, n, cx, cz, r) returns 0 when every point lies at distance r.
    EXPECT_NEAR(QErrCircle(points, 8, 1, 2, 10), 0, 1e-25);
    // Every point is 10 from the centre, so each term is ((10 − 11) / 11)² = 1/121; getting 1/121
    // and not 8/121 shows the terms are averaged over the points.
    EXPECT_NEAR(QErrCircle(points, 8, 1, 2, 11), 1.0 / 121, 1e-15);
    // n = 0 returns 0.
    EXPECT_EQ(QErrCircle(points, 0, 1, 2, 10), 0);
    EXPECT_NEAR(QErrCircle(points, 100, 1, 2, 11), 1.0 / 121, 1e-15) << "n is limited to the size";
}

// ---------------------------------------------------------------- ellipses

// Compares an ellipse regardless of which axis is A and of the axis direction's sign.
void ExpectEllipse(const ELLIPSE_PARAMS& e, double cx, double cz, double a, double b, double phi,
                   double tolerance) {
    EXPECT_NEAR(e.CenterX, cx, tolerance);
    EXPECT_NEAR(e.CenterZ, cz, tolerance);
    // The larger semi-axis is taken as major; swapping the axes turns the axis direction by a
    // quarter turn.
    double major = e.SemiAxisA, minor = e.SemiAxisB, angle = e.Angle;
    if (minor > major) {
        std::swap(major, minor);
        angle += std::numbers::pi / 2;
    }
    EXPECT_NEAR(major, a, tolerance);
    EXPECT_NEAR(minor, b, tolerance);
    // std::remainder folds the angle difference into [−π/2, π/2], since an ellipse turned by π is
    // unchanged; dividing the length tolerance by a makes it an angle, as turning by δ moves the
    // end of the major axis by about a·δ.
    const double turn = std::remainder(angle - phi, std::numbers::pi);
    EXPECT_NEAR(turn, 0, tolerance / a);
    // The reported Angle is kept in (−π, π].
    EXPECT_GT(e.Angle, -std::numbers::pi);
    EXPECT_LE(e.Angle, std::numbers::pi);
}

TEST(EllipseFit, RecoversRotatedEllipses) {
    struct Case {
        // Centre, semi-axes, angle of a, noise amplitude and tolerance; the 80 × 79 case is nearly
        // a circle, and the last is noisy with a looser tolerance.
        double cx, cz, a, b, phi, noise, tolerance;
    } cases[] = {
        {50, -20, 30, 12, 0.6, 0.0, 1e-7},
        {-5, 400, 80, 79, -1.2, 0.0, 1e-7},
        {0, 0, 20, 10, 0.0, 0.0, 1e-7},
        {300, 150, 60, 45, 2.0, 0.1, 0.1}, // noisy
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phi);
        // 400 points, noise from a fixed seed.
        const std::vector<Point> points = EllipsePoints(c.cx, c.cz, c.a, c.b, c.phi, 400, c.noise);
        ELLIPSE_PARAMS e;
        ASSERT_EQ(LinAlgeElli(points, 400, &e), 0);
        ExpectEllipse(e, c.cx, c.cz, c.a, c.b, c.phi, c.tolerance);
        // GetEllips is the bool form and must return the very same centre.
        ELLIPSE_PARAMS viaBool;
        ASSERT_TRUE(GetEllips(points.data(), 400, &viaBool));
        EXPECT_EQ(viaBool.CenterX, e.CenterX);
    }
}

TEST(EllipseFit, HyperbolaAndTooFewPointsFailWithoutOutput) {
    // Both branches of (x − 2)²/4 − (z − 1)² = 1.
    std::vector<Point> hyperbola;
    for (int i = 0; i < 20; ++i) {
        const double t = -1.5 + 0.15 * i;
        // x − 2 = ±2·cosh t and z − 1 = sinh t give cosh² t − sinh² t = 1, so each pair of points
        // lies on opposite branches.
        hyperbola.emplace_back(2 + 2 * std::cosh(t), 1 + std::sinh(t));
        hyperbola.emplace_back(2 - 2 * std::cosh(t), 1 + std::sinh(t));
    }
    // Field order is CenterX, CenterZ, SemiAxisA, SemiAxisB, Angle; the distinct values show that
    // a failing call wrote nothing.
    ELLIPSE_PARAMS e{1, 2, 3, 4, 0.5};
    // A hyperbola returns −2.
    EXPECT_EQ(LinAlgeElli(hyperbola, 40, &e), -2);
    EXPECT_EQ(e.CenterX, 1);
    EXPECT_EQ(e.SemiAxisB, 4);

    const std::vector<Point> few = EllipsePoints(0, 0, 5, 3, 0, 4);
    // Four points are too few: −1.
    EXPECT_EQ(LinAlgeElli(few, 4, &e), -1);
    EXPECT_FALSE(GetEllips(few.data(), 9, &e));
    EXPECT_EQ(e.CenterX, 1);
}

TEST(EllipseFit, ConicWithoutRealPointsIsNoEllipse) {
    // x² + z² + 1 = 0 has no real point; the same with −1 is the unit circle.
    const double empty[7] = {0, 1, 0, 1, 0, 0, 1};
    ELLIPSE_PARAMS e{1, 2, 3, 4, 0.5};
    EXPECT_EQ(GetEllipseParams(empty, &e), -2);
    EXPECT_EQ(e.SemiAxisA, 3);
    // With constant 0 it reads x² + z² = 0, which only the origin satisfies; this degenerate case
    // is also −2.
    const double point[7] = {0, 1, 0, 1, 0, 0, 0};
    EXPECT_EQ(GetEllipseParams(point, &e), -2);

    // (x − 2)² + 4(z + 1)² = 4: centre (2, −1), semi-axes 2 and 1.
    const double shifted[7] = {0, 1, 0, 4, -4, 8, 4};
    // Expanded, (x − 2)² + 4(z + 1)² = 4 is x² + 4z² − 4x + 8z + 4 = 0, the coefficients 1, 0, 4,
    // −4, 8, 4 of the array.
    ASSERT_EQ(GetEllipseParams(shifted, &e), 0);
    ExpectEllipse(e, 2, -1, 2, 1, 0, 1e-12);
}

TEST(EllipseFit, QuadraticFormDescribesTheSameEllipse) {
    const ELLIPSE_PARAMS e{7, -3, 25, 9, 0.4};
    double form[5] = {};
    // form[0] and form[1] receive the centre, form[2..4] the coefficients of the quadratic form.
    EXPECT_EQ(EllipseParamsToAlgebraicParams(form, &e), 0);
    EXPECT_EQ(form[0], 7);
    EXPECT_EQ(form[1], -3);
    for (const Point& p : EllipsePoints(7, -3, 25, 9, 0.4, 16)) {
        const double dx = p.real() - 7, dz = p.imag() + 3;
        // For every point on the ellipse, measured from the centre, form[2]·dx² + 2·form[3]·dx·dz
        // + form[4]·dz² equals 1.
        EXPECT_NEAR(form[2] * dx * dx + 2 * form[3] * dx * dz + form[4] * dz * dz, 1, 1e-12);
    }
}

TEST(EllipseFit, RelativeErrorAgainstAnAxisParallelEllipse) {
    // On the axes the ellipse radius is a or b exactly.
    const std::vector<Point> onAxes = {{13, 2}, {-7, 2}, {3, 6}, {3, -2}};
    // QErrEllipse(points, n, cx, cz, a, b) with centre (3, 2), a = 10 along X and b = 4 along Z;
    // these four points lie at x ± 10 and z ± 4 from the centre.
    EXPECT_NEAR(QErrEllipse(onAxes, 4, 3, 2, 10, 4), 0, 1e-25);
    const std::vector<Point> outside = {{14, 2}, {3, 6.4}};
    // (14, 2) is 11 from the centre where the ellipse reaches 10, giving (1/10)² = 0.01; (3, 6.4)
    // is 4.4 against 4, giving (0.4/4)² = 0.01; their mean is 0.01.
    EXPECT_NEAR(QErrEllipse(outside, 2, 3, 2, 10, 4), 0.01, 1e-12);
    // A point on the centre is 0 from it, so its term is ((0 − ρ)/ρ)² = 1 whatever the ellipse
    // radius ρ in its direction.
    EXPECT_NEAR(QErrEllipse({{3, 2}}, 1, 3, 2, 10, 4), 1, 1e-12) << "a point on the centre";
    // n = 0 returns 0.
    EXPECT_EQ(QErrEllipse(onAxes, 0, 3, 2, 10, 4), 0);
}

} // namespace
} // namespace tarvix
