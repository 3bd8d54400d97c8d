#pragma once
// What a scanner sees of a corner of a calibration body, built from the
// scanner's pose relative to the body: the test's ground truth.
#include "geometry/Point.h"
#include "measure/Limits.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace tarvix::test_bodies {

// A scanner's pose in the common system: a point p of its own frame (z grows
// towards the scanner) lies at R(angle)·p + (x, z).
struct Pose {
    double x = 0, z = 0, angle = 0;
};

inline Point Rotate(Point p, double a) {
    return p * std::polar(1.0, a);
}

inline Point ToCommon(const Pose& pose, Point p) {
    return Rotate(p, pose.angle) + Point(pose.x, pose.z);
}

inline Point ToScanner(const Pose& pose, Point c) {
    return Rotate(c - Point(pose.x, pose.z), -pose.angle);
}

// The scanner of a ring around the body: `distance` from the centre in the
// direction of corner `scanner` (at scanner × 90° from the top), looking at
// the centre, then turned by `tilt` and moved by (dx, dz).
inline Pose RingPose(int scanner, double distance, double tilt = 0, double dx = 0, double dz = 0) {
    const double q = scanner * std::numbers::pi / 2;
    const Point at = Rotate(Point(0, distance), q) + Point(dx, dz);
    return {at.real(), at.imag(), q + tilt};
}

// Corner k of the square of side `width` centred at the origin, turned so
// that corner k lies at k × 90° from the top.
inline Point SquareCorner(int k, double width) {
    const double h = std::sqrt(2.0) * width / 2;
    return Rotate(Point(0, h), k * std::numbers::pi / 2);
}

// The two faces prev–apex and apex–next as the scanner at `pose` sees them:
// `perFace` points on each, in the scanner's frame, in the order of its
// columns (x ascending), placed in the middle of a profile of 1280 points
// with (0, 0) around them.
inline std::vector<Point> SeenCorner(const Pose& pose, Point prev, Point apex, Point next,
                                     int perFace = 200) {
    std::vector<Point> seen;
    for (int i = 0; i < perFace; ++i) {
        const double t = (i + 0.5) / perFace;
        seen.push_back(ToScanner(pose, prev + (apex - prev) * t));
        seen.push_back(ToScanner(pose, apex + (next - apex) * t));
    }
    std::sort(seen.begin(), seen.end(),
              [](const Point& a, const Point& b) { return a.real() < b.real(); });
    std::vector<Point> profile(kProfilePoints);
    std::copy(seen.begin(), seen.end(), profile.begin() + (kProfilePoints - seen.size()) / 2);
    return profile;
}

// The square body's corner `scanner` as seen from `pose`.
inline std::vector<Point> SeenSquareCorner(const Pose& pose, int scanner, double width,
                                           int perFace = 200) {
    return SeenCorner(pose, SquareCorner(scanner + 1, width), SquareCorner(scanner, width),
                      SquareCorner(scanner + 3, width), perFace);
}

} // namespace tarvix::test_bodies
