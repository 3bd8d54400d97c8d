#pragma once
// Profile routines of the teach-in: a trimmed line fit, a point median and a
// change of coordinate system. Stateless.
#include "geometry/Point.h"

#include <vector>

namespace tarvix {

class TImageProcessing {
public:
    // Line z = Slope·x + Offset through the points sorted by X, leaving out a tenth
    // (n/10 rounded down) at each end. The zero line for fewer than 3 points.
    static TLineParameters GetLineOfComplex(std::vector<Point> points);

    // Sliding median of whole points by Z with half window h: |v| − 2h points,
    // each the middle point (own X) of its window. v is emptied afterwards.
    static std::vector<Point> MakeMedian(std::vector<Point>& v, int h);

    // The guarded line intersection.
    static Point GetIntersectionPointOfTwoLines(TLineParameters l1, TLineParameters l2);

    // Moves every point by −origin and turns it by −angle (radians). The last
    // argument is not used.
    static void BringAllPointsToTheSameCoordinateSystem(std::vector<Point>& v, Point origin,
                                                        double angle, double unused = 0.0);
};

} // namespace tarvix
