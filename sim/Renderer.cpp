/*
 * Builds each column's ray in the scene's common frame once per scanner, then turns scene hits
 * into measurements. HitDistance keeps only first hits inside the measuring depth. RenderRows adds
 * noise and dropouts and stores rows in 1/32 steps. The static ApplyWindow cuts those absolute
 * rows down to a frame's row window. The scene is held by reference, so it must outlive the
 * renderer.
 */
#include "sim/Renderer.h"

#include <cmath>
#include <numbers>

namespace tarvix::sim {

ScannerRenderer::ScannerRenderer(const Scene& scene, size_t scannerIndex)
    : scene_(scene), geometry_(scene.scanners.at(scannerIndex).type) {
    const ScannerPose& pose = scene.scanners[scannerIndex];
    const double a = pose.angleDeg * std::numbers::pi / 180;
    const double c = std::cos(a), s = std::sin(a);
    const int n = geometry_.Type().columns;
    ox_.resize(n);
    oz_.resize(n);
    dx_.resize(n);
    dz_.resize(n);
    for (int col = 0; col < n; ++col) {
        // The scanner reports (x, -distance); its frame is turned by the pose
        // angle and moved to the pose position.
        const SensorPoint o = geometry_.RayOrigin(col), d = geometry_.RayDirection(col);
        const double lx = o.x, lz = -o.z, vx = d.x, vz = -d.z;
        ox_[col] = lx * c - lz * s + pose.x;
        oz_[col] = lx * s + lz * c + pose.z;
        dx_[col] = vx * c - vz * s;
        dz_[col] = vx * s + vz * c;
    }
}

std::optional<double>
ScannerRenderer::HitDistance(int column, const std::vector<ObjectInPlane>& objects) const {
    const auto s = FirstHit(scene_, objects, ox_[column], oz_[column], dx_[column], dz_[column]);
    const SensorType& t = geometry_.Type();
    if (!s || *s < t.zRangeBegin || *s > t.zRangeBegin + t.zRange)
        return std::nullopt;
    return s;
}

std::optional<SensorPoint> ScannerRenderer::TruePoint(int column, double travel) const {
    const auto s = HitDistance(column, ObjectsInPlane(scene_, travel));
    if (!s)
        return std::nullopt;
    const SensorPoint o = geometry_.RayOrigin(column), d = geometry_.RayDirection(column);
    return SensorPoint{o.x + *s * d.x, -*s};
}

void ScannerRenderer::RenderRows(double travel, std::mt19937_64& rng,
                                 std::vector<uint16_t>& rows) const {
    const int n = Columns();
    rows.assign(n, 0);
    // normal_distribution needs a positive sigma; when noise is off this distribution is never
    // drawn.
    std::normal_distribution<double> noise(0.0, scene_.noise > 0 ? scene_.noise : 1.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const std::vector<ObjectInPlane> objects = ObjectsInPlane(scene_, travel);
    // Rows were already zeroed, so returning here yields a profile with no peaks.
    if (objects.empty() && !scene_.beltZ && scene_.body.empty())
        return; // nothing to hit
    for (int col = 0; col < n; ++col) {
        auto s = HitDistance(col, objects);
        if (!s)
            continue;
        // Dropout is drawn before noise, so for a given seed the rendered rows depend on this
        // order of draws.
        if (scene_.dropout > 0 && unit(rng) < scene_.dropout)
            continue;
        const double z = scene_.noise > 0 ? *s + noise(rng) : *s;
        const auto row = geometry_.RowOf(z);
        if (!row)
            continue;
        // Fixed point with 5 fraction bits: row 512.4 gives 16397. Real rows start at 1, so 0
        // stays free for no peak. Row 2046 gives 65472, which still fits uint16.
        rows[col] = static_cast<uint16_t>(std::lround(*row * 32.0));
    }
}

void ScannerRenderer::ApplyWindow(const std::vector<uint16_t>& rows, uint16_t startZ,
                                  uint16_t lines, bool laserOn, std::vector<ColumnPeak>& peaks) {
    peaks.assign(rows.size(), ColumnPeak{});
    if (!laserOn)
        return;
    const int first = startZ * 32, end = (startZ + lines) * 32;
    for (size_t i = 0; i < rows.size(); ++i) {
        const int r = rows[i];
        if (r == 0 || r <= first || r >= end)
            continue;
        peaks[i] = {static_cast<uint16_t>(r - first), kPeakIntensity, kPeakWidth};
    }
}

} // namespace tarvix::sim
