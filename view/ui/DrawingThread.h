#pragma once
// The live 2D picture's drawing thread. It is the picture's data (a
// CLivePicture: the measuring threads' sink and the view values) with a
// thread of the lowest priority that renders a complete frame into an image
// about every 50 ms (checking every 100 ms while Paused) and publishes it; a
// widget shows the latest published image, so the picture never flickers.
//
// Two modes: the live picture of the main window (LiveMode, the default) and
// the teach-in picture of the teach-in dialog (LiveMode false).
//
// Threads: the owner (main thread) creates it, sets the view values, calls
// SetDestinationSize and Start(); at the end Terminate(), WaitFor(), delete.
// The measuring threads call the sink at any time; LatestImage() and
// FrameCount() may be called from any thread.
#include "platform/Thread.h"
#include "view/LivePicture.h"
#include "view/LivePictureMapping.h"

#include <QImage>
#include <QPainter>
#include <QSize>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace tarvix {

class CDrawingThread : public CThread, public CLivePicture {
public:
    explicit CDrawingThread(std::shared_ptr<TDlgProgramSettings> settings);
    ~CDrawingThread() override;

    // The size of the widget that shows the picture; the next frame takes it.
    void SetDestinationSize(QSize size);
    // The latest finished frame (a null image before the first one).
    QImage LatestImage() const;
    // Frames published so far.
    uint64_t FrameCount() const { return frames_.load(); }
    // Whether the thread runs its frame loop.
    bool CanThreaBeUsed() const { return running_.load(); }

    // One pass of the frame loop: unless Paused, renders a frame of the
    // destination's size and publishes it. Returns whether it did. The thread
    // calls it; a test or an owner without the thread may call it instead.
    bool Step();

    // Draws `frame` over the whole of `image`: the grid, then the live picture
    // or the teach-in picture.
    static void RenderFrame(QImage& image, const TLivePictureFrame& frame);

    // Grid pitch of the live picture, millimetres.
    static constexpr double kGridStep = 40.0;
    // Pause between frames, and between checks while Paused, milliseconds.
    static constexpr uint32_t kFramePeriodMs = 50;
    static constexpr uint32_t kPausedPeriodMs = 100;

protected:
    void Execute() override;

private:
    // The parts of one frame after the grid: the live picture's points and
    // the rest of it, or the teach-in picture.
    static void DrawSensorPoints(QImage& image, const TPictureMapping& m,
                                 const TLivePictureFrame& f);
    static void DrawSensorCoordinates(QPainter& p, const TPictureMapping& m,
                                      const TLivePictureFrame& f);
    static void DrawSingleMeasurement(QPainter& p, const TPictureMapping& m,
                                      const TLivePictureFrame& f);
    static void DrawTeachInCalib(QPainter& p, const TPictureMapping& m, const TLivePictureFrame& f);

    std::unique_ptr<TLivePictureFrame> frame_;
    std::atomic<int> destinationWidth_{0};
    std::atomic<int> destinationHeight_{0};
    std::atomic<bool> running_{false};

    QImage back_; // the thread's frame being drawn
    mutable std::mutex imageLock_;
    QImage front_; // the latest finished frame
    std::atomic<uint64_t> frames_{0};
};

} // namespace tarvix
