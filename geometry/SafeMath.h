#pragma once
// Domain-safe mathematics for the measuring code.
//
// The measuring code computes square roots, logarithms and inverse cosines of
// values that rounding or degenerate input can push just outside the function's
// domain (a radius from a negative variance, an arc cosine of 1.0000000000000002).
// It relies on such a domain error giving 0 instead of NaN. glibc has no hook for
// that, so every call that can meet such an argument goes through these wrappers:
// they return 0 exactly where the C library would report a domain error (EDOM)
// and the library's own value everywhere else. A NaN argument is no domain error
// and stays NaN; pole errors (log(0), pow(0, -1)) keep their infinities.
#include <cmath>

namespace tarvix {

// Square root; 0 for a negative argument (−0 stays −0).
inline double SafeSqrt(double x) {
    return x < 0.0 ? 0.0 : std::sqrt(x);
}

// Natural logarithm; 0 for a negative argument.
inline double SafeLog(double x) {
    return x < 0.0 ? 0.0 : std::log(x);
}

// Decimal logarithm; 0 for a negative argument.
inline double SafeLog10(double x) {
    return x < 0.0 ? 0.0 : std::log10(x);
}

// Arc cosine in radians; 0 outside [−1, 1].
inline double SafeAcos(double x) {
    return (x < -1.0 || x > 1.0) ? 0.0 : std::acos(x);
}

// Arc sine in radians; 0 outside [−1, 1].
inline double SafeAsin(double x) {
    return (x < -1.0 || x > 1.0) ? 0.0 : std::asin(x);
}

// x to the power y; 0 for a finite negative base with a finite non-integer exponent.
inline double SafePow(double x, double y) {
    if (x < 0.0 && std::isfinite(x) && std::isfinite(y) && std::trunc(y) != y) {
        return 0.0;
    }
    return std::pow(x, y);
}

// Polar angle of (x, y) in radians; 0 at the origin whatever the signs of the zeros
// (the angle of no direction), so that (−0, 0) and (0, 0) agree.
inline double SafeAtan2(double y, double x) {
    if (y == 0.0 && x == 0.0) {
        return 0.0;
    }
    return std::atan2(y, x);
}

// Remainder of x / y; 0 for y = 0 or an infinite x (unless an argument is NaN).
inline double SafeFmod(double x, double y) {
    if (!std::isnan(x) && !std::isnan(y) && (y == 0.0 || std::isinf(x))) {
        return 0.0;
    }
    return std::fmod(x, y);
}

} // namespace tarvix
