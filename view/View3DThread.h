#pragma once
// The 3D view without its window: the snapshot ring the measuring threads
// feed, the view state the main window sets, and the thread that paces the
// frames. Qt draws on its GUI thread, so this thread does not own the GL
// context: every 10 ms (500 ms while paused) it empties the ring on an erase
// request and, when the ring, the step or the colouring changed, builds the
// next frame's point cloud and tells the widget, which uploads it and draws.
// The producers never wait for either.
#include "geometry/GradientSpace.h"
#include "geometry/VectorOperations.h"
#include "measure/DisplaySinks.h"
#include "platform/Thread.h"
#include "view/View3DRing.h"
#include "view/View3DScene.h"

#include <array>
#include <atomic>
#include <complex>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

namespace tarvix {

class TDlgProgramSettings;

class TOpenGLThread : public CThread, public I3DViewSink {
public:
    // The ring starts empty; OpenGLSettings.ini of `configDir` gives the wheel
    // offset. Reads the step in use and the intensity switch from `settings`.
    TOpenGLThread(std::filesystem::path configDir, const TDlgProgramSettings& settings);
    ~TOpenGLThread() override;

    // --- measuring threads ------------------------------------------------
    // One snapshot into the ring (see C3DSnapshotRing::SetComplexVector).
    bool SetComplexVector(const std::complex<double>* points, double position,
                          const unsigned char* intensity) {
        return Ring.SetComplexVector(points, position, intensity);
    }
    // Empties the ring on the caller's thread.
    void Delete3DObject() { Ring.Delete3DObject(); }

    // I3DViewSink: the measure manager collects the points of every active way
    // of a snapshot and hands the collection over once; a second hand-over
    // without new points in between stores nothing.
    bool View3DExists() const override { return true; }
    bool View3DDrawing() const override { return !Paused && !glFailed_; }
    void Append3D(int way, const std::complex<double>* points, const uint8_t* intensities,
                  int count) override;
    void Hand3D(double travel) override;
    void Delete3DModel() override { Delete3DObject(); }

    // --- main thread: view state ------------------------------------------
    void SetTranslation(double x, double y, double z);
    void SetScale(double x, double y, double z);
    std::array<double, 3> GetCurrentScale() const;
    void SetRotation(double horizontal, double vertical);
    std::array<double, 2> GetCurrentRotation() const;
    std::array<double, 3> GetCurrentTranslation() const;
    void SetMouseCoordinates(int x, int y);
    void MakeResize() {
        ResizeRequest = true;
        ++cameraVersion_;
    }
    // Copies the colour table; before Start().
    void SetGradient(const TProgramColors& colors) { colors_ = colors; }
    std::array<double, 3> GetWheelOffset() const;

    std::atomic<bool> Paused{true};         // no frames (the 2D page is shown)
    std::atomic<bool> StopRequest{false};   // leave the loop and end
    std::atomic<bool> ResizeRequest{false}; // new projection at the next frame
    std::atomic<bool> EraseRequest{false};  // empty the ring at the next cycle
    std::atomic<bool> Running{false};       // the thread left its initial wait

    C3DSnapshotRing Ring;

    // --- the GL widget, on the GUI thread -----------------------------------
    // Viewport and projection for the panel rectangle (see ResizeState).
    void DoResize(int left, int top, int right, int bottom);
    const TPickState& PickState() const { return pick_; }
    // The frame's model-view matrix; first moves the scene 20 mm per wheel
    // notch along the picking ray under the mouse.
    std::array<double, 16> DrawObjects();
    // The newest point cloud, or null when none was built since the last
    // ReleaseFrame(). The thread builds no further frame until it is released.
    const T3DPointCloud* TakeFrame() const;
    void ReleaseFrame();
    // Called on this thread when the picture should be drawn again: a new
    // frame is ready or the camera changed. Empty: none.
    void SetFrameReadyHandler(std::function<void()> handler);
    // OpenGL could not be set up: the loop ends and OpenGLSettings.ini stays
    // as it is.
    void OpenGLFailed() { glFailed_ = true; }
    bool HasOpenGLFailed() const { return glFailed_; }

    // How many frames were built (for tests and the benchmark).
    uint64_t FramesBuilt() const { return framesBuilt_; }

protected:
    void Execute() override;

private:
    // Builds the next frame if the picture changed and the last one was taken;
    // true when it did.
    bool BuildFrameIfNeeded();
    // One cycle of the running loop: a new frame or a camera change asks the
    // widget to draw.
    void PaceOneFrame();

    std::filesystem::path configDir_;
    const TDlgProgramSettings& settings_;
    TProgramColors colors_;

    std::atomic<double> translation_[3] = {};
    std::atomic<double> scale_[3] = {};
    std::atomic<double> rotation_[2] = {}; // horizontal, vertical
    std::atomic<int32_t> mouse_[2] = {};
    std::atomic<double> wheelOffset_[3] = {};
    std::atomic<bool> glFailed_{false};
    // Counts changes of translation, scale, rotation and size.
    std::atomic<uint64_t> cameraVersion_{0};
    uint64_t drawnCameraVersion_ = 0;

    // GUI thread only.
    TPickState pick_;
    bool scaleRemembered_ = false;
    double rememberedScale_ = 0.0;

    // Measure manager only: the snapshot being collected.
    std::unique_ptr<std::complex<double>[]> collected_;
    std::unique_ptr<uint8_t[]> collectedIntensity_;
    bool collecting_ = false;

    // The frame handed between this thread and the GUI thread.
    T3DPointCloud frame_;
    std::atomic<bool> frameReady_{false};
    std::atomic<uint64_t> framesBuilt_{0};
    bool built_ = false;
    uint64_t builtVersion_ = 0;
    int builtStep_ = 0;
    bool builtIntensity_ = false;
    std::mutex handlerLock_;
    std::function<void()> frameReadyHandler_;
};

// The 3D view as the measure manager sees it, for the whole life of the
// program: the calls reach the 3D view thread while one exists and find no
// view otherwise. The thread's owner frees it only while no measuring thread
// runs.
class CView3DSink final : public I3DViewSink {
public:
    explicit CView3DSink(const std::atomic<TOpenGLThread*>& view) : view_(view) {}

    bool View3DExists() const override { return view_.load() != nullptr; }
    bool View3DDrawing() const override {
        const TOpenGLThread* view = view_.load();
        return view && view->View3DDrawing();
    }
    void Append3D(int way, const std::complex<double>* points, const uint8_t* intensities,
                  int count) override {
        if (TOpenGLThread* view = view_.load())
            view->Append3D(way, points, intensities, count);
    }
    void Hand3D(double travel) override {
        if (TOpenGLThread* view = view_.load())
            view->Hand3D(travel);
    }
    void Delete3DModel() override {
        if (TOpenGLThread* view = view_.load())
            view->Delete3DModel();
    }

private:
    const std::atomic<TOpenGLThread*>& view_;
};

} // namespace tarvix
