#pragma once
// Fixtures shared by the geometry tests: sampled circles, ellipses and noise.
#include "geometry/Point.h"

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace tarvix::testing {

// count points on the circle (cx, cz, r), from angle `from` over `span` radians,
// with uniform noise of ±noise on each coordinate (fixed seed).
inline std::vector<Point> CirclePoints(double cx, double cz, double r, int count,
                                       double noise = 0.0, double from = 0.1,
                                       double span = 2 * std::numbers::pi) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> jitter(-noise, noise);
    std::vector<Point> points;
    for (int i = 0; i < count; ++i) {
        const double a = from + span * i / count;
        points.emplace_back(cx + r * std::cos(a) + jitter(rng), cz + r * std::sin(a) + jitter(rng));
    }
    return points;
}

// count points on the ellipse with semi-axes a (along angle phi) and b.
inline std::vector<Point> EllipsePoints(double cx, double cz, double a, double b, double phi,
                                        int count, double noise = 0.0) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> jitter(-noise, noise);
    std::vector<Point> points;
    for (int i = 0; i < count; ++i) {
        const double t = 0.05 + 2 * std::numbers::pi * i / count;
        const double u = a * std::cos(t);
        const double w = b * std::sin(t);
        points.emplace_back(cx + u * std::cos(phi) - w * std::sin(phi) + jitter(rng),
                            cz + u * std::sin(phi) + w * std::cos(phi) + jitter(rng));
    }
    return points;
}

} // namespace tarvix::testing
