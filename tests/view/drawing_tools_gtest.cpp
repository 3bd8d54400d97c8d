// The drawing primitives on images: arrow heads, and the calibration window's
// pixel grid.
#include "view/ui/DrawCoordinatSystem.h"
#include "view/ui/DrawingTools.h"

#include "LivePictureQt.h"

#include <gtest/gtest.h>

namespace tarvix {
namespace {

using testing::CountColour;
using testing::CountDark;
using testing::CountDifferent;
using testing::Pixel;
using testing::Rgb;

class DrawingToolsTest : public ::testing::Test {
protected:
    static QImage White(int w, int h) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::white);
        return image;
    }
};

TEST_F(DrawingToolsTest, ScannerColoursAreStoredBlueGreenRed) {
    EXPECT_EQ(testing::ScannerRgb(0), 0x804000u); // brown
    EXPECT_EQ(testing::ScannerRgb(1), 0x008000u); // green
    EXPECT_EQ(testing::ScannerRgb(2), 0x0000FFu); // blue
    EXPECT_EQ(testing::ScannerRgb(3), 0x800080u); // purple
    EXPECT_EQ(Rgb(0x00102030), 0x302010u);
}

// Heads are filled triangles with the tip on the end and a base 6 pixels wide
// 10 pixels back toward the middle.
TEST_F(DrawingToolsTest, ArrowHeadsSitOnTheEnds) {
    const QRgb red = Rgb(kColorRed);
    QImage image = White(300, 200);
    {
        QPainter p(&image);
        CDrawingTools::DrawArrowsOnTheLineEnd(p, {100, 100}, {200, 100}, false, Qt::red);
        CDrawingTools::DrawArrowsOnTheLineEnd(p, {50, 150}, {50, 50}, true, Qt::red);
    }
    EXPECT_EQ(CountColour(image, 110, 100, 180, 100, red), 71);
    EXPECT_EQ(Pixel(image, 192, 101), red);
    EXPECT_EQ(Pixel(image, 192, 99), red);
    EXPECT_NE(Pixel(image, 192, 104), red);
    EXPECT_NE(Pixel(image, 108, 101), red) << "one head only";
    EXPECT_EQ(Pixel(image, 52, 57), red) << "head at the top";
    EXPECT_NE(Pixel(image, 55, 57), red);
    EXPECT_EQ(Pixel(image, 52, 143), red) << "and at the bottom";

    const QImage before = image;
    {
        QPainter p(&image);
        CDrawingTools::DrawArrowsOnTheLineEnd(p, {150, 150}, {150, 150}, true, Qt::red);
    }
    EXPECT_EQ(CountDifferent(before, image, 0, 0, 299, 199), 0) << "no arrow without length";
}

// 400 x 300: centre (200, 150), grid every 10 pixels from 20 pixels inside the
// edges, ticks of 8 and 4 pixels each side of the axes.
TEST_F(DrawingToolsTest, CalibrationGrid) {
    QImage image = White(400, 300);
    DrawCoordinatSystem(image, 1);
    const QRgb background = Rgb(kColorInfoBackground), silver = Rgb(kColorSilver),
               black = Rgb(kColorBlack);
    EXPECT_EQ(Pixel(image, 5, 5), background);
    EXPECT_EQ(Pixel(image, 210, 103), silver);
    EXPECT_EQ(Pixel(image, 190, 103), silver);
    EXPECT_EQ(Pixel(image, 213, 103), background);
    EXPECT_EQ(Pixel(image, 210, 19), background) << "grid starts 20 pixels in";
    EXPECT_EQ(Pixel(image, 210, 20), silver);
    EXPECT_EQ(Pixel(image, 380, 103), background) << "rightmost grid line is 370";
    EXPECT_EQ(Pixel(image, 370, 103), silver);
    EXPECT_EQ(Pixel(image, 233, 110), silver) << "horizontal line";

    EXPECT_EQ(Pixel(image, 200, 100), black) << "vertical axis";
    EXPECT_EQ(Pixel(image, 300, 150), black) << "horizontal axis";
    EXPECT_EQ(Pixel(image, 200, 5), background);
    EXPECT_EQ(Pixel(image, 199, 15), black) << "head at the top";
    EXPECT_EQ(Pixel(image, 388, 150), black) << "head at the right";
    EXPECT_EQ(Pixel(image, 210, 142), black) << "long tick";
    EXPECT_EQ(Pixel(image, 210, 141), silver);
    EXPECT_EQ(Pixel(image, 205, 146), black) << "short tick";
    EXPECT_EQ(Pixel(image, 205, 145), background);
    EXPECT_EQ(Pixel(image, 192, 130), black) << "tick on the vertical axis";

    // Labels: "0" under the centre, then every 20 pixels, in millimetres of
    // the scale; along the right edge the vertical ones.
    EXPECT_GT(CountDark(image, 134, 280, 150, 292), 5) << "the label -60";
    EXPECT_GT(CountDark(image, 380, 40, 399, 60), 5) << "the label 100 mm up";
    QImage half = White(400, 300);
    DrawCoordinatSystem(half, 2);
    EXPECT_EQ(CountDifferent(image, half, 190, 278, 210, 299), 0) << "0 stays 0";
    EXPECT_GT(CountDifferent(image, half, 285, 278, 320, 299), 5) << "100 px: 100 or 50 mm";
}

TEST_F(DrawingToolsTest, CalibrationGridSurvivesTinyImagesAndBadScales) {
    QImage tiny = White(30, 20);
    DrawCoordinatSystem(tiny, 0);
    EXPECT_EQ(Pixel(tiny, 1, 1), Rgb(kColorInfoBackground));
    QImage none;
    DrawCoordinatSystem(none, 5);
    EXPECT_TRUE(none.isNull());
}

// A zoom of 0 would put every grid line on the axis: no grid then.
TEST_F(DrawingToolsTest, PictureWithoutZoomHasNoGrid) {
    QImage image = White(200, 100);
    CDrawingTools::PreparePicture(image, 40.0, 0.0, 0, -50);
    EXPECT_EQ(CountColour(image, 0, 0, 199, 99, Rgb(kColorSilver)), 0);
    EXPECT_EQ(Pixel(image, 100, 20), Rgb(kColorDarkShadow));
    EXPECT_EQ(Pixel(image, 20, 50), Rgb(kColorDarkShadow));
}

} // namespace
} // namespace tarvix
