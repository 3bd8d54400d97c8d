/*
 * Accumulates the normal-equation sums of a polynomial fit as samples arrive and solves them
 * lazily. Add adds the power sums Σx^(i+j) and Σx^i·z and clears the solved flag. Solve, reached
 * through IsValid and GetKoeff, inverts a copy of the normal matrix by Gauss–Jordan and multiplies
 * the inverse with the right-hand side, caching the result until the next Add or Clear. The
 * parabola readers take coefficients 0 to 2 through GetKoeff, so a lower degree yields zeros for
 * the missing ones.
 */
#include "geometry/PolyReg.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvix {

// A degree of −3 becomes 0, giving one coefficient and a 1×1 normal matrix.
TPolyReg::TPolyReg(int d)
    : degree_(std::max(d, 0)), size_(degree_ + 1),
      normal_(static_cast<size_t>(size_) * static_cast<size_t>(size_), 0.0),
      inverse_(normal_.size(), 0.0), rhs_(static_cast<size_t>(size_), 0.0),
      coefficients_(static_cast<size_t>(size_), 0.0) {}

void TPolyReg::Clear() {
    std::fill(normal_.begin(), normal_.end(), 0.0);
    std::fill(inverse_.begin(), inverse_.end(), 0.0);
    std::fill(rhs_.begin(), rhs_.end(), 0.0);
    std::fill(coefficients_.begin(), coefficients_.end(), 0.0);
    solved_ = false;
    count_ = 0.0;
}

double TPolyReg::FastPow(double a, int n) {
    double result = 1.0;
    for (int i = 0; i < n; ++i) {
        result *= a;
    }
    return result;
}

double TPolyReg::Add(double x, double z) {
    solved_ = false;
    for (int i = 0; i < size_; ++i) {
        for (int j = 0; j <= i; ++j) {
            // Only the lower triangle is computed and then mirrored. For x = 0 every term,
            // including the constant one at (0, 0), adds 0, yet count_ still grows and counts
            // toward the minimum in Solve.
            const double h = x == 0.0 ? 0.0 : FastPow(x, i + j);
            normal_[static_cast<size_t>(i * size_ + j)] += h;
            if (i != j) {
                normal_[static_cast<size_t>(j * size_ + i)] += h;
            }
        }
    }
    if (x != 0.0) {
        for (int i = 0; i < size_; ++i) {
            rhs_[static_cast<size_t>(i)] += FastPow(x, i) * z;
        }
    }
    count_ += 1.0;
    return count_;
}

int TPolyReg::MatrixInverse() {
    // Eliminates on a copy, so normal_ keeps accumulating after a solve; a −1 return leaves
    // inverse_ partly reduced, but solved_ stays false.
    std::vector<double> a = normal_;
    const size_t n = static_cast<size_t>(size_);
    std::fill(inverse_.begin(), inverse_.end(), 0.0);
    for (size_t i = 0; i < n; ++i) {
        inverse_[i * n + i] = 1.0;
    }
    for (size_t i = 0; i < n; ++i) {
        const double pivot = a[i * n + i];
        if (pivot == 0.0) {
            return -1;
        }
        for (size_t j = 0; j < n; ++j) {
            a[i * n + j] /= pivot;
            inverse_[i * n + j] /= pivot;
        }
        for (size_t r = 0; r < n; ++r) {
            const double f = a[r * n + i];
            if (r == i || f == 0.0) {
                continue;
            }
            for (size_t j = 0; j < n; ++j) {
                a[r * n + j] -= f * a[i * n + j];
                inverse_[r * n + j] -= f * inverse_[i * n + j];
            }
        }
    }
    return 0;
}

void TPolyReg::MatrixMul() {
    const size_t n = static_cast<size_t>(size_);
    for (size_t i = 0; i < n; ++i) {
        double s = 0.0;
        for (size_t j = 0; j < n; ++j) {
            s += inverse_[i * n + j] * rhs_[j];
        }
        coefficients_[i] = s;
    }
}

bool TPolyReg::Solve() {
    // The sample count is compared with the degree: degree 2 needs at least 3 samples.
    if (count_ <= degree_) {
        return false;
    }
    if (!solved_) {
        if (MatrixInverse() != 0) {
            return false;
        }
        MatrixMul();
        solved_ = true;
    }
    return true;
}

bool TPolyReg::IsValid() {
    return Solve();
}

double TPolyReg::GetKoeff(int i) {
    if (i < 0 || i > degree_ || !Solve()) {
        return 0.0;
    }
    return coefficients_[static_cast<size_t>(i)];
}

double TPolyReg::GetValue(double x) {
    return GetKoeff(0) + GetKoeff(1) * x + GetKoeff(2) * x * x;
}

bool TPolyReg::Equotion() {
    double p = GetKoeff(1);
    double q = GetKoeff(0);
    const double c2 = GetKoeff(2);
    if (c2 != 0.0) {
        p /= c2;
        q /= c2;
    }
    // The discriminant is compared exactly: coefficients (1, −2, 1) give p = −2, q = 1 and 1 − 1 =
    // 0, so the result is true.
    return (p / 2.0) * (p / 2.0) - q == 0.0;
}

double TPolyReg::GetNull() {
    return -0.5 * GetKoeff(1);
}

double TPolyReg::IntersectionNormale(double x, TPolyReg& other) {
    const double c0 = GetKoeff(0), c1 = GetKoeff(1), c2 = GetKoeff(2);
    double m, n;
    // The line's slope m and offset n come from this parabola's coefficients and x; c2 = 0
    // switches to the straight-line form.
    if (c2 != 0.0) {
        m = -1.0 / (2.0 * c2);
        n = (4.0 * c2 * c2 + 1.0) * x / (2.0 * c2) + c1;
    } else {
        m = -1.0 / c1;
        n = (c1 - m) * x + c0;
    }
    const double e0 = other.GetKoeff(0), e1 = other.GetKoeff(1), e2 = other.GetKoeff(2);
    if (e2 == 0.0) {
        if (m - e1 == 0.0) {
            return std::numeric_limits<double>::max();
        }
        return (e0 - n) / (m - e1);
    }
    // Substituting the line into e2·X² + e1·X + e0 gives X² + p·X + q = 0. Example: other = X², m
    // = 0, n = 4, x = 1 gives p = 0, q = −4, disc = 4 and roots ±2; 2 is returned as the one
    // nearer to 1. A tie picks the lower root.
    const double p = (e1 - m) / e2;
    const double q = (e0 - n) / e2;
    const double disc = p * p / 4.0 - q;
    if (disc < 0.0) {
        return 0.0;
    }
    if (disc == 0.0) {
        return -p / 2.0;
    }
    const double lower = -p / 2.0 - std::sqrt(disc);
    const double upper = -p / 2.0 + std::sqrt(disc);
    return std::fabs(upper - x) < std::fabs(lower - x) ? upper : lower;
}

} // namespace tarvix
