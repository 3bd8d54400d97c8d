/*
 * Turns a mouse position into a picking ray and tests segments against triangles. UnProject
 * inverts the product of the column-major projection and model-view matrices and maps a window
 * point through it. calc_select_line calls it at both depth ends to get the ray's two end points
 * in float, which intersect_triangle_line can take as p and q.
 */
#include "geometry/VectorOperations.h"

#include <cmath>
#include <utility>

namespace tarvix {

namespace {

CVector3 operator-(const CVector3& a, const CVector3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
CVector3 operator+(const CVector3& a, const CVector3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
CVector3 operator*(float f, const CVector3& a) {
    return {f * a.x, f * a.y, f * a.z};
}
float Dot(const CVector3& a, const CVector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
CVector3 Cross(const CVector3& a, const CVector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
int Sign(float v) {
    return v > 0.0f ? 1 : (v < 0.0f ? -1 : 0);
}

// c = a·b for column-major 4×4 matrices.
void Multiply(const double* a, const double* b, double* c) {
    // Element (row, col) is stored at col*4+row, so a is walked along its row and b down its
    // column.
    for (int col = 0; col < 4; ++col) {
        for (int row = 0; row < 4; ++row) {
            double s = 0.0;
            for (int k = 0; k < 4; ++k) {
                s += a[k * 4 + row] * b[col * 4 + k];
            }
            c[col * 4 + row] = s;
        }
    }
}

// Inverse of a column-major 4×4 matrix by Gauss–Jordan with partial pivoting.
bool Invert(const double* m, double* inverse) {
    // Row-major augmented matrix [m | I]; once the left half is reduced to the identity, the right
    // half holds the inverse.
    double a[4][8];
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            a[row][col] = m[col * 4 + row];
            a[row][col + 4] = row == col ? 1.0 : 0.0;
        }
    }
    for (int i = 0; i < 4; ++i) {
        int pivot = i;
        for (int r = i + 1; r < 4; ++r) {
            if (std::fabs(a[r][i]) > std::fabs(a[pivot][i])) {
                pivot = r;
            }
        }
        // Written as !(x != 0) so that a NaN pivot also reports a singular matrix.
        if (!(a[pivot][i] != 0.0)) {
            return false;
        }
        std::swap(a[i], a[pivot]);
        const double p = a[i][i];
        for (double& e : a[i]) {
            e /= p;
        }
        for (int r = 0; r < 4; ++r) {
            if (r == i) {
                continue;
            }
            const double f = a[r][i];
            for (int c = 0; c < 8; ++c) {
                a[r][c] -= f * a[i][c];
            }
        }
    }
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            inverse[col * 4 + row] = a[row][col + 4];
        }
    }
    return true;
}

} // namespace

bool UnProject(double winX, double winY, double winZ, const TPickState& state, double out[3]) {
    double combined[16];
    double inverse[16];
    Multiply(state.Projection, state.ModelView, combined);
    // A zero viewport width or height would divide by zero below.
    if (!Invert(combined, inverse) || state.Viewport[2] == 0 || state.Viewport[3] == 0) {
        return false;
    }
    // Window to normalised device coordinates: x at Viewport[0] gives −1 and at Viewport[0] plus
    // width gives 1; window depth 0 gives −1.
    const double in[4] = {(winX - state.Viewport[0]) / state.Viewport[2] * 2.0 - 1.0,
                          (winY - state.Viewport[1]) / state.Viewport[3] * 2.0 - 1.0,
                          winZ * 2.0 - 1.0, 1.0};
    double result[4];
    for (int row = 0; row < 4; ++row) {
        result[row] = 0.0;
        for (int k = 0; k < 4; ++k) {
            result[row] += inverse[k * 4 + row] * in[k];
        }
    }
    if (result[3] == 0.0) {
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        out[i] = result[i] / result[3];
    }
    return true;
}

bool TVectorOperations::calc_select_line(int mouseX, int mouseY, CVector3& nearPoint,
                                         CVector3& farPoint, int height,
                                         const TPickState& state) const {
    // Flips the mouse row, whose origin is at the top, to GL's bottom origin: height 600 and
    // mouseY 0 give winY 599.
    const double winY = static_cast<double>(height) - mouseY - 1.0;
    double nearObj[3];
    double farObj[3];
    if (!UnProject(mouseX, winY, -1.0, state, nearObj) ||
        !UnProject(mouseX, winY, 1.0, state, farObj)) {
        return false;
    }
    nearPoint = {static_cast<float>(nearObj[0]), static_cast<float>(nearObj[1]),
                 static_cast<float>(nearObj[2])};
    farPoint = {static_cast<float>(farObj[0]), static_cast<float>(farObj[1]),
                static_cast<float>(farObj[2])};
    return true;
}

bool TVectorOperations::intersect_triangle_line(CVector3 t0, CVector3 t1, CVector3 t2, CVector3 p,
                                                CVector3 q, CVector3& out) const {
    // A degenerate triangle leaves the normal zero, so dp and dq are both 0, their signs match and
    // the test fails.
    CVector3 normal = Cross(t0 - t1, t0 - t2);
    const float length = std::sqrt(Dot(normal, normal));
    if (length != 0.0f) {
        normal = (1.0f / length) * normal;
    }
    const float dp = Dot(normal, p - t0);
    const float dq = Dot(normal, q - t0);
    // Equal signs mean both ends lie on one side or both lie in the plane; one end on the plane
    // (sign 0) still counts as crossing.
    if (Sign(dp) == Sign(dq)) {
        return false;
    }
    // Fraction along p–q where the signed distance is zero: dp −2 and dq 6 give f 0.25.
    const float f = -dp / (dq - dp);
    const CVector3 crossing = p + f * (q - p);
    const std::pair<CVector3, CVector3> edges[3] = {{t0, t1}, {t1, t2}, {t2, t0}};
    for (const auto& [a, b] : edges) {
        // Each edge's cross product must point along the normal; a crossing on an edge gives 0 and
        // is rejected, as is NaN.
        if (!(Dot(normal, Cross(b - a, crossing - a)) > 0.0f)) {
            return false;
        }
    }
    out = crossing;
    return true;
}

} // namespace tarvix
