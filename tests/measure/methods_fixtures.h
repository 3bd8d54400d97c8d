#pragma once
// Generated profiles and a scratch config dir for the measuring-method tests.
#include "config/ProgramSettings.h"
#include "geometry/Point.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <string>
#include <unistd.h>
#include <vector>

namespace tarvix::methods_test {

// `n` points evenly spaced in angle on the ellipse with semi-axes a (along X)
// and b (along Z) around (cx, cz); a circle when a == b.
inline std::vector<Point> Ellipse(double a, double b, int n, double cx = 300.0, double cz = 200.0) {
    std::vector<Point> v;
    for (int i = 0; i < n; ++i) {
        const double t = 2.0 * std::numbers::pi * i / n;
        v.emplace_back(cx + a * std::cos(t), cz + b * std::sin(t));
    }
    return v;
}

inline std::vector<Point> Circle(double r, int n) {
    return Ellipse(r, r, n);
}

// A trapezoid as a scanner sees it from above: the left flank rises 20 mm
// from z = 100 to the flat top z = 120 between x = -52 and -50, the top runs
// to x = 50, the right flank falls back to z = 100 at x = 52. Points every
// `step` mm along the outline.
inline std::vector<Point> Trapezoid(double step = 0.1) {
    const Point corners[] = {{-52.0, 100.0}, {-50.0, 120.0}, {50.0, 120.0}, {52.0, 100.0}};
    std::vector<Point> v;
    for (int s = 0; s < 3; ++s) {
        const Point from = corners[s], to = corners[s + 1];
        const int n = static_cast<int>(std::abs(to - from) / step);
        for (int i = 0; i < n; ++i)
            v.push_back(from + (to - from) * (static_cast<double>(i) / n));
    }
    v.push_back(corners[3]);
    return v;
}

using test_support::TempDir;

// Points the settings' method selector at the method called `name`.
inline void SelectMethod(TDlgProgramSettings& s, const std::string& name) {
    const auto items = s.GetMethodSelectorItems();
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i] == name) {
            s.SetMethodSelectorPosition(static_cast<int>(i));
            return;
        }
    }
    FAIL() << "no method " << name << " in the selector";
}

} // namespace tarvix::methods_test
