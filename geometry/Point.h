#pragma once
// The point type of all profiles: millimetres, real part X (across the conveyor),
// imaginary part Z (height). A point with both coordinates 0 is no measurement.
#include <complex>
#include <cstdint>

namespace tarvix {

using Point = std::complex<double>;

// True for the marker of a missing measurement, (0, 0).
inline bool IsNoPoint(const Point& p) {
    return p.real() == 0.0 && p.imag() == 0.0;
}

// True when both coordinates carry a value (the fits' and filters' notion of a
// valid point: a zero in either coordinate counts as missing).
inline bool HasBothCoordinates(const Point& p) {
    return p.real() != 0.0 && p.imag() != 0.0;
}

// A straight line. XOverZ false: z = Slope·x + Offset; true: x = Slope·z + Offset
// (a steep line fitted with the axes exchanged).
struct TLineParameters {
    double Slope = 0.0;
    double Offset = 0.0;
    bool XOverZ = false;
};

// A point with a tag; the element type of the radial filters' working arrays.
struct TCoordAndIndex {
    Point Coord;
    int32_t Index = 0;
};

// A point followed by a signed 64-bit index.
struct TComplexAndIndex {
    Point Coord;
    int64_t Index = 0;
};

} // namespace tarvix
