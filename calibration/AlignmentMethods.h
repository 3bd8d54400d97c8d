#pragma once
// The two alignment methods: from the corner a scanner sees of the
// calibration body, the six alignment values of that scanner.
#include "geometry/Point.h"

#include <array>
#include <span>
#include <vector>

namespace tarvix {

// The six values one snapshot gives for one scanner, in the order of their
// settings keys. Translations and offsets in mm, angles in radians.
enum AlignmentValue : int {
    AlignXTranslation,
    AlignYTranslation,
    AlignXOffset,
    AlignYOffset,
    AlignOwnAngle,
    AlignSensorAngle,
    kAlignmentValues
};
using AlignmentSample = std::array<double, kAlignmentValues>;

// What the corner finder made of one scanner's capture, for the previews:
// the points it searched, and when it found the corner, the apex and the
// two flank lines, and the points moved as the measuring will move them
// with the values found.
struct CornerView {
    std::vector<Point> Points;
    bool Found = false;
    Point Apex;
    TLineParameters Left, Right;
    std::vector<Point> Aligned;
};

// Where the corner of the taught-in body that a scanner looks at lies in the
// common system and where it points (outward bisector, degrees).
struct TeachInCorner {
    double X = 0.0;
    double Z = 0.0;
    double AngleDeg = 0.0;
};

// Square body of side `calibWidth`, one corner facing each scanner in turn
// around it: scanner s's corner lies half a diagonal from the body's centre,
// at s × 90° from the top. Uses points 1 .. n−2 of the scanner's capture
// (untransformed points, (0, 0) where none), dropping (0, 0). Values: apex x
// and z, 0, half the diagonal, the sum of the flank slopes' arc tangents,
// s × π/2. False without a corner or with `calibWidth` 0.
bool CalculateTranslationAndAngle(std::span<const Point> capture, int scanner, double calibWidth,
                                  AlignmentSample& out, CornerView* view = nullptr);

// Taught-in body: as above over all points of the capture, with the
// corner's position as the offsets and its direction − π/2 as the sensor angle.
bool CalculateTranslationAndAngleNewMethod(std::span<const Point> capture,
                                           const TeachInCorner& corner, AlignmentSample& out,
                                           CornerView* view = nullptr);

} // namespace tarvix
