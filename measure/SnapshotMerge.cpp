#include "measure/SnapshotMerge.h"

#include "measure/InsidePolygon.h"

#include <algorithm>
#include <cmath>

namespace tarvix {

namespace {
constexpr std::complex<double> kNoPoint{0.0, 0.0};

bool IsFinite(const std::complex<double>& p) {
    return std::isfinite(p.real()) && std::isfinite(p.imag());
}
} // namespace

void MergeProfiles(std::span<const ScannerProfileView> scanners, const MergeOptions& options,
                   MergedProfile& out) {
    out.Points.fill(kNoPoint);
    out.Intensities.fill(0);
    out.MeanIntensity.fill(0);
    if (options.HideObject)
        return;
    const int count = std::clamp(options.Scanners, 0,
                                 std::min<int>(kMergeScanners, static_cast<int>(scanners.size())));
    for (int s = 0; s < count; ++s) {
        const ScannerProfileView& view = scanners[s];
        if (view.Points == nullptr || view.Intensities == nullptr)
            continue;
        const CCalibrationTransform* transform =
            (options.Transform && options.Transforms != nullptr) ? &options.Transforms[s] : nullptr;
        uint64_t sum = 0;
        uint32_t withData = 0;
        const int base = s * kMergeScannerPoints;
        for (int k = 0; k < kMergeScannerPoints; ++k) {
            std::complex<double> p = view.Points[k];
            const uint8_t intensity = view.Intensities[k];
            if (p != kNoPoint && transform != nullptr)
                p = transform->Apply(p);
            // A point that is not a number (a damaged linearisation table, an
            // overflowing transform) would make every cross-section of its
            // way NaN: it is no point.
            if (!IsFinite(p))
                p = kNoPoint;
            if (p != kNoPoint) {
                sum += intensity;
                ++withData;
            }
            out.Points[base + k] = Mirror(p, options.MirrorX, options.MirrorY);
            out.Intensities[base + k] = intensity;
        }
        out.MeanIntensity[s] = withData == 0 ? 0 : static_cast<uint32_t>(sum / withData);
    }
}

void CapturePoints(std::span<const ScannerProfileView> scanners, int scannerCount,
                   const MergedProfile& merged,
                   std::span<const std::span<const std::complex<double>>> polygons,
                   std::array<std::complex<double>, kMergedPoints>& capture) {
    capture.fill(kNoPoint);
    const int count = std::clamp(scannerCount, 0,
                                 std::min<int>(kMergeScanners, static_cast<int>(scanners.size())));
    for (int s = 0; s < count; ++s) {
        if (scanners[s].Points == nullptr)
            continue;
        const bool limited = s < static_cast<int>(polygons.size()) && polygons[s].size() > 2;
        const int base = s * kMergeScannerPoints;
        for (int k = 0; k < kMergeScannerPoints; ++k) {
            const std::complex<double>& raw = scanners[s].Points[k];
            if (IsFinite(raw) && (!limited || InsidePolygon(polygons[s], merged.Points[base + k])))
                capture[base + k] = raw;
        }
    }
}

int DistributeToWay(const MergedProfile& merged, std::span<const std::complex<double>> polygon,
                    std::array<std::complex<double>, kMergedPoints>& wayPoints,
                    uint64_t& intensitySum) {
    intensitySum = 0;
    int copied = 0;
    if (polygon.size() < 3) {
        wayPoints.fill(kNoPoint);
        return 0;
    }
    // Points outside the polygon's bounding box are outside the polygon; most
    // points of a snapshot belong to other ways, so this saves the edge loop.
    double minX = polygon[0].real(), maxX = minX, minZ = polygon[0].imag(), maxZ = minZ;
    for (const std::complex<double>& v : polygon) {
        minX = std::min(minX, v.real());
        maxX = std::max(maxX, v.real());
        minZ = std::min(minZ, v.imag());
        maxZ = std::max(maxZ, v.imag());
    }
    for (int i = 0; i < kMergedPoints; ++i) {
        const std::complex<double> p = merged.Points[i];
        if (p == kNoPoint || p.real() < minX || p.real() > maxX || p.imag() <= minZ ||
            p.imag() > maxZ || !InsidePolygon(polygon, p)) {
            wayPoints[i] = kNoPoint;
            continue;
        }
        wayPoints[i] = p;
        intensitySum += merged.Intensities[i];
        ++copied;
    }
    return copied;
}

} // namespace tarvix
