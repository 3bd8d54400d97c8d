#include "geometry/LinearAlgebra.h"

#include "geometry/HeapArray.h"

#include <algorithm>
#include <cmath>

namespace tarvix {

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

// One plane rotation of the pair (x, y) with sine s and τ = s/(1 + c).
void Rotate(double& x, double& y, double s, double tau) {
    const double g = x;
    const double h = y;
    x = g - s * (h + g * tau);
    y = h + s * (g - h * tau);
}

} // namespace

int jacobi(double** a, int n, double* d, double** v, int* nrot) {
    HeapArray b(static_cast<size_t>(std::max(n, 0)) + 1);
    HeapArray z(static_cast<size_t>(std::max(n, 0)) + 1);
    if (!b.ok() || !z.ok()) {
        return -1;
    }
    for (int p = 1; p <= n; ++p) {
        for (int q = 1; q <= n; ++q) {
            v[p][q] = p == q ? 1.0 : 0.0;
        }
        b[p] = d[p] = a[p][p];
    }
    *nrot = 0;
    for (int sweep = 1; sweep <= 50; ++sweep) {
        double sm = 0.0;
        for (int p = 1; p < n; ++p) {
            for (int q = p + 1; q <= n; ++q) {
                sm += std::fabs(a[p][q]);
            }
        }
        if (sm == 0.0) {
            return 0;
        }
        const double threshold = sweep < 4 ? 0.2 * sm / (static_cast<double>(n) * n) : 0.0;
        for (int p = 1; p < n; ++p) {
            for (int q = p + 1; q <= n; ++q) {
                const double g = 100.0 * std::fabs(a[p][q]);
                if (sweep > 4 && std::fabs(d[p]) + g == std::fabs(d[p]) &&
                    std::fabs(d[q]) + g == std::fabs(d[q])) {
                    a[p][q] = 0.0;
                    continue;
                }
                if (!(std::fabs(a[p][q]) > threshold)) {
                    continue;
                }
                double h = d[q] - d[p];
                double t;
                if (std::fabs(h) + g == std::fabs(h)) {
                    t = a[p][q] / h;
                } else {
                    const double theta = 0.5 * h / a[p][q];
                    t = 1.0 / (std::fabs(theta) + std::sqrt(1.0 + theta * theta));
                    if (theta < 0.0) {
                        t = -t;
                    }
                }
                const double c = 1.0 / std::sqrt(1.0 + t * t);
                const double s = t * c;
                const double tau = s / (1.0 + c);
                h = t * a[p][q];
                z[p] -= h;
                z[q] += h;
                d[p] -= h;
                d[q] += h;
                a[p][q] = 0.0;
                for (int j = 1; j < p; ++j) {
                    Rotate(a[j][p], a[j][q], s, tau);
                }
                for (int j = p + 1; j < q; ++j) {
                    Rotate(a[p][j], a[j][q], s, tau);
                }
                for (int j = q + 1; j <= n; ++j) {
                    Rotate(a[p][j], a[q][j], s, tau);
                }
                for (int j = 1; j <= n; ++j) {
                    Rotate(v[j][p], v[j][q], s, tau);
                }
                ++*nrot;
            }
        }
        for (int p = 1; p <= n; ++p) {
            b[p] += z[p];
            d[p] = b[p];
            z[p] = 0.0;
        }
    }
    return -2;
}

int MultiDimLinReg(const double* X, const double* y, int count, int n, double* beta) {
    if (count < 0 || n < 0) {
        return -1;
    }
    const size_t p = static_cast<size_t>(n) + 1;
    HeapArray normal(p * p);
    HeapArray inverse(p * p);
    HeapArray g(p);
    if (!normal.ok() || !inverse.ok() || !g.ok()) {
        return -1;
    }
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

namespace {

double WithSignOf(double magnitude, double sign) {
    return sign >= 0.0 ? std::fabs(magnitude) : -std::fabs(magnitude);
}

} // namespace

int SingularValueDecomposition(double* a, int m, int n, double* w, double* v) {
    if (m < n || n < 0) {
        return -1;
    }
    HeapArray rv1(static_cast<size_t>(n));
    if (!rv1.ok()) {
        return -1;
    }
    auto A = [&](int row, int col) -> double& { return a[static_cast<size_t>(row) * n + col]; };
    auto V = [&](int row, int col) -> double& { return v[static_cast<size_t>(row) * n + col]; };

    // Householder reduction to bidiagonal form: diagonal in w, superdiagonal in rv1.
    double g = 0.0, scale = 0.0, anorm = 0.0;
    int l = 0;
    for (int i = 0; i < n; ++i) {
        l = i + 1;
        rv1[i] = scale * g;
        g = scale = 0.0;
        double s = 0.0;
        for (int k = i; k < m; ++k) {
            scale += std::fabs(A(k, i));
        }
        if (scale != 0.0) {
            for (int k = i; k < m; ++k) {
                A(k, i) /= scale;
                s += A(k, i) * A(k, i);
            }
            const double f = A(i, i);
            g = -WithSignOf(std::sqrt(s), f);
            const double h = f * g - s;
            A(i, i) = f - g;
            for (int j = l; j < n; ++j) {
                double sum = 0.0;
                for (int k = i; k < m; ++k) {
                    sum += A(k, i) * A(k, j);
                }
                const double factor = sum / h;
                for (int k = i; k < m; ++k) {
                    A(k, j) += factor * A(k, i);
                }
            }
            for (int k = i; k < m; ++k) {
                A(k, i) *= scale;
            }
        }
        w[i] = scale * g;
        g = scale = 0.0;
        s = 0.0;
        if (i != n - 1) {
            for (int k = l; k < n; ++k) {
                scale += std::fabs(A(i, k));
            }
            if (scale != 0.0) {
                for (int k = l; k < n; ++k) {
                    A(i, k) /= scale;
                    s += A(i, k) * A(i, k);
                }
                const double f = A(i, l);
                g = -WithSignOf(std::sqrt(s), f);
                const double h = f * g - s;
                A(i, l) = f - g;
                for (int k = l; k < n; ++k) {
                    rv1[k] = A(i, k) / h;
                }
                for (int j = l; j < m; ++j) {
                    double sum = 0.0;
                    for (int k = l; k < n; ++k) {
                        sum += A(j, k) * A(i, k);
                    }
                    for (int k = l; k < n; ++k) {
                        A(j, k) += sum * rv1[k];
                    }
                }
                for (int k = l; k < n; ++k) {
                    A(i, k) *= scale;
                }
            }
        }
        anorm = std::max(anorm, std::fabs(w[i]) + std::fabs(rv1[i]));
    }

    // Accumulation of the right-hand transformations into V.
    for (int i = n - 1; i >= 0; --i) {
        if (i < n - 1) {
            if (g != 0.0) {
                for (int j = l; j < n; ++j) {
                    V(j, i) = (A(i, j) / A(i, l)) / g;
                }
                for (int j = l; j < n; ++j) {
                    double sum = 0.0;
                    for (int k = l; k < n; ++k) {
                        sum += A(i, k) * V(k, j);
                    }
                    for (int k = l; k < n; ++k) {
                        V(k, j) += sum * V(k, i);
                    }
                }
            }
            for (int j = l; j < n; ++j) {
                V(i, j) = V(j, i) = 0.0;
            }
        }
        V(i, i) = 1.0;
        g = rv1[i];
        l = i;
    }

    // Accumulation of the left-hand transformations into U (in a).
    for (int i = n - 1; i >= 0; --i) {
        l = i + 1;
        g = w[i];
        for (int j = l; j < n; ++j) {
            A(i, j) = 0.0;
        }
        if (g != 0.0) {
            g = 1.0 / g;
            for (int j = l; j < n; ++j) {
                double sum = 0.0;
                for (int k = l; k < m; ++k) {
                    sum += A(k, i) * A(k, j);
                }
                const double f = (sum / A(i, i)) * g;
                for (int k = i; k < m; ++k) {
                    A(k, j) += f * A(k, i);
                }
            }
            for (int j = i; j < m; ++j) {
                A(j, i) *= g;
            }
        } else {
            for (int j = i; j < m; ++j) {
                A(j, i) = 0.0;
            }
        }
        A(i, i) += 1.0;
    }

    // Diagonalisation of the bidiagonal form by implicitly shifted QR.
    for (int k = n - 1; k >= 0; --k) {
        for (int iteration = 1;; ++iteration) {
            // Find the start l of the unreduced block ending at k; a negligible
            // diagonal element above it (at l − 1) asks for a cancellation first.
            bool cancel = true;
            for (l = k; l >= 0; --l) {
                if (l == 0 || std::fabs(rv1[l]) + anorm == anorm) {
                    cancel = false;
                    break;
                }
                if (std::fabs(w[l - 1]) + anorm == anorm) {
                    break;
                }
            }
            if (cancel) {
                const int nm = l - 1;
                double c = 0.0, s = 1.0;
                for (int i = l; i <= k; ++i) {
                    const double f = s * rv1[i];
                    rv1[i] = c * rv1[i];
                    if (std::fabs(f) + anorm == anorm) {
                        break;
                    }
                    g = w[i];
                    double h = dpythag(f, g);
                    w[i] = h;
                    h = 1.0 / h;
                    c = g * h;
                    s = -f * h;
                    for (int j = 0; j < m; ++j) {
                        const double y = A(j, nm);
                        const double z = A(j, i);
                        A(j, nm) = y * c + z * s;
                        A(j, i) = z * c - y * s;
                    }
                }
            }
            double z = w[k];
            if (l == k) {
                if (z < 0.0) {
                    w[k] = -z;
                    for (int j = 0; j < n; ++j) {
                        V(j, k) = -V(j, k);
                    }
                }
                break;
            }
            if (iteration == 30) {
                return -2;
            }
            // Shift from the bottom 2×2 minor.
            double x = w[l];
            const int nm = k - 1;
            double y = w[nm];
            g = rv1[nm];
            double h = rv1[k];
            double f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
            g = dpythag(f, 1.0);
            f = ((x - z) * (x + z) + h * ((y / (f + WithSignOf(g, f))) - h)) / x;
            double c = 1.0, s = 1.0;
            for (int j = l; j <= nm; ++j) {
                const int i = j + 1;
                g = rv1[i];
                y = w[i];
                h = s * g;
                g = c * g;
                z = dpythag(f, h);
                rv1[j] = z;
                c = f / z;
                s = h / z;
                f = x * c + g * s;
                g = g * c - x * s;
                h = y * s;
                y *= c;
                for (int jj = 0; jj < n; ++jj) {
                    x = V(jj, j);
                    z = V(jj, i);
                    V(jj, j) = x * c + z * s;
                    V(jj, i) = z * c - x * s;
                }
                z = dpythag(f, h);
                w[j] = z;
                if (z != 0.0) {
                    z = 1.0 / z;
                    c = f * z;
                    s = h * z;
                }
                f = c * g + s * y;
                x = c * y - s * g;
                for (int jj = 0; jj < m; ++jj) {
                    y = A(jj, j);
                    z = A(jj, i);
                    A(jj, j) = y * c + z * s;
                    A(jj, i) = z * c - y * s;
                }
            }
            rv1[l] = 0.0;
            rv1[k] = f;
            w[k] = x;
        }
    }
    return 0;
}

} // namespace tarvix
