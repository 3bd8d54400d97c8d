// The main window's rules without a display: selection editing on the live
// picture, the context menu marking, service access, the 3D step while the
// operator navigates, the start/stop command against PLC control, and the
// tick's texts.
#include "core/MeasureWindowRules.h"

#include <gtest/gtest.h>

namespace tarvix {
namespace {

// Zoom position 10 gives one pixel per millimetre, so millimetre offsets and pixel offsets are
// equal in the tests below that use this view.
PictureView View800x600() {
    PictureView v;
    v.Width = 800;
    v.Height = 600;
    v.ZoomPosition = 10;
    return v;
}

// The round trip after setting offsets is checked to 1e-9 rather than exactly, because the offsets
// and a scale of 20 pixels per millimetre make the conversions floating-point.
TEST(PictureView, MapsBothWaysAndFollowsZoomAndOffsets) {
    PictureView v = View800x600();
    EXPECT_EQ(v.ToPixels({100, 50}), std::complex<double>(500, 550));
    EXPECT_EQ(v.ToMm(500, 550), std::complex<double>(100, 50));
    v.ZoomPosition = 1; // 0.1 pixel per millimetre
    EXPECT_DOUBLE_EQ(v.PixelsPerMm(), 0.1);
    v.ZoomPosition = 200;
    EXPECT_DOUBLE_EQ(v.PixelsPerMm(), 20.0);
    v.OffsetX = 30;
    v.OffsetY = -40;
    const auto mm = v.ToMm(123, 456);
    const auto px = v.ToPixels(mm);
    EXPECT_NEAR(px.real(), 123, 1e-9);
    EXPECT_NEAR(px.imag(), 456, 1e-9);
}

// Both ends of the window are excluded: gaps of 10 and 300 ms add nothing, while 11 and 299 ms add
// a vertex at the mouse point in millimetres.
TEST(SelectionEditor, DoubleClickOnFreeSpaceAddsAVertexOnlyBetween10And300Ms) {
    struct Case {
        uint32_t gap;
        bool adds;
    } cases[] = {{5, false}, {10, false}, {11, true}, {150, true}, {299, true}, {300, false},
                 {1000, false}};
    for (const Case& c : cases) {
        // A fresh view, selection and editor for each case, so no earlier click can count as the
        // first of a double-click.
        PictureView v = View800x600();
        TPolygon selection;
        CSelectionEditor editor;
        editor.Press(100, 100, v, selection, 1000);
        editor.Release();
        const auto effect = editor.Press(100, 100, v, selection, 1000 + c.gap);
        EXPECT_EQ(selection.size(), c.adds ? 1u : 0u) << "gap " << c.gap;
        EXPECT_EQ(effect.SelectionChanged, c.adds) << "gap " << c.gap;
        if (c.adds) {
            EXPECT_EQ(selection[0], v.ToMm(100, 100));
        }
    }
}

// Gaps are measured from the first press: the third press at 1200 is 200 ms after the press at
// 1000, inside the window, so it adds a second vertex.
TEST(SelectionEditor, AnAddedVertexDoesNotRestartTheDoubleClickClock) {
    PictureView v = View800x600();
    TPolygon selection;
    CSelectionEditor editor;
    editor.Press(100, 100, v, selection, 1000);
    editor.Press(300, 100, v, selection, 1100); // adds one at the second press
    editor.Press(500, 100, v, selection, 1200); // still 200 ms after the first: adds again
    EXPECT_EQ(selection.size(), 2u);
}

// At 1 pixel per millimetre the press at (1, 100) mm is 1 pixel from both vertices; the earlier
// index in the polygon wins.
TEST(SelectionEditor, PressNearTwoVerticesPicksTheFirstAndDragMovesIt) {
    PictureView v = View800x600();
    // Two vertices 2 mm apart (2 pixels at zoom 10): both within 5 pixels.
    TPolygon selection{{0, 100}, {2, 100}, {-50, 0}};
    CSelectionEditor editor;
    const auto px = v.ToPixels({1, 100});
    editor.Press(int(px.real()), int(px.imag()), v, selection, 5000);
    EXPECT_EQ(editor.SelectedVertex(), 0);
    // The vertex moves by the drag, not to the cursor: +10 pixels in x gives +10 mm, and -20
    // pixels in y gives +20 mm, so (0, 100) becomes (10, 120).
    const auto moved = editor.Move(int(px.real()) + 10, int(px.imag()) - 20, v, selection);
    EXPECT_TRUE(moved.SelectionChanged);
    EXPECT_FALSE(moved.OffsetsChanged);
    EXPECT_EQ(selection[0], std::complex<double>(10, 120));
    EXPECT_EQ(selection[1], std::complex<double>(2, 100));
    EXPECT_TRUE(editor.Release().SaveJob);
}

// A press at (10, 10) is far from the only vertex, so it pans instead of picking a vertex.
TEST(SelectionEditor, PanMovesTheOffsetsAndSavesOnlyAfterMovement) {
    PictureView v = View800x600();
    TPolygon selection{{0, 100}};
    CSelectionEditor editor;
    editor.Press(10, 10, v, selection, 100);
    EXPECT_FALSE(editor.Release().SaveJob) << "press and release without a move";

    editor.Press(10, 10, v, selection, 5000);
    // The drag from (10, 10) to (40, -5) is (+30, -15) pixels, and the offsets take exactly that.
    const auto effect = editor.Move(40, -5, v, selection);
    EXPECT_TRUE(effect.OffsetsChanged);
    EXPECT_EQ(v.OffsetX, 30);
    EXPECT_EQ(v.OffsetY, -15);
    EXPECT_EQ(selection[0], std::complex<double>(0, 100)) << "panning moves no vertex";
    EXPECT_TRUE(editor.Release().SaveJob);
    // A move without a held button only tracks the mouse point.
    const auto hover = editor.Move(400, 300, v, selection);
    EXPECT_FALSE(hover.OffsetsChanged);
    EXPECT_EQ(editor.MousePoint(), v.ToMm(400, 300));
}

// Index 0 of both tables has an empty polygon; meas[1] and meas[2] share the same square, to show
// that only the first match in a table is marked.
TEST(ContextMenu, MarksTheFirstAreaUnderTheMouseInEachTableAndKeepsEarlierMarks) {
    const TPolygon square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    const TPolygon far{{100, 100}, {110, 100}, {110, 110}, {100, 110}};
    structROI_AndBoolSelection calib[4], meas[4];
    meas[1].Polygon = square;
    meas[2].Polygon = square;
    meas[3].Polygon = far;
    MarkAreasUnderPoint({5, 5}, calib, meas);
    EXPECT_TRUE(meas[1].Selected);
    EXPECT_FALSE(meas[2].Selected) << "only the first area under the mouse";
    MarkAreasUnderPoint({105, 105}, calib, meas);
    EXPECT_TRUE(meas[1].Selected) << "earlier marks stay";
    EXPECT_TRUE(meas[3].Selected);
    for (const auto& c : calib)
        EXPECT_FALSE(c.Selected);
}

// Toggle returns true when the visibility changed, false for a wrong code.
TEST(ServiceAccess, RightCodeShowsGroupsWrongCodeDoesNotSecondPressHides) {
    CServiceAccess access;
    EXPECT_FALSE(access.Toggle("qardoline")) << "the code is case-sensitive";
    EXPECT_FALSE(access.GroupsVisible());
    EXPECT_STREQ(access.ButtonCaption(), "Activate");
    EXPECT_TRUE(access.Toggle("QARDOLINE"));
    EXPECT_TRUE(access.GroupsVisible());
    EXPECT_STREQ(access.ButtonCaption(), "Deactivate");
    EXPECT_TRUE(access.Toggle("")) << "hiding asks for no code";
    EXPECT_FALSE(access.GroupsVisible());
}

// A tick returns -1 for no change, 10 as the navigation step, or the step it was given (2) once
// navigation is over.
TEST(ThreeDStep, WheelRaisesStepUntilASecondAfterTheLastMessageButNotWhileDragging) {
    C3DStepAdaptation a;
    EXPECT_EQ(a.Tick(0, false, 2), -1);
    a.Wheel();
    EXPECT_EQ(a.Tick(100, false, 2), 10);
    EXPECT_EQ(a.Tick(1000, false, 2), -1);
    EXPECT_EQ(a.Tick(1101, false, 2), 2) << "first tick more than 1000 ms after the wheel";
    a.Wheel();
    EXPECT_EQ(a.Tick(1200, true, 2), 10);
    EXPECT_EQ(a.Tick(2300, true, 2), -1) << "a held button keeps the navigation step";
    // Two wheels came before, so 997 more bring the counter to 999.
    for (int i = 0; i < 997; ++i)
        a.Wheel();
    EXPECT_EQ(a.WheelCounter(), 999);
    a.Wheel();
    EXPECT_EQ(a.WheelCounter(), 0) << "the counter wraps after 999";
}

// Click returns the action the caller must carry out; KeepConsistent is called with whether any
// loop server is present.
TEST(StartStopCommand, FollowsLoopServersComingAndGoing) {
    using A = CStartStopCommand::Action;
    CStartStopCommand cmd;
    EXPECT_EQ(cmd.Click(), A::Start);
    EXPECT_STREQ(cmd.Caption(), "Stop measurement");
    // A loop server starts while the operator measures: off and disabled,
    // the manager is not stopped (the PLC now decides).
    EXPECT_EQ(cmd.KeepConsistent(true), A::None);
    EXPECT_FALSE(cmd.Enabled());
    EXPECT_STREQ(cmd.Caption(), "Start measurement");
    // The second call with the same state returns None, so the command reacts only to a change.
    EXPECT_EQ(cmd.KeepConsistent(true), A::None);
    // A job change by hand leaves a PLC-driven measurement alone.
    EXPECT_EQ(cmd.JobChangedByHand(true), A::None);
    // The last loop server goes: the measurement stops, the command is enabled.
    EXPECT_EQ(cmd.KeepConsistent(false), A::Stop);
    EXPECT_TRUE(cmd.Enabled());
    // After the Stop, repeating the same state again returns None.
    EXPECT_EQ(cmd.KeepConsistent(false), A::None);
    cmd.Click();
    // With no loop server, a job change by hand stops a measurement the operator started.
    EXPECT_EQ(cmd.JobChangedByHand(false), A::Stop);
    EXPECT_STREQ(cmd.Caption(), "Start measurement");
}

// Encoder text is count times millimetres per count with two decimals: 3 × 0.1234567 = 0.370…
// shows as "0.37".
TEST(TickTexts, FormatsAsTheWindowShowsThem) {
    EXPECT_EQ(EncoderMmText(-200, 0.5), "-100.00") << "a negative count gives negative mm";
    EXPECT_EQ(EncoderMmText(3, 0.1234567), "0.37");
    const double v[3] = {1.234, 0, -2.5};
    EXPECT_EQ(JoinFixed(v, 3, 2), "1.23/0.00/-2.50");
    EXPECT_EQ(JobNumberText(7), "Current selected job:   7");
    // Way indices start at 0 but are shown starting from 1.
    EXPECT_EQ(WayStatusText(0, true), "Measurement 1 active");
    EXPECT_EQ(WayStatusText(3, false), "Measurement 4 inactive");
    const int32_t errors[4] = {0, 3, 0, 12};
    // Each error count is preceded by one space, so the text starts with a space.
    EXPECT_EQ(PictureErrorText(errors), " 0 3 0 12");
}

} // namespace
} // namespace tarvix
