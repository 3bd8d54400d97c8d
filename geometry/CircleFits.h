#pragma once
// Circle fits of the measuring methods. None of them skips points with a zero
// coordinate: every point given takes part. Failure is a negative result.
#include "geometry/Point.h"

#include <vector>

namespace tarvix {

// Iterative geometric circle fit after Landau over n points, starting at their
// centroid: each pass sets r to the mean distance from the current centre and
// moves the centre; points within `tolerance` of the centre count but add no
// distance or direction. Converged when the centre moves by at most `tolerance`
// in X and Z: outputs (new centre, r) and the result is the pass index. After
// 500000 passes (or as soon as the centre is no longer a number) the outputs hold
// the last estimate and the result is −1. Needs n ≥ 1.
int LandauCircleFit(const Point* pts, int n, double tolerance, double* cx, double* cz, double* r);

// Geometric least-squares circle fit (minimising Σ (dᵢ − r)²) by Gauss–Newton
// steps over the first n points of v, starting from *cx, *cz, *r. Stops when the
// step is at most 1e-6 of the estimate (Euclidean norms) or after maxIter steps.
// Returns the number of steps; −2 working memory unavailable, −3 a step's linear
// system failed (both leave the outputs untouched), −4 the step limit was reached
// first (outputs hold the last estimate). A point exactly on the current centre
// contributes the radius equation only (its direction is taken as 0).
int GeoCircle(const std::vector<Point>& v, int n, double* cx, double* cz, double* r, long maxIter);

// GeoCircle over the first n points of v.
int FitCircle(const std::vector<Point>& v, int n, double* cx, double* cz, double* r, long maxIter);

// Algebraic circle fit A·(x² + z²) + B·x + C·z + D = 0 over the first n points,
// from the right singular vector of the smallest singular value. 0; −1 working
// memory unavailable; −2 the decomposition did not converge; −3 fewer than 3
// points or no real circle (collinear points). Outputs written only on success.
int AlgCircle(const std::vector<Point>& v, int n, double* cx, double* cz, double* r);

// Landau circle fit over all n points with tolerance 1e-5 (the diameter fit):
// the converging iteration (≥ 0); −1 for n < 3 (outputs untouched) or without
// convergence (outputs hold the last estimate).
int ZorvelCircleFit(const Point* pts, int n, double* cx, double* cz, double* r);
int ZorvelCircleFit(const std::vector<Point>& v, double* cx, double* cz, double* r);

// True when n ≥ 10 and ZorvelCircleFit succeeds.
bool GetCircle(const Point* pts, int n, double* cx, double* cz, double* r);

// Mean over the first n points of ((|p − c| − r)/r)²; 0 for n ≤ 0.
double QErrCircle(const std::vector<Point>& v, int n, double cx, double cz, double r);

} // namespace tarvix
