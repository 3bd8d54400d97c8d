#pragma once
// The 3D page's drawing panel: shows the point cloud and the floor of a
// TOpenGLThread with OpenGL's fixed pipeline (vertex buffer for the points)
// and feeds the mouse to the main window's camera handling.
//
// TView3DPanel is what a window places: it creates the GL widget when it is
// first shown, and only where OpenGL can work; otherwise, and when the GL
// widget fails to set up, the operator sees "Error, OpenGL could not be
// initialize" once and the panel stays empty.
#include <QOpenGLBuffer>
#include <QOpenGLWidget>
#include <QSurfaceFormat>

#include <cstdint>
#include <functional>

namespace tarvix {

class IMessagePresenter;
class T3DNavigation;
class TOpenGLThread;

// The text the operator sees once when OpenGL cannot be set up.
inline constexpr const char* kOpenGLError = "Error, OpenGL could not be initialize";

// Whether this platform can host a GL widget: a desktop OpenGL context can be
// made current, and the platform is not one of Qt's headless ones (offscreen,
// minimal), which cannot show GL widgets.
bool View3DOpenGLUsable();

class TView3DWidget : public QOpenGLWidget {
    Q_OBJECT

public:
    // Desktop OpenGL, compatibility profile, 24-bit depth buffer.
    static QSurfaceFormat DefaultFormat();

    explicit TView3DWidget(QWidget* parent = nullptr);
    ~TView3DWidget() override;

    // The 3D view to show (null: none; the panel shows black). Call with null
    // before the view is freed.
    void SetView(TOpenGLThread* view);
    // The camera handling the mouse drives (null: none).
    void SetNavigation(T3DNavigation* navigation) { navigation_ = navigation; }

    bool OpenGLFailed() const { return glFailed_; }
    // Points in the vertex buffer (the last frame uploaded), and how many
    // frames were uploaded.
    int DrawnPoints() const { return cloudCount_; }
    uint64_t FramesUploaded() const { return framesUploaded_; }

signals:
    // OpenGL could not be set up (emitted once).
    void openGLFailed();
    // A mouse button went down on the panel (true) or up again (false).
    void dragging3DChanged(bool dragging);

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Stops the view's loop and tells once.
    void ReportOpenGLFailure();
    // After a show or resize: a visible panel without a valid context failed.
    void CheckOpenGLLater();
    void UploadNewFrame();
    void SetupLighting();
    void DrawFloor();
    void DrawCloud();

    TOpenGLThread* view_ = nullptr;
    T3DNavigation* navigation_ = nullptr;
    QOpenGLBuffer cloud_{QOpenGLBuffer::VertexBuffer};
    int cloudCount_ = 0;
    uint64_t framesUploaded_ = 0;
    bool glReady_ = false;
    bool glFailed_ = false;
    bool failureReported_ = false;
};

class TView3DPanel : public QWidget {
    Q_OBJECT

public:
    // `usable` decides at the first showing whether the GL widget is made.
    explicit TView3DPanel(IMessagePresenter& messages, QWidget* parent = nullptr,
                          QSurfaceFormat format = TView3DWidget::DefaultFormat(),
                          std::function<bool()> usable = View3DOpenGLUsable);
    ~TView3DPanel() override;

    // As TView3DWidget's; kept for the GL widget when it is made later.
    void SetView(TOpenGLThread* view);
    void SetNavigation(T3DNavigation* navigation);

    bool OpenGLFailed() const { return failed_; }
    // The GL widget, null before the first showing and without OpenGL.
    TView3DWidget* GLWidget() const { return gl_; }

signals:
    // OpenGL could not be set up; the operator has been told.
    void openGLFailed();
    // A mouse button went down on the 3D panel (true) or up again (false):
    // the window's supervision coarsens the 3D step meanwhile.
    void dragging3DChanged(bool dragging);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Fail();

    IMessagePresenter& messages_;
    QSurfaceFormat format_;
    std::function<bool()> usable_;
    TView3DWidget* gl_ = nullptr;
    TOpenGLThread* view_ = nullptr;
    T3DNavigation* navigation_ = nullptr;
    bool failed_ = false;
};

} // namespace tarvix
