/*
 * Renders a TOpenGLThread's frames with fixed-pipeline OpenGL and guards each point where OpenGL
 * may be missing. The 3D thread calls a frame-ready handler that only queues an update on the GUI
 * thread. paintGL then applies any pending resize, uploads the newest point cloud into a vertex
 * buffer, loads the view's viewport, projection and model-view, and draws the floor and the
 * points. Failures found in initializeGL, or by a deferred check after show or resize, stop the
 * view's loop and are reported once. TView3DPanel creates the GL widget on its first showing,
 * after asking whether OpenGL is usable, and drops it again on failure.
 */
#include "view/ui/View3DWidget.h"

#include "platform/MessagePresenter.h"
#include "view/View3DNavigation.h"
#include "view/View3DScene.h"
#include "view/View3DThread.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QPointer>
#include <QSurfaceFormat>
#include <QTimer>
#include <QVBoxLayout>

#include <GL/gl.h>

#include <spdlog/spdlog.h>

namespace tarvix {

namespace {

// The floor's colour: a dark grey, lit like the points.
constexpr GLdouble kFloorGrey = 0.1;

} // namespace

bool View3DOpenGLUsable() {
    const QString platform = QGuiApplication::platformName();
    if (platform == "offscreen" || platform == "minimal")
        return false;
    QOffscreenSurface surface;
    surface.setFormat(TView3DWidget::DefaultFormat());
    surface.create();
    QOpenGLContext context;
    context.setFormat(TView3DWidget::DefaultFormat());
    // Evaluation stops at the first false, so makeCurrent is tried only on a created desktop
    // context. The surface and context are temporary and go when the function returns.
    return context.create() && !context.isOpenGLES() && context.makeCurrent(&surface);
}

QSurfaceFormat TView3DWidget::DefaultFormat() {
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setDepthBufferSize(24);
    format.setRenderableType(QSurfaceFormat::OpenGL);
    // Compatibility profile, because the drawing uses glMaterial, glLight and client arrays;
    // initializeGL rejects a core profile.
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    return format;
}

TView3DWidget::TView3DWidget(QWidget* parent) : QOpenGLWidget(parent) {
    setFormat(DefaultFormat());
    setMouseTracking(true);
}

TView3DWidget::~TView3DWidget() {
    // The view is detached before the buffer goes, so it stops calling this widget's handler.
    // Destroying the buffer needs the context current.
    SetView(nullptr);
    if (glReady_ && context()) {
        makeCurrent();
        cloud_.destroy();
        doneCurrent();
    }
}

void TView3DWidget::SetView(TOpenGLThread* view) {
    if (view_)
        view_->SetFrameReadyHandler({});
    view_ = view;
    // With the count at zero, DrawCloud shows nothing of the previous view until a frame of the
    // new one is uploaded.
    cloudCount_ = 0;
    if (!view_)
        return;
    // After a failure, a newly given view is stopped at once instead of producing frames that can
    // never be shown.
    if (glFailed_) {
        view_->OpenGLFailed();
        return;
    }
    const qreal ratio = devicePixelRatioF();
    // Sizes are passed in device pixels. An 800x600 widget at ratio 1.5 gives 1200x900.
    view_->DoResize(0, 0, static_cast<int>(width() * ratio), static_cast<int>(height() * ratio));
    // The queued lambda runs later on the GUI thread; if the widget has been deleted by then, the
    // QPointer is null and nothing is updated.
    QPointer<TView3DWidget> self(this);
    view_->SetFrameReadyHandler([self] {
        // On the 3D thread: ask the GUI thread to draw, never wait for it.
        QMetaObject::invokeMethod(
            self.data(),
            [self] {
                if (self)
                    self->update();
            },
            Qt::QueuedConnection);
    });
    update();
}

void TView3DWidget::ReportOpenGLFailure() {
    glFailed_ = true;
    if (view_)
        view_->OpenGLFailed();
    // glFailed_ and the view's OpenGLFailed are set on every call, but the log line and the signal
    // happen only on the first.
    if (failureReported_)
        return;
    failureReported_ = true;
    spdlog::error("3D view: OpenGL could not be set up");
    emit openGLFailed();
}

void TView3DWidget::CheckOpenGLLater() {
    // A zero-delay timer runs after Qt has had the chance to create the context. A visible,
    // non-empty widget that is still not isValid never got one.
    QTimer::singleShot(0, this, [this] {
        if (!glFailed_ && isVisible() && !size().isEmpty() && !isValid())
            ReportOpenGLFailure();
    });
}

void TView3DWidget::showEvent(QShowEvent* event) {
    QOpenGLWidget::showEvent(event);
    CheckOpenGLLater();
}

void TView3DWidget::resizeEvent(QResizeEvent* event) {
    QOpenGLWidget::resizeEvent(event);
    CheckOpenGLLater();
}

void TView3DWidget::initializeGL() {
    QOpenGLContext* ctx = context();
    // The fixed pipeline needs desktop OpenGL with the compatibility functions.
    if (!ctx || !ctx->isValid() || ctx->isOpenGLES() ||
        ctx->format().profile() == QSurfaceFormat::CoreProfile || !glGetString(GL_VERSION)) {
        ReportOpenGLFailure();
        return;
    }
    if (!cloud_.create()) {
        ReportOpenGLFailure();
        return;
    }
    cloud_.setUsagePattern(QOpenGLBuffer::DynamicDraw);
    cloudCount_ = 0; // a new context holds no points yet
    glEnable(GL_DEPTH_TEST);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glReady_ = true;
}

void TView3DWidget::resizeGL(int w, int h) {
    if (view_) {
        const qreal ratio = devicePixelRatioF();
        view_->DoResize(0, 0, static_cast<int>(w * ratio), static_cast<int>(h * ratio));
    }
}

void TView3DWidget::UploadNewFrame() {
    const T3DPointCloud* frame = view_->TakeFrame();
    // With no new frame, the buffer keeps the last cloud and it is drawn again.
    if (!frame)
        return;
    cloud_.bind();
    const auto bytes = static_cast<int>(frame->Count() * sizeof(TCloudVertex));
    cloud_.allocate(frame->Data(), bytes);
    cloud_.release();
    cloudCount_ = static_cast<int>(frame->Count());
    ++framesUploaded_;
    // The frame is handed back only after its data has been copied into the GPU buffer by
    // allocate.
    view_->ReleaseFrame();
}

void TView3DWidget::SetupLighting() {
    const GLfloat ambient[] = {0.5f, 0.5f, 0.5f, 1.0f};
    const GLfloat diffuse[] = {1.0f, 1.0f, 1.0f, 1.0f};
    glMaterialfv(GL_FRONT, GL_AMBIENT, ambient);
    glMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
    glMaterialf(GL_FRONT, GL_SHININESS, 50.0f);
    // A w of 0 makes these positions directions, so the lights shine from straight above and
    // below.
    const GLfloat above[] = {0.0f, 1000.0f, 0.0f, 0.0f};
    const GLfloat below[] = {0.0f, -1000.0f, 0.0f, 0.0f};
    glLightfv(GL_LIGHT0, GL_POSITION, above);
    glLightfv(GL_LIGHT1, GL_POSITION, below);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_COLOR_MATERIAL);
    // Colour material lets glColor and the per-point colour array set the ambient and diffuse
    // material, so both the floor grey and the point colours are lit.
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
    glShadeModel(GL_SMOOTH);
    // Polygons are drawn as outlines, so each floor quad shows only its edges.
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
}

void TView3DWidget::DrawFloor() {
    // The floor vertices are computed once, on the first draw, and kept from then on.
    static const auto floor = FloorVertices();
    glPushMatrix();
    glTranslated(0.0, kFloorShift, 0.0);
    glNormal3f(0.0f, 1.0f, 0.0f);
    glColor3d(kFloorGrey, kFloorGrey, kFloorGrey);
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, floor.data());
    glDrawArrays(GL_QUADS, 0, kFloorSquares * 4);
    glDisableClientState(GL_VERTEX_ARRAY);
    glPopMatrix();
}

void TView3DWidget::DrawCloud() {
    if (cloudCount_ == 0)
        return;
    glPointSize(1.0f);
    glNormal3f(0.0f, 1.0f, 0.0f);
    cloud_.bind();
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, sizeof(TCloudVertex), nullptr);
    // The vertices are interleaved: the stride is sizeof(TCloudVertex), positions start at offset
    // 0 and four colour bytes start at r. With a bound buffer, these pointers are offsets into it.
    glColorPointer(4, GL_UNSIGNED_BYTE, sizeof(TCloudVertex),
                   reinterpret_cast<const void*>(offsetof(TCloudVertex, r)));
    glDrawArrays(GL_POINTS, 0, cloudCount_);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    cloud_.release();
}

void TView3DWidget::paintGL() {
    if (!glReady_)
        return;
    // The clear happens even without a view, so a detached panel shows the black clear colour.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!view_)
        return;
    // exchange reads and clears the request in one step, so each resize request is applied exactly
    // once.
    if (view_->ResizeRequest.exchange(false)) {
        const qreal ratio = devicePixelRatioF();
        view_->DoResize(0, 0, static_cast<int>(width() * ratio),
                        static_cast<int>(height() * ratio));
    }
    UploadNewFrame();

    const TPickState& pick = view_->PickState();
    glViewport(pick.Viewport[0], pick.Viewport[1], pick.Viewport[2], pick.Viewport[3]);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixd(pick.Projection);
    glMatrixMode(GL_MODELVIEW);
    // The model-view is loaded before SetupLighting because glLightfv transforms light positions
    // by the current model-view matrix.
    const std::array<double, 16> modelView = view_->DrawObjects();
    glLoadMatrixd(modelView.data());
    SetupLighting();
    DrawFloor();
    DrawCloud();
}

void TView3DWidget::mousePressEvent(QMouseEvent* event) {
    if (navigation_) {
        // A drag starts where the button went down, even if no hover move
        // reached the panel before.
        const QPoint p = event->position().toPoint();
        navigation_->Move(p.x(), p.y());
        navigation_->Press();
    }
    // Emitted even without a navigation, so the window still learns about drags.
    emit dragging3DChanged(true);
    event->accept();
}

void TView3DWidget::mouseMoveEvent(QMouseEvent* event) {
    if (navigation_) {
        const QPoint p = event->position().toPoint();
        navigation_->Move(p.x(), p.y());
    }
    event->accept();
}

void TView3DWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (navigation_)
        navigation_->Release();
    emit dragging3DChanged(false);
    event->accept();
}

// ---------------------------------------------------------------- panel

TView3DPanel::TView3DPanel(IMessagePresenter& messages, QWidget* parent, QSurfaceFormat format,
                           std::function<bool()> usable)
    : QWidget(parent), messages_(messages), format_(std::move(format)), usable_(std::move(usable)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The black auto-filled background is what the page shows before the GL widget exists and
    // after it fails.
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    setPalette(p);
}

TView3DPanel::~TView3DPanel() {
    // The view is detached from the GL child here, before Qt deletes the panel's children.
    if (gl_)
        gl_->SetView(nullptr);
}

void TView3DPanel::SetView(TOpenGLThread* view) {
    view_ = view;
    // Without a GL widget yet, the view is only stored. A panel that has already failed stops the
    // view at once.
    if (gl_)
        gl_->SetView(view);
    else if (failed_ && view)
        view->OpenGLFailed();
}

void TView3DPanel::SetNavigation(T3DNavigation* navigation) {
    navigation_ = navigation;
    if (gl_)
        gl_->SetNavigation(navigation);
}

void TView3DPanel::Fail() {
    // The guard makes the operator's message and the signal happen once, however often Fail is
    // reached.
    if (failed_)
        return;
    failed_ = true;
    if (view_)
        view_->OpenGLFailed();
    messages_.Show(kOpenGLError, "Error", MessageIcon::Warning, MessageButtons::Ok);
    emit openGLFailed();
}

void TView3DPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (gl_ || failed_)
        return;
    // An empty usable function counts as not usable.
    if (!usable_ || !usable_()) {
        // Told after the showing, not inside it.
        QMetaObject::invokeMethod(this, &TView3DPanel::Fail, Qt::QueuedConnection);
        return;
    }
    gl_ = new TView3DWidget(this);
    // The panel's format replaces the DefaultFormat that the widget's constructor set.
    gl_->setFormat(format_);
    gl_->SetNavigation(navigation_);
    gl_->SetView(view_);
    connect(gl_, &TView3DWidget::dragging3DChanged, this, &TView3DPanel::dragging3DChanged);
    // A queued connection lets the GL widget finish emitting before it is hidden and deleted.
    connect(
        gl_, &TView3DWidget::openGLFailed, this,
        [this] {
            // The page stays empty: the GL widget goes once it has told.
            if (gl_) {
                gl_->SetView(nullptr);
                gl_->hide();
                gl_->deleteLater();
                gl_ = nullptr;
            }
            Fail();
        },
        Qt::QueuedConnection);
    // The widget joins the layout only after the view and navigation are attached.
    layout()->addWidget(gl_);
}

} // namespace tarvix
