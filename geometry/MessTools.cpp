// CMessTools: lines, polynomials and circle fits.
#include "geometry/MessTools.h"

#include "geometry/CircleFits.h"

#include <algorithm>
#include <cmath>

namespace tarvix {

// Starts from a itself rather than 1, so n = 0 and n = 1 both give a; for n = 3 the loop
// multiplies twice, giving a·a·a.
double CMessTools::FastPow(double a, int n) const {
    double result = a;
    for (int i = 1; i < n; ++i) {
        result *= a;
    }
    return result;
}

// Forwards to the free function of the same name; the lines are copies, and XOverZ is passed along
// without conversion.
Point CMessTools::GetIntersectionPointOfTwoLines(TLineParameters l1, TLineParameters l2) const {
    return tarvix::GetIntersectionPointOfTwoLines(l1, l2);
}

bool CMessTools::GetBestIntersectionPointOfTwoLines(TLineParameters l1, TLineParameters l2,
                                                    Point& out) const {
    // Both lines are brought to the form z = Slope·x + Offset on local copies; a zero slope
    // becomes 1e-6 first, so inverting an x-over-z line never divides by zero.
    for (TLineParameters* l : {&l1, &l2}) {
        if (l->Slope == 0.0) {
            l->Slope = 1e-6;
        }
        if (l->XOverZ) {
            // x = s·z + o  ⇔  z = x/s − o/s
            const double slope = l->Slope;
            l->Slope = 1.0 / slope;
            l->Offset = -l->Offset / slope;
        }
    }
    // Setting s1·x + o1 = s2·x + o2 gives x = (o2 − o1)/(s1 − s2); for slopes 2 and 1 with offsets
    // 1 and 3 that is x = 2 and z = (2·3 − 1·1)/1 = 5, which lies on both lines.
    const double d = l1.Slope - l2.Slope;
    // Only exactly equal slopes fail; nearly parallel lines give a distant but finite point.
    if (d == 0.0) {
        return false;
    }
    out = Point((l2.Offset - l1.Offset) / d, (l1.Slope * l2.Offset - l2.Slope * l1.Offset) / d);
    return true;
}

bool CMessTools::GetIntersectionPointOfVecrticalPerpedicular(TLineParameters l, double x, double z,
                                                             double* outX, double* outZ) const {
    return PerpendicularFoot(l, x, z, outX, outZ);
}

bool CMessTools::DoPolynom(const std::vector<Point>& v, unsigned degree,
                           std::vector<double>& out) const {
    // The coefficient count; the size check counts every point, including those with X = 0 that
    // the sums below skip.
    const size_t terms = static_cast<size_t>(degree) + 1;
    if (v.size() < 50 || v.size() < terms) {
        return false;
    }
    // One slot more than the coefficients, and that slot stays 0. It is filled before the solve,
    // so every later failure leaves out all zeros.
    out.assign(terms + 1, 0.0);

    // Normal equations over the points with X ≠ 0.
    std::vector<double> a(terms * terms, 0.0);
    std::vector<double> y(terms, 0.0);
    auto at = [&](size_t row, size_t col) -> double& { return a[row * terms + col]; };
    for (const Point& p : v) {
        const double x = p.real();
        if (x == 0.0) {
            continue;
        }
        for (size_t i = 0; i < terms; ++i) {
            for (size_t j = 0; j < terms; ++j) {
                // Entry (i, j) is Σ x^(i+j) and y[i] is Σ x^i·z: the normal equations of the
                // polynomial fit.
                at(i, j) += std::pow(x, static_cast<double>(i + j));
            }
            y[i] += std::pow(x, static_cast<double>(i)) * p.imag();
        }
    }

    // A zero on the diagonal is moved away by swapping in the first row that has
    // non-zero elements at both mirrored places.
    for (size_t d = 0; d < terms; ++d) {
        if (at(d, d) != 0.0) {
            continue;
        }
        for (size_t r = 0; r < terms; ++r) {
            // Row r is taken only when both mirrored entries are non-zero, so after the swap both
            // diagonal places d and r hold non-zero values; if no row qualifies, the zero stays
            // and the elimination below fails.
            if (r != d && at(r, d) != 0.0 && at(d, r) != 0.0) {
                std::swap_ranges(&at(r, 0), &at(r, 0) + terms, &at(d, 0));
                std::swap(y[r], y[d]);
                break;
            }
        }
    }

    // Gaussian elimination without pivoting, then back substitution.
    for (size_t k = 0; k < terms; ++k) {
        const double pivot = at(k, k);
        // A zero pivot means the system cannot be solved this way; out keeps its zeros.
        if (pivot == 0.0) {
            return false;
        }
        for (size_t i = k + 1; i < terms; ++i) {
            const double f = at(i, k) / pivot;
            for (size_t j = k; j < terms; ++j) {
                at(i, j) -= f * at(k, j);
            }
            y[i] -= f * y[k];
        }
    }
    // Back substitution from the last row up: out[j] for j > i is already solved when row i reads
    // it, and the extra slot of out is never read.
    for (size_t i = terms; i-- > 0;) {
        double s = y[i];
        for (size_t j = i + 1; j < terms; ++j) {
            s -= at(i, j) * out[j];
        }
        out[i] = s / at(i, i);
    }
    return true;
}

bool CMessTools::DoPolynom(const Point* pts, unsigned count, unsigned degree,
                           std::vector<double>& out) const {
    // Drops only exact (0, 0) points; a point with X = 0 but Z ≠ 0 is kept here and then skipped
    // inside the sums.
    std::vector<Point> present;
    present.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        if (!IsNoPoint(pts[i])) {
            present.push_back(pts[i]);
        }
    }
    // Solving into a local vector leaves the caller's out untouched on every failure.
    std::vector<double> coefficients;
    if (!DoPolynom(present, degree, coefficients)) {
        return false;
    }
    out = std::move(coefficients);
    return true;
}

double CMessTools::F(double x, const std::vector<double>& c) const {
    if (c.empty()) {
        return 0.0;
    }
    return F(x, c.data(), static_cast<int>(c.size()));
}

double CMessTools::F(double x, const double* c, int n) const {
    if (n <= 0) {
        return 0.0;
    }
    double sum = 0.0;
    // Each term recomputes x^i with i − 1 multiplications; for c = {1, 2, 3} and x = 2 this gives
    // 3·4 + 2·2 + 1 = 17.
    for (int i = n - 1; i >= 1; --i) {
        double power = x;
        for (int k = 1; k < i; ++k) {
            power *= x;
        }
        sum += c[i] * power;
    }
    return sum + c[0];
}

double CMessTools::FHorner(double x, const double* c, int n) const {
    if (n <= 0) {
        return 0.0;
    }
    if (n == 1) {
        return c[0];
    }
    // Starts with c[n−1]·x and folds in one coefficient per multiplication; for c = {1, 2, 3} and
    // x = 2: 3·2 = 6, (6 + 2)·2 = 16, 16 + 1 = 17, the same as F.
    double r = c[n - 1] * x;
    for (int k = n - 2; k >= 1; --k) {
        r = (r + c[k]) * x;
    }
    return r + c[0];
}

int CMessTools::CircleFit(const Point* pts, int n, double* cx, double* cz, double* r) const {
    // Checked on the raw count and again after filtering, because points that lack a coordinate
    // are dropped.
    if (n < 3) {
        return -1;
    }
    std::vector<Point> valid;
    valid.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        if (HasBothCoordinates(pts[i])) {
            valid.push_back(pts[i]);
        }
    }
    if (valid.size() < 3) {
        return -1;
    }
    return LandauCircleFit(valid.data(), static_cast<int>(valid.size()), 1e-6, cx, cz, r);
}

int CMessTools::CircleFitExact(const std::vector<Point>& v, double* cx, double* cz,
                               double* r) const {
    // The outputs double as the starting estimate; the full size of v is passed along with the
    // iteration limit.
    return FitCircle(v, static_cast<int>(v.size()), cx, cz, r, 500000);
}

bool CMessTools::BestLineFit(const std::vector<Point>& v, TLineParameters& out) const {
    const size_t n = v.size();
    if (n < 5) {
        return false;
    }
    // The spreads come from the extreme X and the extreme Z over all points, zeros included.
    auto [minX, maxX] = std::minmax_element(
        v.begin(), v.end(), [](const Point& a, const Point& b) { return a.real() < b.real(); });
    auto [minZ, maxZ] = std::minmax_element(
        v.begin(), v.end(), [](const Point& a, const Point& b) { return a.imag() < b.imag(); });
    const double spreadX = std::abs(minX->real() - maxX->real());
    const double spreadZ = std::abs(minZ->imag() - maxZ->imag());

    // Regress the coordinate with the smaller spread on the other one.
    const bool xOverZ = !(spreadX > spreadZ);
    auto along = [xOverZ](const Point& p) { return xOverZ ? p.imag() : p.real(); };
    auto across = [xOverZ](const Point& p) { return xOverZ ? p.real() : p.imag(); };

    double sumAlong = 0.0, sumAcross = 0.0;
    for (const Point& p : v) {
        sumAlong += along(p);
        sumAcross += across(p);
    }
    const double mean = sumAlong / static_cast<double>(n);
    // Slope is Σ across·(along − mean) / Σ (along − mean)²; in the example: mean 5, numerator 20,
    // denominator 40, slope 0.5, offset (10 − 0.5·25)/5 = −0.5, giving x = 0.5·z − 0.5.
    double numerator = 0.0, denominator = 0.0;
    for (const Point& p : v) {
        const double d = along(p) - mean;
        numerator += across(p) * d;
        denominator += d * d;
    }
    // When every along value is equal, numerator and denominator are both 0; the check yields
    // slope 0 instead of 0/0.
    out.Slope = numerator == 0.0 ? 0.0 : numerator / denominator;
    out.Offset = (sumAcross - out.Slope * sumAlong) / static_cast<double>(n);
    out.XOverZ = xOverZ;
    return true;
}

std::pair<double, double> CMessTools::FitLine(const std::vector<Point>& v) const {
    if (v.empty()) {
        return {0.0, 0.0};
    }
    // Empty input returns (0, 0) before LeastSquaresLine is reached; a single point is passed on,
    // unlike in the pointer overload.
    return LeastSquaresLine(static_cast<int>(v.size()), [&](int i) { return v[i]; });
}

std::pair<double, double> CMessTools::FitLine(const Point* pts, int n) const {
    if (n < 2) {
        return {0.0, 0.0};
    }
    return LeastSquaresLine(n, [&](int i) { return pts[i]; });
}

void CMessTools::MoveCoordinatesToCenter(std::vector<Point>& v, double dx, double dz) const {
    // Shifts by (−dx, −dz); MoveCoordinatesToLastPos with the same values restores the points.
    for (Point& p : v) {
        p -= Point(dx, dz);
    }
}

void CMessTools::MoveCoordinatesToLastPos(std::vector<Point>& v, double dx, double dz) const {
    for (Point& p : v) {
        p += Point(dx, dz);
    }
}

} // namespace tarvix
