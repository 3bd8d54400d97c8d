// Merging the scanners' profiles and cutting the merged profile into measure ways.
#include "measure/SnapshotMerge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace tarvix {
namespace {

using P = std::complex<double>;

struct Scanner {
    std::array<P, kMergeScannerPoints> points{};
    std::array<uint8_t, kMergeScannerPoints> intensities{};
    ScannerProfileView View() const { return {points.data(), intensities.data()}; }
};

class MergeTest : public ::testing::Test {
protected:
    Scanner scanners[kMergeScanners];
    CCalibrationTransform transforms[kMergeScanners];
    std::unique_ptr<MergedProfile> merged = std::make_unique<MergedProfile>();

    // The part of the merged profile in one way; returns the points inside.
    static int Distribute(const MergedProfile& m, std::span<const P> polygon,
                          std::array<P, kMergedPoints>& way, uint64_t& sum) {
        WayTarget t;
        t.Polygon = polygon;
        t.Points = way.data();
        DistributeToWays(m, std::span<WayTarget>(&t, 1));
        sum = t.IntensitySum;
        return t.Count;
    }

    std::vector<ScannerProfileView> Views() const {
        std::vector<ScannerProfileView> v;
        for (const Scanner& s : scanners)
            v.push_back(s.View());
        return v;
    }

    void SetUp() override {
        for (CCalibrationTransform& t : transforms)
            t.Set({}, true);
        // Scanner 0: two points with data, a gap with a stale intensity.
        scanners[0].points[0] = {1, 2};
        scanners[0].intensities[0] = 10;
        scanners[0].intensities[1] = 200; // no point: not counted
        scanners[0].points[5] = {3, 4};
        scanners[0].intensities[5] = 13;
        // Scanner 1: one point.
        scanners[1].points[7] = {-5, 6};
        scanners[1].intensities[7] = 99;
        // Scanner 2 has data but is not in use in most cases.
        scanners[2].points[0] = {8, 8};
        scanners[2].intensities[0] = 50;
    }
};

TEST_F(MergeTest, PlacesTransformsAndMirrorsEachScannersPoints) {
    CalibrationParameters moved;
    moved.XOffset = 100; // new method: shifts scanner 1 by 100 mm in X
    transforms[1].Set(moved, false);
    MergeOptions o;
    o.Scanners = 2;
    o.MirrorY = true;
    o.Transforms = transforms;
    MergeAndDistribute(Views(), o, *merged, {});
    EXPECT_EQ(merged->Points[0], P(1, -2));
    EXPECT_EQ(merged->Points[5], P(3, -4));
    EXPECT_EQ(merged->Points[kMergeScannerPoints + 7], P(95, -6));
    EXPECT_EQ(merged->Intensities[kMergeScannerPoints + 7], 99);
    EXPECT_EQ(merged->Intensities[1], 200); // kept beside its (0, 0) point
    EXPECT_EQ(merged->Points[1], P(0, 0));
    EXPECT_FALSE(std::signbit(merged->Points[1].imag()));
    EXPECT_EQ(merged->Points[2 * kMergeScannerPoints], P(0, 0)); // scanner 2 not in use
    EXPECT_EQ(merged->MeanIntensity[0], 11u);                    // (10 + 13) / 2
    EXPECT_EQ(merged->MeanIntensity[1], 99u);
    EXPECT_EQ(merged->MeanIntensity[2], 0u);
}

TEST_F(MergeTest, WithoutTransformOnlyMirrors) {
    CalibrationParameters moved;
    moved.XOffset = 100;
    transforms[0].Set(moved, false);
    MergeOptions o;
    o.Scanners = 1;
    o.MirrorX = true;
    o.Transform = false;
    o.Transforms = transforms;
    MergeAndDistribute(Views(), o, *merged, {});
    EXPECT_EQ(merged->Points[0], P(-1, 2));
}

TEST_F(MergeTest, HideObjectGivesAnEmptyProfile) {
    MergeOptions o;
    o.Scanners = 4;
    o.HideObject = true;
    o.Transforms = transforms;
    MergeAndDistribute(Views(), o, *merged, {});
    for (const P& p : merged->Points)
        ASSERT_EQ(p, P(0, 0));
    EXPECT_EQ(merged->MeanIntensity[0], 0u);
}

TEST_F(MergeTest, PointsThatAreNotNumbersAreNoPoints) {
    // A damaged linearisation table can give such points; one of them in a
    // way makes every cross-section of the way NaN, and no object is seen.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    scanners[0].points[2] = {nan, 1};
    scanners[0].points[3] = {1, -inf};
    scanners[0].intensities[2] = scanners[0].intensities[3] = 250;
    // A huge point that the transform turns into an infinite one.
    scanners[1].points[8] = {1e308, 1e308};
    scanners[1].intensities[8] = 250;
    CalibrationParameters moved;
    moved.XOffset = 1e308;
    transforms[1].Set(moved, false);
    for (const bool capture : {false, true}) {
        SCOPED_TRACE(capture ? "capture" : "measure");
        MergeOptions o;
        o.Scanners = 2;
        o.Transform = !capture;
        o.Transforms = transforms;
        MergeAndDistribute(Views(), o, *merged, {});
        EXPECT_EQ(merged->Points[2], P(0, 0));
        EXPECT_EQ(merged->Points[3], P(0, 0));
        EXPECT_EQ(merged->MeanIntensity[0], 11u); // (10 + 13) / 2, as without them
        if (!capture) {
            EXPECT_EQ(merged->Points[kMergeScannerPoints + 8], P(0, 0));
            EXPECT_EQ(merged->MeanIntensity[1], 99u);
            continue;
        }
        std::span<const P> none[kMergeScanners];
        std::array<P, kMergedPoints> captured;
        CapturePoints(Views(), 2, *merged, none, captured);
        EXPECT_EQ(captured[0], P(1, 2));
        EXPECT_EQ(captured[2], P(0, 0));
        EXPECT_EQ(captured[3], P(0, 0));
    }
}

TEST_F(MergeTest, CaptureKeepsRawPointsInsideTheCalibrationPolygon) {
    CalibrationParameters moved;
    moved.XOffset = 100;
    transforms[0].Set(moved, false);
    MergeOptions o;
    o.Scanners = 2;
    o.MirrorX = true;
    o.Transform = false; // capture mode
    o.Transforms = transforms;
    MergeAndDistribute(Views(), o, *merged, {});
    // Scanner 0's polygon holds the mirrored point (-1, 2) but not (-3, 4);
    // scanner 1 has only two vertices, i.e. no polygon: everything is kept.
    const std::vector<P> around{{-2, 1}, {0, 1}, {0, 3}, {-2, 3}};
    const std::vector<P> line{{0, 0}, {1, 1}};
    const std::span<const P> polygons[] = {around, line};
    auto capture = std::make_unique<std::array<P, kMergedPoints>>();
    CapturePoints(Views(), 2, *merged, polygons, *capture);
    EXPECT_EQ((*capture)[0], P(1, 2)); // raw, not mirrored
    EXPECT_EQ((*capture)[5], P(0, 0));
    EXPECT_EQ((*capture)[kMergeScannerPoints + 7], P(-5, 6));
    EXPECT_EQ((*capture)[2 * kMergeScannerPoints], P(0, 0)); // scanner 2 not in use
}

TEST_F(MergeTest, DistributionCopiesThePointsInsideTheWayPolygon) {
    MergeOptions o;
    o.Scanners = 3;
    o.Transforms = transforms;
    MergeAndDistribute(Views(), o, *merged, {});
    auto way = std::make_unique<std::array<P, kMergedPoints>>();
    (*way)[100] = {9, 9}; // leftovers of an earlier snapshot are cleared
    uint64_t sum = 0;
    const std::vector<P> right{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    EXPECT_EQ(Distribute(*merged, right, *way, sum), 3);
    EXPECT_EQ(sum, 10u + 13u + 50u);
    EXPECT_EQ((*way)[0], P(1, 2));
    EXPECT_EQ((*way)[5], P(3, 4));
    EXPECT_EQ((*way)[2 * kMergeScannerPoints], P(8, 8));
    EXPECT_EQ((*way)[kMergeScannerPoints + 7], P(0, 0)); // X -5 lies outside
    EXPECT_EQ((*way)[100], P(0, 0));

    // A polygon around the origin does not pick up the (0, 0) "no point" entries.
    const std::vector<P> origin{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    EXPECT_EQ(Distribute(*merged, origin, *way, sum), 0);
    EXPECT_EQ(sum, 0u);
    // Fewer than three vertices hold no point.
    (*way)[0] = {9, 9};
    EXPECT_EQ(Distribute(*merged, std::vector<P>{{0, 0}, {10, 10}}, *way, sum), 0);
    EXPECT_EQ((*way)[0], P(0, 0));
}

} // namespace
} // namespace tarvix
