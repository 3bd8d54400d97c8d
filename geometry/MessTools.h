#pragma once
// The profile toolbox: line and polynomial fits, profile filters along a profile
// and around a closed contour, an iterative circle fit and a few searches.
//
// CMessTools has no state; every routine may run on any thread at the same time.
// Callers use the program-wide instance `MessTools`. Failure is a return value
// (false or a negative code); nothing throws or reports. A coordinate of exactly 0
// marks a missing measurement; each routine says which points it skips.
#include "geometry/LineTools.h"
#include "geometry/Point.h"

#include <utility>
#include <vector>

namespace tarvix {

class CMessTools {
public:
    // a multiplied by itself until n factors; n ≤ 1 gives a.
    double FastPow(double a, int n) const;

    // The guarded line intersection (both lines read as z of x; XOverZ ignored).
    Point GetIntersectionPointOfTwoLines(TLineParameters l1, TLineParameters l2) const;

    // Intersection honouring XOverZ; zero slopes count as 1e-6. False (out not
    // written) for parallel lines.
    bool GetBestIntersectionPointOfTwoLines(TLineParameters l1, TLineParameters l2,
                                            Point& out) const;

    // Foot of the perpendicular from (x, z) onto l; see PerpendicularFoot.
    bool GetIntersectionPointOfVecrticalPerpedicular(TLineParameters l, double x, double z,
                                                     double* outX, double* outZ) const;

    // Least-squares polynomial z = Σ out[i]·x^i of the given degree over the points
    // with X ≠ 0. Needs at least 50 points (and degree + 1). On success out holds
    // degree + 2 entries, the last one 0. On failure: false; out untouched when the
    // point count is short, all zeros when the normal equations are singular.
    bool DoPolynom(const std::vector<Point>& v, unsigned degree, std::vector<double>& out) const;

    // As above after dropping the (0, 0) points; out is replaced only on success.
    bool DoPolynom(const Point* pts, unsigned count, unsigned degree,
                   std::vector<double>& out) const;

    // Polynomial value Σ c[i]·x^i; 0 for an empty vector.
    double F(double x, const std::vector<double>& c) const;
    // The same over n coefficients; 0 for n ≤ 0.
    double F(double x, const double* c, int n) const;
    // Horner evaluation over n coefficients; 0 for n ≤ 0.
    double FHorner(double x, const double* c, int n) const;

    // Iterative geometric circle fit (Landau) over the points with X ≠ 0 and Z ≠ 0,
    // tolerance 1e-6. Returns the converging iteration (≥ 0); −1 with fewer than 3
    // such points (outputs untouched) or without convergence in 500000 iterations
    // (outputs hold the last estimate).
    int CircleFit(const Point* pts, int n, double* cx, double* cz, double* r) const;

    // Geometric least-squares circle fit (Gauss–Newton, FitCircle) over all points
    // of v, up to 500000 steps. *cx, *cz, *r are the starting estimate and receive
    // the fit. Result codes as FitCircle; every negative result is a failure.
    // Start from a real estimate (CircleFit's result, or the centroid with the
    // mean distance): a start of (0, 0, 0) stops at once with result 0.
    int CircleFitExact(const std::vector<Point>& v, double* cx, double* cz, double* r) const;

    // Sliding median of Z with half window h over n points, in place; X kept. The
    // first and last h points (all points when n ≤ 2h) become (0, 0).
    void DoMedian(Point* pts, int h, int n) const;

    // Sliding mean of the non-zero Z values, in place; a window without non-zero Z,
    // or a point whose own X is 0, gives (0, 0). Edges as DoMedian.
    void DoAverage(Point* pts, int h, int n) const;

    // Mean-centred line fit of z on x, or of x on z (XOverZ true) when the Z spread
    // is at least the X spread. False (out unchanged) with fewer than 5 points.
    bool BestLineFit(const std::vector<Point>& v, TLineParameters& out) const;

    // Ordinary least squares of z on x over all points: (slope, offset).
    std::pair<double, double> FitLine(const std::vector<Point>& v) const;
    // The same over n points; (0, 0), meaning no line, for n < 2.
    std::pair<double, double> FitLine(const Point* pts, int n) const;

    // Chord-pull smoother of a closed contour with weight s and span w; the result
    // starts at the corrected input point w. Unchanged when v has fewer than 2w points.
    void InterpolateVector(std::vector<Point>& v, int s, int w) const;

    // Subtracts (dx, dz) from every point.
    void MoveCoordinatesToCenter(std::vector<Point>& v, double dx, double dz) const;
    // Adds (dx, dz) to every point.
    void MoveCoordinatesToLastPos(std::vector<Point>& v, double dx, double dz) const;

    // Radial median around the origin: each valid point's radius becomes the median
    // radius of its 2h + 1 angular neighbours; the result is sorted by angle and
    // holds the smallest-angle point twice. Unchanged when v has fewer than 2h + 1
    // points or at most h valid ones.
    void DoCircleMedian(std::vector<Point>& v, int h) const;

    // Radial mean over the first n points of v (unchanged when 2h > n).
    void DoCircleAverage(std::vector<Point>& v, int h, int n) const;

    // Local minima of the distance from the origin (stride 10 points) before
    // (first) and after (second) the angle 270°; (0, 0) where none is found.
    void GetTouchPointsUsingCircle(const std::vector<Point>& v, Point& first, Point& second) const;

    // The point nearest to (cx, cz) if nearer than 100 mm, else (0, 0).
    void GetClosestPointsOfCircleCoordinateToCenter(const std::vector<Point>& v, double cx,
                                                    double cz, Point& out) const;

    // outX = X of the lowest point below Z = 1000; not written if there is none.
    void GetXCenterOfCurve(const std::vector<Point>& v, double& outX) const;

    // Apex of a roof-shaped profile as the intersection of the two flank lines.
    bool DevideVectorAndFindInsIntersectionPoint(std::vector<Point> v, Point* apex,
                                                 TLineParameters* left,
                                                 TLineParameters* right) const;
};

// The flank split of a roof-shaped profile (rising, then falling Z): the left
// flank is every point before the first rising run of 9 steps found from the
// right end, the right flank every point after the first falling run of 9
// steps found from the left end; points with Z = 0 are left out, and a zero Z
// breaks a run. False when v has fewer than 10 points, a run is missing or a
// flank keeps fewer than 3 points.
bool SplitRoofFlanks(const std::vector<Point>& v, std::vector<Point>& leftFlank,
                     std::vector<Point>& rightFlank);

// The program-wide toolbox instance.
inline constexpr CMessTools MessTools{};

} // namespace tarvix
