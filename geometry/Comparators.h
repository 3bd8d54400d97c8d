#pragma once
// Polar angle and the sort keys for qsort over doubles, ints and points.
//
// Every comparator follows the qsort convention (negative, zero, positive). The
// ones documented "ties +1" answer +1 for equal keys, so they are not
// antisymmetric: use them with qsort only (never as a std::sort predicate), and
// rely on no particular order of equal keys.
#include "geometry/Point.h"

namespace tarvix {

// A strict weak order on doubles for std::sort and std::nth_element: ascending,
// with NaN after every number (a plain `<` makes those algorithms undefined as
// soon as one NaN is among the keys).
inline bool LessNanLast(double a, double b) {
    return a < b || (b != b && a == a);
}

// Polar angle of p in degrees, in (0, 360]: the positive X axis and the origin
// give 360, (0, 1) gives 90.
double GetAngle(const Point& p);

// A key in (0, 4] that orders points as GetAngle does, without an arc tangent:
// one unit per quadrant, the tangent's share within it. Two points whose
// angles differ (by more than the rounding of either computation) compare
// alike under both; the positive X axis and the origin give 4, as they give
// 360 there. For sorting many points by angle.
inline double AngleOrderKey(const Point& p) {
    const double x = p.real();
    const double y = p.imag();
    if (y > 0.0)
        return x > 0.0 ? y / (x + y) : 1.0 - x / (y - x);
    if (y < 0.0)
        return x < 0.0 ? 2.0 + y / (x + y) : 3.0 + x / (x - y);
    return x < 0.0 ? 2.0 : 4.0;
}

int DoubleSort(const void* a, const void* b);                 // value ascending, ties 0
int IntXSort(const void* a, const void* b);                   // int32 ascending, ties +1
int CmplxXSort(const void* a, const void* b);                 // X ascending, ties +1
int CmplxYSort(const void* a, const void* b);                 // Z ascending, ties +1
int CmplxXSortIndirect(const void* a, const void* b);         // X descending, ties +1
int CmplxYSortIndirect(const void* a, const void* b);         // Z descending, ties +1
int CmplxAngleSort(const void* a, const void* b);             // GetAngle ascending, ties 0
int CoordAndIndexAngleSort(const void* a, const void* b);     // TCoordAndIndex by angle, ties 0
int ComplexAndIndexAbsSort(const void* a, const void* b);     // TComplexAndIndex by |Coord|, ties 0
int ComplexAndIndexSortByIndex(const void* a, const void* b); // TComplexAndIndex by Index, ties +1

} // namespace tarvix
