/*
 * Finds the apex of the corner a scanner sees. It splits the profile into two flanks, fits a line
 * to each and intersects them. The two lines are only written after both fits gave a line.
 */
#include "calibration/CoupleCalibration.h"

#include "geometry/ImageProcessing.h"
#include "geometry/LineTools.h"
#include "geometry/MessTools.h"

namespace tarvix {

bool CCoupleCalibration::DevideVectorAndFindInsIntersectionPoint(std::vector<Point> v, Point* apex,
                                                                 TLineParameters* left,
                                                                 TLineParameters* right) const {
    std::vector<Point> leftFlank;
    std::vector<Point> rightFlank;
    if (!SplitRoofFlanks(v, leftFlank, rightFlank))
        return false;
    const TLineParameters leftLine = TImageProcessing::GetLineOfComplex(std::move(leftFlank));
    const TLineParameters rightLine = TImageProcessing::GetLineOfComplex(std::move(rightFlank));
    for (const TLineParameters& line : {leftLine, rightLine}) {
        // A fit of slope 0 and offset 0 counts as no line, so a flat flank through the origin is
        // refused as well.
        if (line.Slope == 0.0 && line.Offset == 0.0)
            return false;
    }
    *apex = GetIntersectionPointOfTwoLines(leftLine, rightLine);
    *left = leftLine;
    *right = rightLine;
    // The apex has already been written even when it is (0, 0) and the result is false.
    return !IsNoPoint(*apex);
}

} // namespace tarvix
