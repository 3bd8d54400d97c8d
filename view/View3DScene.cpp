/*
 * Turns the snapshot ring into a coloured vertex array and builds the column-major 4×4 matrices
 * the GL widget hands to OpenGL. Draw3DScenceUsingNormals makes two passes over the ring. A range
 * pass finds the lowest and highest non-zero heights, and HeightColouringFor turns them into a
 * scale. A draw pass then colours each point by indexing a packed copy of the colour table.
 * ResizeState folds perspective, eye distance and tilt into the pick state's projection, and
 * SceneModelView builds each frame's model-view from translation and rotation.
 */
#include "view/View3DScene.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarvix {

namespace {

// Sentinels that HeightColouringFor compares by equality to tell that no point was seen, so they
// must match the range pass's start values.
constexpr double kRangeStartMin = 10000.0;
constexpr double kRangeStartMax = -10000.0;

using Matrix = std::array<double, 16>;

Matrix Identity() {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

// a·b, column-major.
Matrix Multiply(const Matrix& a, const Matrix& b) {
    Matrix c{};
    for (int col = 0; col < 4; ++col)
        for (int row = 0; row < 4; ++row) {
            double s = 0.0;
            // Element (row, col) sits at col·4 + row, so a[k·4+row] walks a's row and b[col·4+k]
            // walks b's column.
            for (int k = 0; k < 4; ++k)
                s += a[static_cast<size_t>(k * 4 + row)] * b[static_cast<size_t>(col * 4 + k)];
            c[static_cast<size_t>(col * 4 + row)] = s;
        }
    return c;
}

Matrix Translation(double x, double y, double z) {
    Matrix m = Identity();
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

// A rotation by `degrees` about the X (axis 0) or Y (axis 1) axis, as glRotate.
Matrix Rotation(double degrees, int axis) {
    const double r = degrees * std::numbers::pi / 180.0;
    const double c = std::cos(r);
    const double s = std::sin(r);
    Matrix m = Identity();
    // For X the Y–Z block takes elements 5, 6, 9 and 10, with sin in row 2 of column 1, so a
    // positive angle turns Y toward Z; for Y the block is 0, 2, 8 and 10.
    if (axis == 0) {
        m[5] = c;
        m[6] = s;
        m[9] = -s;
        m[10] = c;
    } else {
        m[0] = c;
        m[2] = -s;
        m[8] = s;
        m[10] = c;
    }
    return m;
}

Matrix Perspective(double fovyDegrees, double aspect, double zNear, double zFar) {
    // fovy·π/360 is half the field of view in radians: 45° gives 22.5°, tan ≈ 0.414, f ≈ 2.414.
    const double f = 1.0 / std::tan(fovyDegrees * std::numbers::pi / 360.0);
    Matrix m{};
    m[0] = f / aspect;
    m[5] = f;
    m[10] = (zFar + zNear) / (zNear - zFar);
    // Row 3 of column 2 copies −z into w for the perspective divide; element 15 stays 0.
    m[11] = -1.0;
    m[14] = 2.0 * zFar * zNear / (zNear - zFar);
    return m;
}

} // namespace

THeightColouring HeightColouringFor(double zmin, double zmax) {
    THeightColouring c;
    // No colouring when no point was seen (sentinels unchanged) or all heights are equal, where k
    // would be infinite.
    if (zmin != kRangeStartMin && zmax != kRangeStartMax && zmin < zmax) {
        c.possible = true;
        c.zmin = zmin;
        // Spreads the range over 4096 steps: zmin 0 and zmax 8 give k = 512, so z = 3 maps to 1536
        // before clamping.
        c.k = 4096.0 / (zmax - zmin);
    }
    return c;
}

int HeightColourIndex(double z, const THeightColouring& colouring, int entries) {
    // trunc rounds toward zero, so a height just below zmin yields −0, which passes the test below
    // as 0.
    const double i = std::trunc((z - colouring.zmin) * colouring.k);
    if (!(i >= 0.0)) // below the range (or not a number)
        return 0;
    // Clamps to the last entry: with 256 entries, index 1536 becomes 255.
    if (i > static_cast<double>(entries - 1))
        return entries - 1;
    return static_cast<int>(i);
}

T3DPointCloud::T3DPointCloud() : vertices_(static_cast<size_t>(k3DSlots) * k3DSlotPoints) {}

size_t Draw3DScenceUsingNormals(const C3DSnapshotRing& ring, int step, bool useIntensity,
                                const TProgramColors& colors, const std::atomic<bool>* eraseRequest,
                                T3DPointCloud& out) {
    step = EffectiveStep(step);
    // Checked before each slot, so an erase request ends either pass at the next slot; a null
    // pointer never stops it.
    auto erasing = [eraseRequest] { return eraseRequest && eraseRequest->load(); };

    // Range pass.
    double zmin = kRangeStartMin;
    double zmax = kRangeStartMax;
    C3DSnapshotRing::ReadTicket ticket;
    // With intensity colouring zmin and zmax keep their sentinels, so the height colouring is
    // never possible.
    if (!useIntensity) {
        for (int slot = 0; slot < k3DSlots && !erasing(); slot += step) {
            if (!ring.BeginRead(slot, ticket))
                continue;
            for (int i = 0; i < k3DSlotPoints; i += step) {
                float x, z;
                ring.PointAt(slot, i, x, z);
                // Z = 0 marks an empty point; it never widens the range and is skipped again in
                // the draw pass.
                if (z == 0.0f)
                    continue;
                zmin = std::min(zmin, static_cast<double>(z));
                zmax = std::max(zmax, static_cast<double>(z));
            }
        }
    }
    // The shortest channel list bounds the usable entries; an empty one disables height colouring.
    const int entries =
        static_cast<int>(std::min({colors.Red.size(), colors.Green.size(), colors.Blue.size()}));
    const THeightColouring colouring =
        entries > 0 ? HeightColouringFor(zmin, zmax) : THeightColouring{};

    // The table as vertex colours, so the draw pass only indexes.
    std::array<uint32_t, 4096> packed{};
    // HeightColourIndex clamps to packedEntries − 1, so only filled elements of packed are read.
    const int packedEntries = std::min(entries, static_cast<int>(packed.size()));
    auto pack = [](int r, int g, int b) {
        auto c = [](int v) { return static_cast<uint32_t>(std::clamp(v, 0, 255)); };
        // Red in the low byte, opaque alpha on top; the draw pass unpacks with the same shifts.
        return c(r) | (c(g) << 8) | (c(b) << 16) | (uint32_t{255} << 24);
    };
    for (int i = 0; i < packedEntries; ++i) {
        const auto e = static_cast<size_t>(i);
        packed[e] = pack(colors.Red[e], colors.Green[e], colors.Blue[e]);
    }
    const uint32_t white = pack(255, 255, 255);

    // Draw pass.
    TCloudVertex* v = out.Data();
    size_t n = 0;
    for (int slot = 0; slot < k3DSlots && !erasing(); slot += step) {
        if (!ring.BeginRead(slot, ticket))
            continue;
        const size_t slotStart = n;
        // The snapshot's position becomes the vertex z, so snapshots line up along that axis.
        const auto depth = static_cast<float>(ticket.position);
        for (int i = 0; i < k3DSlotPoints; i += step) {
            float x, z;
            ring.PointAt(slot, i, x, z);
            if (z == 0.0f)
                continue;
            uint32_t rgba = white;
            if (useIntensity) {
                const uint32_t g = ring.IntensityAt(slot, i);
                // Intensity fills all three channels, giving grey.
                rgba = g | (g << 8) | (g << 16) | (uint32_t{255} << 24);
            } else if (colouring.possible) {
                rgba = packed[static_cast<size_t>(HeightColourIndex(z, colouring, packedEntries))];
            }
            TCloudVertex& p = v[n++];
            p.x = x;
            // Measured Z becomes the vertex's y; X stays x.
            p.y = z;
            p.z = depth;
            p.r = static_cast<uint8_t>(rgba);
            p.g = static_cast<uint8_t>(rgba >> 8);
            p.b = static_cast<uint8_t>(rgba >> 16);
            p.a = 255;
        }
        // EndRead fails when the producer rewrote the slot meanwhile; rewinding n drops its
        // vertices, and the next slot overwrites them.
        if (!ring.EndRead(slot, ticket))
            n = slotStart; // rewritten while read: not in this frame
    }
    out.SetCount(n);
    return n;
}

TPickState ResizeState(int left, int top, int right, int bottom) {
    int h = bottom - top;
    // A zero-height panel would divide by zero in the aspect ratio.
    if (h == 0)
        h = 1;
    const int w = right - left;
    TPickState state;
    state.Viewport[0] = 0;
    state.Viewport[1] = 0;
    state.Viewport[2] = w;
    state.Viewport[3] = h;
    // P·T·R: a vertex is tilted about X, pushed 200 units away, then projected; ModelView is left
    // identity.
    const Matrix projection =
        Multiply(Multiply(Perspective(k3DFieldOfView, static_cast<double>(w) / h, k3DNear, k3DFar),
                          Translation(0.0, 0.0, -k3DEyeDistance)),
                 Rotation(k3DTilt, 0));
    std::copy(projection.begin(), projection.end(), state.Projection);
    const Matrix identity = Identity();
    std::copy(identity.begin(), identity.end(), state.ModelView);
    return state;
}

std::array<double, 16> SceneModelView(const double translation[3], double horizontal,
                                      double vertical) {
    // The horizontal turn about Y applies first, then the vertical turn about X, then the
    // translation.
    return Multiply(Multiply(Translation(translation[0], translation[1], translation[2]),
                             Rotation(-vertical, 0)),
                    Rotation(-horizontal, 1));
}

std::array<float, kFloorSquares * 4 * 3> FloorVertices() {
    std::array<float, kFloorSquares * 4 * 3> v{};
    size_t k = 0;
    for (int i = 0; i < kFloorSquares; ++i) {
        // DrawCube(a, 1, a): (−a, b, c), (a, b, c), (a, b, −c), (−a, b, −c).
        const float a = 10.0f + 100.0f * static_cast<float>(i);
        const float corners[4][3] = {{-a, 1, a}, {a, 1, a}, {a, 1, -a}, {-a, 1, -a}};
        // Twelve floats per square, so k reaches 120 after ten squares.
        for (const auto& c : corners)
            for (float f : c)
                v[k++] = f;
    }
    return v;
}

} // namespace tarvix
