#include "measure/SnapshotMerge.h"

#include "measure/InsidePolygon.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tarvix {

namespace {
constexpr std::complex<double> kNoPoint{0.0, 0.0};

bool IsFinite(const std::complex<double>& p) {
    return std::isfinite(p.real()) && std::isfinite(p.imag());
}
} // namespace

namespace {

// A way's polygon with its bounding box: points outside the box are outside
// the polygon, and most points of a snapshot belong to other ways, so the box
// saves the edge loop. A polygon of fewer than 3 vertices holds no point.
class WayArea {
public:
    WayArea() = default;
    explicit WayArea(std::span<const std::complex<double>> polygon) : polygon_(polygon) {
        if (polygon.size() < 3)
            return;
        usable_ = true;
        minX_ = maxX_ = polygon[0].real();
        minZ_ = maxZ_ = polygon[0].imag();
        for (const std::complex<double>& v : polygon) {
            minX_ = std::min(minX_, v.real());
            maxX_ = std::max(maxX_, v.real());
            minZ_ = std::min(minZ_, v.imag());
            maxZ_ = std::max(maxZ_, v.imag());
        }
    }

    bool Contains(const std::complex<double>& p) const {
        return usable_ && !(p == kNoPoint || p.real() < minX_ || p.real() > maxX_ ||
                            p.imag() <= minZ_ || p.imag() > maxZ_ || !InsidePolygon(polygon_, p));
    }

private:
    std::span<const std::complex<double>> polygon_;
    bool usable_ = false;
    double minX_ = 0, maxX_ = 0, minZ_ = 0, maxZ_ = 0;
};

// The ways of one snapshot that have a polygon.
class Distribution {
public:
    explicit Distribution(std::span<WayTarget> ways) {
        for (WayTarget& w : ways) {
            w.Count = 0;
            w.IntensitySum = 0;
            if (w.Polygon.empty())
                continue;
            targets_[n_] = &w;
            points_[n_] = w.Points;
            areas_[n_] = WayArea(w.Polygon);
            // The way's points start as no points, (0, 0), all at once: the
            // snapshot slot has mostly left the caches, and a fill of whole
            // lines need not read them first, as a store per point does.
            if (w.Points != nullptr)
                std::memset(static_cast<void*>(w.Points), 0, sizeof(*w.Points) * kMergedPoints);
            ++n_;
        }
    }

    // Point i of the merged profile.
    void Place(int i, const std::complex<double>& p, uint8_t intensity) {
        if (p == kNoPoint)
            return; // no way holds it, and the ways' points already say so
        for (int w = 0; w < n_; ++w) {
            if (!areas_[w].Contains(p))
                continue;
            if (points_[w] != nullptr)
                points_[w][i] = p;
            targets_[w]->IntensitySum += intensity;
            ++targets_[w]->Count;
        }
    }

private:
    WayTarget* targets_[kMergeWays] = {};
    std::complex<double>* points_[kMergeWays] = {};
    WayArea areas_[kMergeWays];
    int n_ = 0;
};

} // namespace

void MergeAndDistribute(std::span<const ScannerProfileView> scanners, const MergeOptions& options,
                        MergedProfile& out, std::span<WayTarget> ways) {
    Distribution distribution(ways.first(std::min(ways.size(), size_t(kMergeWays))));
    out.MeanIntensity.fill(0);
    const int count =
        options.HideObject
            ? 0
            : std::clamp(options.Scanners, 0,
                         std::min<int>(kMergeScanners, static_cast<int>(scanners.size())));
    for (int s = 0; s < kMergeScanners; ++s) {
        const int base = s * kMergeScannerPoints;
        const ScannerProfileView* view = s < count ? &scanners[s] : nullptr;
        if (view == nullptr || view->Points == nullptr || view->Intensities == nullptr) {
            for (int k = 0; k < kMergeScannerPoints; ++k) {
                out.Points[base + k] = kNoPoint;
                out.Intensities[base + k] = 0;
            }
            continue;
        }
        const CCalibrationTransform* transform =
            (options.Transform && options.Transforms != nullptr) ? &options.Transforms[s] : nullptr;
        uint64_t sum = 0;
        uint32_t withData = 0;
        for (int k = 0; k < kMergeScannerPoints; ++k) {
            std::complex<double> p = view->Points[k];
            const uint8_t intensity = view->Intensities[k];
            out.Intensities[base + k] = intensity;
            // (0, 0) is neither transformed nor mirrored; it stays (0, 0).
            if (p == kNoPoint) {
                out.Points[base + k] = kNoPoint;
                continue;
            }
            if (transform != nullptr)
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
            p = Mirror(p, options.MirrorX, options.MirrorY);
            out.Points[base + k] = p;
            distribution.Place(base + k, p, intensity);
        }
        out.MeanIntensity[s] = withData == 0 ? 0 : static_cast<uint32_t>(sum / withData);
    }
}

void DistributeToWays(const MergedProfile& merged, std::span<WayTarget> ways) {
    Distribution distribution(ways.first(std::min(ways.size(), size_t(kMergeWays))));
    for (int i = 0; i < kMergedPoints; ++i)
        distribution.Place(i, merged.Points[i], merged.Intensities[i]);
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

} // namespace tarvix
