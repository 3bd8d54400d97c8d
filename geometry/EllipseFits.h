#pragma once
// Algebraic ellipse fit, conversions between ellipse descriptions and the
// relative error of points against an ellipse. Failure is a negative result.
#include "geometry/Point.h"

#include <vector>

namespace tarvix {

// An ellipse: centre, semi-axis SemiAxisA along the direction Angle (radians, in
// (−π, π]) and SemiAxisB across it. SemiAxisA belongs to the first eigenvector of
// the conic, so it is not necessarily the larger axis.
struct ELLIPSE_PARAMS {
    double CenterX = 0.0;
    double CenterZ = 0.0;
    double SemiAxisA = 0.0;
    double SemiAxisB = 0.0;
    double Angle = 0.0;
};

// Ellipse of the conic A·x² + B·x·z + C·z² + D·x + E·z + F = 0 held in conic[1..6]
// (conic[0] unused). 0; −1 the eigen-decomposition failed; −2 the conic is no real
// ellipse (eigenvalues of opposite sign, or an empty or single-point set). *out is
// written only on success.
int GetEllipseParams(const double* conic, ELLIPSE_PARAMS* out);

// Algebraic ellipse fit by linear regression of −x² on (x·z, z² − x², x, z, 1).
// 0; −1 fewer than 5 points, working memory unavailable or regression failed;
// otherwise the failure of GetEllipseParams. *out is written only on success.
int LinAlgeElli(const Point* pts, int n, ELLIPSE_PARAMS* out);
// The same over the first n points of v.
int LinAlgeElli(const std::vector<Point>& v, int n, ELLIPSE_PARAMS* out);

// True when n ≥ 10 and LinAlgeElli succeeds.
bool GetEllips(const Point* pts, int n, ELLIPSE_PARAMS* out);

// The quadratic form (p − c)ᵀ·M·(p − c) = 1 of the ellipse:
// form = (CenterX, CenterZ, M11, M12, M22). Always 0.
int EllipseParamsToAlgebraicParams(double* form, const ELLIPSE_PARAMS* in);

// Mean over the first n points of ((d − ρ)/ρ)² against the axis-parallel ellipse
// with semi-axis a along X and b along Z around (cx, cz): d is the point's
// distance from the centre, ρ the ellipse's radius in the point's direction (a
// point on the centre counts with the direction of the X axis); 0 for n ≤ 0.
double QErrEllipse(const std::vector<Point>& v, int n, double cx, double cz, double a, double b);

} // namespace tarvix
