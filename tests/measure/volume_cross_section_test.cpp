#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "geometry/Comparators.h"
#include "measure/CrossSection.h"

namespace tarvix {
namespace {

using Snapshot = std::vector<Point>;

Snapshot EmptySnapshot() {
    return Snapshot(kSnapshotPoints);
}

// Perimeter of an axis-parallel rectangle, sampled every `step` mm.
std::vector<Point> Rectangle(double x0, double z0, double w, double h, double step) {
    std::vector<Point> v;
    for (double x = 0; x < w; x += step)
        v.emplace_back(x0 + x, z0);
    for (double z = 0; z < h; z += step)
        v.emplace_back(x0 + w, z0 + z);
    for (double x = w; x > 0; x -= step)
        v.emplace_back(x0 + x, z0 + h);
    for (double z = h; z > 0; z -= step)
        v.emplace_back(x0, z0 + z);
    return v;
}

std::vector<Point> Circle(double cx, double cz, double r, int n) {
    std::vector<Point> v;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        v.emplace_back(cx + r * std::cos(a), cz + r * std::sin(a));
    }
    return v;
}

// Puts the points into a snapshot at scattered indexes, as four scanners would.
Snapshot ToSnapshot(const std::vector<Point>& pts) {
    Snapshot s = EmptySnapshot();
    for (size_t i = 0; i < pts.size() && i < s.size(); ++i)
        s[(i * 7) % s.size()] = pts[i];
    return s;
}

TEST(MoveToCenterTest, CentresRobustBoxAndTellsFlatShapes) {
    auto pts = Rectangle(30, 40, 100, 20, 0.5);
    pts.push_back(0); // a missing point stays missing
    bool flat = false;
    const Point shift = MoveCoordinatesToCenter(pts.data(), int(pts.size()), pts.data(),
                                                int(pts.size()), flat, true);
    // Every fifth of 600 perimeter points: the 10 outermost on each side are
    // skipped, so the box is measured a little inside the true one.
    EXPECT_NEAR(shift.real(), 80.0, 0.5);
    EXPECT_NEAR(shift.imag(), 50.0, 0.5);
    EXPECT_TRUE(flat);
    EXPECT_EQ(pts.back(), Point(0, 0));
    EXPECT_NEAR(pts.front().real(), 30.0 - shift.real(), 1e-12);

    auto tall = Rectangle(0, 0, 20, 100, 0.5);
    MoveCoordinatesToCenter(tall.data(), int(tall.size()), tall.data(), int(tall.size()), flat,
                            true);
    EXPECT_FALSE(flat);
}

TEST(MoveToCenterTest, LeavesPointsAloneWhenOffOrTooFewPoints) {
    auto pts = Rectangle(30, 40, 100, 20, 0.5);
    const auto before = pts;
    bool flat = true;
    EXPECT_EQ(MoveCoordinatesToCenter(pts.data(), int(pts.size()), pts.data(), int(pts.size()),
                                      flat, false),
              Point(0, 0));
    EXPECT_FALSE(flat);
    EXPECT_EQ(pts, before);

    // 30 usable sample points are too few.
    std::vector<Point> sample(pts.begin(), pts.begin() + 30);
    EXPECT_EQ(MoveCoordinatesToCenter(pts.data(), int(pts.size()), sample.data(), 30, flat, true),
              Point(0, 0));
    EXPECT_EQ(pts, before);
}

TEST(MoveToCenterTest, LargeSampleIsThinnedToEveryFifthEntry) {
    // 1000 entries: every fifth lies on a circle around (5, 5), the others far away.
    std::vector<Point> sample(1000, Point(900, 900));
    const auto circle = Circle(5, 5, 10, 200);
    for (int i = 0; i < 200; ++i)
        sample[i * 5] = circle[i];
    std::vector<Point> pts{{5, 5}};
    bool flat = true;
    const Point shift = MoveCoordinatesToCenter(pts.data(), 1, sample.data(), 1000, flat, true);
    EXPECT_NEAR(shift.real(), 5.0, 0.1);
    EXPECT_NEAR(shift.imag(), 5.0, 0.1);
    EXPECT_FALSE(flat);
}

TEST(CrossSectionAreaTest, ShoelaceAreaAndGapHandling) {
    auto square = Rectangle(3, 7, 10, 10, 0.1);
    square.push_back(square.front());
    EXPECT_NEAR(CrossSectionArea(square, false), 100.0, 1e-6);
    EXPECT_EQ(CrossSectionArea({}, false), 0.0);

    // A 60 x 10 rectangle given by its corners only: each long side is a 60 mm
    // segment, which is a gap unless holes are filled.
    const std::vector<Point> corners{{0, 0}, {60, 0}, {60, 10}, {0, 10}, {0, 0}};
    EXPECT_NEAR(CrossSectionArea(corners, true), 600.0, 1e-9);
    // Without filling, the two 60 mm sides drop out of the sum and only the
    // short sides remain: (60 * 10 - 0 * 60) / 2.
    EXPECT_NEAR(CrossSectionArea(corners, false), 300.0, 1e-9);
}

TEST(CrossSectionTest, FlatObjectIsJoinedFromItsPartsNotSortedByAngle) {
    CrossSectionSettings s;
    s.MoveToCenter = true;
    CCrossSection cs;
    const auto snap = ToSnapshot(Rectangle(200, 10, 100, 20, 0.25));
    cs.Build(snap.data(), s);
    ASSERT_TRUE(cs.Flat());
    const auto& c = cs.Contour();
    ASSERT_GT(c.size(), 100u);
    EXPECT_EQ(c.front(), c.back());
    // Upper part first, right to left along the top.
    EXPECT_GT(c.front().imag(), 0.0);
    EXPECT_GT(c[0].real(), c[10].real());
    EXPECT_NEAR(CrossSectionArea(c, false), 2000.0, 2000.0 * 0.01);
    EXPECT_EQ(cs.PointCount(), int(Rectangle(200, 10, 100, 20, 0.25).size()));
}

TEST(CrossSectionTest, RoundObjectIsSortedByAngle) {
    CrossSectionSettings s;
    s.MoveToCenter = true;
    CCrossSection cs;
    const auto snap = ToSnapshot(Circle(150, 300, 40, 2000));
    cs.Build(snap.data(), s);
    EXPECT_FALSE(cs.Flat());
    EXPECT_NEAR(cs.Shift().real(), 150.0, 0.5);
    EXPECT_NEAR(cs.Shift().imag(), 300.0, 0.5);
    const auto& c = cs.Contour();
    for (size_t i = 1; i + 1 < c.size(); ++i)
        ASSERT_LE(std::arg(c[i - 1]) < 0 ? std::arg(c[i - 1]) + 2 * M_PI : std::arg(c[i - 1]),
                  (std::arg(c[i]) < 0 ? std::arg(c[i]) + 2 * M_PI : std::arg(c[i])) + 1e-12);
    EXPECT_NEAR(CrossSectionArea(c, false), M_PI * 1600, M_PI * 1600 * 0.005);
}

// The contour of a round object comes out in the order that sorting its points
// by GetAngle gives, point for point.
TEST(CrossSectionTest, RoundContourIsTheOrderOfGetAngle) {
    std::mt19937 rng(3);
    std::normal_distribution<double> noise(0.0, 0.3);
    std::vector<Point> pts = Circle(-80, 420, 120, 3000);
    for (Point& p : pts)
        p += Point(noise(rng), noise(rng));
    CrossSectionSettings s;
    s.MoveToCenter = true;
    CCrossSection cs;
    const auto snap = ToSnapshot(pts);
    cs.Build(snap.data(), s);
    ASSERT_FALSE(cs.Flat());
    std::vector<Point> reference(cs.Contour().begin(), cs.Contour().end() - 1);
    std::sort(reference.begin(), reference.end(),
              [](const Point& a, const Point& b) { return GetAngle(a) < GetAngle(b); });
    reference.push_back(reference.front());
    EXPECT_EQ(cs.Contour(), reference);
}

TEST(CrossSectionTest, AngleKeysAreOrderedAsAPlainSortByKeyThenIndex) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> spread(0.0, 4.0);
    std::uniform_real_distribution<double> narrow(1.0, 1.0 + 1e-9);
    std::uniform_int_distribution<int> few(0, 8);
    struct Case {
        const char* name;
        size_t n;
        std::function<double()> key;
    };
    const Case cases[] = {
        {"spread round the contour", 3000, [&] { return spread(rng); }},
        {"a few, sorted directly", 20, [&] { return spread(rng); }},
        {"just above the direct sort", 33, [&] { return spread(rng); }},
        {"all in one bucket", 2000, [&] { return narrow(rng); }},
        {"ties on the bucket edges", 1500, [&] { return few(rng) * 0.5; }},
    };
    std::vector<std::pair<double, uint32_t>> keys, scratch;
    std::vector<uint32_t> counts;
    for (const Case& c : cases) {
        keys.clear();
        for (size_t i = 0; i < c.n; ++i)
            keys.emplace_back(c.key(), static_cast<uint32_t>(i));
        auto reference = keys;
        std::sort(reference.begin(), reference.end());
        OrderAngleKeys(keys, scratch, counts);
        EXPECT_EQ(keys, reference) << c.name;
    }
}

TEST(CrossSectionTest, WallAtTheLargestXBelongsToTheLastBin) {
    // A box seen from all round whose right wall lies exactly at the largest
    // X. Left out, its 60 mm chord would count as a gap and lose a quarter of
    // the area.
    CrossSectionSettings s;
    s.MoveToCenter = true;
    CCrossSection cs;
    const auto snap = ToSnapshot(Rectangle(250, 175, 100, 60, 0.5));
    cs.Build(snap.data(), s);
    ASSERT_TRUE(cs.Closed());
    EXPECT_GT(cs.RightEdge.size(), 120u); // the 120 wall points and more
    EXPECT_NEAR(CrossSectionArea(cs.Contour(), false), 6000.0, 6000.0 * 0.01);
}

TEST(CrossSectionTest, VirtualBottomClosesTheContourAlongTheBottom) {
    // Seen from above: the level top of a 100 mm wide box, 52 mm above the
    // belt, with belt points left and right. The taught bottom is a parabola
    // in one case and level in the other (the feet are then ties).
    // A way may lie more than a metre from the origin of the common system.
    struct Case {
        const char* name;
        std::vector<double> bottom;
        double truth;  // area between the top and the bottom over |x - centre| <= 50
        double centre; // of the box across the conveyor
    };
    const std::vector<Case> cases = {
        {"parabola",
         {2.0, 0.0, 0.001, 0.0},
         100 * 52.0 - (2.0 * 100 + 0.001 * 2 * 50 * 50 * 50 / 3),
         0.0},
        {"level", {0.0, 0.0, 0.0, 0.0}, 100 * 52.0, 0.0},
        {"level, 1.3 m to the right", {0.0, 0.0, 0.0, 0.0}, 100 * 52.0, 1300.0},
        {"level, 1.3 m to the left", {0.0, 0.0, 0.0, 0.0}, 100 * 52.0, -1300.0},
    };
    CrossSectionSettings s;
    s.MoveToCenter = true;
    s.UseVirtualBottom = true;
    s.BottomDistanceForFilter = 5.0;
    // The box's walls are not seen from above: the 52 mm sides of the contour
    // are gaps that must be closed.
    s.FillHolesInContour = true;
    CCrossSection cs;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s.BottomPolynom = c.bottom;
        auto bottomAt = [&](double x) { return c.bottom[0] + c.bottom[2] * x * x; };
        Snapshot snap = EmptySnapshot();
        int i = 0;
        for (double x = -150; x <= 150; x += 0.25)
            snap[i++] = Point(c.centre + x, std::fabs(x) <= 50 ? 52.0 : bottomAt(x) + 1.0);
        cs.Build(snap.data(), s);
        // 401 top points plus the bottom from -50 to 50 in 1 mm steps.
        EXPECT_EQ(cs.PointCount(), 401 + 101);
        ASSERT_GE(cs.Contour().size(), 3u);
        EXPECT_NEAR(CrossSectionArea(cs.Contour(), s.FillHolesInContour), c.truth, c.truth * 0.01);
    }

    // Nothing among every fifth entry: no points are taken at all.
    Snapshot sparse = EmptySnapshot();
    for (int i = 1; i < kSnapshotPoints; i += 5)
        sparse[i] = Point(i * 0.01, 80.0);
    cs.Build(sparse.data(), s);
    EXPECT_EQ(cs.PointCount(), 0);
    EXPECT_TRUE(cs.Contour().empty());
}

TEST(CrossSectionTest, VirtualBottomClosesFromEdgeToEdgeOfALevelTop) {
    // A box 101.4 mm wide and 52 mm high seen from above on a level belt. The
    // closing along the bottom must run from one edge of the top to the
    // other: a foot found inside the edge, or a closing that stops short of
    // the far foot, cuts a wedge off each side.
    struct Case {
        const char* name;
        // Height of the top at x (the top is 52 mm up, give or take).
        double (*top)(double x, std::mt19937& rng);
    };
    const Case cases[] = {
        {"exactly level", [](double, std::mt19937&) { return 52.0; }},
        // Heights that differ only by rounding, the lowest 6 mm inside each edge.
        {"level up to rounding",
         [](double x, std::mt19937&) {
             return std::fabs(std::fabs(x) - 44.7) < 0.1 ? 52.0 - 1e-12 : 52.0;
         }},
        {"0.2 mm range noise",
         [](double, std::mt19937& rng) { return 52.0 + std::normal_distribution(0.0, 0.2)(rng); }},
    };
    const double half = 50.9;
    CrossSectionSettings s;
    s.MoveToCenter = true;
    s.UseVirtualBottom = true;
    s.BottomPolynom = {0.0, 0.0, 0.0};
    s.BottomDistanceForFilter = 5.0;
    s.FillHolesInContour = true;
    CCrossSection cs;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(3);
        Snapshot snap = EmptySnapshot();
        int i = 0;
        for (int k = 0; k <= 1000; ++k) {
            const double x = -150 + 0.3 * k;
            snap[i++] = Point(x, std::fabs(x) <= half ? c.top(x, rng) : 0.0);
        }
        cs.Build(snap.data(), s);
        ASSERT_TRUE(cs.Closed());
        const double top = 2 * 50.7 * 52.0; // the outermost top points lie at +-50.7
        EXPECT_NEAR(CrossSectionArea(cs.Contour(), true), top, top * 0.001);
    }
}

TEST(CrossSectionTest, FlatEdgeBinsFollowTheOutlineWhenHeightsNearlyTie) {
    // A flat box, 160 mm wide and 40 mm high, with 0.2 mm range noise. Its
    // edge bins hold a stretch of the top and of the bottom beside the wall:
    // walked in the order of their noisy heights, the contour would leave the
    // top at some point inside the bin and cut a wedge off each end.
    struct Case {
        const char* name;
        bool virtualBottom; // seen from above on a belt, or from all round
    };
    const Case cases[] = {{"from above, closed along the belt", true}, {"from all round", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CrossSectionSettings s;
        s.MoveToCenter = true;
        s.FillHolesInContour = true;
        s.UseVirtualBottom = c.virtualBottom;
        s.BottomPolynom = {0.0, 0.0, 0.0};
        std::mt19937 rng(11);
        std::normal_distribution noise(0.0, 0.2);
        std::vector<Point> pts;
        if (c.virtualBottom) {
            for (int k = 0; k <= 1000; ++k) {
                const double x = -150 + 0.3 * k;
                pts.emplace_back(x, std::fabs(x) <= 80.0 ? 40.0 + noise(rng) : noise(rng));
            }
        } else {
            for (const Point& p : Rectangle(-80, 0, 160, 40, 0.3))
                pts.emplace_back(p + Point(noise(rng), noise(rng)));
        }
        const auto snap = ToSnapshot(pts);
        CCrossSection cs;
        cs.Build(snap.data(), s);
        ASSERT_TRUE(cs.Flat());
        ASSERT_TRUE(cs.Closed());
        EXPECT_NEAR(CrossSectionArea(cs.Contour(), true), 160.0 * 40.0, 160.0 * 40.0 * 0.003);
    }
}

TEST(CrossSectionTest, FlatProfileGivesNoClosedContour) {
    // A plain belt: no bin spans more than 1 mm in height, so no part is built.
    CrossSectionSettings s;
    s.MoveToCenter = true;
    std::vector<Point> belt;
    for (double x = -200; x <= 200; x += 0.5)
        belt.emplace_back(x, 3.0);
    const auto snap = ToSnapshot(belt);
    CCrossSection cs;
    cs.Build(snap.data(), s);
    EXPECT_EQ(cs.PointCount(), int(belt.size()));
    EXPECT_TRUE(cs.Contour().empty());
    EXPECT_EQ(CrossSectionArea(cs.Contour(), false), 0.0);
}

} // namespace
} // namespace tarvix
