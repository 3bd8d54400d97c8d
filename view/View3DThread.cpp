/*
 * Runs the 3D view's pacing thread and the state it shares with the measuring and GUI threads.
 * Measuring threads gather snapshots through Append3D and Hand3D into the ring. The main thread
 * sets camera values held in atomics, and each change bumps cameraVersion_. The loop erases on
 * request, builds a point cloud when the ring version, step or colouring changed, and calls the
 * frame-ready handler. frame_ passes between threads through frameReady_: it is written only while
 * the flag is clear and read between TakeFrame and ReleaseFrame.
 */
#include "view/View3DThread.h"

#include "config/ProgramSettings.h"
#include "view/View3DFiles.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tarvix {

namespace {
constexpr uint32_t kInitialWaitMs = 100;
constexpr uint32_t kPausedMs = 500;
constexpr uint32_t kFrameMs = 10;
} // namespace

TOpenGLThread::TOpenGLThread(std::filesystem::path configDir, const TDlgProgramSettings& settings)
    : configDir_(std::move(configDir)), settings_(settings),
      collected_(std::make_unique<std::complex<double>[]>(k3DSlotPoints)),
      collectedIntensity_(std::make_unique<uint8_t[]>(k3DSlotPoints)) {
    const std::array<double, 3> offset = ReadWheelOffset(configDir_ / kOpenGLSettingsFile);
    for (size_t i = 0; i < 3; ++i)
        wheelOffset_[i] = offset[i];
    SetLowestPriority();
}

TOpenGLThread::~TOpenGLThread() = default;

void TOpenGLThread::Append3D(int way, const std::complex<double>* points,
                             const uint8_t* intensities, int count) {
    (void)way;
    const int n = std::clamp(count, 0, k3DSlotPoints);
    for (int i = 0; i < n; ++i) {
        // Zero points are skipped, not copied, so several ways of one snapshot merge: a later
        // way's empty index keeps an earlier way's point.
        if (points[i] == std::complex<double>())
            continue;
        collected_[static_cast<size_t>(i)] = points[i];
        collectedIntensity_[static_cast<size_t>(i)] = intensities ? intensities[i] : 0;
    }
    collecting_ = true;
}

void TOpenGLThread::Hand3D(double travel) {
    // Without an Append3D since the last hand-over, nothing is stored.
    if (!collecting_)
        return;
    Ring.SetComplexVector(collected_.get(), travel, collectedIntensity_.get());
    // Cleared after the hand-over because Append3D writes only non-zero indices; old points would
    // otherwise reappear in the next snapshot.
    std::fill_n(collected_.get(), k3DSlotPoints, std::complex<double>());
    std::memset(collectedIntensity_.get(), 0, k3DSlotPoints);
    collecting_ = false;
}

void TOpenGLThread::SetTranslation(double x, double y, double z) {
    translation_[0] = x;
    translation_[1] = y;
    translation_[2] = z;
    // Each camera setter bumps the version, so PaceOneFrame asks for a redraw without a new frame;
    // SetMouseCoordinates does not.
    ++cameraVersion_;
}

void TOpenGLThread::SetScale(double x, double y, double z) {
    scale_[0] = x;
    scale_[1] = y;
    scale_[2] = z;
    ++cameraVersion_;
}

std::array<double, 3> TOpenGLThread::GetCurrentScale() const {
    return {scale_[0].load(), scale_[1].load(), scale_[2].load()};
}

void TOpenGLThread::SetRotation(double horizontal, double vertical) {
    rotation_[0] = horizontal;
    rotation_[1] = vertical;
    ++cameraVersion_;
}

std::array<double, 2> TOpenGLThread::GetCurrentRotation() const {
    return {rotation_[0].load(), rotation_[1].load()};
}

std::array<double, 3> TOpenGLThread::GetCurrentTranslation() const {
    return {translation_[0].load(), translation_[1].load(), translation_[2].load()};
}

void TOpenGLThread::SetMouseCoordinates(int x, int y) {
    mouse_[0] = x;
    mouse_[1] = y;
}

std::array<double, 3> TOpenGLThread::GetWheelOffset() const {
    return {wheelOffset_[0].load(), wheelOffset_[1].load(), wheelOffset_[2].load()};
}

void TOpenGLThread::DoResize(int left, int top, int right, int bottom) {
    pick_ = ResizeState(left, top, right, bottom);
}

std::array<double, 16> TOpenGLThread::DrawObjects() {
    const double scale = scale_[0];
    const int mx = mouse_[0];
    const int my = mouse_[1];
    // Mouse (0, 0), as set when the loop starts, turns wheel movement off; the first later call
    // only records the scale.
    if (mx != 0 || my != 0) {
        if (!scaleRemembered_) {
            scaleRemembered_ = true;
            rememberedScale_ = scale;
        } else if (scale != rememberedScale_) {
            // 20 mm per notch (each notch changes the scale by 20): away from
            // the viewer when the scale fell, toward it when it rose.
            const auto step = static_cast<float>(rememberedScale_ - scale);
            rememberedScale_ = scale;
            CVector3 nearPoint, farPoint;
            if (VectorOperations.calc_select_line(mx, my, nearPoint, farPoint, pick_.Viewport[3],
                                                  pick_)) {
                const float d[3] = {farPoint.x - nearPoint.x, farPoint.y - nearPoint.y,
                                    farPoint.z - nearPoint.z};
                const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                // A zero-length ray leaves the offset unchanged instead of dividing by zero.
                if (length > 0.0f)
                    for (size_t i = 0; i < 3; ++i)
                        wheelOffset_[i] =
                            wheelOffset_[i] + static_cast<double>(step * d[i] / length);
            }
        }
    }
    const double translation[3] = {wheelOffset_[0] + translation_[0],
                                   wheelOffset_[1] + translation_[1],
                                   wheelOffset_[2] + translation_[2]};
    return SceneModelView(translation, rotation_[0], rotation_[1]);
}

const T3DPointCloud* TOpenGLThread::TakeFrame() const {
    // Acquire pairs with the release store in BuildFrameIfNeeded, so vertices written before the
    // flag are visible here.
    return frameReady_.load(std::memory_order_acquire) ? &frame_ : nullptr;
}

void TOpenGLThread::ReleaseFrame() {
    // Release orders the widget's reads of frame_ before the thread's next build overwrites it.
    frameReady_.store(false, std::memory_order_release);
}

void TOpenGLThread::SetFrameReadyHandler(std::function<void()> handler) {
    std::lock_guard guard(handlerLock_);
    frameReadyHandler_ = std::move(handler);
}

bool TOpenGLThread::BuildFrameIfNeeded() {
    const int step = EffectiveStep(settings_.StepFor3DDrawingInUse);
    const bool intensity = settings_.CheckBoxUseIntensityAsColor;
    // Read before building, so a snapshot stored during the build changes the version and triggers
    // another build.
    const uint64_t version = Ring.Version();
    if (built_ && version == builtVersion_ && step == builtStep_ && intensity == builtIntensity_)
        return false;
    // The built_ fields stay unchanged, so the pending change is built once the widget releases
    // the frame.
    if (frameReady_.load(std::memory_order_acquire))
        return false; // the widget has not taken the last frame yet
    Draw3DScenceUsingNormals(Ring, step, intensity, colors_, &EraseRequest, frame_);
    built_ = true;
    builtVersion_ = version;
    builtStep_ = step;
    builtIntensity_ = intensity;
    frameReady_.store(true, std::memory_order_release);
    ++framesBuilt_;
    return true;
}

void TOpenGLThread::PaceOneFrame() {
    // Read before the build, so a camera change during it is seen in the next cycle.
    const uint64_t camera = cameraVersion_;
    const bool built = BuildFrameIfNeeded();
    if (!built && camera == drawnCameraVersion_)
        return;
    drawnCameraVersion_ = camera;
    // Runs the handler under the lock, so SetFrameReadyHandler cannot replace it mid-call.
    std::lock_guard guard(handlerLock_);
    if (frameReadyHandler_)
        frameReadyHandler_();
}

void TOpenGLThread::Execute() {
    while (Paused && !StopRequest) {
        if (Terminated())
            return;
        SleepFor(kInitialWaitMs);
    }
    Running = true;
    SetMouseCoordinates(0, 0);

    while (!Terminated() && !glFailed_) {
        // Handled before the stop and pause checks, so an erase empties the ring even while
        // paused.
        if (EraseRequest.exchange(false))
            Ring.Delete3DObject();
        if (StopRequest)
            break;
        if (Paused) {
            SleepFor(kPausedMs);
            continue;
        }
        PaceOneFrame();
        SleepFor(kFrameMs);
    }

    // After an OpenGL failure the settings file is left as it is; a failed write is only logged.
    if (glFailed_)
        return;
    if (!WriteWheelOffset(configDir_ / kOpenGLSettingsFile, GetWheelOffset()))
        spdlog::warn("3D view: {} could not be written", kOpenGLSettingsFile);
}

} // namespace tarvix
