// Frames of the live picture and the teach-in picture, rendered by the drawing
// thread's frame step into images and checked pixel by pixel.
#include "view/ui/DrawingThread.h"

#include "LivePictureFixture.h"
#include "LivePictureQt.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace tarvix {
namespace {

using testing::CountColour;
using testing::CountDark;
using testing::CountDifferent;
using testing::Pixel;
using testing::Rgb;
using testing::ScannerRgb;

constexpr int kW = 800;
constexpr int kH = 600;

class LivePictureFrameTest : public ::testing::Test {
protected:
    void SetUp() override { thread.SetDestinationSize({kW, kH}); }

    // One frame through the drawing thread's frame step.
    QImage Render() {
        EXPECT_TRUE(thread.Step());
        return thread.LatestImage();
    }

    // A profile with the given points of scanner `scanner`, the rest empty.
    void ShowProfile(int scanner, const std::vector<Point>& points) {
        std::vector<Point> profile(kSnapshotPoints);
        std::copy(points.begin(), points.end(), profile.begin() + scanner * kProfilePoints);
        thread.ShowLiveProfile(profile.data(), kSnapshotPoints);
    }

    testing::LivePictureSettings s;
    CDrawingThread thread{s.settings};
};

// Zoom 1, no offsets, 800 x 600: the point (100, 50) mm covers the 3 x 3
// pixels around (500, 550); grid lines every 40 pixels from the axes.
TEST_F(LivePictureFrameTest, ExampleFrameMapsThePointAndTheGrid) {
    ShowProfile(1, {{100, 50}});
    const QImage image = Render();
    ASSERT_EQ(image.size(), QSize(kW, kH));

    const QRgb green = ScannerRgb(1);
    EXPECT_EQ(green, 0x008000u);
    EXPECT_EQ(CountColour(image, 499, 549, 501, 551, green), 9);
    EXPECT_EQ(CountColour(image, 497, 547, 503, 553, green), 9) << "only the 3 x 3 square";

    const QRgb silver = Rgb(kColorSilver);
    std::vector<int> gridColumns, gridRows;
    for (int x = 360; x > 0; x -= 40)
        gridColumns.push_back(x);
    for (int x = 440; x < kW; x += 40)
        gridColumns.push_back(x);
    for (int y = 560; y > 0; y -= 40)
        gridRows.push_back(y);
    for (int x : gridColumns) {
        EXPECT_GT(CountColour(image, x, 1, x, kH - 2, silver), kH / 3) << "column " << x;
        // Between grid lines only the crossings with the rows are silver.
        EXPECT_LE(CountColour(image, x + 20, 1, x + 20, kH - 2, silver), 16) << "column " << x + 20;
    }
    for (int y : gridRows) {
        EXPECT_GT(CountColour(image, 1, y, kW - 2, y, silver), kW / 3) << "row " << y;
        EXPECT_LE(CountColour(image, 1, y + 20, kW - 2, y + 20, silver), 21) << "row " << y + 20;
    }
    // The vertical axis on the centre line, in the dark frame colour.
    EXPECT_EQ(Pixel(image, 400, 300), Rgb(kColorDarkShadow));
    EXPECT_EQ(Pixel(image, 420, 300), Rgb(kColorWhite));
}

TEST_F(LivePictureFrameTest, PointsWithAZeroCoordinateAreGaps) {
    const QImage empty = Render();
    ShowProfile(0, {{100, 0}, {0, 50}, {-100, 50}});
    const QImage image = Render();
    // Only the 3 x 3 square of (-100, 50) at (300, 550).
    EXPECT_EQ(CountDifferent(empty, image, 0, 0, kW - 1, kH - 1), 9);
    EXPECT_EQ(CountColour(image, 299, 549, 301, 551, ScannerRgb(0)), 9);
}

// An odd width tells the two rules apart: 801 / 2 = 400 for points against
// 400.5 for polygons, so X = -0.5 mm lands on column 399 or on column 400.
TEST_F(LivePictureFrameTest, PointsAndPolygonsRoundTheirOwnWay) {
    thread.SetDestinationSize({801, kH});
    ShowProfile(0, {{-0.5, 50}});
    thread.SetRoiPolygon({{-0.5, 100}, {-200, 200}, {-200, 100}});
    const QImage image = Render();
    EXPECT_EQ(CountColour(image, 398, 549, 400, 551, ScannerRgb(0)), 9);
    EXPECT_NE(Pixel(image, 401, 550), ScannerRgb(0));
    const QRgb navy = Rgb(kColorNavy);
    EXPECT_EQ(Pixel(image, 404, 500), navy) << "cross arm around column 400";
    EXPECT_NE(Pixel(image, 405, 500), navy);
}

TEST_F(LivePictureFrameTest, OffsetsAndZoomMoveTheProfile) {
    thread.Zoom = 2.0;
    thread.OffsetX = -50;
    thread.OffsetY = -300;
    ShowProfile(3, {{25, 100}});
    const QImage image = Render();
    // (400 + 50 - 50, 600 - 200 - 300)
    EXPECT_EQ(CountColour(image, 399, 99, 401, 101, ScannerRgb(3)), 9);
}

// A way's cross-section is hatched only when more than 10 valid points were
// drawn, and only for the volume methods.
TEST_F(LivePictureFrameTest, CrossSectionIsHatchedAboveTenPoints) {
    struct Case {
        int type;
        int points;
        bool hatched;
    };
    const Case cases[] = {{MeasureTypeVolumeLinearClosed, 10, false},
                          {MeasureTypeVolumeLinearClosed, 11, true},
                          {MeasureTypeCalibration, 40, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << ", " << c.points << " points");
        s.SetMeasuringType(c.type);
        thread.ClearResultDisplay(2);
        const QImage empty = Render();
        // A circle of radius 150 mm around (0, 250): centre pixel (400, 350).
        std::vector<Point> contour;
        for (int i = 0; i < c.points; ++i) {
            const double a = 2 * std::numbers::pi * i / c.points;
            contour.emplace_back(150 * std::cos(a), 250 + 150 * std::sin(a));
        }
        contour.emplace_back(0, 0); // a gap is no point
        thread.ShowContour(2, contour, false);
        const QImage image = Render();
        int inside = 0, silverInside = 0;
        for (int y = 320; y <= 380; ++y)
            for (int x = 370; x <= 430; ++x)
                if (Pixel(image, x, y) != Pixel(empty, x, y)) {
                    ++inside;
                    silverInside += Pixel(image, x, y) == Rgb(kColorSilver);
                }
        if (c.hatched) {
            EXPECT_GT(inside, 100);
            EXPECT_EQ(silverInside, inside) << "the hatch is silver";
        } else {
            EXPECT_EQ(inside, 0);
        }
        // The points themselves: (150, 250) at (550, 350).
        const bool pointsShown = c.type == MeasureTypeVolumeLinearClosed;
        EXPECT_EQ(Pixel(image, 550, 350) == Rgb(kColorSilver), pointsShown);
    }
}

TEST_F(LivePictureFrameTest, DimensionArrowWithItsValue) {
    const QImage empty = Render();
    const structSingleMeasDataForDrawing coincident{{-100, 200}, {-100, 200}, 0.0, true};
    thread.ShowSingleMeasurement(0, &coincident);
    EXPECT_TRUE(Render() == empty) << "coincident ends draw neither arrow nor text";

    const structSingleMeasDataForDrawing width{{-100, 200}, {100, 200}, 200.0, true};
    thread.ShowSingleMeasurement(3, &width);
    const QImage image = Render();
    const QRgb black = Rgb(kColorBlack);
    // The line from (300, 400) to (500, 400), a head at each end.
    EXPECT_EQ(CountColour(image, 320, 400, 480, 400, black), 161);
    EXPECT_EQ(Pixel(image, 305, 401), black);
    EXPECT_EQ(Pixel(image, 495, 399), black);
    // "200.00 mm." from 20 pixels below the middle; nothing above the line.
    EXPECT_GT(CountDark(image, 400, 420, 500, 440), 30);
    EXPECT_EQ(CountDifferent(empty, image, 320, 360, 480, 396), 0);

    thread.ShowSingleMeasurement(3, nullptr);
    EXPECT_TRUE(Render() == empty);
}

TEST_F(LivePictureFrameTest, ResizedDestinationGetsANewImageSize) {
    EXPECT_EQ(Render().size(), QSize(kW, kH));
    thread.SetDestinationSize({640, 480});
    const QImage image = Render();
    EXPECT_EQ(image.size(), QSize(640, 480));
    // The vertical axis follows the new centre.
    EXPECT_EQ(Pixel(image, 320, 250), Rgb(kColorDarkShadow));
    EXPECT_EQ(Pixel(image, 410, 250), Rgb(kColorWhite));
}

TEST_F(LivePictureFrameTest, NoFrameWithoutADestination) {
    thread.SetDestinationSize({0, 0});
    EXPECT_FALSE(thread.Step());
    EXPECT_TRUE(thread.LatestImage().isNull());
}

TEST_F(LivePictureFrameTest, PausedPictureKeepsItsLastFrame) {
    ShowProfile(0, {{100, 50}});
    const QImage last = Render();
    const uint64_t frames = thread.FrameCount();
    thread.Paused = true;
    thread.Zoom = 3.0;
    EXPECT_FALSE(thread.Step());
    EXPECT_EQ(thread.FrameCount(), frames);
    EXPECT_TRUE(thread.LatestImage() == last);
    thread.Paused = false;
    EXPECT_FALSE(Render() == last);
}

TEST_F(LivePictureFrameTest, ThreadPublishesFramesUntilTerminated) {
    EXPECT_FALSE(thread.CanThreaBeUsed());
    thread.Start();
    EXPECT_TRUE(test_support::Eventually([&] { return thread.FrameCount() >= 2; },
                                         std::chrono::seconds(60)));
    EXPECT_TRUE(thread.CanThreaBeUsed());
    EXPECT_EQ(thread.LatestImage().size(), QSize(kW, kH));
    thread.Terminate();
    thread.WaitFor();
    EXPECT_FALSE(thread.CanThreaBeUsed());
}

// The range polygon joins the corners in the order 0, 1, 3, 2, only for
// scanners that are configured and switched on.
TEST_F(LivePictureFrameTest, ScannerRangesInCornerOrder0132) {
    struct Case {
        int scanner;
        int amountOfScanners;
        bool shown;
        bool drawn;
    };
    const Case cases[] = {{2, 4, true, true}, {2, 4, false, false}, {2, 2, true, false}};
    // A field drawn 0-1-3-2 is the rectangle 200..600 x 100..300 pixels.
    const Point corners[4] = {{-200, 500}, {200, 500}, {-200, 300}, {200, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "scanners " << c.amountOfScanners << ", shown " << c.shown);
        s.settings->AmountOfScanners = c.amountOfScanners;
        s.settings->ShowScannerRanges[c.scanner] = c.shown;
        thread.ShowScannerRange(c.scanner, corners);
        const QImage image = Render();
        const QRgb blue = ScannerRgb(c.scanner);
        EXPECT_EQ(Pixel(image, 600, 220) == blue, c.drawn) << "edge 1-3";
        EXPECT_EQ(Pixel(image, 200, 220) == blue, c.drawn) << "edge 2-0";
        EXPECT_NE(Pixel(image, 400, 200), blue) << "the crossing of 0-3 and 1-2";
    }
}

TEST_F(LivePictureFrameTest, RegionsInScannerAndWayColours) {
    s.settings->ColorsForMeasureWays[1] = 0x0000FF; // red, as the settings store it
    s.settings->WithRegions([](TSettingsRegions& r) {
        r.CalibrationArea[0] = {{{-300, 500}, {-100, 500}, {-100, 400}, {-300, 400}}, false};
        r.MeasuringArea[1] = {{{100, 500}, {300, 500}, {300, 400}, {100, 400}}, true};
    });
    const QImage image = Render();
    const QRgb brown = ScannerRgb(0), red = Rgb(0x0000FF);
    EXPECT_EQ(brown, 0x804000u);
    EXPECT_EQ(red, 0xFF0000u);
    // Unselected: a dotted outline one pixel wide, hatched horizontally inside.
    EXPECT_GT(CountColour(image, 100, 120, 100, 180, brown), 20);
    EXPECT_LT(CountColour(image, 100, 120, 100, 180, brown), 40);
    EXPECT_EQ(CountColour(image, 99, 120, 99, 180, brown), 0);
    EXPECT_GT(CountColour(image, 120, 110, 180, 190, brown), 60) << "hatch";
    // Selected: a solid outline two pixels wide.
    EXPECT_EQ(CountColour(image, 520, 99, 580, 101, red), 122);
    // A cross over each vertex, nine pixels each way: (100, 500) at (500, 100).
    EXPECT_EQ(CountColour(image, 496, 99, 504, 100, red), 18);
    EXPECT_NE(Pixel(image, 494, 98), red);
}

TEST_F(LivePictureFrameTest, EditedRegionDottedNavyWithCrosses) {
    thread.SetRoiPolygon({{-200, 100}, {0, 300}, {200, 100}});
    const QImage image = Render();
    const QRgb navy = Rgb(kColorNavy);
    // The bottom edge on row 500, every other pixel.
    const int onEdge = CountColour(image, 250, 500, 550, 500, navy);
    EXPECT_GT(onEdge, 140);
    EXPECT_LT(onEdge, 160);
    // The cross over (0, 300) at (400, 300) is solid.
    EXPECT_EQ(CountColour(image, 396, 300, 404, 300, navy), 9);
    EXPECT_EQ(CountColour(image, 400, 296, 400, 304, navy), 9);
}

TEST_F(LivePictureFrameTest, VirtualBottomWithTheSwitchOrTheTeachInMethod) {
    struct Case {
        bool useBottom;
        int type;
        bool drawn;
    };
    const Case cases[] = {{true, MeasureTypeCalibration, true},
                          {false, MeasureTypeVirtualBottom, true},
                          {false, MeasureTypeVolumeLinearClosed, false}};
    thread.SetPolynomCoefsForBottom({100.0}); // Z = 100 mm: row 500
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "switch " << c.useBottom << ", type " << c.type);
        s.settings->CheckBoxUseVirtualBottom = c.useBottom;
        s.SetMeasuringType(c.type);
        const QImage image = Render();
        const int navy = CountColour(image, 10, 499, kW - 10, 501, Rgb(kColorNavy));
        EXPECT_EQ(navy, c.drawn ? 2 * (kW - 19) : 0);
    }
    s.settings->CheckBoxUseVirtualBottom = true;
    thread.SetPolynomCoefsForBottom({});
    EXPECT_EQ(CountColour(Render(), 10, 499, kW - 10, 501, Rgb(kColorNavy)), 0);
}

TEST_F(LivePictureFrameTest, DiameterCircleOnlyWithTheWayRegion) {
    const double circle[5] = {200, 190, 210, 0, 300}; // radius 100 around (400, 300)
    thread.ShowDiameterCircle(0, circle);
    const QImage without = Render();
    const QRgb blue = Rgb(kColorBlue);
    EXPECT_EQ(CountColour(without, 290, 200, 510, 400, blue), 0);

    s.settings->WithRegions([](TSettingsRegions& r) {
        r.MeasuringArea[0].Polygon = {{-400, 0}, {-390, 0}, {-390, 10}};
    });
    const QImage image = Render();
    EXPECT_EQ(Pixel(image, 300, 300), blue);
    EXPECT_EQ(Pixel(image, 400, 200), blue);
    EXPECT_EQ(Pixel(image, 350, 300), Rgb(kColorWhite));
    // "200.000" from the centre to the right and down.
    EXPECT_GT(CountDark(image, 401, 301, 460, 315), 20);
}

// A wild diameter: a circle far larger than the picture shows the arc that
// crosses it; one beside the picture shows nothing.
TEST_F(LivePictureFrameTest, HugeCirclesShowTheirArc) {
    s.settings->WithRegions([](TSettingsRegions& r) {
        r.MeasuringArea[1].Polygon = {{-400, 0}, {-390, 0}, {-390, 10}};
    });
    const QRgb blue = Rgb(kColorBlue);
    // Radius 100 m, top at Z = 300 mm: the arc leaves row 300 by 0.2 pixel
    // at 200 pixels from the centre line.
    const double huge[5] = {200000, 0, 0, 0, 300 - 100000};
    thread.ShowDiameterCircle(1, huge);
    QImage image = Render();
    for (int x = 200; x <= 600; x += 50)
        EXPECT_EQ(CountColour(image, x, 299, x, 301, blue), 1) << "column " << x;

    const double beside[5] = {200000, 0, 0, 0, -200000};
    thread.ShowDiameterCircle(1, beside);
    image = Render();
    EXPECT_EQ(CountColour(image, 0, 0, kW - 1, kH - 1, blue), 0);
}

// The teach-in picture: a vertex at (0, 300) mm (pixel (400, 300)) looked at by
// scanner 0 with a 30/52 mm field 60 mm deep, starting 68 mm from the scanner.
// The scanner's body lies 105.5 mm from the vertex in the direction of the
// vertex angle, the far edge of its field 30 mm on the other side.
TEST_F(LivePictureFrameTest, TeachInSymbolFollowsTheVertexAngle) {
    struct Case {
        double angle;
        QPoint body;
        QPoint opposite;
        QPoint fieldEdge;
    };
    const Case cases[] = {{0, {505, 300}, {294, 300}, {370, 310}},
                          {90, {400, 194}, {400, 405}, {410, 330}},
                          {180, {294, 300}, {505, 300}, {430, 290}},
                          {270, {400, 405}, {400, 194}, {390, 270}}};
    thread.LiveMode = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "angle " << c.angle);
        structCalibTeachInProperty v;
        v.point = {0, 300};
        v.Angle = c.angle;
        v.ScannerIndex = 0;
        v.ScannerXRangeAtStart = 30;
        v.ScannerXRangeAtEnd = 52;
        v.ScannerZRange = 60;
        v.ScannerZRangeBegin = 68;
        thread.SetTeachInPolygon({v});
        const QImage image = Render();
        const QRgb brown = ScannerRgb(0);
        EXPECT_EQ(CountColour(image, c.body.x() - 3, c.body.y() - 3, c.body.x() + 3, c.body.y() + 3,
                              brown),
                  49);
        EXPECT_EQ(CountColour(image, c.opposite.x() - 3, c.opposite.y() - 3, c.opposite.x() + 3,
                              c.opposite.y() + 3, brown),
                  0);
        EXPECT_EQ(Pixel(image, c.fieldEdge.x(), c.fieldEdge.y()), Rgb(kColorRed));
        // The diagonal cross over the vertex.
        EXPECT_EQ(Pixel(image, 403, 303), brown);
        EXPECT_EQ(Pixel(image, 397, 303), brown);
    }
}

TEST_F(LivePictureFrameTest, TeachInVertexWithoutScannerHasNoSymbol) {
    thread.LiveMode = false;
    structCalibTeachInProperty a, b;
    a.point = {-100, 200};
    b.point = {100, 200};
    b.ScannerIndex = 1;
    b.ScannerZRange = 0; // no field: no symbol
    thread.SetTeachInPolygon({a, b});
    const QImage image = Render();
    const QRgb navy = Rgb(kColorNavy);
    // The closed polygon (one edge there and back) with a cross over each vertex.
    EXPECT_EQ(CountColour(image, 300, 400, 500, 400, navy), 201);
    EXPECT_EQ(CountColour(image, 300, 396, 300, 404, navy), 9);
    EXPECT_EQ(CountColour(image, 0, 0, kW - 1, kH - 1, ScannerRgb(1)), 0);
}

} // namespace
} // namespace tarvix
