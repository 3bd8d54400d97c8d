/*
 * Receives measurement results from producer threads and scene edits from the main window into
 * stores that are allocated up front, each guarded by its own mutex, and lets a drawing thread
 * copy all of it into a TLivePictureFrame. Producers go through the ILivePictureSink methods,
 * which clamp counts to the reserved capacities. TakeFrame takes the profile lock, then each way's
 * lock, then the scene lock, one at a time and never nested, and finishes with the settings. The
 * frame and the picture reserve the same capacities, so the per-frame copy needs no allocation.
 */
#include "view/LivePicture.h"

#include "config/ProgramSettings.h"

#include <algorithm>

namespace tarvix {

namespace {

// Room for polygons as large as a settings file may hold.
void ReservePolygon(TPolygon& polygon) {
    // A polygon longer than kMaxPolygonPoints is still copied later, but that copy allocates.
    polygon.reserve(kMaxPolygonPoints);
}

// Copies `from` into `to` without allocating while `to` has the room.
template <class T> void CopyInto(std::vector<T>& to, const std::vector<T>& from) {
    // std::vector::assign keeps the current buffer when from.size() fits the capacity, and an
    // empty `from` leaves `to` empty.
    to.assign(from.begin(), from.end());
}

} // namespace

// SensorProfiles is sized, not just reserved, because TakeFrame overwrites it with std::copy,
// which needs the kSnapshotPoints elements to exist already.
TLivePictureFrame::TLivePictureFrame() : SensorProfiles(kSnapshotPoints) {
    // This matches the cap ShowContour applies, so copying a way's points into the frame stays
    // within this capacity.
    for (auto& w : WayPoints)
        w.reserve(kWayPointCapacity);
    ReservePolygon(RoiPolygon);
    BottomPolynom.reserve(kMaxBottomCoefficients);
    TeachInPolygon.reserve(kMaxPolygonPoints);
    // TakeSettings copies the settings' area polygons into these, so they get the same room as the
    // region polygon.
    for (auto& a : CalibrationArea)
        ReservePolygon(a.Polygon);
    for (auto& a : MeasuringArea)
        ReservePolygon(a.Polygon);
}

// WayData holds a mutex and cannot be moved, so the kMaxWays entries are created in place in one
// heap array and never reallocated.
CLivePicture::CLivePicture(std::shared_ptr<TDlgProgramSettings> settings)
    : settings_(std::move(settings)), profiles_(kSnapshotPoints),
      ways_(std::make_unique<WayData[]>(kMaxWays)) {
    for (int w = 0; w < kMaxWays; ++w)
        ways_[w].points.reserve(kWayPointCapacity);
    ReservePolygon(roi_);
    bottom_.reserve(kMaxBottomCoefficients);
    teachIn_.reserve(kMaxPolygonPoints);
}

void CLivePicture::ShowScannerRange(int scanner, const std::complex<double> corners[4]) {
    // An out-of-range scanner or null corners change nothing. Unlike the profile and the contours,
    // ranges are stored even while Paused.
    if (scanner < 0 || scanner >= kMaxScanners || corners == nullptr)
        return;
    std::lock_guard lock(profileLock_);
    std::copy(corners, corners + 4, ranges_[scanner]);
    rangeKnown_[scanner] = true;
}

void CLivePicture::ShowLiveProfile(const std::complex<double>* points, int count) {
    if (Paused)
        return;
    // A null pointer counts as zero points and count is clamped to [0, kSnapshotPoints]. For
    // example, count 100 copies 100 points, and the fill below resets the rest to Point() so no
    // stale points from a longer profile remain.
    const int n = points == nullptr ? 0 : std::clamp(count, 0, kSnapshotPoints);
    std::lock_guard lock(profileLock_);
    std::copy(points, points + n, profiles_.begin());
    std::fill(profiles_.begin() + n, profiles_.end(), Point());
}

void CLivePicture::ShowContour(int way, const std::vector<std::complex<double>>& contour, bool) {
    if (Paused || !ValidWay(way))
        return;
    // The contour is cut to kWayPointCapacity points so assign stays within the reserved capacity.
    // The `flat` argument is not used.
    const size_t n = std::min(contour.size(), static_cast<size_t>(kWayPointCapacity));
    WayData& w = ways_[way];
    std::lock_guard lock(w.lock);
    w.points.assign(contour.begin(), contour.begin() + static_cast<std::ptrdiff_t>(n));
}

void CLivePicture::ClearResultDisplay(int way) {
    // Paused is not checked here, so a way can be cleared while no frames are drawn. This empties
    // its points, circle and all dimension records.
    if (!ValidWay(way))
        return;
    WayData& w = ways_[way];
    std::lock_guard lock(w.lock);
    w.points.clear();
    w.circle = {};
    std::fill(std::begin(w.dimensions), std::end(w.dimensions), structDimensionRecord{});
}

// The picture does not draw the proof check.
void CLivePicture::ShowProofCheck(int, const structProofCheckResult&) {}

void CLivePicture::ShowDiameterCircle(int way, const double* values5) {
    if (!ValidWay(way))
        return;
    structWayCircle c;
    // values5 is read in the order diameter, min, max, centre X, centre Z. A null pointer stores
    // the all-zero circle, which means no circle.
    if (values5 != nullptr)
        c = {values5[0], values5[1], values5[2], values5[3], values5[4]};
    WayData& w = ways_[way];
    std::lock_guard lock(w.lock);
    w.circle = c;
}

// The width measurement gives one dimension: it becomes the way's first record.
void CLivePicture::ShowSingleMeasurement(int way, const structSingleMeasDataForDrawing* d) {
    if (!ValidWay(way))
        return;
    structDimensionRecord r;
    // A null `d` leaves the default record, whose Show is false. Records 1 and up are not touched
    // here.
    if (d != nullptr)
        r = {d->Valid,
             d->LeftEdge.real(),
             d->LeftEdge.imag(),
             d->RightEdge.real(),
             d->RightEdge.imag(),
             d->Value};
    WayData& w = ways_[way];
    std::lock_guard lock(w.lock);
    w.dimensions[0] = r;
}

void CLivePicture::SetRoiPolygon(const TPolygon& polygon) {
    // These setters share sceneLock_ with TakeFrame, so a frame never sees a polygon or
    // coefficient list copied only in part.
    std::lock_guard lock(sceneLock_);
    CopyInto(roi_, polygon);
}

void CLivePicture::SetPolynomCoefsForBottom(const std::vector<double>& coefs) {
    std::lock_guard lock(sceneLock_);
    CopyInto(bottom_, coefs);
}

void CLivePicture::SetTeachInPolygon(const std::vector<structCalibTeachInProperty>& vertices) {
    std::lock_guard lock(sceneLock_);
    CopyInto(teachIn_, vertices);
}

// The way points, dimension records and scanner ranges are kept; only the profiles and the circles
// are reset.
void CLivePicture::ClearCoordinates() {
    {
        std::lock_guard lock(profileLock_);
        std::fill(profiles_.begin(), profiles_.end(), Point());
    }
    for (int way = 0; way < kMaxWays; ++way) {
        std::lock_guard lock(ways_[way].lock);
        ways_[way].circle = {};
    }
}

void CLivePicture::TakeFrame(TLivePictureFrame& frame) {
    // The view atomics are read without a lock, so they may come from a slightly different moment
    // than the data copied below.
    frame.LiveMode = LiveMode;
    frame.Zoom = Zoom;
    frame.OffsetX = OffsetX;
    frame.OffsetY = OffsetY;
    {
        std::lock_guard lock(profileLock_);
        std::copy(profiles_.begin(), profiles_.end(), frame.SensorProfiles.begin());
        // The 2D array is contiguous, so it is copied as one run of kMaxScanners * 4 Points.
        std::copy(&ranges_[0][0], &ranges_[0][0] + kMaxScanners * 4, &frame.ScannerRanges[0][0]);
        std::copy(rangeKnown_, rangeKnown_ + kMaxScanners, frame.ScannerRangeKnown);
    }
    for (int way = 0; way < kMaxWays; ++way) {
        WayData& w = ways_[way];
        std::lock_guard lock(w.lock);
        CopyInto(frame.WayPoints[way], w.points);
        frame.WayCircles[way] = w.circle;
        std::copy(std::begin(w.dimensions), std::end(w.dimensions), frame.WayDimensions[way]);
    }
    {
        std::lock_guard lock(sceneLock_);
        // exchange reads and resets the flag in one step, so each request empties the region once.
        // Because this runs under sceneLock_, it cannot interleave with SetRoiPolygon.
        if (ClearRoi.exchange(false))
            roi_.clear();
        CopyInto(frame.RoiPolygon, roi_);
        CopyInto(frame.BottomPolynom, bottom_);
        CopyInto(frame.TeachInPolygon, teachIn_);
    }
    TakeSettings(frame);
}

void CLivePicture::TakeSettings(TLivePictureFrame& frame) {
    // Without settings, the frame shows no measuring type, zero scanners and empty areas.
    if (!settings_) {
        frame.MeasuringType = MeasureTypeNone;
        frame.AmountOfScanners = 0;
        for (int i = 0; i < kMaxScanners; ++i) {
            frame.CalibrationArea[i].Polygon.clear();
            frame.MeasuringArea[i].Polygon.clear();
        }
        return;
    }
    TDlgProgramSettings& s = *settings_;
    frame.MeasuringType = s.GetCurrentMeasuringType();
    frame.AmountOfScanners = s.AmountOfScanners;
    frame.UseVirtualBottom = s.CheckBoxUseVirtualBottom;
    // The regions are copied only inside WithRegions's callback. The colours are atomics in the
    // settings, loaded one at a time.
    s.WithRegions([&frame, &s](TSettingsRegions& r) {
        for (int i = 0; i < kMaxScanners; ++i) {
            CopyInto(frame.CalibrationArea[i].Polygon, r.CalibrationArea[i].Polygon);
            frame.CalibrationArea[i].Selected = r.CalibrationArea[i].Selected;
            CopyInto(frame.MeasuringArea[i].Polygon, r.MeasuringArea[i].Polygon);
            frame.MeasuringArea[i].Selected = r.MeasuringArea[i].Selected;
            frame.ColorsForMeasureWays[i] = static_cast<uint32_t>(s.ColorsForMeasureWays[i].load());
            frame.ShowScannerRanges[i] = s.ShowScannerRanges[i];
        }
    });
}

} // namespace tarvix
