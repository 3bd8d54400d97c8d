#pragma once
// Straight lines, tangents and point constructions on profiles.
//
// Lines here are read as z = Slope·x + Offset unless a routine says it honours
// TLineParameters::XOverZ. Zero slopes and zero divisors are replaced by fixed
// small values, so parallel lines meet at a very distant point instead of failing.
#include "geometry/Point.h"

#include <utility>
#include <vector>

namespace tarvix {

// Scales *p to length 1; a point of length 0 stays unchanged.
void normalize(Point* p);

// Intersection of z = m1·x + b1 and z = m2·x + b2 with zero slopes taken as 1e-7
// and a zero slope difference taken as 1e-10 (no check for an unset first line).
Point IntersectLinesGuarded(double m1, double b1, double m2, double b2);

// The guarded line intersection: (0, 0) when l1's slope equals its own offset
// exactly (as for an unset line), otherwise IntersectLinesGuarded. XOverZ is ignored.
Point GetIntersectionPointOfTwoLines(TLineParameters l1, TLineParameters l2);

// Foot of the perpendicular from (x, z) onto l (read as z of x). A zero slope
// counts as 1e-6, a zero x as 1e-6; when the slope equals l.Offset exactly both
// outputs are 0. Returns true (false only if the perpendicular's slope equalled
// l's, which no real slope gives).
bool PerpendicularFoot(TLineParameters l, double x, double z, double* outX, double* outZ);

// Moves *p1 to p0 + len·u, u the unit vector of (p1 − p0) turned by +90°.
void rotate_second_point_around_firstone_on_90_degree(const Point& p0, Point* p1, double len);

// *out = centre of the circle of radius r that touches z = m·x + b at (x0, z0),
// on the left of the line's direction (increasing x).
void GetCenterPointOfCircleDependOfTangent(double x0, double z0, double m, double b, Point* out,
                                           double r);

// d = coefficients of the derivative of c (constant term first); c with fewer
// than 2 coefficients gives an empty d.
void CreateDerivativeCoeffs(const std::vector<double>& c, std::vector<double>& d);

// Tangent z = m·x + b of the polynomial c at x0.
void get_equation_of_tangent(const std::vector<double>& c, double x0, double* m, double* b);

// Least-squares line z = Slope·x + Offset through the points (zero points
// included). *out is reset first (XOverZ false); a degenerate set (all X equal)
// divides by the smallest subnormal instead of 0.
void FitLine(const std::vector<const Point*>& points, TLineParameters* out);

// Pulls p[1] towards the chord p[0]–p[2]: the foot f of the perpendicular from
// p[1] onto the chord, plus (p[1] − f)·percent/100 (100 keeps p[1], 0 puts it on
// the chord). A zero chord slope counts as 1e-6, a zero X of p[1] as 1e-6.
Point GetVectorCorrection(const Point p[3], double percent);

// Ordinary least squares of z on x over n points reached through `at(i)`:
// (slope, offset), with a zero determinant replaced by the smallest subnormal.
template <typename At> std::pair<double, double> LeastSquaresLine(int n, At at) {
    double sx = 0.0, sz = 0.0, sxx = 0.0, sxz = 0.0;
    for (int i = 0; i < n; ++i) {
        const Point p = at(i);
        sx += p.real();
        sz += p.imag();
        sxx += p.real() * p.real();
        sxz += p.real() * p.imag();
    }
    double d = n * sxx - sx * sx;
    if (d == 0.0) {
        d = 4.9406564584124654e-324;
    }
    return {(n * sxz - sx * sz) / d, (sxx * sz - sxz * sx) / d};
}

} // namespace tarvix
