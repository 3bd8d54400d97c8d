#pragma once
// The picture mapping of the progress window's two previews: the raw corners
// as the scanners see them, and the points as the values found move them.
#include "calibration/CalibrationRun.h"

#include <utility>

namespace tarvix {

// Millimetres to pixels: `Zoom` pixels per mm (the window's zoom bar,
// 1..30), `Centre` in the middle of the picture, z upwards.
struct PreviewMapping {
    int Width = 0;
    int Height = 0;
    int Zoom = 2;
    Point Centre;

    std::pair<double, double> ToPixel(Point p) const {
        return {Width / 2.0 + (p.real() - Centre.real()) * Zoom,
                Height / 2.0 - (p.imag() - Centre.imag()) * Zoom};
    }
};

// The middle of every point the scanners showed in the latest computed
// snapshot (the raw preview's centre); (0, 0) when they showed none.
inline Point RawPreviewCentre(const CCalibrationRun& run, int scanners) {
    Point sum;
    size_t n = 0;
    for (int s = 0; s < scanners && s < kMaxScanners; ++s) {
        for (const Point& p : run.Preview(s).Points)
            sum += p;
        n += run.Preview(s).Points.size();
    }
    return n == 0 ? Point() : sum / static_cast<double>(n);
}

} // namespace tarvix
