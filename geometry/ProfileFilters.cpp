// CMessTools: filters along a profile and around a closed contour, and searches.
#include "geometry/Comparators.h"
#include "geometry/MessTools.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <tuple>

namespace tarvix {

namespace {

// A contour point with its polar angle (degrees) and its distance from the
// origin, each computed once.
struct AngledPoint {
    Point Coord;
    // Degrees from GetAngle; the sorts compare this value through LessNanLast.
    double Angle;
    // Set only after invalid points have been removed; 0 until then.
    double Radius = 0.0;
};

// A lambda rather than a function, so that the sorts inline it.
constexpr auto ByAngle = [](const AngledPoint& a, const AngledPoint& b) {
    // Orders by Angle alone; with stable_sort, equal angles keep their input order.
    return LessNanLast(a.Angle, b.Angle);
};

// Shared body of the radial median and mean over the first `count` points of v.
void RadialFilter(std::vector<Point>& v, size_t count, int h, bool median) {
    std::vector<AngledPoint> sorted;
    sorted.reserve(count);
    // Only the first count points take part; any points after them are discarded when v is resized
    // at the end.
    for (size_t i = 0; i < count; ++i) {
        sorted.push_back({v[i], GetAngle(v[i])});
    }
    // A stable merge sort: contours arrive as rotated runs of ascending angle,
    // which drive a quicksort towards its worst case.
    std::stable_sort(sorted.begin(), sorted.end(), ByAngle);
    // Points that lack a coordinate are removed after sorting, so the rest keep their stable
    // order.
    std::erase_if(sorted, [](const AngledPoint& p) { return !HasBothCoordinates(p.Coord); });
    const size_t m = sorted.size();
    const size_t half = static_cast<size_t>(h);
    // With at most h valid points there is no room for the wrap below, and v is left as it was.
    if (m <= half) {
        return;
    }
    for (AngledPoint& p : sorted) {
        p.Radius = std::abs(p.Coord);
    }

    // Wrapped around the full turn: the last h, all m, then the first h + 1.
    std::vector<AngledPoint> wrapped;
    // Size m + 2h + 1. Example with m = 5, h = 1: s4, s0, s1, s2, s3, s4, s0, s1.
    wrapped.reserve(m + 2 * half + 1);
    wrapped.insert(wrapped.end(), sorted.end() - static_cast<std::ptrdiff_t>(half), sorted.end());
    wrapped.insert(wrapped.end(), sorted.begin(), sorted.end());
    wrapped.insert(wrapped.end(), sorted.begin(),
                   sorted.begin() + static_cast<std::ptrdiff_t>(half + 1));

    std::vector<double> radii(2 * half + 1);
    std::vector<AngledPoint> result;
    result.reserve(m + 1);
    // i runs from h to m + h, giving m + 1 windows; in the example the centres are s0 to s4 and
    // then s0 again, which is the duplicated smallest-angle point.
    for (size_t i = half; i + half < wrapped.size(); ++i) {
        for (size_t k = 0; k < radii.size(); ++k) {
            radii[k] = wrapped[i - half + k].Radius;
        }
        double radius;
        if (median) {
            // nth_element puts the median of the 2h + 1 radii at index h; a median of 0 drops the
            // point from the result.
            std::nth_element(radii.begin(), radii.begin() + half, radii.end(),
                             [](double a, double b) { return LessNanLast(a, b); });
            radius = radii[half];
            if (radius == 0.0) {
                continue;
            }
        } else {
            double sum = 0.0;
            for (double r : radii) {
                sum += r;
            }
            radius = sum / static_cast<double>(radii.size());
        }
        // The new point keeps the angle of its window centre, converted from degrees to radians,
        // and takes the filtered radius.
        const double a = wrapped[i].Angle * std::numbers::pi / 180.0;
        const Point p(std::cos(a) * radius, std::sin(a) * radius);
        result.push_back({p, GetAngle(p)});
    }
    // Sorted again by the angle recomputed from each rebuilt point.
    std::stable_sort(result.begin(), result.end(), ByAngle);
    // v takes exactly the size of the result, which may be smaller or larger than before.
    v.resize(result.size());
    std::transform(result.begin(), result.end(), v.begin(),
                   [](const AngledPoint& p) { return p.Coord; });
}

// Z of point k, for the flank searches.
double Z(const std::vector<Point>& v, int k) {
    return v[static_cast<size_t>(k)].imag();
}

} // namespace

void CMessTools::DoMedian(Point* pts, int h, int n) const {
    if (n <= 0 || h < 0) {
        return;
    }
    // Filtering into a separate buffer lets every window read unfiltered input; positions outside
    // h..n−h−1 stay (0, 0), and with n ≤ 2h none is filled.
    std::vector<Point> result(static_cast<size_t>(n), Point(0.0, 0.0));
    std::vector<double> window(2 * static_cast<size_t>(h) + 1);
    for (int i = h; i < n - h; ++i) {
        for (int k = -h; k <= h; ++k) {
            window[static_cast<size_t>(k + h)] = pts[i + k].imag();
        }
        // Example with h = 1 and Z values 3, 1, 2: the median 2 becomes the Z of the middle point,
        // whose X is kept.
        std::nth_element(window.begin(), window.begin() + h, window.end(),
                         [](double a, double b) { return LessNanLast(a, b); });
        result[static_cast<size_t>(i)] = Point(pts[i].real(), window[static_cast<size_t>(h)]);
    }
    std::copy(result.begin(), result.end(), pts);
}

void CMessTools::DoAverage(Point* pts, int h, int n) const {
    if (n <= 0 || h < 0) {
        return;
    }
    std::vector<Point> result(static_cast<size_t>(n), Point(0.0, 0.0));
    for (int i = h; i < n - h; ++i) {
        double sum = 0.0;
        int count = 0;
        for (int k = i - h; k <= i + h; ++k) {
            // Zero Z values neither add nor count: Z values 4, 0, 6 with h = 1 give (4 + 6)/2 = 5.
            if (pts[k].imag() != 0.0) {
                sum += pts[k].imag();
                ++count;
            }
        }
        // A point whose own X is 0 stays (0, 0) even when its window holds values.
        if (count > 0 && pts[i].real() != 0.0) {
            result[static_cast<size_t>(i)] = Point(pts[i].real(), sum / count);
        }
    }
    std::copy(result.begin(), result.end(), pts);
}

void CMessTools::InterpolateVector(std::vector<Point>& v, int s, int w) const {
    const size_t n = v.size();
    if (w < 0 || n < 2 * static_cast<size_t>(w)) {
        return;
    }
    const size_t span = static_cast<size_t>(w);
    std::vector<Point> e(v);
    // The contour is extended by its first 2w points so that windows near the end wrap around the
    // closed contour.
    e.insert(e.end(), v.begin(), v.begin() + static_cast<std::ptrdiff_t>(2 * span));
    for (size_t i = 0; i < n + span; ++i) {
        double weight = s;
        // The weight halves before each correction: s = 8 and w = 5 give weights 4, 2, 1 for j = i
        // + 2 to i + 4, so 96, 98 and 99 are passed on. The corrected e[i + 1] is read again by
        // the next i. For w ≤ 2 nothing is corrected and v is only rotated by w points.
        for (size_t j = i + 2; j < i + span; ++j) {
            weight /= 2.0;
            const Point triple[3] = {e[i], e[i + 1], e[j]};
            e[i + 1] = GetVectorCorrection(triple, 100.0 - weight);
        }
    }
    std::copy(e.begin() + static_cast<std::ptrdiff_t>(span),
              e.begin() + static_cast<std::ptrdiff_t>(span + n), v.begin());
}

void CMessTools::DoCircleMedian(std::vector<Point>& v, int h) const {
    // Checks the total size only; RadialFilter checks again after invalid points are removed.
    if (h < 0 || v.size() < 2 * static_cast<size_t>(h) + 1) {
        return;
    }
    RadialFilter(v, v.size(), h, true);
}

void CMessTools::DoCircleAverage(std::vector<Point>& v, int h, int n) const {
    // 2h is formed in long long so that a large h cannot overflow; an n beyond the size of v is
    // clamped below.
    if (h < 0 || n < 0 || 2 * static_cast<long long>(h) > n) {
        return;
    }
    RadialFilter(v, std::min(static_cast<size_t>(n), v.size()), h, false);
}

void CMessTools::GetTouchPointsUsingCircle(const std::vector<Point>& v, Point& first,
                                           Point& second) const {
    first = Point(0.0, 0.0);
    second = Point(0.0, 0.0);
    const int n = static_cast<int>(v.size());
    // Compares the distance from the origin with the points 10 places before and after; the loops
    // keep i within 10..n−11, so n < 21 finds nothing.
    auto isLocalMinimum = [&](int i) {
        const double r = std::abs(v[static_cast<size_t>(i)]);
        return std::abs(v[static_cast<size_t>(i - 10)]) > r &&
               r < std::abs(v[static_cast<size_t>(i + 10)]);
    };
    // Walks forward while the angle stays below 270°, keeping the last minimum met, the one
    // nearest 270°; the walk stops at the first point at or past 270°.
    for (int i = 10; i <= n - 11 && GetAngle(v[static_cast<size_t>(i)]) < 270.0; ++i) {
        if (isLocalMinimum(i)) {
            first = v[static_cast<size_t>(i)];
        }
    }
    // Walks backward while the angle is above 270°, so second is the last minimum met, the one
    // with the smallest index in that range.
    for (int i = n - 11; i >= 10 && GetAngle(v[static_cast<size_t>(i)]) > 270.0; --i) {
        if (isLocalMinimum(i)) {
            second = v[static_cast<size_t>(i)];
        }
    }
}

void CMessTools::GetClosestPointsOfCircleCoordinateToCenter(const std::vector<Point>& v, double cx,
                                                            double cz, Point& out) const {
    out = Point(0.0, 0.0);
    // Only a distance strictly below 100 is taken; ties keep the earlier point.
    double best = 100.0;
    for (const Point& p : v) {
        const double d = std::abs(p - Point(cx, cz));
        if (d < best) {
            best = d;
            out = p;
        }
    }
}

void CMessTools::GetXCenterOfCurve(const std::vector<Point>& v, double& outX) const {
    // Only a strictly lower Z wins, so among equally low points the X of the first is kept.
    double best = 1000.0;
    for (const Point& p : v) {
        if (p.imag() < best) {
            best = p.imag();
            outX = p.real();
        }
    }
}

bool SplitRoofFlanks(const std::vector<Point>& v, std::vector<Point>& leftFlank,
                     std::vector<Point>& rightFlank) {
    leftFlank.clear();
    rightFlank.clear();
    const int n = static_cast<int>(v.size());
    if (n < 10) {
        return false;
    }
    // A run of 9 steps in one direction with no zero Z. A search that finds no
    // run would put its flank split at the profile's end (at most 2 points beyond
    // it), which no flank of 3 points survives: that is a failure at once.
    auto fallingFrom = [&](int i) {
        for (int k = i + 1; k <= i + 9; ++k) {
            if (Z(v, k - 1) == 0.0 || Z(v, k) == 0.0 || !(Z(v, k - 1) > Z(v, k))) {
                return false;
            }
        }
        return true;
    };
    // Points k0 − 8 to k0 + 1 must strictly increase in Z; k0 running from n − 2 down to 9 keeps
    // the reads within 1 to n − 1.
    auto risingDownFrom = [&](int k0) {
        for (int k = k0; k >= k0 - 8; --k) {
            if (Z(v, k) == 0.0 || Z(v, k + 1) == 0.0 || !(Z(v, k + 1) > Z(v, k))) {
                return false;
            }
        }
        return true;
    };
    int end = -1; // the end of the first falling run from the left
    // For n = 10 this loop has no start index (n − 11 = −1), and the rising search has none
    // either, so 10 points always fail.
    for (int i = 0; i <= n - 11 && end < 0; ++i) {
        if (fallingFrom(i)) {
            // end is the last index of the falling run and belongs to the right flank.
            end = i + 9;
        }
    }
    int start = -1; // the start of the first rising run from the right
    for (int k0 = n - 2; k0 >= 9 && start < 0; --k0) {
        if (risingDownFrom(k0)) {
            // start is the first index of the rising run; the left flank stops before it.
            start = k0 - 8;
        }
    }
    if (end < 0 || start < 0) {
        return false;
    }
    for (int k = 0; k < start; ++k) {
        if (Z(v, k) != 0.0) {
            leftFlank.push_back(v[static_cast<size_t>(k)]);
        }
    }
    for (int k = end; k < n; ++k) {
        if (Z(v, k) != 0.0) {
            rightFlank.push_back(v[static_cast<size_t>(k)]);
        }
    }
    return leftFlank.size() >= 3 && rightFlank.size() >= 3;
}

bool CMessTools::DevideVectorAndFindInsIntersectionPoint(std::vector<Point> v, Point* apex,
                                                         TLineParameters* left,
                                                         TLineParameters* right) const {
    std::vector<Point> leftFlank;
    std::vector<Point> rightFlank;
    if (!SplitRoofFlanks(v, leftFlank, rightFlank)) {
        return false;
    }
    TLineParameters leftLine;
    TLineParameters rightLine;
    // A (0, 0) result from FitLine is taken as no line and fails the call.
    std::tie(leftLine.Slope, leftLine.Offset) = FitLine(leftFlank);
    std::tie(rightLine.Slope, rightLine.Offset) = FitLine(rightFlank);
    for (const TLineParameters& line : {leftLine, rightLine}) {
        if (line.Slope == 0.0 && line.Offset == 0.0) {
            return false;
        }
    }
    *apex = tarvix::GetIntersectionPointOfTwoLines(leftLine, rightLine);
    *left = leftLine;
    *right = rightLine;
    // apex, left and right have already been written when a (0, 0) apex makes this return false.
    return !IsNoPoint(*apex);
}

} // namespace tarvix
