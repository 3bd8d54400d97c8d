/*
 * Stateless profile helpers: a trimmed least-squares line, a sliding median by Z, a pass-through
 * to the guarded line intersection, and a shift-and-turn of points into another frame.
 */
#include "geometry/ImageProcessing.h"

#include "geometry/Comparators.h"
#include "geometry/LineTools.h"

#include <algorithm>
#include <cmath>

namespace tarvix {

TLineParameters TImageProcessing::GetLineOfComplex(std::vector<Point> points) {
    TLineParameters line;
    const size_t n = points.size();
    if (n < 3) {
        return line;
    }
    // points is a by-value copy, so sorting leaves the caller's vector as it was; NaN X values
    // sort last.
    std::sort(points.begin(), points.end(),
              [](const Point& a, const Point& b) { return LessNanLast(a.real(), b.real()); });
    // 5n/50 is n/10 rounded down: n = 25 gives trim 2 and k = 21 points in the fit.
    const size_t trim = (5 * n) / 50;
    const size_t k = n - 2 * trim;
    double sumX = 0.0, sumZ = 0.0;
    for (size_t i = trim; i < n - trim; ++i) {
        sumX += points[i].real();
        sumZ += points[i].imag();
    }
    const double meanX = sumX / static_cast<double>(k);
    double numerator = 0.0, denominator = 0.0;
    for (size_t i = trim; i < n - trim; ++i) {
        const double d = points[i].real() - meanX;
        numerator += points[i].imag() * d;
        denominator += d * d;
    }
    // Σ z·(x − x̄) equals the centred cross sum, so this is the usual slope. A zero numerator
    // gives slope 0 without dividing.
    line.Slope = numerator == 0.0 ? 0.0 : numerator / denominator;
    line.Offset = (sumZ - line.Slope * sumX) / static_cast<double>(k);
    return line;
}

std::vector<Point> TImageProcessing::MakeMedian(std::vector<Point>& v, int h) {
    const size_t half = static_cast<size_t>(std::max(h, 0));
    std::vector<Point> result;
    std::vector<Point> window(2 * half + 1);
    // With 7 points and h = 2, windows centre on indices 2, 3 and 4, giving 3 results. Fewer than
    // 2h + 1 points give none, and a negative h acts as 0.
    for (size_t i = half; i + half < v.size(); ++i) {
        std::copy(v.begin() + static_cast<std::ptrdiff_t>(i - half),
                  v.begin() + static_cast<std::ptrdiff_t>(i + half + 1), window.begin());
        std::nth_element(
            window.begin(), window.begin() + static_cast<std::ptrdiff_t>(half), window.end(),
            [](const Point& a, const Point& b) { return LessNanLast(a.imag(), b.imag()); });
        result.push_back(window[half]);
    }
    v.clear();
    return result;
}

Point TImageProcessing::GetIntersectionPointOfTwoLines(TLineParameters l1, TLineParameters l2) {
    return tarvix::GetIntersectionPointOfTwoLines(l1, l2);
}

void TImageProcessing::BringAllPointsToTheSameCoordinateSystem(std::vector<Point>& v, Point origin,
                                                               double angle, double /*unused*/) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    for (Point& p : v) {
        const Point d = p - origin;
        // With angle π/2, a point one unit along Z from origin maps to about (1, 0).
        p = Point(d.real() * c + d.imag() * s, d.imag() * c - d.real() * s);
    }
}

} // namespace tarvix
