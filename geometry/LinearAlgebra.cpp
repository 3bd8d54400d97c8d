/*
 * Linear-algebra kernels with 1-based (jacobi) and row-major (MultiDimLinReg,
 * SingularValueDecomposition) array layouts. jacobi diagonalises a symmetric matrix by cyclic
 * plane rotations. MultiDimLinReg solves least-squares normal equations by Gauss–Jordan inversion,
 * and the SVD wraps Eigen's JacobiSVD. In all three, allocation failure becomes −1 instead of an
 * exception.
 */
#include "geometry/LinearAlgebra.h"

#include "geometry/HeapArray.h"

#include <Eigen/Dense>
#include <Eigen/Jacobi>

#include <algorithm>
#include <cmath>
#include <new>

namespace tarvix {

// Only the ratio, at most 1, is squared, so large inputs do not overflow: (3, 4) gives 4·sqrt(1 +
// 0.5625) = 5.
double dpythag(double a, double b) {
    const double absA = std::fabs(a);
    const double absB = std::fabs(b);
    if (absA > absB) {
        const double q = absB / absA;
        return absA * std::sqrt(1.0 + q * q);
    }
    if (absB == 0.0) {
        return 0.0;
    }
    const double q = absA / absB;
    return absB * std::sqrt(1.0 + q * q);
}

namespace {

// Below this, an off-diagonal element no longer changes the diagonal elements
// it couples and is set to zero.
bool Negligible(double offDiagonal, double dp, double dq) {
    const double g = 100.0 * std::fabs(offDiagonal);
    // True when adding 100·|a_pq| leaves both |a_pp| and |a_qq| unchanged in double precision.
    return std::fabs(dp) + g == std::fabs(dp) && std::fabs(dq) + g == std::fabs(dq);
}

} // namespace

int jacobi(double** a, int n, double* d, double** v, int* nrot) {
    if (n < 0)
        return -1;
    try {
        Eigen::MatrixXd A(n, n);
        for (int p = 0; p < n; ++p)
            for (int q = 0; q < n; ++q)
                A(p, q) = a[std::min(p, q) + 1][std::max(p, q) + 1]; // the upper triangle
        Eigen::MatrixXd V = Eigen::MatrixXd::Identity(n, n);
        *nrot = 0;
        int result = -2;
        // Cyclic sweeps of plane rotations, each zeroing one off-diagonal pair.
        for (int sweep = 1; sweep <= 50; ++sweep) {
            double sm = 0.0;
            for (int p = 0; p < n; ++p)
                for (int q = p + 1; q < n; ++q)
                    sm += std::fabs(A(p, q));
            if (sm == 0.0) {
                result = 0;
                break;
            }
            // The first three sweeps rotate only elements above a fifth of the mean off-diagonal
            // magnitude; later sweeps rotate every non-zero one.
            const double threshold = sweep < 4 ? 0.2 * sm / (static_cast<double>(n) * n) : 0.0;
            for (int p = 0; p < n; ++p) {
                for (int q = p + 1; q < n; ++q) {
                    if (sweep > 4 && Negligible(A(p, q), A(p, p), A(q, q))) {
                        A(p, q) = A(q, p) = 0.0;
                        continue;
                    }
                    if (!(std::fabs(A(p, q)) > threshold))
                        continue;
                    Eigen::JacobiRotation<double> rotation;
                    // makeJacobi picks the rotation that diagonalises the (p, q) block of Jᵀ·A·J,
                    // and the exact zeros written afterwards discard the rounding residue. V
                    // collects every rotation, so A = V·diag(d)·Vᵀ.
                    rotation.makeJacobi(A, p, q);
                    A.applyOnTheLeft(p, q, rotation.adjoint());
                    A.applyOnTheRight(p, q, rotation);
                    A(p, q) = A(q, p) = 0.0;
                    V.applyOnTheRight(p, q, rotation);
                    ++*nrot;
                }
            }
        }
        // Results are written even after 50 sweeps without convergence (result −2). d[1..n] are
        // unsorted, and column j of v belongs to d[j].
        for (int p = 0; p < n; ++p) {
            d[p + 1] = A(p, p);
            for (int q = 0; q < n; ++q)
                v[p + 1][q + 1] = V(p, q);
        }
        return result;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

int MultiDimLinReg(const double* X, const double* y, int count, int n, double* beta) {
    if (count < 0 || n < 0) {
        return -1;
    }
    // X holds count rows of n + 1 regressors, row-major, and beta receives n + 1 coefficients.
    const size_t p = static_cast<size_t>(n) + 1;
    HeapArray normal(p * p);
    HeapArray inverse(p * p);
    HeapArray g(p);
    if (!normal.ok() || !inverse.ok() || !g.ok()) {
        return -1;
    }
    // HeapArray zero-fills, so these sums start from 0; only the upper triangle of XᵀX is
    // accumulated here.
    for (size_t k = 0; k < static_cast<size_t>(count); ++k) {
        const double* row = X + k * p;
        for (size_t i = 0; i < p; ++i) {
            for (size_t j = i; j < p; ++j) {
                normal[i * p + j] += row[i] * row[j];
            }
            g[i] += row[i] * y[k];
        }
    }
    for (size_t i = 0; i < p; ++i) {
        for (size_t j = 0; j < i; ++j) {
            normal[i * p + j] = normal[j * p + i];
        }
        inverse[i * p + i] = 1.0;
    }

    // Gauss–Jordan without pivoting.
    for (size_t i = 0; i < p; ++i) {
        const double pivot = normal[i * p + i];
        // count = 0 leaves XᵀX all zero and fails here. With one all-ones regressor (n = 0), the
        // pivot is count and beta[0] becomes the mean of y.
        if (pivot == 0.0) {
            return -1;
        }
        for (size_t j = 0; j < p; ++j) {
            normal[i * p + j] /= pivot;
            inverse[i * p + j] /= pivot;
        }
        for (size_t r = 0; r < p; ++r) {
            const double f = normal[r * p + i];
            if (r == i || f == 0.0) {
                continue;
            }
            for (size_t j = 0; j < p; ++j) {
                normal[r * p + j] -= f * normal[i * p + j];
                inverse[r * p + j] -= f * inverse[i * p + j];
            }
        }
    }
    for (size_t i = 0; i < p; ++i) {
        double s = 0.0;
        for (size_t j = 0; j < p; ++j) {
            s += inverse[i * p + j] * g[j];
        }
        beta[i] = s;
    }
    return 0;
}

int SingularValueDecomposition(double* a, int m, int n, double* w, double* v) {
    if (m < n || n < 0) {
        return -1;
    }
    try {
        using RowMajor = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
        Eigen::Map<RowMajor> A(a, m, n);
        const Eigen::JacobiSVD<RowMajor> svd(A, Eigen::ComputeThinU | Eigen::ComputeThinV);
        const auto& values = svd.singularValues();
        // The check precedes every write, so −2 leaves a, w and v as they were. JacobiSVD orders
        // singular values decreasingly, so w[n − 1] is the smallest.
        if (!values.allFinite() || !svd.matrixU().allFinite() || !svd.matrixV().allFinite()) {
            return -2;
        }
        A = svd.matrixU();
        Eigen::Map<RowMajor>(v, n, n) = svd.matrixV();
        Eigen::Map<Eigen::VectorXd>(w, n) = values;
        return 0;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

} // namespace tarvix
