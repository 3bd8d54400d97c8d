#pragma once
// The widget that shows a drawing thread's latest frame. It tells the thread
// its size, repaints when a new frame is published, and reports the mouse on
// the picture in pixels; the window that hosts it owns the mouse rules (the
// mapping back to millimetres is TPictureMapping::ToMillimetres).
#include <QTimer>
#include <QWidget>

#include <cstdint>

namespace tarvix {

class CDrawingThread;

class TLivePictureWidget : public QWidget {
    Q_OBJECT

public:
    explicit TLivePictureWidget(QWidget* parent = nullptr);

    // The thread whose frames are shown; null shows nothing. Set null before
    // the thread is freed.
    void SetDrawingThread(CDrawingThread* thread);

signals:
    void PictureMousePressed(Qt::MouseButton button, QPoint position);
    void PictureMouseMoved(Qt::MouseButtons buttons, QPoint position);
    void PictureMouseReleased(Qt::MouseButton button, QPoint position);
    void PictureContextMenuRequested(QPoint position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void PollFrame();

    CDrawingThread* thread_ = nullptr;
    uint64_t shownFrame_ = 0;
    QTimer poll_;
};

} // namespace tarvix
