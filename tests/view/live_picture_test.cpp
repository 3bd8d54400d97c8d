// The live picture without a display: the screen mapping with its two
// truncation rules, and what the measuring threads, the main window and the
// settings hand to a frame.
#include "view/LivePicture.h"
#include "view/LivePictureMapping.h"

#include "LivePictureFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace tarvix {
namespace {

using testing::LivePictureSettings;

// Checks the live picture's screen mapping and its frame hand-over without a display. The mapping
// cases set the point rule, which halves the width as an integer and adds the offsets after
// truncation, against the polygon rule, which halves it as a double and adds them before. The
// mouse test shows that ToMillimetres undoes ToScreen. The fixture tests feed a CLivePicture
// through its Show and Set calls as producers would, then call TakeFrame and inspect the
// TLivePictureFrame copy, which also carries values read from the shared settings. The last test
// runs two producer threads against TakeFrame.
struct MappingCase {
    const char* name;
    // Fields in the order width, height, zoom in pixels per mm, X offset, Y offset.
    TPictureMapping view;
    Point mm;
    TPixel point;   // integer W/2, offsets after truncation
    TPixel polygon; // W * 0.5, offsets before truncation
};

// First case traced: X = 400 + 100 * 1.0 + 0 = 500 and Y = 600 - 50 * 1.0 + 0 = 550, so Y counts
// down from the height. The two rules only part where a fraction crosses zero or the width is odd.
TEST(LivePictureMappingTest, PointAndPolygonRulesTruncateAsDocumented) {
    // Zoom case: X = 400 + (-20 * 2.5) + 7 = 357 and Y = 600 - 40 * 2.5 - 300 = 200. Last case:
    // 400 - 39.5 = 360.5 gives 360 and 600 - 599.9 = 0.1 gives 0.
    const MappingCase cases[] = {
        {"800x600 example", {800, 600, 1.0, 0, 0}, {100, 50}, {500, 550}, {500, 550}},
        {"zoom and offsets", {800, 600, 2.5, 7, -300}, {-20, 40}, {357, 200}, {357, 200}},
        // 400 - 0.5 = 399.5 -> 399, then -401; versus trunc(-1.5) = -1.
        {"negative fraction", {800, 600, 1.0, -401, 0}, {-0.5, 10}, {-2, 590}, {-1, 590}},
        // Odd width: 801 / 2 = 400 against 400.5 - 401 = -0.5 -> 0.
        {"odd width", {801, 600, 1.0, -401, 0}, {0, 10}, {-1, 590}, {0, 590}},
        // Rows alike: 600 - 600.5 = -0.5 -> 0, then +1; versus trunc(0.5) = 0.
        {"rows", {800, 600, 1.0, 0, 1}, {0, 600.5}, {400, 1}, {400, 0}},
        {"tenth of a pixel per mm", {800, 600, 0.1, 0, 0}, {-395, 5999}, {360, 0}, {360, 0}},
    };
    for (const auto& c : cases) {
        // Names the failing case in the output, because all cases share the same two expectations.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.view.PointPixel(c.mm), c.point);
        EXPECT_EQ(c.view.PolygonPixel(c.mm), c.polygon);
    }
}

TEST(LivePictureMappingTest, MouseMappingInvertsTheDrawing) {
    // An odd width and a zoom that is not a whole number test the round trip where integer halving
    // could creep in.
    const TPictureMapping view{1001, 700, ZoomOfPosition(37), -12, -350};
    for (const Point mm : {Point(0, 0), Point(123.25, -40.5), Point(-480, 800)}) {
        const Point screen = view.ToScreen(mm);
        const Point back = view.ToMillimetres(screen.real(), screen.imag());
        // 1e-9 allows only floating-point rounding, so no truncation may happen on the way back.
        EXPECT_NEAR(back.real(), mm.real(), 1e-9);
        EXPECT_NEAR(back.imag(), mm.imag(), 1e-9);
    }
    // A point picked inside a pixel is drawn by the polygon drawer on that pixel.
    const Point mm = view.ToMillimetres(640.5, 222.5);
    // 640.5 lies inside pixel 640, and the polygon rule truncates the screen value back to 640 and
    // 222.
    EXPECT_EQ(view.PolygonPixel(mm), (TPixel{640, 222}));
    // Both ends agree with a position counted in tenths of a pixel per mm.
    EXPECT_DOUBLE_EQ(ZoomOfPosition(1), 0.1);
    EXPECT_DOUBLE_EQ(ZoomOfPosition(200), 20.0);
}

TEST(LivePictureMappingTest, WildCoordinatesStayOffThePicture) {
    // Values beyond the pixel range clamp to plus or minus kPixelLimit, so a huge coordinate lands
    // off the picture instead of overflowing an int.
    EXPECT_EQ(TruncToPixel(1e300), kPixelLimit);
    EXPECT_EQ(TruncToPixel(-1e300), -kPixelLimit);
    // NaN clamps to the negative limit.
    EXPECT_EQ(TruncToPixel(std::numeric_limits<double>::quiet_NaN()), -kPixelLimit);
    // Truncation goes toward zero: -7.9 becomes -7, not -8.
    EXPECT_EQ(TruncToPixel(-7.9), -7);
    const TPictureMapping view{800, 600, 20.0, 0, 0};
    // 1e200 mm times zoom 20 is still finite but far out of range, so PointPixel clamps it as
    // well.
    EXPECT_EQ(view.PointPixel({1e200, 0}).X, kPixelLimit);
}

// Members are built in declaration order, so s must come before picture, which is built from
// s.settings.
class LivePictureTest : public ::testing::Test {
protected:
    LivePictureSettings s;
    CLivePicture picture{s.settings};
    TLivePictureFrame frame;
};

// A shorter hand-over leaves nothing of the earlier full one: entries past its count read as
// Point(), not as the older (5, 6).
TEST_F(LivePictureTest, ProfileReplacesTheWholeSnapshot) {
    std::vector<Point> profile(kSnapshotPoints, Point(5, 6));
    picture.ShowLiveProfile(profile.data(), kSnapshotPoints);
    const Point shorter[2] = {{1, 2}, {3, 4}};
    picture.ShowLiveProfile(shorter, 2);
    picture.TakeFrame(frame);
    EXPECT_EQ(frame.SensorProfiles[0], Point(1, 2));
    EXPECT_EQ(frame.SensorProfiles[1], Point(3, 4));
    EXPECT_EQ(frame.SensorProfiles[2], Point());
    EXPECT_EQ(frame.SensorProfiles[kSnapshotPoints - 1], Point());

    picture.ShowLiveProfile(profile.data(), kSnapshotPoints);
    // ClearCoordinates empties the snapshot that the full profile just filled.
    picture.ClearCoordinates();
    picture.TakeFrame(frame);
    EXPECT_EQ(frame.SensorProfiles[100], Point());
}

// Hand-overs made while Paused is set are dropped, not held back: the later frames show only what
// came after unpausing.
TEST_F(LivePictureTest, PausedPictureTakesNoProfilesOrContours) {
    const Point p[1] = {{10, 20}};
    picture.Paused = true;
    picture.ShowLiveProfile(p, 1);
    picture.ShowContour(2, {{1, 1}, {2, 2}}, false);
    picture.TakeFrame(frame);
    EXPECT_EQ(frame.SensorProfiles[0], Point());
    EXPECT_TRUE(frame.WayPoints[2].empty());
    picture.Paused = false;
    picture.ShowLiveProfile(p, 1);
    picture.TakeFrame(frame);
    EXPECT_EQ(frame.SensorProfiles[0], Point(10, 20));
}

TEST_F(LivePictureTest, WorkerResultsLandInTheirWayAndClearTogether) {
    // 50 points more than a way holds, to show the contour is cut at kWayPointCapacity.
    std::vector<Point> contour(kWayPointCapacity + 50, Point(7, 8));
    picture.ShowContour(1, contour, true);
    // In the circle array, index 0 becomes Diameter and indexes 3 and 4 the centre; indexes 1 and
    // 2 are not checked.
    const double circle[5] = {200, 190, 210, -5, 300};
    picture.ShowDiameterCircle(1, circle);
    // Start point, end point, value and a valid flag; the flag becomes Show.
    const structSingleMeasDataForDrawing width{{-50, 100}, {60, 110}, 110.5, true};
    picture.ShowSingleMeasurement(1, &width);
    picture.TakeFrame(frame);

    EXPECT_EQ(frame.WayPoints[1].size(), static_cast<size_t>(kWayPointCapacity));
    EXPECT_TRUE(frame.WayPoints[0].empty());
    EXPECT_EQ(frame.WayCircles[1].Diameter, 200);
    EXPECT_EQ(frame.WayCircles[1].CenterX, -5);
    EXPECT_EQ(frame.WayCircles[1].CenterZ, 300);
    const structDimensionRecord& d = frame.WayDimensions[1][0];
    EXPECT_TRUE(d.Show);
    EXPECT_EQ(d.X1, -50);
    EXPECT_EQ(d.Z1, 100);
    EXPECT_EQ(d.X2, 60);
    EXPECT_EQ(d.Z2, 110);
    EXPECT_EQ(d.Value, 110.5);

    // nullptr clears the way's circle to a zero diameter and hides its dimension.
    picture.ShowDiameterCircle(1, nullptr);
    picture.ShowSingleMeasurement(1, nullptr);
    picture.TakeFrame(frame);
    EXPECT_EQ(frame.WayCircles[1].Diameter, 0);
    EXPECT_FALSE(frame.WayDimensions[1][0].Show);

    picture.ShowDiameterCircle(1, circle);
    picture.ShowSingleMeasurement(1, &width);
    // ClearResultDisplay removes the contour, the circle and the dimension of the way in one call.
    picture.ClearResultDisplay(1);
    picture.TakeFrame(frame);
    EXPECT_TRUE(frame.WayPoints[1].empty());
    EXPECT_EQ(frame.WayCircles[1].Diameter, 0);
    EXPECT_FALSE(frame.WayDimensions[1][0].Show);

    // Ways and scanners outside 0..3 are ignored.
    picture.ShowContour(4, contour, false);
    // These calls are expected to return without touching any way or scanner.
    picture.ShowDiameterCircle(-1, circle);
    const Point corners[4] = {};
    picture.ShowScannerRange(4, corners);
}

TEST_F(LivePictureTest, InvalidSingleMeasurementIsNotShown) {
    const structSingleMeasDataForDrawing invalid{{-50, 100}, {60, 110}, 110.5, false};
    picture.ShowSingleMeasurement(0, &invalid);
    picture.TakeFrame(frame);
    EXPECT_FALSE(frame.WayDimensions[0][0].Show);
}

// Settings changed after the Set calls still show, because TakeFrame reads them while it builds
// the frame.
TEST_F(LivePictureTest, FrameCarriesViewValuesEditsAndSettings) {
    picture.Zoom = 2.5;
    picture.OffsetX = -12;
    picture.OffsetY = -300;
    picture.LiveMode = false;
    picture.SetRoiPolygon({{1, 2}, {3, 4}, {5, 6}});
    picture.SetPolynomCoefsForBottom({10, 0.5, -0.01});
    structCalibTeachInProperty vertex;
    vertex.point = {20, 30};
    vertex.ScannerIndex = 2;
    picture.SetTeachInPolygon({vertex});
    const Point corners[4] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}};
    picture.ShowScannerRange(3, corners);

    // Settings values are changed after every picture call, so the frame must read them inside
    // TakeFrame.
    s.SetMeasuringType(MeasureTypeVolumeLinearClosed);
    s.settings->AmountOfScanners = 3;
    s.settings->CheckBoxUseVirtualBottom = true;
    s.settings->ColorsForMeasureWays[2] = 0x00FF8040;
    s.settings->ShowScannerRanges[3] = true;
    s.settings->WithRegions([](TSettingsRegions& r) {
        // Each region is a polygon and its selected flag.
        r.CalibrationArea[1] = {{{0, 0}, {10, 0}, {10, 10}}, true};
        r.MeasuringArea[2] = {{{-5, 0}, {5, 0}, {5, 5}, {-5, 5}}, false};
    });

    picture.TakeFrame(frame);
    EXPECT_EQ(frame.Zoom, 2.5);
    EXPECT_EQ(frame.OffsetX, -12);
    EXPECT_EQ(frame.OffsetY, -300);
    EXPECT_FALSE(frame.LiveMode);
    EXPECT_EQ(frame.RoiPolygon, (TPolygon{{1, 2}, {3, 4}, {5, 6}}));
    EXPECT_EQ(frame.BottomPolynom, (std::vector<double>{10, 0.5, -0.01}));
    ASSERT_EQ(frame.TeachInPolygon.size(), 1u);
    EXPECT_EQ(frame.TeachInPolygon[0], vertex);
    EXPECT_TRUE(frame.ScannerRangeKnown[3]);
    // Scanners that never reported a range stay unknown.
    EXPECT_FALSE(frame.ScannerRangeKnown[0]);
    EXPECT_EQ(frame.ScannerRanges[3][2], Point(3, 3));
    EXPECT_EQ(frame.MeasuringType, MeasureTypeVolumeLinearClosed);
    EXPECT_EQ(frame.AmountOfScanners, 3);
    EXPECT_TRUE(frame.UseVirtualBottom);
    EXPECT_EQ(frame.ColorsForMeasureWays[2], 0x00FF8040u);
    EXPECT_TRUE(frame.ShowScannerRanges[3]);
    EXPECT_FALSE(frame.ShowScannerRanges[0]);
    EXPECT_EQ(frame.CalibrationArea[1].Polygon.size(), 3u);
    EXPECT_TRUE(frame.CalibrationArea[1].Selected);
    EXPECT_EQ(frame.MeasuringArea[2].Polygon[3], Point(-5, 5));
    // Areas that were never set come through empty.
    EXPECT_TRUE(frame.MeasuringArea[0].Polygon.empty());

    // A region deleted in the settings disappears from the next frame.
    s.settings->WithRegions([](TSettingsRegions& r) { r.MeasuringArea[2] = {}; });
    picture.TakeFrame(frame);
    EXPECT_TRUE(frame.MeasuringArea[2].Polygon.empty());
}

TEST_F(LivePictureTest, ClearRoiEmptiesTheEditedRegionOnce) {
    picture.SetRoiPolygon({{1, 2}, {3, 4}});
    // ClearRoi is taken once by TakeFrame: the edited region is emptied and the flag is reset to
    // false.
    picture.ClearRoi = true;
    picture.TakeFrame(frame);
    EXPECT_TRUE(frame.RoiPolygon.empty());
    EXPECT_FALSE(picture.ClearRoi);
    // After the flag has been taken, a new region shows again.
    picture.SetRoiPolygon({{1, 2}});
    picture.TakeFrame(frame);
    EXPECT_EQ(frame.RoiPolygon.size(), 1u);
}

// Producers and the frame copy at the same time: a frame never mixes two
// hand-overs of the same producer (each writes all its points with one value).
TEST_F(LivePictureTest, FramesNeverMixTwoHandOvers) {
    // Atomic, since both producers poll it while the main thread sets it.
    std::atomic<bool> stop{false};
    std::thread manager([&] {
        std::vector<Point> profile(kSnapshotPoints);
        // Each round uses a new n, so two hand-overs never share a value and any mix shows up as
        // unequal points.
        for (int n = 1; !stop; ++n) {
            std::fill(profile.begin(), profile.end(), Point(n, n));
            picture.ShowLiveProfile(profile.data(), kSnapshotPoints);
        }
    });
    std::thread worker([&] {
        std::vector<Point> contour(1000);
        for (int n = 1; !stop; ++n) {
            std::fill(contour.begin(), contour.end(), Point(n, -n));
            picture.ShowContour(0, contour, false);
            const double circle[5] = {1.0 * n, 0, 0, 1.0 * n, 1.0 * n};
            picture.ShowDiameterCircle(0, circle);
        }
    });
    int mixed = 0;
    // 300 frames give the producers many chances to overlap a copy.
    for (int i = 0; i < 300; ++i) {
        picture.TakeFrame(frame);
        // Every point must equal the first one of the same frame; each one that differs adds to
        // mixed.
        const Point first = frame.SensorProfiles[0];
        for (const Point& p : frame.SensorProfiles)
            mixed += p != first;
        // An empty WayPoints[0] skips this loop, so index 0 is only read when there is a point.
        for (const Point& p : frame.WayPoints[0])
            mixed += p != frame.WayPoints[0][0];
    }
    // Both threads are joined before the fixture and its picture are destroyed.
    stop = true;
    manager.join();
    worker.join();
    EXPECT_EQ(mixed, 0);
}

} // namespace
} // namespace tarvix
