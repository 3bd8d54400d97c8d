// The teach-in dialog's rules: corner directions, the picture mapping, the
// mouse (pick, double click, drag, pan), the pop-up menu commands and the
// couple file as the dialog saves and loads it.
#include "calibration/CoupleFile.h"
#include "calibration/TechInCalibModel.h"
#include "config/ProgramSettings.h"
#include "tests/config/RecordingPresenter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace tarvix {
namespace {

using test_support::RecordingPresenter;
using test_support::TempDir;
using test_support::WriteText;

// Builds a scheme from positions alone. Angles, scanners and ranges keep their defaults.
std::vector<structCalibTeachInProperty> Scheme(std::initializer_list<Point> points) {
    std::vector<structCalibTeachInProperty> scheme;
    for (const Point& p : points) {
        structCalibTeachInProperty v;
        v.point = p;
        scheme.push_back(v);
    }
    return scheme;
}

std::vector<double> Angles(const std::vector<structCalibTeachInProperty>& scheme) {
    std::vector<double> angles;
    for (const auto& v : scheme)
        angles.push_back(v.Angle);
    return angles;
}

// The ASSERT on the size returns from this helper only, so the indexed comparison never runs past
// either vector.
void ExpectAngles(const std::vector<structCalibTeachInProperty>& scheme,
                  const std::vector<double>& degrees) {
    ASSERT_EQ(scheme.size(), degrees.size());
    for (size_t i = 0; i < degrees.size(); ++i)
        EXPECT_NEAR(scheme[i].Angle, degrees[i], 1e-9) << "vertex " << i;
}

// Each corner's angle is the direction, in degrees, in which it points away from the polygon. For
// the right triangle's corner at (40, 0), the edges run towards 180° and 135°. Their inward
// bisector is 157.5°, so the corner points to -22.5°. A lone vertex gets 90°. Two vertices get the
// perpendicular to their segment: 90° for a horizontal pair in either order, 135° for a pair
// rising at 45°.
TEST(TeachInAngles, EachSchemeSizeGetsItsCornerDirections) {
    struct Case {
        const char* name;
        std::vector<structCalibTeachInProperty> scheme;
        std::vector<double> degrees;
    };
    const Case cases[] = {
        {"square, clockwise from the top",
         Scheme({{0, 50}, {50, 0}, {0, -50}, {-50, 0}}),
         {90, 0, -90, 180}},
        {"square, counter-clockwise",
         Scheme({{0, 50}, {-50, 0}, {0, -50}, {50, 0}}),
         {90, 180, -90, 0}},
        {"right triangle", Scheme({{0, 0}, {40, 0}, {0, 40}}), {-135, -22.5, 112.5}},
        {"two vertices", Scheme({{-10, 0}, {10, 0}}), {90, 90}},
        {"two vertices drawn right to left", Scheme({{10, 0}, {-10, 0}}), {90, 90}},
        {"two vertices rising", Scheme({{0, 0}, {10, 10}}), {135, 135}},
        {"two vertices one above the other", Scheme({{5, 0}, {5, 10}}), {180, 180}},
        {"one vertex", Scheme({{3, 4}}), {90}},
    };
    for (const Case& c : cases) {
        auto scheme = c.scheme;
        ComputeTeachInAngles(scheme);
        const auto got = Angles(scheme);
        ASSERT_EQ(got.size(), c.degrees.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.degrees[i], 1e-9) << c.name << ", vertex " << i;
    }
}

TEST(TeachInAngles, APentagonsCornersPointAwayFromItsCentre) {
    std::vector<structCalibTeachInProperty> scheme;
    for (int k = 0; k < 5; ++k) {
        structCalibTeachInProperty v;
        // Corner k lies 60 mm from the centre (7, -3) at polar angle 0.3 + k·72°. Its outward
        // direction is that same angle.
        v.point = Point(7, -3) + std::polar(60.0, 0.3 + k * 2 * std::numbers::pi / 5);
        scheme.push_back(v);
    }
    ComputeTeachInAngles(scheme);
    for (int k = 0; k < 5; ++k) {
        const double expected =
            std::remainder(0.3 + k * 2 * std::numbers::pi / 5, 2 * std::numbers::pi) * 180 /
            std::numbers::pi;
        EXPECT_NEAR(scheme[size_t(k)].Angle, expected, 1e-9) << k;
    }
}

TEST(TeachInAngles, AVertexOnItsNeighbourStillGetsANumber) {
    // Two clicks on the same spot must not poison the scheme with NaN.
    EXPECT_TRUE(std::isfinite(GetAngleOfThreeComplex({0, 0}, {0, 0}, {10, 0})));
    auto scheme = Scheme({{0, 0}, {0, 0}, {10, 0}});
    ComputeTeachInAngles(scheme);
    for (const auto& v : scheme)
        EXPECT_TRUE(std::isfinite(v.Angle));
}

class TeachInModelTest : public ::testing::Test {
protected:
    // `dir` precedes `settings`, which takes its path, and `settings` precedes `model`.
    // Declaration order gives this initialisation order.
    TeachInModelTest() : settings(dir.path()), model(settings) {
        model.SetPictureSize(800, 600);
        model.FirstShow(); // view offset (0, -300): z = 0 in the middle
        // Records each scheme the model hands over. Tests compare `handedOver` with CoupleScheme()
        // to check that every change was passed on.
        model.OnSchemeChanged = [this](const auto& s) {
            ++changes;
            handedOver = s;
        };
    }
    Point Screen(Point mm) const { return model.ToScreen(mm); }
    // A click at pixel p, `tick` ms.
    TeachInClickResult Click(Point p, uint32_t tick) {
        // MouseUp after each press ends any drag or pan the press may have started.
        const auto r = model.MouseDown(TeachInMouseButton::Left, p.real(), p.imag(), tick);
        model.MouseUp();
        return r;
    }
    TeachInClickResult DoubleClick(Point p, uint32_t tick = 1000) {
        Click(p, tick);
        // 100 ms apart lies inside the 11 to 299 ms double-click window.
        return Click(p, tick + 100);
    }

    TempDir dir;
    TDlgProgramSettings settings;
    TTechInCalibModel model;
    int changes = 0;
    std::vector<structCalibTeachInProperty> handedOver;
};

TEST_F(TeachInModelTest, PictureMappingAndZoom) {
    EXPECT_EQ(model.ViewOffsetX(), 0);
    EXPECT_EQ(model.ViewOffsetY(), -300);
    // Zoom position 10 is 1 px/mm.
    EXPECT_EQ(model.ZoomPosition(), 10);
    // 1 px per mm: (0, 0) in the middle; z grows upwards.
    EXPECT_EQ(Screen({0, 0}), Point(400, 300));
    EXPECT_EQ(Screen({10, 20}), Point(410, 280));
    model.SetZoomPosition(25); // 2.5 px/mm
    // At 2.5 px/mm, x = 400 + 10·2.5 = 425 and y = 300 − 20·2.5 = 250. z grows upwards, so y
    // decreases.
    EXPECT_EQ(Screen({10, 20}), Point(425, 250));
    EXPECT_EQ(model.ToMillimetres(425, 250), Point(10, 20));
    // The zoom position is clamped to 1..200.
    model.SetZoomPosition(0);
    EXPECT_EQ(model.ZoomPosition(), 1);
    model.SetZoomPosition(500);
    EXPECT_EQ(model.ZoomPosition(), 200);
}

TEST_F(TeachInModelTest, OnlyASecondClickAfter11To299MsIsADoubleClick) {
    struct Case {
        uint32_t first, second;
        bool doubleClick;
    };
    const Case cases[] = {{1000, 1005, false},        {1000, 1010, false}, {1000, 1011, true},
                          {1000, 1299, true},         {1000, 1300, false}, {1000, 1000, false},
                          {0xFFFFFFF0u, 0x40u, true}, // the tick counter wraps in between
                          {5000, 1000, false}};       // a tick from the past
    for (const Case& c : cases) {
        // A fresh model per case, so no earlier click can pair with the first press.
        TTechInCalibModel m(settings);
        m.SetPictureSize(800, 600);
        m.FirstShow();
        m.MouseDown(TeachInMouseButton::Left, 410, 280, c.first);
        const auto r = m.MouseDown(TeachInMouseButton::Left, 410, 280, c.second);
        EXPECT_EQ(r == TeachInClickResult::VertexAppended, c.doubleClick)
            << c.first << " -> " << c.second;
        EXPECT_EQ(m.CoupleScheme().size(), c.doubleClick ? 1u : 0u);
    }
    // The very first click of a dialog is never the second of a double click.
    TTechInCalibModel fresh(settings);
    fresh.SetPictureSize(800, 600);
    // Tick 50 is within 299 ms of tick 0. Even so, a first click has no predecessor and must
    // return Nothing.
    EXPECT_EQ(fresh.MouseDown(TeachInMouseButton::Left, 10, 10, 50), TeachInClickResult::Nothing);
    // Right clicks (the pop-up menu) never add vertices.
    fresh.MouseDown(TeachInMouseButton::Right, 10, 10, 1000);
    EXPECT_EQ(fresh.MouseDown(TeachInMouseButton::Right, 10, 10, 1100),
              TeachInClickResult::Nothing);
    EXPECT_TRUE(fresh.CoupleScheme().empty());
}

TEST_F(TeachInModelTest, DoubleClicksBuildTheSchemeWithItsAngles) {
    ASSERT_EQ(DoubleClick(Screen({0, 50})), TeachInClickResult::VertexAppended);
    const auto& first = model.CoupleScheme().at(0);
    EXPECT_EQ(first.point, Point(0, 50));
    // A default vertex has scanner 4 ("Not used"), no ranges, is not inverted, and as a lone
    // vertex gets 90°.
    EXPECT_EQ(first.ScannerIndex, 4);
    EXPECT_EQ(first.ScannerZRange, 0.0);
    EXPECT_FALSE(first.IsInverted);
    EXPECT_NEAR(first.Angle, 90.0, 1e-9);
    // Each pair starts 1000 ms after the last, so its first click cannot pair with the previous
    // pair's second click.
    DoubleClick(Screen({50, 0}), 2000);
    DoubleClick(Screen({0, -50}), 3000);
    DoubleClick(Screen({-50, 0}), 4000);
    ExpectAngles(model.CoupleScheme(), {90, 0, -90, 180});
    // `handedOver` equal to the model's scheme shows the last change was passed on, angles
    // included.
    EXPECT_EQ(handedOver, model.CoupleScheme()); // the drawing thread has the latest
}

TEST_F(TeachInModelTest, APickNeedsAClickCloserThan10PixelsAndEnablesTheVertexCommands) {
    model.SetCoupleScheme(Scheme({{0, 0}, {5, 0}, {100, 0}}));
    struct Case {
        Point click;
        int picked;
    };
    // At 1 px/mm the vertices lie at x = 400, 405 and 500 px on the line y = 300.
    const Case cases[] = {{{400, 300}, 0},    // on vertex 0
                          {{403, 300}, 0},    // nearer to vertex 1, but vertex 0 comes first
                          {{409.9, 300}, 0},  // 9.9 px from vertex 0
                          {{414.9, 300}, 1},  // 9.9 px from vertex 1 only
                          {{500, 309.99}, 2}, // just inside
                          {{500, 310}, -1},   // exactly 10 px: not picked
                          {{250, 250}, -1}};
    for (const Case& c : cases) {
        // A right press picks without starting a drag. Tick 0 makes double-click pairing
        // irrelevant.
        model.MouseDown(TeachInMouseButton::Right, c.click.real(), c.click.imag(), 0);
        EXPECT_EQ(model.CurrentVertex(), c.picked) << c.click;
        EXPECT_EQ(model.VertexCommandsEnabled(), c.picked >= 0) << c.click;
    }
}

TEST_F(TeachInModelTest, DraggingMovesThePickedVertexOrPansTheView) {
    // At 2 px/mm, pixel movements are halved in millimetres.
    model.SetZoomPosition(20); // 2 px/mm
    auto square = Scheme({{0, 50}, {50, 0}, {0, -50}, {-50, 0}});
    ComputeTeachInAngles(square);
    model.SetCoupleScheme(square);
    const Point at = Screen({0, 50});
    model.MouseDown(TeachInMouseButton::Left, at.real(), at.imag(), 1000);
    ASSERT_EQ(model.CurrentVertex(), 0);
    // +20 px in x is +10 mm. +40 px in y is −20 mm, because y runs against z. So (0, 50) moves to
    // (10, 30).
    EXPECT_TRUE(model.MouseMove(at.real() + 20, at.imag() + 40)); // 10 mm right, 20 mm down
    EXPECT_EQ(model.CoupleScheme()[0].point, Point(10, 30));
    EXPECT_EQ(handedOver[0].point, Point(10, 30));
    auto expected = model.CoupleScheme();
    // Angles are recomputed on each move, so they equal a fresh computation over the moved
    // positions.
    ComputeTeachInAngles(expected);
    ExpectAngles(model.CoupleScheme(), Angles(expected));
    // Vertex 1 at (50, 0) started at 0°. Moving vertex 0 changes its neighbour's edge, so its
    // direction turns too.
    EXPECT_GT(std::abs(model.CoupleScheme()[1].Angle), 1.0); // its neighbour turned too
    model.MouseUp();
    // After MouseUp nothing is dragged, and MouseMove reports no change.
    EXPECT_FALSE(model.MouseMove(at.real() + 100, at.imag()));
    EXPECT_EQ(model.CoupleScheme()[0].point, Point(10, 30));

    // Beside every vertex the view pans; the vertices stay where they are in mm.
    model.MouseDown(TeachInMouseButton::Left, 100, 100, 5000);
    EXPECT_EQ(model.CurrentVertex(), -1);
    // The view offsets follow the pointer's pixel displacement from the press. Moving (+30, −20)
    // from (100, 100) gives offsets (30, −320).
    model.MouseMove(130, 80);
    EXPECT_EQ(model.ViewOffsetX(), 30);
    EXPECT_EQ(model.ViewOffsetY(), -320);
    // From the press point the displacement is (−10, 0), which returns Y to −300.
    model.MouseMove(90, 100);
    EXPECT_EQ(model.ViewOffsetX(), -10);
    EXPECT_EQ(model.ViewOffsetY(), -300);
    model.MouseUp();
    EXPECT_EQ(model.CoupleScheme()[0].point, Point(10, 30));
    // The right button neither drags nor pans.
    model.MouseDown(TeachInMouseButton::Right, 100, 100, 9000);
    EXPECT_FALSE(model.MouseMove(200, 200));
    // The offset keeps the −10 from the earlier pan.
    EXPECT_EQ(model.ViewOffsetX(), -10);
}

TEST_F(TeachInModelTest, ThePropertyWindowSetsTheVertexAndItsScannersTeachInPosition) {
    model.SetCoupleScheme(Scheme({{0, 50}, {50, 0}, {0, -50}, {-50, 0}}));
    // Values preset for scanners 1 and 2, to show what the property window leaves alone.
    settings.TeachInAngle[2] = 33;
    settings.XTeachInXOffset[1] = 7;
    // A double click on the existing vertex (50, 0) opens its properties instead of appending a
    // vertex.
    ASSERT_EQ(DoubleClick(Screen({50, 0})), TeachInClickResult::OpenProperties);
    const TTeachInVertexProperties p = model.PropertiesOfCurrentVertex();
    EXPECT_EQ(p.X, "50.000");
    EXPECT_EQ(p.Z, "0.000");
    EXPECT_EQ(p.ScannerChoice, 4);

    // The arguments are x, z and the scanner choice. Scanner 2 takes over vertex 1.
    model.CorrectPolygonPoint(60.25, -1.5, 2);
    model.CorrectAllAngleEdgesEmidietly();
    const auto& v = model.CoupleScheme()[1];
    EXPECT_EQ(v.point, Point(60.25, -1.5));
    EXPECT_EQ(v.ScannerIndex, 2);
    EXPECT_EQ(settings.XTeachInXOffset[2], 60.25);
    EXPECT_EQ(settings.YTeachInXOffset[2], -1.5);
    // Editing a vertex writes only the teach-in offsets. The preset 33° for scanner 2 stays.
    EXPECT_EQ(settings.TeachInAngle[2], 33.0); // only a load sets the angle
    EXPECT_EQ(handedOver, model.CoupleScheme());
    EXPECT_EQ(model.PropertiesOfCurrentVertex().ScannerChoice, 2);

    // "Not used" takes the scanner off and leaves every teach-in value alone.
    model.CorrectPolygonPoint(60.25, -1.5, 4);
    EXPECT_EQ(model.CoupleScheme()[1].ScannerIndex, 4);
    EXPECT_EQ(settings.XTeachInXOffset[2], 60.25);
    EXPECT_EQ(settings.XTeachInXOffset[1], 7.0);
}

TEST_F(TeachInModelTest, VertexCommands) {
    const auto square = Scheme({{0, 50}, {50, 0}, {0, -50}, {-50, 0}});
    auto pick = [&](Point mm) {
        const Point s = Screen(mm);
        model.MouseDown(TeachInMouseButton::Right, s.real(), s.imag(), 0);
        ASSERT_GE(model.CurrentVertex(), 0);
    };

    model.SetCoupleScheme(square);
    pick({50, 0});
    // Every vertex shifts by −(50, 0), so the picked one lands on the origin. A pure translation
    // leaves the corner angles unchanged.
    model.UseCurrentVertexAsZeroPoint();
    EXPECT_EQ(model.CoupleScheme()[0].point, Point(-50, 50));
    EXPECT_EQ(model.CoupleScheme()[1].point, Point(0, 0));
    ExpectAngles(model.CoupleScheme(), {90, 0, -90, 180});
    // The centroid of the shifted square is (−50, 0). Shifting it back to the origin restores the
    // original positions.
    model.UseCenterOfMassAsCenterPoint();
    EXPECT_EQ(model.CoupleScheme()[1].point, Point(50, 0));
    EXPECT_EQ(model.CoupleScheme()[3].point, Point(-50, 0));

    // Deleting keeps the index: the next vertex is picked then.
    model.DeleteCurrentPoint();
    ASSERT_EQ(model.CoupleScheme().size(), 3u);
    EXPECT_EQ(model.CurrentVertex(), 1);
    EXPECT_EQ(model.CoupleScheme()[1].point, Point(0, -50));
    EXPECT_EQ(handedOver.size(), 3u);
    auto expected = model.CoupleScheme();
    ComputeTeachInAngles(expected);
    ExpectAngles(model.CoupleScheme(), Angles(expected));
    // Deleting the last vertex leaves nothing picked (no index past the end).
    pick({-50, 0});
    model.DeleteCurrentPoint();
    EXPECT_EQ(model.CurrentVertex(), -1);
    EXPECT_FALSE(model.VertexCommandsEnabled());
    model.DeleteCurrentPoint(); // disabled: nothing happens
    EXPECT_EQ(model.CoupleScheme().size(), 2u);
    // The two vertices are (0, 50) and (0, −50), drawn downwards. Their perpendicular is 0°,
    // whereas the upward pair in the angle table gives 180°.
    ExpectAngles(model.CoupleScheme(), {0, 0}); // (0, 50) down to (0, -50)

    // Scanner types: the picked vertex, or all.
    model.SetCoupleScheme(square);
    pick({0, -50});
    // Type 1's four ranges go to the picked vertex 2 only. Vertex 0 keeps its z range of 0.
    model.AddScannerToCurrentEdge(kQenScannerTypes[1]);
    EXPECT_EQ(model.CoupleScheme()[2].ScannerXRangeAtStart, 50.0);
    EXPECT_EQ(model.CoupleScheme()[2].ScannerXRangeAtEnd, 110.0);
    EXPECT_EQ(model.CoupleScheme()[2].ScannerZRange, 130.0);
    EXPECT_EQ(model.CoupleScheme()[2].ScannerZRangeBegin, 83.0);
    EXPECT_EQ(model.CoupleScheme()[0].ScannerZRange, 0.0);
    // Type 2 goes to every vertex.
    model.AddSameScannerTypeToAllEdges(kQenScannerTypes[2]);
    for (const auto& v : model.CoupleScheme()) {
        EXPECT_EQ(v.ScannerXRangeAtStart, 65.0);
        EXPECT_EQ(v.ScannerZRangeBegin, 120.0);
    }
    EXPECT_EQ(handedOver, model.CoupleScheme());

    // Deleting the scheme asks first.
    RecordingPresenter messages;
    messages.Answer = MessageAnswer::No;
    // Answer No returns false and leaves all four vertices. Each call asks once, which gives the
    // two recorded messages below.
    EXPECT_FALSE(model.DeleteCurrentCoupleScheme(messages));
    EXPECT_EQ(model.CoupleScheme().size(), 4u);
    messages.Answer = MessageAnswer::Yes;
    EXPECT_TRUE(model.DeleteCurrentCoupleScheme(messages));
    EXPECT_TRUE(model.CoupleScheme().empty());
    EXPECT_TRUE(handedOver.empty());
    ASSERT_EQ(messages.Messages.size(), 2u);
    EXPECT_EQ(messages.Messages[0].Text, "Do you really want to delete current couple scheme?");
    EXPECT_EQ(messages.Messages[0].Caption, "Tarvix");
}

TEST_F(TeachInModelTest, ResetViewAlsoResetsTheMainPicturesOffsets) {
    model.MouseDown(TeachInMouseButton::Left, 100, 100, 0);
    model.MouseMove(170, 150);
    model.MouseUp();
    settings.XPictureOffset = 12.0;
    model.SetPictureSize(800, 601);
    model.ResetView();
    EXPECT_EQ(model.ViewOffsetX(), 0);
    EXPECT_EQ(model.ViewOffsetY(), -300);
    EXPECT_EQ(settings.XPictureOffset, 0.0);
    EXPECT_EQ(settings.ZPictureOffset, -300.0);
}

TEST_F(TeachInModelTest, SavedAndLoadedSchemesKeepEveryFieldAndSetTheAssignedScanners) {
    // The fields are position, angle, scanner index, x range at start and at end, z range, z range
    // begin and the inverted flag. The vertices carry scanners 0 and 3, while scanner 4 means not
    // used.
    std::vector<structCalibTeachInProperty> scheme = {
        {{0.125, 50.5}, 91.25, 0, 30, 52, 60, 68, true},
        {{49.75, -0.0625}, -1.5, 3, 50, 110, 130, 83, false},
        {{-20, -40}, -120, 4, 65, 145, 180, 120, true}};
    model.SetCoupleScheme(scheme);
    ASSERT_TRUE(model.SaveCouple(dir.path() / "body.ccpl"));

    // No vertex carries scanner 1 or 2, so loading must not touch their settings.
    settings.XTeachInXOffset[2] = 5; // no vertex for scanner 2: stays
    TTechInCalibModel loaded(settings);
    // A second model on the same settings, so the load cannot reuse the first model's memory.
    ASSERT_TRUE(loaded.LoadCouple(dir.path() / "body.ccpl"));
    EXPECT_EQ(loaded.CoupleScheme(), scheme);
    EXPECT_EQ(settings.XTeachInXOffset[0], 0.125);
    EXPECT_EQ(settings.YTeachInXOffset[0], 50.5);
    EXPECT_EQ(settings.TeachInAngle[0], 91.25);
    EXPECT_EQ(settings.XTeachInXOffset[3], 49.75);
    EXPECT_EQ(settings.TeachInAngle[3], -1.5);
    EXPECT_EQ(settings.XTeachInXOffset[2], 5.0);
    EXPECT_EQ(settings.TeachInAngle[1], 0.0);

    // A file without vertices is refused and leaves an empty scheme.
    WriteText(dir.path() / "empty.ccpl", "[AMOUNT_OF_VERTEXES]\nSelectPolygonPointsSize=0\n");
    // The failed load still clears the scheme that `loaded` held from the successful load.
    EXPECT_FALSE(loaded.LoadCouple(dir.path() / "empty.ccpl"));
    EXPECT_TRUE(loaded.CoupleScheme().empty());

    // The alignment's load takes the file by its name in the config dir.
    RecordingPresenter messages;
    // The name is resolved in the settings' configuration directory, which is `dir`. Errors go to
    // the presenter given.
    EXPECT_TRUE(loaded.LoadDrawingFile("body.ccpl", &messages));
    EXPECT_EQ(loaded.CoupleScheme(), scheme);
    EXPECT_FALSE(loaded.LoadDrawingFile("empty.ccpl", &messages));
    EXPECT_EQ(messages.Texts(),
              (std::vector<std::string>{"Error reading ccpl file for calibration"}));
}

TEST_F(TeachInModelTest, ACoupleFileThatCannotBeWrittenIsReported) {
    model.SetCoupleScheme(Scheme({{1, 2}}));
    // The parent directory does not exist, so the write fails and SaveCouple returns false.
    EXPECT_FALSE(model.SaveCouple(dir.path() / "no such dir" / "a.ccpl"));
}

} // namespace
} // namespace tarvix
