/*
 * Polar angle and the qsort comparators. Each comparator reads its two keys through As and ranks
 * them with Order (equal keys give 0) or LessOrPlusOne (equal keys give +1). The angle comparators
 * go through GetAngle, so every comparison costs two arc tangents.
 */
#include "geometry/Comparators.h"

#include "geometry/SafeMath.h"

#include <numbers>

namespace tarvix {

double GetAngle(const Point& p) {
    const double angle = SafeAtan2(p.imag(), p.real()) * 180.0 / std::numbers::pi;
    // Non-positive angles move up a full turn: −90 gives 270 and 0 gives 360.
    return angle <= 0.0 ? angle + 360.0 : angle;
}

namespace {

template <typename T> const T& As(const void* p) {
    return *static_cast<const T*>(p);
}

// Three-way order with ties 0.
int Order(double a, double b) {
    if (a < b) {
        return -1;
    }
    // Any comparison with NaN is false both ways, so Order(NaN, 1) is 0 and a NaN ties with every
    // key.
    return a > b ? 1 : 0;
}

// "Less" or +1: the tie behaviour of the X/Z and index sorts.
int LessOrPlusOne(bool less) {
    return less ? -1 : 1;
}

} // namespace

int DoubleSort(const void* a, const void* b) {
    return Order(As<double>(a), As<double>(b));
}

int IntXSort(const void* a, const void* b) {
    return LessOrPlusOne(As<int32_t>(a) < As<int32_t>(b));
}

int CmplxXSort(const void* a, const void* b) {
    return LessOrPlusOne(As<Point>(a).real() < As<Point>(b).real());
}

int CmplxYSort(const void* a, const void* b) {
    return LessOrPlusOne(As<Point>(a).imag() < As<Point>(b).imag());
}

int CmplxXSortIndirect(const void* a, const void* b) {
    // The greater-than test makes this and CmplxYSortIndirect descending; equal keys still give
    // +1.
    return LessOrPlusOne(As<Point>(a).real() > As<Point>(b).real());
}

int CmplxYSortIndirect(const void* a, const void* b) {
    return LessOrPlusOne(As<Point>(a).imag() > As<Point>(b).imag());
}

int CmplxAngleSort(const void* a, const void* b) {
    return Order(GetAngle(As<Point>(a)), GetAngle(As<Point>(b)));
}

int CoordAndIndexAngleSort(const void* a, const void* b) {
    return Order(GetAngle(As<TCoordAndIndex>(a).Coord), GetAngle(As<TCoordAndIndex>(b).Coord));
}

int ComplexAndIndexAbsSort(const void* a, const void* b) {
    return Order(std::abs(As<TComplexAndIndex>(a).Coord), std::abs(As<TComplexAndIndex>(b).Coord));
}

int ComplexAndIndexSortByIndex(const void* a, const void* b) {
    return LessOrPlusOne(As<TComplexAndIndex>(a).Index < As<TComplexAndIndex>(b).Index);
}

} // namespace tarvix
