/*
 * Runs the live picture's render loop: each Step takes the current frame data into frame_, draws
 * it into the back image without holding a lock, then swaps back and front under imageLock_, so
 * LatestImage only ever returns finished frames. RenderFrame is static and draws only from the
 * frame it is given and the mapping it builds from it. The grid comes first, then either the live
 * layers in a fixed order, later ones covering earlier ones, or the teach-in polygon.
 */
#include "view/ui/DrawingThread.h"

#include "config/ProgramSettings.h"
#include "platform/Tick.h"
#include "view/ui/DrawingTools.h"

#include <spdlog/spdlog.h>

#include <utility>

namespace tarvix {

namespace {

// While the loop runs, a debug line is logged at most once per this many milliseconds, saying
// whether the last pass drew or was paused.
constexpr uint32_t kAliveLogMs = 3000;

bool IsVolumeType(int type) {
    return type == MeasureTypeVolumeLinearClosed || type == MeasureTypeVolumeCircularClosed;
}

} // namespace

CDrawingThread::CDrawingThread(std::shared_ptr<TDlgProgramSettings> settings)
    : CLivePicture(std::move(settings)), frame_(std::make_unique<TLivePictureFrame>()) {
    SetLowestPriority();
}

CDrawingThread::~CDrawingThread() {
    // The frame loop uses this object's members: stop it before they go.
    Terminate();
    WaitFor();
}

void CDrawingThread::SetDestinationSize(QSize size) {
    destinationWidth_ = size.width();
    destinationHeight_ = size.height();
}

QImage CDrawingThread::LatestImage() const {
    std::lock_guard lock(imageLock_);
    return front_;
}

void CDrawingThread::Execute() {
    ClearCoordinates();
    running_ = true;
    uint32_t aliveTick = GetTickCount();
    while (!Terminated()) {
        const bool drew = Step();
        if (TicksSince(aliveTick) >= kAliveLogMs) {
            aliveTick = GetTickCount();
            spdlog::debug(drew ? "DRAWING_THREAD_STILL_RUNNING"
                               : "DRAWING_THREAD_STILL_RUNNING_IN_PAUSE");
        }
        // After a drawn frame the loop waits 50 ms; after a paused or sizeless pass it waits 100
        // ms.
        SleepFor(drew ? kFramePeriodMs : kPausedPeriodMs);
    }
    running_ = false;
}

bool CDrawingThread::Step() {
    if (Paused)
        return false;
    const QSize size(destinationWidth_, destinationHeight_);
    if (size.isEmpty())
        return false; // nothing to draw on yet
    // The back image is reallocated only when the destination size changed; otherwise the old
    // buffer is reused and RenderFrame overwrites all of it.
    if (back_.size() != size)
        back_ = QImage(size, QImage::Format_RGB32);
    TakeFrame(*frame_);
    RenderFrame(back_, *frame_);
    {
        std::lock_guard lock(imageLock_);
        // After the swap back_ holds the previous front; if a caller still holds a copy of it,
        // Qt's implicit sharing makes the next drawing detach rather than change the caller's
        // image.
        std::swap(back_, front_);
    }
    ++frames_;
    return true;
}

void CDrawingThread::RenderFrame(QImage& image, const TLivePictureFrame& frame) {
    const TPictureMapping m{image.width(), image.height(), frame.Zoom, frame.OffsetX,
                            frame.OffsetY};
    CDrawingTools::PreparePicture(image, kGridStep, m.Zoom, m.OffsetX, m.OffsetY);
    // DrawSensorPoints runs before this function opens its painter, because DrawCoordinatesAndArea
    // opens its own painter on the same image.
    if (frame.LiveMode) {
        DrawSensorPoints(image, m, frame);
        QPainter p(&image);
        DrawSensorCoordinates(p, m, frame);
    } else {
        QPainter p(&image);
        DrawTeachInCalib(p, m, frame);
    }
}

// The live frame, in this order (later items cover earlier ones): the ways'
// cross-sections and the profiles, then the rest.
void CDrawingThread::DrawSensorPoints(QImage& image, const TPictureMapping& m,
                                      const TLivePictureFrame& f) {
    // Only the closed volume types show each way's points with a filled outline; every scanner's
    // profile is then drawn over them.
    if (IsVolumeType(f.MeasuringType))
        for (const auto& way : f.WayPoints)
            CDrawingTools::DrawCoordinatesAndArea(
                image, m, way.data(), static_cast<int>(way.size()), ColorOfBgr(kColorSilver));
    // SensorProfiles is one flat array: scanner s owns the kProfilePoints entries starting at s *
    // kProfilePoints.
    for (int s = 0; s < kMaxScanners; ++s)
        CDrawingTools::DrawCoordinates(image, m, f.SensorProfiles.data() + s * kProfilePoints,
                                       kProfilePoints, ScannerColor(s));
}

void CDrawingThread::DrawSensorCoordinates(QPainter& p, const TPictureMapping& m,
                                           const TLivePictureFrame& f) {
    const QColor navy = ColorOfBgr(kColorNavy);

    for (int s = 0; s < kMaxScanners && s < f.AmountOfScanners; ++s) {
        // A range outline needs the scanner to be below AmountOfScanners, shown and known.
        if (!f.ShowScannerRanges[s] || !f.ScannerRangeKnown[s])
            continue;
        const Point* c = f.ScannerRanges[s];
        CDrawingTools::DrawPolygonPoints(p, m, {c[0], c[1], c[3], c[2]}, ScannerColor(s),
                                         ScannerColor(s), Qt::NoBrush, 1, false);
    }

    CDrawingTools::DrawPolygonPoints(p, m, f.RoiPolygon, navy, navy, Qt::NoBrush, 1, true,
                                     Qt::DotLine);

    for (int s = 0; s < kMaxScanners && s < f.AmountOfScanners; ++s) {
        const structROI_AndBoolSelection& area = f.CalibrationArea[s];
        // A selected area gets pen width 2, which MakePen draws solid instead of dotted.
        CDrawingTools::DrawPolygonPoints(p, m, area.Polygon, ScannerColor(s), ScannerColor(s),
                                         Qt::HorPattern, area.Selected ? 2 : 1, true, Qt::DotLine);
    }
    for (int w = 0; w < kMaxWays; ++w) {
        const structROI_AndBoolSelection& area = f.MeasuringArea[w];
        const QColor colour = ColorOfBgr(f.ColorsForMeasureWays[w]);
        CDrawingTools::DrawPolygonPoints(p, m, area.Polygon, colour, colour, Qt::HorPattern,
                                         area.Selected ? 2 : 1, true, Qt::DotLine);
    }

    // The bottom curve needs coefficients, and either the virtual bottom in use or the virtual
    // bottom as the measuring type.
    if ((f.UseVirtualBottom || f.MeasuringType == MeasureTypeVirtualBottom) &&
        !f.BottomPolynom.empty())
        CDrawingTools::DrawPolynom(p, m, f.BottomPolynom, navy, 2);

    for (int w = 0; w < kMaxWays; ++w) {
        const structWayCircle& c = f.WayCircles[w];
        // A way's circle needs a measuring area and a nonzero diameter; DrawCircle gets the radius
        // and labels the diameter.
        if (!f.MeasuringArea[w].Polygon.empty() && c.Diameter != 0)
            CDrawingTools::DrawCircle(p, m, c.CenterX, c.CenterZ, 0.5 * c.Diameter,
                                      ColorOfBgr(kColorBlue), true);
    }

    // Dimensions come last, so their arrows and values lie over everything else.
    DrawSingleMeasurement(p, m, f);
}

void CDrawingThread::DrawSingleMeasurement(QPainter& p, const TPictureMapping& m,
                                           const TLivePictureFrame& f) {
    for (const auto& way : f.WayDimensions)
        for (const structDimensionRecord& d : way)
            if (d.Show)
                CDrawingTools::DrawDimension(p, m, {d.X1, d.Z1}, {d.X2, d.Z2}, d.Value);
}

void CDrawingThread::DrawTeachInCalib(QPainter& p, const TPictureMapping& m,
                                      const TLivePictureFrame& f) {
    const QColor navy = ColorOfBgr(kColorNavy);
    CDrawingTools::DrawTeachIn(p, m, f.TeachInPolygon, navy, navy, Qt::NoBrush, 1);
}

} // namespace tarvix
