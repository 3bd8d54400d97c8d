/*
 * Line geometry on profiles. IntersectLinesGuarded underlies both the intersection and the
 * perpendicular foot. QuarterTurnUnit gives the normal for turned points and tangent-circle
 * centres. Polynomial tangents combine CreateDerivativeCoeffs with MessTools.F.
 */
#include "geometry/LineTools.h"

#include "geometry/MessTools.h"

#include <tuple>

namespace tarvix {

namespace {

// cos 90° as evaluated in double precision; the quarter turns below use it so
// that they agree bit for bit with a rotation by the angle π/2.
constexpr double kCos90 = 6.123233995736766e-17;

// (dx, dz) turned by +90°: (c·dx − dz, dx + c·dz), scaled to length 1 unless 0.
Point QuarterTurnUnit(double dx, double dz) {
    Point r(kCos90 * dx - dz, dx + kCos90 * dz);
    normalize(&r);
    return r;
}

} // namespace

void normalize(Point* p) {
    const double len = std::abs(*p);
    if (len != 0.0) {
        *p /= len;
    }
}

Point IntersectLinesGuarded(double m1, double b1, double m2, double b2) {
    if (m1 == 0.0) {
        m1 = 1e-7;
    }
    if (m2 == 0.0) {
        m2 = 1e-7;
    }
    double d = m1 - m2;
    if (d == 0.0) {
        d = 1e-10;
    }
    // From m1·x + b1 = m2·x + b2 follow x = (b2 − b1)/d and z = m1·x + b1; z = x and z = −x + 2
    // meet at (1, 1).
    return {(b2 - b1) / d, (m1 * b2 - m2 * b1) / d};
}

Point GetIntersectionPointOfTwoLines(TLineParameters l1, TLineParameters l2) {
    if (l1.Slope == l1.Offset) {
        return {0.0, 0.0};
    }
    return IntersectLinesGuarded(l1.Slope, l1.Offset, l2.Slope, l2.Offset);
}

bool PerpendicularFoot(TLineParameters l, double x, double z, double* outX, double* outZ) {
    const double m = l.Slope == 0.0 ? 1e-6 : l.Slope;
    const double mp = -1.0 / m;
    if (m == l.Offset) {
        *outX = 0.0;
        *outZ = 0.0;
    } else {
        const double xs = x == 0.0 ? 1e-6 : x;
        // The perpendicular of slope −1/m passes through (xs, z) when its offset is z + xs/m; for
        // z = x and the point (0, 2) the foot comes out near (1, 1).
        const double bp = xs / m + z;
        const Point foot = IntersectLinesGuarded(m, l.Offset, mp, bp);
        *outX = foot.real();
        *outZ = foot.imag();
    }
    return mp != l.Slope;
}

void rotate_second_point_around_firstone_on_90_degree(const Point& p0, Point* p1, double len) {
    // With p0 = (0, 0), p1 = (2, 0) and len 3, p1 moves to about (0, 3).
    const Point d = *p1 - p0;
    *p1 = p0 + len * QuarterTurnUnit(d.real(), d.imag());
}

void GetCenterPointOfCircleDependOfTangent(double x0, double z0, double m, double b, Point* out,
                                           double r) {
    const double dx = (x0 + 1.0) - x0;
    // The direction runs to the line's point at x0 + 1, which is (1, m) when (x0, z0) lies on the
    // line. Turned +90°, m = 0, b = 0, (0, 0) and r = 2 give a centre near (0, 2).
    const double dz = ((x0 + 1.0) * m + b) - z0;
    *out = Point(x0, z0) + r * QuarterTurnUnit(dx, dz);
}

void CreateDerivativeCoeffs(const std::vector<double>& c, std::vector<double>& d) {
    d.clear();
    for (size_t i = 1; i < c.size(); ++i) {
        // {c0, c1, c2} gives {c1, 2·c2}.
        d.push_back(static_cast<double>(i) * c[i]);
    }
}

void get_equation_of_tangent(const std::vector<double>& c, double x0, double* m, double* b) {
    std::vector<double> derivative;
    // The offset makes the tangent pass through (x0, MessTools.F(x0, c)).
    CreateDerivativeCoeffs(c, derivative);
    *m = MessTools.F(x0, derivative);
    *b = MessTools.F(x0, c) - *m * x0;
}

void FitLine(const std::vector<const Point*>& points, TLineParameters* out) {
    *out = TLineParameters{};
    const auto [slope, offset] =
        LeastSquaresLine(static_cast<int>(points.size()), [&](int i) { return *points[i]; });
    out->Slope = slope;
    out->Offset = offset;
}

Point GetVectorCorrection(const Point p[3], double percent) {
    // The exact line through the chord's two ends.
    TLineParameters chord;
    // Index 2·i picks p[0] and p[2], so the two points give the exact chord.
    std::tie(chord.Slope, chord.Offset) = LeastSquaresLine(2, [&](int i) { return p[2 * i]; });
    if (chord.Slope == 0.0) {
        chord.Slope = 1e-6;
    }
    const Point p1(p[1].real() == 0.0 ? 1e-6 : p[1].real(), p[1].imag());
    double fx = 0.0;
    double fz = 0.0;
    PerpendicularFoot(chord, p1.real(), p1.imag(), &fx, &fz);
    const Point foot(fx, fz);
    // percent 50 puts the result halfway between the foot and p[1].
    return foot + (p1 - foot) * percent / 100.0;
}

} // namespace tarvix
