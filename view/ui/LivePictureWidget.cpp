/*
 * Shows the drawing thread's latest frame and turns mouse input into signals. A 20 ms timer
 * compares the thread's frame counter with the one last painted and asks for a repaint only when
 * the counter has moved. paintEvent then records the counter and takes the image. Resizes are
 * passed on so that the thread draws at the widget's size. Mouse positions leave in widget pixels.
 */
#include "view/ui/LivePictureWidget.h"

#include "view/ui/DrawingThread.h"
#include "view/ui/DrawingTools.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>

namespace tarvix {

namespace {

// How often the widget looks for a new frame; shorter than the frame period.
constexpr int kPollMs = 20;

} // namespace

TLivePictureWidget::TLivePictureWidget(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    connect(&poll_, &QTimer::timeout, this, &TLivePictureWidget::PollFrame);
    poll_.start(kPollMs);
}

void TLivePictureWidget::SetDrawingThread(CDrawingThread* thread) {
    thread_ = thread;
    // Zero plus the update() below makes the new thread's picture appear at once; later frames are
    // caught by the poll.
    shownFrame_ = 0;
    if (thread_ != nullptr)
        thread_->SetDestinationSize(size());
    update();
}

void TLivePictureWidget::PollFrame() {
    if (thread_ != nullptr && thread_->FrameCount() != shownFrame_)
        update();
}

void TLivePictureWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QImage image;
    if (thread_ != nullptr) {
        // The counter is read before the image. A frame published between the two reads is shown
        // now and painted once more at the next poll, so no frame is skipped.
        shownFrame_ = thread_->FrameCount();
        image = thread_->LatestImage();
    }
    p.drawImage(0, 0, image);
    // Until a frame of the new size arrives, the rest stays plain.
    const QColor background = ColorOfBgr(kColorWhite);
    if (image.width() < width())
        p.fillRect(image.width(), 0, width() - image.width(), height(), background);
    if (image.height() < height())
        p.fillRect(0, image.height(), image.width(), height() - image.height(), background);
}

void TLivePictureWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (thread_ != nullptr)
        thread_->SetDestinationSize(size());
}

void TLivePictureWidget::mousePressEvent(QMouseEvent* event) {
    emit PictureMousePressed(event->button(), event->position().toPoint());
}

void TLivePictureWidget::mouseMoveEvent(QMouseEvent* event) {
    emit PictureMouseMoved(event->buttons(), event->position().toPoint());
}

void TLivePictureWidget::mouseReleaseEvent(QMouseEvent* event) {
    emit PictureMouseReleased(event->button(), event->position().toPoint());
}

void TLivePictureWidget::contextMenuEvent(QContextMenuEvent* event) {
    emit PictureContextMenuRequested(event->pos());
}

} // namespace tarvix
