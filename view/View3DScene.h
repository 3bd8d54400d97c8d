#pragma once
// The scene of the 3D view as plain numbers: the point cloud of the snapshot
// ring coloured by height (or grey by intensity), the floor squares and the
// projection and model-view matrices (OpenGL's column-major order). The GL
// widget only hands these to OpenGL.
#include "geometry/GradientSpace.h"
#include "geometry/VectorOperations.h"
#include "platform/ZeroedMemory.h"
#include "view/View3DRing.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tarvix {

// One point of the cloud as the vertex buffer takes it: (X, Z, position) and
// an RGBA colour.
struct TCloudVertex {
    float x, y, z;
    uint8_t r, g, b, a;
};
static_assert(sizeof(TCloudVertex) == 16);

// Height colouring of one frame: possible when the used points span a height
// range; then entry ⌊(Z − zmin)·k⌋ of the colour table, clamped to the table.
struct THeightColouring {
    bool possible = false;
    double zmin = 0.0;
    double k = 1.0;
};

// The colouring for the heights seen in the range pass; `zmin` and `zmax`
// still hold their start values (10000, −10000) when no point was seen.
THeightColouring HeightColouringFor(double zmin, double zmax);

// The colour table entry for height `z` (0 … entries − 1).
int HeightColourIndex(double z, const THeightColouring& colouring, int entries);

// The step actually used for "StepFor3DDrawing": at least 1.
inline int EffectiveStep(int step) {
    return step < 1 ? 1 : step;
}

// Vertices of one frame's point cloud, room for every point of the ring.
class T3DPointCloud {
public:
    T3DPointCloud();
    TCloudVertex* Data() const { return vertices_.Data(); }
    size_t Capacity() const { return vertices_.Count(); }
    size_t Count() const { return count_; }
    void SetCount(size_t count) { count_ = count; }

private:
    ZeroedArray<TCloudVertex> vertices_;
    size_t count_ = 0;
};

// Builds the point cloud of one frame into `out` and returns its size: every
// `step`-th slot and every `step`-th point of it (step at least 1), points with
// Z = 0 left out; grey from the intensity when `useIntensity`, otherwise the
// height colour, or white when all used heights are equal. A slot that the
// producer rewrites while it is read is left out of this frame. While
// `eraseRequest` is set the building stops at the next slot.
size_t Draw3DScenceUsingNormals(const C3DSnapshotRing& ring, int step, bool useIntensity,
                                const TProgramColors& colors, const std::atomic<bool>* eraseRequest,
                                T3DPointCloud& out);

// --- camera -------------------------------------------------------------------
inline constexpr double k3DFieldOfView = 45.0; // degrees, vertical
inline constexpr double k3DNear = 1.0;
inline constexpr double k3DFar = 10000.0;
inline constexpr double k3DEyeDistance = 200.0;
inline constexpr double k3DTilt = 10.0; // degrees about X

// Viewport and projection of a panel rectangle (DoResize): viewport (0, 0, w,
// h) with h = bottom − top (1 when 0), a 45° perspective with near 1 and far
// 10000, then a translation by (0, 0, −200) and a 10° rotation about X; the
// model-view matrix identity.
TPickState ResizeState(int left, int top, int right, int bottom);

// The model-view matrix of a frame: translate by `translation`, rotate by
// −vertical about X, then by −horizontal about Y.
std::array<double, 16> SceneModelView(const double translation[3], double horizontal,
                                      double vertical);

// The floor: ten square outlines 100 mm apart (half-sizes 10, 110 … 910) at
// height 1 below the (0, −50, 0) shift, four corners each, as quadrilaterals.
inline constexpr int kFloorSquares = 10;
inline constexpr double kFloorShift = -50.0;
std::array<float, kFloorSquares * 4 * 3> FloorVertices();

} // namespace tarvix
