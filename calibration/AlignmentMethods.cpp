/*
 * Finds the apex of a calibration corner in one scanner capture and turns it into an alignment
 * sample. Each entry point drops the no-points, has FindCorner fit two lines through the points
 * and intersect them, and then sets the sensor angle itself. AlignPreview builds a calibration
 * transform from the finished sample and fills the view with the moved points. The old method
 * takes its offsets from the calibration width and its angle from the scanner index; the new one
 * takes both from a taught corner. `out` is written only when a corner is found.
 */
#include "calibration/AlignmentMethods.h"

#include "calibration/CoupleCalibration.h"
#include "measure/CalibrationTransform.h"

#include <cmath>
#include <numbers>

namespace tarvix {

namespace {

// The valid points of capture[first .. last].
std::vector<Point> ValidPoints(std::span<const Point> capture, size_t first, size_t last) {
    std::vector<Point> points;
    // The `k < capture.size()` test clamps a `last` past the end, and a `first` beyond `last`
    // gives an empty vector.
    for (size_t k = first; k <= last && k < capture.size(); ++k) {
        if (!IsNoPoint(capture[k]))
            points.push_back(capture[k]);
    }
    return points;
}

// Finds the corner in `points` and fills the first five values (the sensor
// angle is the caller's); `view` gets the points, the corner and the points
// as the values found will move them.
bool FindCorner(std::vector<Point> points, double xOffset, double yOffset, AlignmentSample& out,
                CornerView* view) {
    Point apex;
    TLineParameters left, right;
    const bool found =
        CoupleCalibration.DevideVectorAndFindInsIntersectionPoint(points, &apex, &left, &right);
    if (view) {
        *view = CornerView{};
        view->Found = found;
        if (found) {
            view->Apex = apex;
            view->Left = left;
            view->Right = right;
        }
        // `points` is this function's own copy and is not used after this, so it can be moved into
        // the view.
        view->Points = std::move(points);
    }
    if (!found)
        return false;
    out[AlignXTranslation] = apex.real();
    out[AlignYTranslation] = apex.imag();
    out[AlignXOffset] = xOffset;
    out[AlignYOffset] = yOffset;
    // Slopes 1 and -1 give π/4 - π/4 = 0. Slopes 1.1 and -0.9 give about 0.8330 - 0.7328 = 0.1002
    // rad.
    out[AlignOwnAngle] = std::atan(left.Slope) + std::atan(right.Slope);
    return true;
}

void AlignPreview(const AlignmentSample& values, bool oldMethod, CornerView* view) {
    // Without a found corner, Aligned stays empty.
    if (!view || !view->Found)
        return;
    CalibrationParameters p;
    p.XTranslation = values[AlignXTranslation];
    p.YTranslation = values[AlignYTranslation];
    p.XOffset = values[AlignXOffset];
    p.YOffset = values[AlignYOffset];
    p.OwnAngle = values[AlignOwnAngle];
    p.SensorAngle = values[AlignSensorAngle];
    CCalibrationTransform transform;
    // `oldMethod` picks the transform variant, so the preview moves the points as the matching
    // entry point's calibration will.
    transform.Set(p, oldMethod);
    view->Aligned.reserve(view->Points.size());
    for (const Point& point : view->Points)
        view->Aligned.push_back(transform.Apply(point));
}

} // namespace

bool CalculateTranslationAndAngle(std::span<const Point> capture, int scanner, double calibWidth,
                                  AlignmentSample& out, CornerView* view) {
    // A zero width would give a zero offset. At least three points keep something between the two
    // end points that are skipped below.
    if (calibWidth == 0.0 || capture.size() < 3) {
        if (view)
            *view = CornerView{};
        return false;
    }
    // This is width·√2/2, so a width of 100 gives an offset of about 70.71.
    const double halfDiagonal = std::sqrt(calibWidth * calibWidth + calibWidth * calibWidth) * 0.5;
    AlignmentSample values{};
    // The first and last points of the capture are left out of the search.
    if (!FindCorner(ValidPoints(capture, 1, capture.size() - 2), 0.0, halfDiagonal, values, view))
        return false;
    // Each scanner index adds a quarter turn, so scanner 2 gets π.
    values[AlignSensorAngle] = scanner * std::numbers::pi / 2;
    AlignPreview(values, true, view);
    out = values;
    return true;
}

bool CalculateTranslationAndAngleNewMethod(std::span<const Point> capture,
                                           const TeachInCorner& corner, AlignmentSample& out,
                                           CornerView* view) {
    AlignmentSample values{};
    if (capture.empty() ||
        !FindCorner(ValidPoints(capture, 0, capture.size() - 1), corner.X, corner.Z, values, view))
        return false;
    // The taught angle in degrees becomes radians less a quarter turn: 90° gives 0 and 180° gives
    // π/2.
    values[AlignSensorAngle] = corner.AngleDeg * std::numbers::pi / 180 - std::numbers::pi / 2;
    AlignPreview(values, false, view);
    out = values;
    return true;
}

} // namespace tarvix
