#pragma once
// One vertex of a taught-in calibration body: a corner of the body in the
// common coordinate system, the direction it points to, and the scanner that
// looks at it with that scanner's measuring field.
#include "geometry/Point.h"

#include <cstdint>

namespace tarvix {

// Scanner index of a vertex that no scanner looks at.
inline constexpr int32_t kNoTeachInScanner = 4;

struct structCalibTeachInProperty {
    Point point;                              // mm: real part X, imaginary part Z
    double Angle = 0.0;                       // degrees: the corner's outward bisector
    int32_t ScannerIndex = kNoTeachInScanner; // 0..3, or kNoTeachInScanner
    double ScannerXRangeAtStart = 0.0;        // mm: field width where the field starts
    double ScannerXRangeAtEnd = 0.0;          // mm: field width where it ends
    double ScannerZRange = 0.0;               // mm: field depth
    double ScannerZRangeBegin = 0.0;          // mm: distance from the scanner to the field
    bool IsInverted = false;

    bool operator==(const structCalibTeachInProperty&) const = default;
};

} // namespace tarvix
