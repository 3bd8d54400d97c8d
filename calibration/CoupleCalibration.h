#pragma once
// The corner finder of the scanner alignment.
#include "geometry/Point.h"

#include <vector>

namespace tarvix {

class CCoupleCalibration {
public:
    // Apex of the roof-shaped profile a scanner sees of a corner that points
    // at it (Z grows towards the scanner, so the corner is a maximum of Z):
    // the profile is split into its two flanks (SplitRoofFlanks), each flank
    // gets a trimmed line fit (GetLineOfComplex), and the apex is their
    // guarded intersection, left line first. The lines come back as
    // z = Slope·x + Offset. False when the split fails, a flank line has slope
    // and offset both 0, or the apex is (0, 0).
    bool DevideVectorAndFindInsIntersectionPoint(std::vector<Point> v, Point* apex,
                                                 TLineParameters* left,
                                                 TLineParameters* right) const;
};

// The program-wide instance.
inline constexpr CCoupleCalibration CoupleCalibration{};

} // namespace tarvix
