// The manager's one pass over a snapshot (transform, merge and cut into the
// ways at once) against the steps it replaces: the merge of every scanner's
// profile, then a pass over the merged profile for each way. Both must give
// the same bits.
#include "measure/InsidePolygon.h"
#include "measure/SnapshotMerge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace tarvix {
namespace {

using P = std::complex<double>;
// The origin stands for "no point": the reference steps never transform it, never count its
// intensity, and a way leaves it wherever a point is cut away.
constexpr P kNone{0.0, 0.0};

// ---- the steps as they were ----

void MergeStepByStep(std::span<const ScannerProfileView> scanners, const MergeOptions& options,
                     MergedProfile& out) {
    // Every output entry is cleared first. A hidden object therefore yields an all-empty profile,
    // and the blocks of scanners past `count` or without data stay empty.
    out.Points.fill(kNone);
    out.Intensities.fill(0);
    out.MeanIntensity.fill(0);
    if (options.HideObject)
        return;
    // The scanner count is clamped to 0..min(kMergeScanners, views given). For example, Scanners 4
    // with 3 views merges 3, and the zero-scanner case merges none.
    const int count = std::clamp(options.Scanners, 0,
                                 std::min<int>(kMergeScanners, static_cast<int>(scanners.size())));
    for (int s = 0; s < count; ++s) {
        const ScannerProfileView& view = scanners[s];
        // A view missing either array keeps its block as cleared above.
        if (view.Points == nullptr || view.Intensities == nullptr)
            continue;
        // Each scanner gets its own transform, and only when Transform is set and the array is
        // present.
        const CCalibrationTransform* transform =
            (options.Transform && options.Transforms != nullptr) ? &options.Transforms[s] : nullptr;
        uint64_t sum = 0;
        uint32_t withData = 0;
        for (int k = 0; k < kMergeScannerPoints; ++k) {
            P p = view.Points[k];
            if (p != kNone && transform != nullptr)
                p = transform->Apply(p);
            // Non-finite results, such as the NaN points made by MakeSnapshot, become kNone after
            // the transform. They then add no intensity and are cut from every way.
            if (!(std::isfinite(p.real()) && std::isfinite(p.imag())))
                p = kNone;
            // Only points with data enter the mean, while the intensity of every column is still
            // copied below.
            if (p != kNone) {
                sum += view.Intensities[k];
                ++withData;
            }
            // Mirroring comes after the transform. Scanner s fills columns s*kMergeScannerPoints
            // up to (s+1)*kMergeScannerPoints-1 of the merged row.
            out.Points[s * kMergeScannerPoints + k] = Mirror(p, options.MirrorX, options.MirrorY);
            out.Intensities[s * kMergeScannerPoints + k] = view.Intensities[k];
        }
        // The mean uses integer division and gives 0 for a scanner without data. For example,
        // intensities 30 and 50 give 40.
        out.MeanIntensity[s] = withData == 0 ? 0 : static_cast<uint32_t>(sum / withData);
    }
}

// Returns how many merged points fall in the polygon and puts their intensity total in `sum`.
// Every entry of `way` is written: either the point or kNone.
int WayStepByStep(const MergedProfile& merged, std::span<const P> polygon,
                  std::array<P, kMergedPoints>& way, uint64_t& sum) {
    sum = 0;
    int copied = 0;
    // A polygon with fewer than three vertices gets an empty way and a count of 0, as for the
    // two-vertex fourth polygon.
    if (polygon.size() < 3) {
        way.fill(kNone);
        return 0;
    }
    // The bounding box rejects most points before the full InsidePolygon test. Its bounds include
    // the lowest and highest x and the highest z, but exclude the lowest z, so a point exactly on
    // the lowest z edge is never copied.
    double minX = polygon[0].real(), maxX = minX, minZ = polygon[0].imag(), maxZ = minZ;
    for (const P& v : polygon) {
        minX = std::min(minX, v.real());
        maxX = std::max(maxX, v.real());
        minZ = std::min(minZ, v.imag());
        maxZ = std::max(maxZ, v.imag());
    }
    for (int i = 0; i < kMergedPoints; ++i) {
        const P p = merged.Points[i];
        if (p == kNone || p.real() < minX || p.real() > maxX || p.imag() <= minZ ||
            p.imag() > maxZ || !InsidePolygon(polygon, p)) {
            way[i] = kNone;
            continue;
        }
        way[i] = p;
        sum += merged.Intensities[i];
        ++copied;
    }
    return copied;
}

// This is a byte comparison, so a signed zero against an unsigned one counts as different even
// though == would call them equal.
bool SameBits(const P* a, const P* b, size_t n) {
    return std::memcmp(a, b, n * sizeof(P)) == 0;
}

// ---- recorded-like snapshots ----

struct Snapshot {
    // Rows of kMergeScannerPoints per scanner, value-initialised to the origin, i.e. to kNone.
    std::vector<P> points = std::vector<P>(kMergedPoints);
    std::vector<uint8_t> intensities = std::vector<uint8_t>(kMergedPoints);
    // Each view points into its scanner's row of the shared arrays.
    std::vector<ScannerProfileView> Views() const {
        std::vector<ScannerProfileView> v;
        for (int s = 0; s < kMergeScanners; ++s)
            v.push_back({points.data() + s * kMergeScannerPoints,
                         intensities.data() + s * kMergeScannerPoints});
        return v;
    }
};

// Each scanner sees a contour across part of its columns, nothing elsewhere,
// with a few points that are not numbers.
Snapshot MakeSnapshot(std::mt19937& rng) {
    Snapshot s;
    std::uniform_real_distribution<double> unit(0, 1);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int sc = 0; sc < kMergeScanners; ++sc) {
        // The contour covers columns first..last, with first in [0, 600) and last up to 679
        // columns further on. Intensities are random in every column, so the means show whether
        // empty columns are left out.
        const int first = int(unit(rng) * 600), last = first + int(unit(rng) * 680);
        for (int k = 0; k < kMergeScannerPoints; ++k) {
            const int i = sc * kMergeScannerPoints + k;
            s.intensities[i] = uint8_t(rng());
            if (k < first || k > last)
                continue;
            const double x = -400 + 0.6 * k + unit(rng), z = -700 + 150 * std::sin(k * 0.01);
            // About one point in a hundred gets a NaN x.
            s.points[i] = unit(rng) < 0.01 ? P(nan, z) : P(x, z);
        }
    }
    return s;
}

TEST(ManagerOnePass, GivesTheBitsOfMergingThenCuttingEachWay) {
    // A fixed seed makes every run see the same snapshots.
    std::mt19937 rng(17);
    CCalibrationTransform transforms[kMergeScanners];
    for (int s = 0; s < kMergeScanners; ++s) {
        CalibrationParameters c;
        c.XOffset = 30.0 * s - 50;
        c.YOffset = 400 + 10.0 * s;
        c.SensorAngle = 0.3 * s;
        c.OwnAngle = 90.0 * s;
        // Even scanners take the old calibration method and odd ones the new, so both kinds of
        // transform run in one merge.
        transforms[s].Set(c, s % 2 == 0);
    }
    // A box, a triangle, a concave hook, and two vertices (no area).
    const std::vector<P> polygons[kMergeWays] = {
        {{-300, -400}, {0, -400}, {0, 400}, {-300, 400}},
        {{0, -800}, {600, -800}, {300, 500}},
        {{-600, -900}, {600, -900}, {600, 900}, {-100, 900}, {-100, 0}, {-600, 0}},
        {{0, 0}, {100, 100}},
    };
    // Only the first `waysWithPolygon` ways get a polygon and an output array; the rest keep a
    // default WayTarget.
    const struct {
        int scanners;
        bool transform, mirrorX, mirrorY, hide;
        int waysWithPolygon;
    } cases[] = {
        {4, true, false, false, false, 4}, {4, true, true, false, false, 3},
        {3, true, false, true, false, 2},  {2, false, true, true, false, 3},
        {4, true, false, false, true, 4},  {0, true, false, false, false, 4},
    };
    for (const auto& c : cases) {
        const Snapshot snap = MakeSnapshot(rng);
        MergeOptions o;
        o.Scanners = c.scanners;
        o.Transform = c.transform;
        o.MirrorX = c.mirrorX;
        o.MirrorY = c.mirrorY;
        o.HideObject = c.hide;
        o.Transforms = transforms;

        auto old = std::make_unique<MergedProfile>();
        MergeStepByStep(snap.Views(), o, *old);
        auto fused = std::make_unique<MergedProfile>();
        auto ways = std::make_unique<std::array<std::array<P, kMergedPoints>, kMergeWays>>();
        // Filling with (7, 7) shows that the pass overwrites every point of a target, and that
        // ways without a polygon are never written.
        for (auto& w : *ways)
            w.fill({7, 7}); // the pass writes every point of a way
        WayTarget targets[kMergeWays];
        for (int w = 0; w < c.waysWithPolygon; ++w) {
            targets[w].Polygon = polygons[w];
            targets[w].Points = (*ways)[w].data();
        }
        // This is the single pass under test. It fills the merged profile and every target's
        // points, Count and IntensitySum together.
        MergeAndDistribute(snap.Views(), o, *fused, targets);

        const std::string what = "scanners " + std::to_string(c.scanners) + " mirror " +
                                 std::to_string(c.mirrorX) + std::to_string(c.mirrorY) + " hide " +
                                 std::to_string(c.hide);
        EXPECT_TRUE(SameBits(fused->Points.data(), old->Points.data(), kMergedPoints)) << what;
        EXPECT_EQ(fused->Intensities, old->Intensities) << what;
        EXPECT_EQ(fused->MeanIntensity, old->MeanIntensity) << what;
        int inside = 0;
        for (int w = 0; w < c.waysWithPolygon; ++w) {
            auto expected = std::make_unique<std::array<P, kMergedPoints>>();
            uint64_t sum = 0;
            // Each way's expected cut comes from the step-by-step merged profile, so both the
            // merge and the cut are checked against the reference.
            const int n = WayStepByStep(*old, polygons[w], *expected, sum);
            EXPECT_EQ(targets[w].Count, n) << what << " way " << w;
            EXPECT_EQ(targets[w].IntensitySum, sum) << what << " way " << w;
            EXPECT_TRUE(SameBits((*ways)[w].data(), expected->data(), kMergedPoints))
                << what << " way " << w;
            inside += n;
        }
        for (int w = c.waysWithPolygon; w < kMergeWays; ++w)
            EXPECT_EQ((*ways)[w][0], P(7, 7)) << "a way without polygon is left alone";
        // With data present and the object not hidden, more than 100 points must land in the ways,
        // so that equal results cannot come from all-empty output.
        if (!c.hide && c.scanners > 0) {
            EXPECT_GT(inside, 100) << what;
        }

        // A replayed profile is cut the same way.
        WayTarget replayed[kMergeWays];
        auto again = std::make_unique<std::array<std::array<P, kMergedPoints>, kMergeWays>>();
        for (int w = 0; w < c.waysWithPolygon; ++w) {
            replayed[w].Polygon = polygons[w];
            replayed[w].Points = (*again)[w].data();
        }
        // Cutting an already merged profile, as a replayed one is, must give the same counts and
        // bits as the single pass.
        DistributeToWays(*old, replayed);
        for (int w = 0; w < c.waysWithPolygon; ++w) {
            EXPECT_EQ(replayed[w].Count, targets[w].Count) << what << " way " << w;
            EXPECT_TRUE(SameBits((*again)[w].data(), (*ways)[w].data(), kMergedPoints))
                << what << " way " << w;
        }
    }
}

} // namespace
} // namespace tarvix
