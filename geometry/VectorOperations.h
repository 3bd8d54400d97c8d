#pragma once
// 3D picking for the 3D view: the ray under the mouse and a segment–triangle
// intersection. Stateless; callers use the program-wide `VectorOperations`.
namespace tarvix {

// A 3D point or vector in single precision.
struct CVector3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// The view state the picking ray is computed from, as OpenGL reports it: the
// viewport (x, y, width, height) and the projection and model-view matrices in
// OpenGL's column-major order. The 3D view reads it on its own GL thread.
struct TPickState {
    int Viewport[4] = {0, 0, 1, 1};
    double Projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    double ModelView[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

// Maps a window point (x, y, depth) back to object coordinates through the
// inverse of Projection·ModelView, as the GL utility library's unprojection does
// (depth −1 … 1 here maps to normalised depth 2·depth − 1). False when the
// matrix is singular or the point lies at infinity; *out is then untouched.
bool UnProject(double winX, double winY, double winZ, const TPickState& state, double out[3]);

class TVectorOperations {
public:
    // The picking ray under the mouse: with winY = height − mouseY − 1, the window
    // points (mouseX, winY, −1) and (mouseX, winY, +1) unprojected. False (outputs
    // untouched) when the view state cannot be inverted.
    bool calc_select_line(int mouseX, int mouseY, CVector3& nearPoint, CVector3& farPoint,
                          int height, const TPickState& state) const;

    // Where the segment p–q crosses the triangle t0, t1, t2 (strictly inside):
    // true and out = the crossing; false when the segment stays on one side of
    // the triangle's plane, lies in it, or passes outside the triangle.
    bool intersect_triangle_line(CVector3 t0, CVector3 t1, CVector3 t2, CVector3 p, CVector3 q,
                                 CVector3& out) const;
};

// The program-wide instance.
inline constexpr TVectorOperations VectorOperations{};

} // namespace tarvix
