// The teach-in dialog under the offscreen platform (the Qt application comes
// from calib_window_gtest.cpp's environment): the mouse on its picture, the
// property window, the pop-up menu's enabling and commands, and its drawing
// thread's life.
#include "calibration/CoupleFile.h"
#include "calibration/ui/TDlgTechInCalib.h"
#include "config/ProgramSettings.h"
#include "platform/Tick.h"
#include "tests/config/RecordingPresenter.h"
#include "tests/support/TestSupport.h"
#include "view/ui/DrawingThread.h"
#include "view/ui/LivePictureWidget.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

namespace tarvix {
namespace {

using test_support::RecordingPresenter;
using test_support::TempDir;

// Three vertices in millimetres: the top one at (0, 40), then the right one and the left one on z
// = 0. Every other field keeps its default. Vertex 1 at (40, 0) is the one the tests pick,
// double-click and edit.
std::vector<structCalibTeachInProperty> Triangle() {
    std::vector<structCalibTeachInProperty> scheme(3);
    scheme[0].point = {0, 40};
    scheme[1].point = {40, 0};
    scheme[2].point = {-40, 0};
    return scheme;
}

// Members are built in declaration order. `dir` must come before `settings`, which reads its path,
// and `settings` and `messages` must come before `dialog`, which takes both.
class TeachInDialog : public ::testing::Test {
protected:
    TeachInDialog()
        : settings(std::make_shared<TDlgProgramSettings>(dir.path())), dialog(settings, messages) {
        dialog.show();
        // The model sets the vertical view offset to minus half the picture height on the first
        // show. For an 800×600 picture that is -300. A nonzero value therefore means the dialog
        // has been laid out, so the pixel mapping used by At() is valid.
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.Model().ViewOffsetY() != 0; }, 5000));
    }
    // The pixel of `mm` on the picture as it is now.
    QPoint At(Point mm) {
        // The picture widget may have been resized by layout since the last call. Its current size
        // is pushed to the model first, otherwise ToScreen would map against a stale centre. With
        // an 800×600 picture at the default zoom (1 px/mm), (40, 0) maps to (440, 300).
        dialog.Model().SetPictureSize(dialog.Picture->width(), dialog.Picture->height());
        const Point s = dialog.Model().ToScreen(mm);
        return {int(std::lround(s.real())), int(std::lround(s.imag()))};
    }
    // Two presses on the picture with real time between them, as an operator's
    // double click: the dialog measures the interval with the tick counter.
    void DoubleClick(QPoint p) {
        QTest::mousePress(dialog.Picture, Qt::LeftButton, {}, p);
        QTest::mouseRelease(dialog.Picture, Qt::LeftButton, {}, p);
        const uint32_t first = GetTickCount();
        // The model pairs a second click arriving 11 to 299 ms after the first. Waiting at least
        // 30 ticks keeps clear of the lower bound, which real events delivered back to back could
        // undercut.
        ASSERT_TRUE(QTest::qWaitFor([&] { return TicksSince(first) >= 30; }, 1000));
        QTest::mousePress(dialog.Picture, Qt::LeftButton, {}, p);
        QTest::mouseRelease(dialog.Picture, Qt::LeftButton, {}, p);
        // The next click is a single one again.
        ASSERT_TRUE(QTest::qWaitFor([&] { return TicksSince(first) >= 350; }, 2000));
    }
    // A right press picks the vertex under the pointer and sets the pop-up menu's enabling, but
    // never adds a vertex.
    void RightPress(QPoint p) { QTest::mousePress(dialog.Picture, Qt::RightButton, {}, p); }

    TempDir dir;
    std::shared_ptr<TDlgProgramSettings> settings;
    RecordingPresenter messages;
    // The dialog under test. It is shown in the constructor, and the tests hide it or let it be
    // destroyed with the fixture.
    TDlgTechInCalib dialog;
};

TEST_F(TeachInDialog, DoubleClicksAddVerticesThatTheTeachInPictureShows) {
    EXPECT_EQ(dialog.windowTitle(), "TeachIn Calibration");
    ASSERT_NE(dialog.DrawingThread(), nullptr);
    // The thread draws the teach-in scheme rather than live frames.
    EXPECT_FALSE(dialog.DrawingThread()->LiveMode);

    DoubleClick(At({0, 40}));
    DoubleClick(At({40, 0}));
    ASSERT_EQ(dialog.Model().CoupleScheme().size(), 2u);
    // At() rounds to whole pixels, which costs up to half a pixel. At 1 px/mm that is 0.5 mm, so
    // 0.6 allows for it.
    EXPECT_NEAR(dialog.Model().CoupleScheme()[1].point.real(), 40, 0.6);
    EXPECT_NEAR(dialog.Model().CoupleScheme()[1].point.imag(), 0, 0.6);

    // The thread draws what the model holds: the polygon's line (navy) runs
    // between the two vertices.
    CDrawingThread* thread = dialog.DrawingThread();
    const uint64_t seen = thread->FrameCount();
    // Two more frames are waited for because the frame in progress when `seen` was read may have
    // started before the second vertex arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return thread->FrameCount() > seen + 1; }, 5000));
    const QImage frame = thread->LatestImage();
    const QPoint middle = (At({0, 40}) + At({40, 0})) / 2;
    bool navy = false;
    // The line's exact pixels depend on rasterisation and on the rounding in At(), so a 5×5
    // neighbourhood of the midpoint is searched.
    for (int dx = -2; dx <= 2 && !navy; ++dx)
        for (int dy = -2; dy <= 2 && !navy; ++dy)
            navy = frame.pixelColor(middle + QPoint(dx, dy)) == QColor(0, 0, 128);
    EXPECT_TRUE(navy) << "no polygon line at " << middle.x() << "," << middle.y();

    // Closing the dialog ends its drawing thread.
    dialog.hide();
    // Hiding the dialog must stop and release the thread, so the accessor returns null afterwards.
    EXPECT_EQ(dialog.DrawingThread(), nullptr);
}

TEST_F(TeachInDialog, TheVertexCommandsAreEnabledOnlyWithAPickedVertex) {
    dialog.Model().SetCoupleScheme(Triangle());
    // (40, 0) is vertex 1 of the triangle, so the picked-vertex commands become enabled.
    RightPress(At({40, 0}));
    EXPECT_TRUE(dialog.ActionDeleteCurrentPoint->isEnabled());
    EXPECT_TRUE(dialog.MenuSetCenterPoint->isEnabled());
    EXPECT_TRUE(dialog.ActionAddScannerToCurrent->isEnabled());
    EXPECT_TRUE(dialog.ActionAddSameScannerToAll->isEnabled());
    // Deleting vertex 1 leaves (0, 40) and (-40, 0).
    dialog.ActionDeleteCurrentPoint->trigger();
    EXPECT_EQ(dialog.Model().CoupleScheme().size(), 2u);

    // (20, 20) lies about 28 px from (0, 40) at 1 px/mm, well beyond the 10 px pick radius, so
    // nothing is picked.
    RightPress(At({20, 20}));
    EXPECT_FALSE(dialog.ActionDeleteCurrentPoint->isEnabled());
    EXPECT_FALSE(dialog.MenuSetCenterPoint->isEnabled());
    EXPECT_FALSE(dialog.ActionAddScannerToCurrent->isEnabled());
    // Commands that act on the whole scheme stay enabled without a picked vertex.
    EXPECT_TRUE(dialog.ActionDeleteScheme->isEnabled());
    EXPECT_TRUE(dialog.ActionSave->isEnabled());
}

TEST_F(TeachInDialog, ThePropertyWindowRefusesTextThatIsNoNumber) {
    dialog.Model().SetCoupleScheme(Triangle());
    // A double click on an existing vertex opens its property window instead of appending a
    // vertex.
    DoubleClick(At({40, 0}));
    TDlgSetCalibProperties* w = dialog.PropertiesWindow;
    ASSERT_TRUE(w->isVisible());
    // Coordinates are shown with three decimals.
    EXPECT_EQ(w->EditXPos->text(), "40.000");
    EXPECT_EQ(w->EditZPos->text(), "0.000");
    // A default vertex carries scanner index 4, which the window shows as "Not used".
    EXPECT_EQ(w->ComboBoxScanner->currentText(), "Not used");

    w->EditXPos->setText("abc");
    // The scanner choice is also changed, so that the refusal can be seen to drop it together with
    // the text.
    w->ComboBoxScanner->setCurrentIndex(1);
    w->ButtonOk->click();
    // The window stays open on invalid input, and the presenter receives exactly one message.
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(messages.Texts(),
              (std::vector<std::string>{"'abc' is not a valid floating point value"}));
    EXPECT_EQ(dialog.Model().CoupleScheme()[1].point, Point(40, 0));

    // A comma is accepted as the decimal separator: "45,5" becomes 45.5.
    w->EditXPos->setText("45,5");
    w->EditZPos->setText("-2.25");
    w->ButtonOk->click();
    EXPECT_FALSE(w->isVisible());
    const auto& v = dialog.Model().CoupleScheme()[1];
    EXPECT_EQ(v.point, Point(45.5, -2.25));
    // Combo index 1 becomes the vertex's scanner index.
    EXPECT_EQ(v.ScannerIndex, 1);
    // Vertex 1 now carries scanner 1, so that scanner's teach-in offsets in the settings take the
    // vertex's x and z.
    EXPECT_EQ(settings->XTeachInXOffset[1], 45.5);
    EXPECT_EQ(settings->YTeachInXOffset[1], -2.25);
    EXPECT_NE(v.Angle, 0.0); // the angles were recomputed

    // "X" only closes; a click on the picture closes the window too.
    DoubleClick(At({45.5, -2.25}));
    ASSERT_TRUE(w->isVisible());
    // The edited text must be dropped: Close does not apply it.
    w->EditXPos->setText("1");
    w->ButtonClose->click();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(dialog.Model().CoupleScheme()[1].point, Point(45.5, -2.25));
}

TEST_F(TeachInDialog, MenuCommandsThroughTheirChoosers) {
    std::vector<structCalibTeachInProperty> scheme = Triangle();
    scheme[0].ScannerIndex = 0;
    dialog.Model().SetCoupleScheme(scheme);
    // The chooser returns a row of the scanner type list. Row 2 is the type with a 180 mm z range.
    std::optional<int> row = 2;
    dialog.SetScannerTypeChooser([&] { return row; });
    dialog.ActionAddSameScannerToAll->trigger();
    for (const auto& v : dialog.Model().CoupleScheme())
        EXPECT_EQ(v.ScannerZRange, 180.0);
    // An empty optional stands for a cancelled chooser. The second trigger must leave the ranges
    // set by the first.
    row.reset(); // cancelled: nothing changes
    dialog.ActionAddSameScannerToAll->trigger();
    EXPECT_EQ(dialog.Model().CoupleScheme()[2].ScannerZRange, 180.0);

    // Saved without an extension, the file gets ".ccpl".
    const QString base = QString::fromStdString((dir.path() / "body").string());
    dialog.SetSaveFileChooser([&] { return base; });
    // The chooser returns a path without an extension. The test then reads "body.ccpl", proving
    // the extension was appended.
    dialog.ActionSave->trigger();
    const auto saved = ReadCoupleFile(dir.path() / "body.ccpl");
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, dialog.Model().CoupleScheme());

    // Deleting the scheme asks for confirmation first. The presenter answers Yes so the scheme is
    // cleared.
    messages.Answer = MessageAnswer::Yes;
    dialog.ActionDeleteScheme->trigger();
    EXPECT_TRUE(dialog.Model().CoupleScheme().empty());
    dialog.SetOpenFileChooser([&] { return base + ".ccpl"; });
    dialog.ActionLoad->trigger();
    EXPECT_EQ(dialog.Model().CoupleScheme(), *saved);
    // Vertex 0 carries scanner 0, so loading copies its position (0, 40) into scanner 0's teach-in
    // offsets.
    EXPECT_EQ(settings->XTeachInXOffset[0], 0.0);
    EXPECT_EQ(settings->YTeachInXOffset[0], 40.0);

    // A file that cannot be written is reported.
    dialog.SetSaveFileChooser([&] { return base + "/no/such/dir/x.ccpl"; });
    dialog.ActionSave->trigger();
    ASSERT_FALSE(messages.Messages.empty());
    EXPECT_EQ(messages.Messages.back().Caption, "Error");
}

// With TARVIX_SCREENSHOT_DIR set: the dialog with a scheme whose corners
// carry scanners, its property window, and the scanner type list.
TEST_F(TeachInDialog, Screenshots) {
    const QByteArray dirName = qgetenv("TARVIX_SCREENSHOT_DIR");
    if (dirName.isEmpty())
        GTEST_SKIP() << "TARVIX_SCREENSHOT_DIR not set";
    auto scheme = Triangle();
    // Vertex k gets scanner k and the ranges of scanner type 0, so each corner draws a scanner.
    for (int k = 0; k < 3; ++k) {
        scheme[size_t(k)].ScannerIndex = k;
        scheme[size_t(k)].ScannerXRangeAtStart = kQenScannerTypes[0].XRangeAtBegin;
        scheme[size_t(k)].ScannerXRangeAtEnd = kQenScannerTypes[0].XRangeAtEnd;
        scheme[size_t(k)].ScannerZRange = kQenScannerTypes[0].ZRange;
        scheme[size_t(k)].ScannerZRangeBegin = kQenScannerTypes[0].ZRangeBegin;
    }
    ComputeTeachInAngles(scheme);
    dialog.Model().SetCoupleScheme(scheme);
    // Zoom 25 means 2.5 px/mm, which enlarges the triangle in the picture.
    dialog.SpinEditZoom->setValue(25);
    DoubleClick(At({40, 0}));
    ASSERT_TRUE(dialog.PropertiesWindow->isVisible());
    CDrawingThread* thread = dialog.DrawingThread();
    const uint64_t seen = thread->FrameCount();
    ASSERT_TRUE(QTest::qWaitFor([&] { return thread->FrameCount() > seen + 1; }, 5000));
    const QString dir = QString::fromUtf8(dirName);
    EXPECT_TRUE(dialog.grab().save(dir + "/teach_in_dialog.png"));
    EXPECT_TRUE(dialog.PropertiesWindow->grab().save(dir + "/teach_in_vertex_properties.png"));
    dialog.PropertiesWindow->hide();
    // The right press sets the menu's enabling for vertex 0. The menu is then opened at that
    // vertex in global coordinates, and events are processed so it is painted before the grab.
    RightPress(At({0, 40}));
    dialog.PopupMenu()->popup(dialog.Picture->mapToGlobal(At({0, 40})));
    QApplication::processEvents();
    EXPECT_TRUE(dialog.PopupMenu()->grab().save(dir + "/teach_in_menu.png"));
    dialog.PopupMenu()->hide();
    TDlgSelectQENScanner select;
    // Row 1 is selected so the screenshot shows a highlighted entry.
    select.ListViewScannersAndRanges->setCurrentItem(
        select.ListViewScannersAndRanges->topLevelItem(1));
    select.show();
    QApplication::processEvents();
    EXPECT_TRUE(select.grab().save(dir + "/select_scanner.png"));
}

TEST(SelectQENScanner, ListsTheScannerTypesWithTheirRanges) {
    TDlgSelectQENScanner select;
    EXPECT_EQ(select.windowTitle(), "Select scanner");
    auto* list = select.ListViewScannersAndRanges;
    // Three scanner types. Row 1 matches type 1, whose x range ends at 110 mm.
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(list->headerItem()->text(4), "Begin of z range");
    EXPECT_EQ(list->topLevelItem(1)->text(0), "Q3LN");
    EXPECT_EQ(list->topLevelItem(1)->text(2), "110");
    // With no current item, SelectedRow is empty.
    EXPECT_FALSE(select.SelectedRow());
    list->setCurrentItem(list->topLevelItem(2));
    EXPECT_EQ(select.SelectedRow(), 2);
}

} // namespace
} // namespace tarvix
