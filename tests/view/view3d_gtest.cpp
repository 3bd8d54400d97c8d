// The 3D page and the diagram pages. The 3D drawing needs a display with
// OpenGL (Xvfb with Mesa's software renderer and QT_QPA_PLATFORM=xcb); it is
// skipped on the offscreen platform the picture tests use by default.
#include "config/ProgramSettings.h"
#include "geometry/GradientSpace.h"
#include "platform/MessagePresenter.h"
#include "view/View3DNavigation.h"
#include "view/View3DThread.h"
#include "view/XTDiagrams.h"
#include "view/ui/View3DControls.h"
#include "view/ui/View3DWidget.h"
#include "view/ui/XTDiagramPages.h"

#include "tests/support/TestSupport.h"
#include "tests/view/LivePictureQt.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QChart>
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QLineSeries>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QValueAxis>

#include <complex>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tarvix {
namespace {

using test_support::TempDir;

// Tests the 3D page and the X-t diagram pages on screen. RecordingPresenter collects each message
// with its caption and answers Ok, so a test can count what the operator would have seen. The
// View3DPage fixture skips without a usable OpenGL widget, or fails when TARVIX_REQUIRE_OPENGL is
// set, builds a TOpenGLThread on a temp dir and stops it again in TearDown. ReplayWedge feeds that
// thread snapshots, and Summarise reduces grabbed frames to colour and floor counts. The other
// tests cover the failure report for contexts that cannot be made, the control and navigation
// buttons, and the diagram pages' titles, series and clearing.
class RecordingPresenter : public IMessagePresenter {
public:
    MessageAnswer Show(const std::string& text, const std::string& caption, MessageIcon icon,
                       MessageButtons) override {
        // Kept as "caption: text", the form the failure tests compare with.
        shown.push_back(caption + ": " + text);
        lastIcon = icon;
        return MessageAnswer::Ok;
    }
    std::vector<std::string> shown;
    MessageIcon lastIcon = MessageIcon::Information;
};

// Where the pictures go for a look, when TARVIX_VIEW_SCREENSHOTS names a folder.
void SaveForLook(const QImage& image, const char* name) {
    const QString dir = qEnvironmentVariable("TARVIX_VIEW_SCREENSHOTS");
    // With the variable unset or empty, nothing is written.
    if (!dir.isEmpty())
        image.save(dir + "/" + name);
}

class View3DPage : public ::testing::Test {
protected:
    void SetUp() override {
        if (!View3DOpenGLUsable()) {
            // The run under Xvfb sets TARVIX_REQUIRE_OPENGL: there a missing
            // OpenGL is a failure, not a skip.
            if (!qEnvironmentVariableIsEmpty("TARVIX_REQUIRE_OPENGL"))
                FAIL() << "OpenGL is required here but cannot be set up";
            GTEST_SKIP()
                << "no OpenGL widget on this platform (run under Xvfb with QT_QPA_PLATFORM=xcb)";
        }
        // Settings are loaded before the thread that reads them is built.
        settings_.LoadSettings();
        view_ = std::make_unique<TOpenGLThread>(dir_.path(), settings_);
        view_->SetGradient(TGradientSpace::CreateGradient());
        // Unpaused, so the snapshots handed over are drawn.
        view_->Paused = false;
    }
    void TearDown() override {
        // After a skip in SetUp there is no view to stop.
        if (!view_)
            return;
        // Both the stop request and Terminate are set before waiting for the loop to end.
        view_->StopRequest = true;
        view_->Terminate();
        view_->WaitFor();
    }

    // A wedge 300 mm wide rising from 10 to 110 mm across, 300 mm long, handed
    // over snapshot by snapshot as the measure manager does.
    void ReplayWedge() {
        std::vector<std::complex<double>> points(k3DSlotPoints);
        std::vector<uint8_t> intensity(k3DSlotPoints, 90);
        // 301 points from X -150 to 150 and Z 10 to 110; all other slot entries stay at (0, 0).
        for (int i = 0; i <= 300; ++i)
            points[static_cast<size_t>(i)] = {i - 150.0, 10.0 + i / 3.0};
        // Positions 0, 2, …, 300 give 151 snapshots along the conveyor.
        for (double position = 0; position <= 300; position += 2) {
            // Each snapshot is appended for scanner 0, then handed over with its position.
            view_->Append3D(0, points.data(), intensity.data(), k3DSlotPoints);
            view_->Hand3D(position);
        }
    }

    TempDir dir_;
    TDlgProgramSettings settings_{dir_.path()};
    std::unique_ptr<TOpenGLThread> view_;
    RecordingPresenter messages_;
};

// Hue buckets of 30° among the clearly coloured pixels, and the number of
// grey pixels as bright as the lit floor.
struct PictureSummary {
    // Hue divided by 30, so buckets 0 to 11.
    std::set<int> hues;
    int coloured = 0;
    int floorGrey = 0;
    int lit = 0;
};
// lit counts any non-black pixel; coloured needs saturation and value above 150; floorGrey needs
// exact grey between 20 and 60.
PictureSummary Summarise(const QImage& image) {
    PictureSummary s;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() + c.green() + c.blue() > 0)
                ++s.lit;
            if (c.hsvSaturation() > 150 && c.value() > 150) {
                ++s.coloured;
                s.hues.insert(c.hsvHue() / 30);
            } else if (c.red() == c.green() && c.green() == c.blue() && c.red() >= 20 &&
                       c.red() <= 60) {
                ++s.floorGrey;
            }
        }
    return s;
}

TEST_F(View3DPage, DrawsTheReplayedObjectColouredByHeightOverTheFloor) {
    TView3DPanel panel(messages_);
    T3DNavigation navigation;
    navigation.SetView(view_.get());
    panel.SetNavigation(&navigation);
    panel.SetView(view_.get());
    // Seen from above and a little from the side: the camera as the
    // navigation keeps it (translation x and z negated).
    const auto camera = dir_.path() / "3DTranslation.ini";
    test_support::WriteText(camera, "[Settings]\nTranslateX=0\nTranslateY=-80\nTranslateZ=750\n"
                                    "RotateX=-20\nRotateY=-40\n");
    navigation.Load(camera);
    panel.resize(640, 480);
    panel.show();
    // The GL widget only exists once the window is exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    ASSERT_NE(panel.GLWidget(), nullptr);
    TView3DWidget& gl = *panel.GLWidget();
    // Started only after the panel and the navigation are wired to it.
    view_->Start();
    ReplayWedge();
    // 151 snapshots of 301 points each: 45451 points, within 10 s.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gl.DrawnPoints() == 151 * 301; }, 10000))
        << "points drawn: " << gl.DrawnPoints();

    const QImage frame = gl.grabFramebuffer();
    SaveForLook(frame, "view3d.png");
    const PictureSummary s = Summarise(frame);
    EXPECT_GT(s.coloured, 5000) << "the wedge covers a good part of the panel";
    EXPECT_GE(s.hues.size(), 4u) << "heights 10 … 110 mm span the colour table";
    EXPECT_GT(s.floorGrey, 200) << "the floor squares show";
    EXPECT_TRUE(messages_.shown.empty());

    // A drag on the panel turns the scene and tells the window about the drag.
    QSignalSpy dragging(&panel, &TView3DPanel::dragging3DChanged);
    // The pointer is moved there first, so the drag starts at 300,200.
    QTest::mouseMove(&gl, QPoint(300, 200));
    QTest::mousePress(&gl, Qt::LeftButton, {}, QPoint(300, 200));
    QTest::mouseMove(&gl, QPoint(330, 200));
    QTest::mouseRelease(&gl, Qt::LeftButton, {}, QPoint(330, 200));
    // One signal when the drag begins (true) and one when it ends (false).
    ASSERT_EQ(dragging.count(), 2);
    EXPECT_TRUE(dragging[0][0].toBool());
    EXPECT_FALSE(dragging[1][0].toBool());
    // Starts from RotateX = -20 in the file; a 30 pixel drag to the right ends at -50.
    EXPECT_EQ(view_->GetCurrentRotation()[0], -20 - 30.0) << "30 pixels to the right";

    // Grey from the intensity: the same points, no colour left.
    settings_.CheckBoxUseIntensityAsColor = true;
    // Polled over fresh grabs until no pixel is coloured any more.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return Summarise(gl.grabFramebuffer()).coloured == 0; }, 10000));

    // Erase picture: only the floor remains.
    view_->EraseRequest = true;
    // Erasing drops every drawn point.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gl.DrawnPoints() == 0; }, 10000));
    const QImage empty = gl.grabFramebuffer();
    SaveForLook(empty, "view3d_erased.png");
    const PictureSummary erased = Summarise(empty);
    EXPECT_EQ(erased.coloured, 0);
    EXPECT_GT(erased.floorGrey, 200);
}

// The operator is told once, the panel stays empty, the 3D loop ends and
// OpenGLSettings.ini is left alone.
void ExpectToldOnceAndEmpty(TView3DPanel& panel, const RecordingPresenter& messages,
                            TOpenGLThread& view, const std::filesystem::path& dir) {
    // The spy exists before the first show, so a report made on showing is counted.
    QSignalSpy failed(&panel, &TView3DPanel::openGLFailed);
    panel.resize(320, 240);
    panel.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.OpenGLFailed() && failed.count() > 0; }, 5000));
    // Resizing, hiding and showing again must not report a second time.
    panel.resize(330, 250);
    panel.hide();
    panel.show();
    QTest::qWait(50);
    EXPECT_EQ(failed.count(), 1);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0], "Error: Error, OpenGL could not be initialize");
    EXPECT_EQ(messages.lastIcon, MessageIcon::Warning) << "the exclamation icon";
    EXPECT_EQ(panel.GLWidget(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.Finished(); }, 5000)) << "the 3D loop ends";
    EXPECT_FALSE(view.View3DDrawing());
    // The OpenGL settings file is not written when the context fails.
    EXPECT_FALSE(std::filesystem::exists(dir / "OpenGLSettings.ini"));
}

TEST_F(View3DPage, AContextThatCannotBeMadeIsReportedOnce) {
    // A 9.9 core profile cannot be created, so the widget's context fails.
    QSurfaceFormat impossible = TView3DWidget::DefaultFormat();
    impossible.setVersion(9, 9);
    impossible.setProfile(QSurfaceFormat::CoreProfile);
    TView3DPanel panel(messages_, nullptr, impossible);
    panel.SetView(view_.get());
    view_->Start();
    ExpectToldOnceAndEmpty(panel, messages_, *view_, dir_.path());
}

TEST(View3DPanelTest, APlatformWithoutOpenGLIsReportedOnce) {
    TempDir dir;
    TDlgProgramSettings settings(dir.path());
    settings.LoadSettings();
    TOpenGLThread view(dir.path(), settings);
    view.Paused = false;
    RecordingPresenter messages;
    // The last argument tells the panel that this platform has no OpenGL.
    TView3DPanel panel(messages, nullptr, TView3DWidget::DefaultFormat(), [] { return false; });
    panel.SetView(&view);
    view.Start();
    ExpectToldOnceAndEmpty(panel, messages, view, dir.path());
    // This test owns the view, so it stops it itself.
    view.Terminate();
    view.WaitFor();
}

TEST(View3DControlsTest, WindowCommandsAndNavigationButtonsReachTheView) {
    TempDir dir;
    TDlgProgramSettings settings(dir.path());
    settings.LoadSettings();
    TOpenGLThread view(dir.path(), settings);
    TView3DControl control;
    control.SetPaused(false); // the 3D page is shown before the view exists
    control.SetView(&view);
    // Unpausing the control starts the view's 3D drawing; pausing stops it.
    EXPECT_TRUE(view.View3DDrawing());
    control.SetPaused(true);
    EXPECT_FALSE(view.View3DDrawing());
    // Steps of +20, +20 and -20 end with a scale of 20 on each axis.
    control.AddToScale(20);
    control.AddToScale(20);
    control.AddToScale(-20);
    EXPECT_EQ(view.GetCurrentScale(), (std::array<double, 3>{20, 20, 20}));
    control.RequestErase();
    EXPECT_TRUE(view.EraseRequest);

    T3DNavigation navigation;
    navigation.SetView(&view);
    TView3DNavigationButtons buttons(navigation);
    // Rotate is the mode checked at the start.
    EXPECT_TRUE(buttons.SpeedButtonRotate->isChecked());
    EXPECT_EQ(buttons.SpeedButtonMoveY->text(), "Move 3D scene by Y");
    // The buttons act as one group: choosing a move mode unchecks Rotate.
    buttons.SpeedButtonMoveZ->click();
    EXPECT_EQ(navigation.Mode(), T3DNavigationMode::MoveVertically);
    EXPECT_FALSE(buttons.SpeedButtonRotate->isChecked());
    buttons.SpeedButtonMoveY->click();
    EXPECT_EQ(navigation.Mode(), T3DNavigationMode::MoveAlongConveyor);
    QSignalSpy changed(&buttons, &TView3DNavigationButtons::cameraChanged);
    // Before the reset the rotation reads 1 and 1.
    EXPECT_EQ(view.GetCurrentRotation(), (std::array<double, 2>{1, 1}));
    // Button2 resets the rotation to 0 and emits cameraChanged once.
    buttons.Button2->click();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(buttons.Button2->text(), "Reset position");
    EXPECT_EQ(view.GetCurrentRotation(), (std::array<double, 2>{0, 0}));
}

// ---------------------------------------------------------------- diagrams

TEST(XTDiagramPagesTest, PagesShowTheHistoriesWithTitlesAndWayColours) {
    TempDir dir;
    TDlgProgramSettings settings(dir.path());
    settings.LoadSettings();
    // The expected pen colour is QColor(255, 0, 0), so red sits in the low byte.
    settings.ColorsForMeasureWays[1] = 0x000000FF; // red
    TXTDiagrams diagrams;
    TXTDiagramPages pages(diagrams, settings);
    // One page for each of the four measure ways.
    ASSERT_EQ(pages.count(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(pages.tabText(i), QString("X-t Diagram %1").arg(i + 1));
        EXPECT_EQ(pages.TitleLabel(i)->objectName(), QString("LabelMeasureName%1").arg(i));
        const auto axes = pages.Chart(i)->axes(Qt::Horizontal);
        ASSERT_FALSE(axes.isEmpty());
        EXPECT_EQ(axes.first()->titleText(), "Scanns");
        EXPECT_FALSE(pages.Chart(i)->legend()->isVisible());
    }
    // Selects the method whose measuring type is Diameter, which gives the title "Diameters (mm)".
    const auto items = settings.GetMethodSelectorItems();
    for (size_t i = 0; i < items.size(); ++i)
        if (settings.MeasuringTypeOfName(items[i]) == MeasureTypeDiameter)
            settings.SetMethodSelectorPosition(static_cast<int>(i));

    diagrams.TakeOver(1, 1234.5);
    diagrams.TakeOver(1, 1500.25);
    pages.TimerDrawXTTimer();
    // Two values draw no line; the third one does.
    EXPECT_EQ(pages.Series(1)->count(), 0) << "two values show nothing";
    EXPECT_EQ(pages.TitleLabel(1)->text(), "Diameters (mm)");
    diagrams.TakeOver(1, 1100.0);
    // This time only the pages' own timer redraws, within 2 s.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pages.Series(1)->count() == 3; }, 2000))
        << "the 50 ms timer redraws";
    // X is the value's index: the third value has X = 2.
    EXPECT_EQ(pages.Series(1)->at(2), QPointF(2, 1100.0));
    EXPECT_EQ(pages.Series(1)->pen().color(), QColor(255, 0, 0));
    const auto* y = qobject_cast<QValueAxis*>(pages.Chart(1)->axes(Qt::Vertical).first());
    ASSERT_NE(y, nullptr);
    // The chart's locale groups thousands with a comma and uses a point for decimals.
    EXPECT_EQ(pages.Chart(1)->locale().toString(1234.5, 'f', 2), "1,234.50");

    diagrams.RequestClear(1);
    // RequestClear takes effect at the next redraw.
    pages.TimerDrawXTTimer();
    EXPECT_EQ(pages.Series(1)->count(), 0);

    pages.resize(700, 300);
    pages.setCurrentIndex(1);
    for (double v : {5.0, 7.5, 6.0, 9.25, 8.0})
        diagrams.TakeOver(1, v);
    pages.TimerDrawXTTimer();
    // Shown after the redraw so the saved picture holds the five values.
    pages.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pages));
    SaveForLook(pages.grab().toImage(), "diagram.png");
}

} // namespace
} // namespace tarvix
