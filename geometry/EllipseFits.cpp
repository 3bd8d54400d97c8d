/*
 * Fits and converts ellipses. LinAlgeElli builds a regression over the points and solves it with
 * MultiDimLinReg. GetEllipseParams turns the resulting conic into centre, semi-axes and angle
 * through jacobi's 1-based eigen-decomposition. GetEllips adds a 10-point minimum, and QErrEllipse
 * scores points against an axis-parallel ellipse.
 */
#include "geometry/EllipseFits.h"

#include "geometry/HeapArray.h"
#include "geometry/LinearAlgebra.h"
#include "geometry/SafeMath.h"

#include <algorithm>
#include <cmath>

namespace tarvix {

int GetEllipseParams(const double* conic, ELLIPSE_PARAMS* out) {
    const double A = conic[1], B = conic[2], C = conic[3], D = conic[4], E = conic[5], F = conic[6];

    // Eigen-decomposition of the quadratic part (1-based 2×2 matrices).
    double m[3][3] = {{0, 0, 0}, {0, A, B / 2.0}, {0, B / 2.0, C}};
    double e[3][3] = {};
    double* mRows[3] = {m[0], m[1], m[2]};
    double* eRows[3] = {e[0], e[1], e[2]};
    double lambda[3] = {};
    int rotations = 0;
    // For x² + z² − 1 = 0 the matrix is already diagonal, giving λ1 = λ2 = 1 and the identity as
    // eigenvectors.
    if (jacobi(mRows, 2, lambda, eRows, &rotations) != 0) {
        return -1;
    }
    const double l1 = lambda[1], l2 = lambda[2];
    // The negated test also rejects a NaN product and a zero eigenvalue.
    if (!(l1 * l2 > 0.0)) {
        return -2;
    }
    const double e1x = e[1][1], e1z = e[2][1];
    const double e2x = e[1][2], e2z = e[2][2];
    // D and E are taken into the eigen-frame, where the conic reads λ1·u² + λ2·w² + D'·u + E'·w +
    // F = 0.
    const double dRot = e1x * D + e1z * E;
    const double eRot = e2x * D + e2z * E;

    // Centre in the eigen-frame from diag(−2λ1, −2λ2)·t = (D', E').
    const double system[4] = {-2.0 * l1, 0.0, 0.0, -2.0 * l2};
    const double rhs[2] = {dRot, eRot};
    double t[2] = {};
    if (MultiDimLinReg(system, rhs, 2, 1, t) != 0) {
        return -1;
    }
    // Completing the squares around t leaves λ1·u² + λ2·w² = k in centred coordinates. The circle
    // example gives t = 0 and k = 1, so both semi-axes are 1.
    const double k = -0.5 * (dRot * t[0] + eRot * t[1]) - F;
    // k must lie on the eigenvalues' side; otherwise the set is empty (or a point)
    // and the semi-axes would be no numbers.
    if (!(k / l1 > 0.0)) {
        // Since λ1 and λ2 share a sign, k/l1 > 0 also makes k/l2 positive.
        return -2;
    }
    out->CenterX = e1x * t[0] + e2x * t[1];
    out->CenterZ = e1z * t[0] + e2z * t[1];
    out->SemiAxisA = std::sqrt(k / l1);
    out->SemiAxisB = std::sqrt(k / l2);
    out->Angle = std::atan2(e1z, e1x);
    return 0;
}

int LinAlgeElli(const Point* pts, int n, ELLIPSE_PARAMS* out) {
    if (n < 5) {
        return -1;
    }
    HeapArray regressors(static_cast<size_t>(n) * 5);
    HeapArray response(static_cast<size_t>(n));
    if (!regressors.ok() || !response.ok()) {
        return -1;
    }
    for (int i = 0; i < n; ++i) {
        const double x = pts[i].real();
        const double z = pts[i].imag();
        double* row = regressors.data() + 5 * static_cast<size_t>(i);
        row[0] = x * z;
        row[1] = z * z - x * x;
        row[2] = x;
        row[3] = z;
        row[4] = 1.0;
        response[i] = -x * x;
    }
    double beta[5] = {};
    if (MultiDimLinReg(regressors.data(), response.data(), n, 4, beta) != 0) {
        return -1;
    }
    // −x² = β0·xz + β1·(z² − x²) + β2·x + β3·z + β4
    const double conic[7] = {0.0, 1.0 - beta[1], beta[0], beta[1], beta[2], beta[3], beta[4]};
    return GetEllipseParams(conic, out);
}

int LinAlgeElli(const std::vector<Point>& v, int n, ELLIPSE_PARAMS* out) {
    // n is clamped to 0..|v|, so a negative n fails the point count.
    return LinAlgeElli(v.data(), std::clamp(n, 0, static_cast<int>(v.size())), out);
}

bool GetEllips(const Point* pts, int n, ELLIPSE_PARAMS* out) {
    return n >= 10 && LinAlgeElli(pts, n, out) == 0;
}

int EllipseParamsToAlgebraicParams(double* form, const ELLIPSE_PARAMS* in) {
    const double a2 = in->SemiAxisA * in->SemiAxisA;
    const double b2 = in->SemiAxisB * in->SemiAxisB;
    const double c = std::cos(in->Angle);
    const double s = std::sin(in->Angle);
    form[0] = in->CenterX;
    form[1] = in->CenterZ;
    form[2] = c * c / a2 + s * s / b2;
    form[3] = c * s * (1.0 / a2 - 1.0 / b2);
    form[4] = s * s / a2 + c * c / b2;
    return 0;
}

double QErrEllipse(const std::vector<Point>& v, int n, double cx, double cz, double a, double b) {
    n = std::clamp(n, 0, static_cast<int>(v.size()));
    if (n == 0) {
        return 0.0;
    }
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const double d = std::abs(v[i] - Point(cx, cz));
        // acos yields φ in [0, π], which suffices because ρ depends only on cos² and sin².
        const double phi = d == 0.0 ? 0.0 : SafeAcos((v[i].real() - cx) / d);
        const double ac = a * std::cos(phi);
        const double bs = b * std::sin(phi);
        // ρ is the length of (a·cos φ, b·sin φ). Take a = 2 and b = 1, with a point 3 above the
        // centre: φ = π/2, ρ = 1 and e = 2, which adds 4 to the sum.
        const double rho = std::sqrt(ac * ac + bs * bs);
        const double e = (d - rho) / rho;
        sum += e * e;
    }
    return sum / n;
}

} // namespace tarvix
