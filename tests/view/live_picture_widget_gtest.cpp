// The widget that shows the drawing thread's frames: it gives the thread its
// size, shows the latest frame and reports the mouse in pixels.
#include "view/ui/DrawingThread.h"
#include "view/ui/LivePictureWidget.h"

#include "LivePictureFixture.h"
#include "LivePictureQt.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

namespace tarvix {
namespace {

// Checks that TLivePictureWidget hands its size to the drawing thread, paints the thread's latest
// image unchanged, and emits press, move and release signals with widget pixel positions. The
// thread is never started: each Step call makes one frame here.
TEST(LivePictureWidgetTest, ShowsTheLatestFrameAndReportsTheMouse) {
    testing::LivePictureSettings s;
    CDrawingThread thread(s.settings);
    TLivePictureWidget widget;
    widget.resize(320, 200);
    widget.SetDrawingThread(&thread);
    widget.show();

    // The destination follows the widget's size.
    ASSERT_TRUE(thread.Step());
    EXPECT_EQ(thread.LatestImage().size(), QSize(320, 200));
    widget.resize(360, 240);
    // A resize reaches the thread with the next frame.
    ASSERT_TRUE(thread.Step());
    const QImage frame = thread.LatestImage();
    EXPECT_EQ(frame.size(), QSize(360, 240));

    // Converted to RGB32 so the grab compares pixel by pixel with the frame; the rectangle 0,0 to
    // 359,239 covers every pixel.
    const QImage shown = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), frame.size());
    EXPECT_EQ(testing::CountDifferent(shown, frame, 0, 0, 359, 239), 0);

    QSignalSpy pressed(&widget, &TLivePictureWidget::PictureMousePressed);
    QSignalSpy moved(&widget, &TLivePictureWidget::PictureMouseMoved);
    QSignalSpy released(&widget, &TLivePictureWidget::PictureMouseReleased);
    QTest::mousePress(&widget, Qt::LeftButton, Qt::NoModifier, QPoint(30, 40));
    QTest::mouseMove(&widget, QPoint(50, 60));
    QTest::mouseRelease(&widget, Qt::LeftButton, Qt::NoModifier, QPoint(50, 60));
    ASSERT_EQ(pressed.count(), 1);
    // Argument 0 is the button, argument 1 the position in widget pixels.
    EXPECT_EQ(pressed[0][0].value<Qt::MouseButton>(), Qt::LeftButton);
    EXPECT_EQ(pressed[0][1].toPoint(), QPoint(30, 40));
    // A move may be reported more than once, so only the last one is checked.
    ASSERT_GE(moved.count(), 1);
    EXPECT_EQ(moved.last()[1].toPoint(), QPoint(50, 60));
    ASSERT_EQ(released.count(), 1);
    EXPECT_EQ(released[0][1].toPoint(), QPoint(50, 60));

    // Detached before the thread is destroyed at the end of the scope.
    widget.SetDrawingThread(nullptr);
}

} // namespace
} // namespace tarvix
