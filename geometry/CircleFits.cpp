/*
 * Fits circles to 2D points held as complex numbers, with the real part as x and the imaginary
 * part as z. LandauCircleFit repeats a fixed-point centre update, GeoCircle refines a given circle
 * by Gauss-Newton steps on the radial distances, and AlgCircle solves the algebraic circle
 * equation with one singular value decomposition. The fits write through out-pointers and report
 * failure as negative codes, and QErrCircle scores a circle against the points afterwards.
 */
#include "geometry/CircleFits.h"

#include "geometry/HeapArray.h"
#include "geometry/LinearAlgebra.h"

#include <algorithm>
#include <cmath>

namespace tarvix {

namespace {

constexpr int kLandauIterations = 500000;
// Below this, the quadratic coefficient of the algebraic circle fit's unit
// vector is rounding noise of a straight line.
constexpr double kLineCoefficient = 1e-12;

// The first n of v, with n limited to what v holds.
int UsableCount(const std::vector<Point>& v, int n) {
    return std::clamp(n, 0, static_cast<int>(v.size()));
}

} // namespace

// Every point on a circle satisfies c = p + r·u, with u the unit vector from p to the centre.
// Averaging gives each pass's update: the point mean plus the mean distance times the mean of
// those unit vectors. The first centre is the mean itself.
int LandauCircleFit(const Point* pts, int n, double tolerance, double* cx, double* cz, double* r) {
    double meanX = 0.0, meanZ = 0.0;
    for (int i = 0; i < n; ++i) {
        meanX += pts[i].real();
        meanZ += pts[i].imag();
    }
    meanX /= n;
    meanZ /= n;

    double x = meanX, z = meanZ, radius = 0.0;
    for (int j = 0; j < kLandauIterations; ++j) {
        double distanceSum = 0.0, directionX = 0.0, directionZ = 0.0;
        for (int i = 0; i < n; ++i) {
            const double dx = pts[i].real() - x;
            const double dz = pts[i].imag() - z;
            const double d = std::sqrt(dx * dx + dz * dz);
            // Points within tolerance of the centre are left out of the sums but still count in n.
            if (d > tolerance) {
                distanceSum += d;
                directionX -= dx / d;
                directionZ -= dz / d;
            }
        }
        radius = distanceSum / n;
        const double nextX = meanX + radius * directionX / n;
        const double nextZ = meanZ + radius * directionZ / n;
        const bool converged =
            std::fabs(nextX - x) <= tolerance && std::fabs(nextZ - z) <= tolerance;
        x = nextX;
        z = nextZ;
        if (converged) {
            *cx = x;
            *cz = z;
            *r = radius;
            // Returns the zero-based pass number. After 500000 passes or a non-finite centre it
            // returns -1; the outputs are written in both cases.
            return j;
        }
        if (!std::isfinite(x) || !std::isfinite(z)) {
            break; // a centre that is no number never converges
        }
    }
    *cx = x;
    *cz = z;
    *r = radius;
    return -1;
}

int GeoCircle(const std::vector<Point>& v, int n, double* cx, double* cz, double* r, long maxIter) {
    n = UsableCount(v, n);
    HeapArray jacobian(static_cast<size_t>(n) * 3);
    HeapArray residual(static_cast<size_t>(n));
    if (!jacobian.ok() || !residual.ok()) {
        return -2;
    }
    // The caller's cx, cz and r are the starting circle. step starts equal to p, so the first test
    // passes unless p is all zero, in which case 0 is returned at once.
    double p[3] = {*cx, *cz, *r};
    double step[3] = {p[0], p[1], p[2]};
    int steps = 0;
    for (;;) {
        const double stepNorm =
            std::sqrt(step[0] * step[0] + step[1] * step[1] + step[2] * step[2]);
        const double norm = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        // Written as "not within" so that a non-number estimate never passes as converged.
        const bool open = !(stepNorm <= 1e-6 * norm);
        if (steps >= maxIter || !open) {
            *cx = p[0];
            *cz = p[1];
            *r = p[2];
            return open ? -4 : steps;
        }
        for (int i = 0; i < n; ++i) {
            const double dx = p[0] - v[i].real();
            const double dz = p[1] - v[i].imag();
            const double d = std::sqrt(dx * dx + dz * dz);
            // The rows are the negated derivatives of the residual d − r, so the solved step is
            // added to p directly. A point lying on the centre gets a zero direction instead of a
            // division by zero.
            jacobian[3 * i] = d == 0.0 ? 0.0 : -dx / d;
            jacobian[3 * i + 1] = d == 0.0 ? 0.0 : -dz / d;
            jacobian[3 * i + 2] = 1.0;
            residual[i] = d - p[2];
        }
        if (MultiDimLinReg(jacobian.data(), residual.data(), n, 2, step) != 0 ||
            !std::isfinite(step[0]) || !std::isfinite(step[1]) || !std::isfinite(step[2])) {
            // The outputs are left untouched on this code and on -2.
            return -3;
        }
        ++steps;
        for (int k = 0; k < 3; ++k) {
            p[k] += step[k];
        }
    }
}

int FitCircle(const std::vector<Point>& v, int n, double* cx, double* cz, double* r, long maxIter) {
    return GeoCircle(v, n, cx, cz, r, maxIter);
}

// Fits A(x²+z²) + Bx + Cz + D = 0 with the right singular vector of the smallest singular value.
// For example, points on the circle with centre (1, 0) and radius 1 give x² + z² − 2x = 0, so (A,
// B, C, D) is proportional to (1, −2, 0, 0), the centre is (1, 0) and r² = 1 + 0 − 0 = 1.
int AlgCircle(const std::vector<Point>& v, int n, double* cx, double* cz, double* r) {
    n = UsableCount(v, n);
    if (n < 3) {
        return -3;
    }
    // Rows (x² + z², x, z, 1); at least four rows, padded with zero rows, which
    // change neither V nor the singular values.
    const int rows = std::max(n, 4);
    HeapArray a(static_cast<size_t>(rows) * 4);
    HeapArray w(4);
    HeapArray vt(16);
    if (!a.ok() || !w.ok() || !vt.ok()) {
        return -1;
    }
    for (int i = 0; i < n; ++i) {
        const double x = v[i].real();
        const double z = v[i].imag();
        a[4 * i] = x * x + z * z;
        a[4 * i + 1] = x;
        a[4 * i + 2] = z;
        a[4 * i + 3] = 1.0;
    }
    const int result = SingularValueDecomposition(a.data(), rows, 4, w.data(), vt.data());
    if (result != 0) {
        // A non-zero code from the decomposition is passed on unchanged.
        return result;
    }
    int smallest = 0;
    for (int k = 1; k < 4; ++k) {
        if (w[k] < w[smallest]) {
            smallest = k;
        }
    }
    const double A = vt[smallest];
    const double B = vt[4 + smallest];
    const double C = vt[8 + smallest];
    const double D = vt[12 + smallest];
    // The vector has unit length; a quadratic coefficient at rounding level
    // means the points lie on a line (no circle).
    if (std::fabs(A) <= kLineCoefficient) {
        return -3;
    }
    const double centerX = -0.5 * B / A;
    const double centerZ = -0.5 * C / A;
    const double squaredRadius = centerX * centerX + centerZ * centerZ - D / A;
    // Written as a negated test, so NaN is rejected as well as a zero or negative square.
    if (!(squaredRadius > 0.0) || !std::isfinite(squaredRadius)) {
        return -3;
    }
    *cx = centerX;
    *cz = centerZ;
    *r = std::sqrt(squaredRadius);
    return 0;
}

int ZorvelCircleFit(const Point* pts, int n, double* cx, double* cz, double* r) {
    if (n < 3) {
        return -1;
    }
    // The same 1e-5 serves both as the convergence limit and as the distance under which a point
    // is skipped.
    return LandauCircleFit(pts, n, 1e-5, cx, cz, r);
}

int ZorvelCircleFit(const std::vector<Point>& v, double* cx, double* cz, double* r) {
    return ZorvelCircleFit(v.data(), static_cast<int>(v.size()), cx, cz, r);
}

bool GetCircle(const Point* pts, int n, double* cx, double* cz, double* r) {
    // Needs at least 10 points, and it takes any non-negative pass count as success.
    return n >= 10 && ZorvelCircleFit(pts, n, cx, cz, r) >= 0;
}

// Returns the mean squared relative radial error. For example, with r = 10, a point at distance 11
// gives e = 0.1 and adds 0.01 to the sum. No usable points give 0.
double QErrCircle(const std::vector<Point>& v, int n, double cx, double cz, double r) {
    n = UsableCount(v, n);
    if (n == 0) {
        return 0.0;
    }
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const double e = (std::abs(v[i] - Point(cx, cz)) - r) / r;
        sum += e * e;
    }
    return sum / n;
}

} // namespace tarvix
