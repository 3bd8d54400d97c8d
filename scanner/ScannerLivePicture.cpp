/*
 * Computes the pixel positions of one scanner's live picture. It clears the previous result,
 * returns early when the scanner cannot be drawn, and builds a Mapping from the table's range. It
 * then fills in the measuring-field trapezoid, the two field-of-view lines, and a profile point
 * and intensity point for each present sample.
 */
#include "scanner/ScannerLivePicture.h"

#include <algorithm>
#include <cmath>

namespace tarvix {

namespace {

// Truncates like an integer conversion; far-off and non-finite values land far
// outside any picture instead of overflowing.
int Truncate(double v) {
    // NaN fails every comparison, so it is handled before the clamp. Infinities clamp to ±1e7,
    // which keeps the int conversion defined.
    constexpr double kLimit = 1e7;
    if (std::isnan(v))
        return -int(kLimit);
    return int(std::clamp(v, -kLimit, kLimit));
}

class Mapping {
public:
    Mapping(int width, int height, const LinRange& range)
        : w_(width), g_((width - 1) / double(range.XRangeAtEnd)),
          v_((height - 1) / double(range.ZRange)), zBegin_(range.ZRangeBegin) {}
    double Column(double x) const { return w_ * 0.5 + x * g_ + 0.5; }
    // With ZRangeBegin 100, ZRange 200 and H 201, V is 1, so zs = -150 lands on row 50.
    double Row(double zs) const { return (-zs - zBegin_) * v_; }
    PixelPoint At(const Point& p) const {
        return {Truncate(Column(p.real())), Truncate(Row(p.imag()))};
    }
    double G() const { return g_; }

private:
    int w_;
    double g_;
    double v_;
    double zBegin_;
};

bool Inside(const PixelPoint& p, int width, int height, int margin) {
    return p.x >= -margin && p.x < width + margin && p.y >= -margin && p.y < height + margin;
}

} // namespace

void MapLivePicture(int width, int height, const TLiveField& field, const Point* points,
                    const uint8_t* intensities, TLivePicture& picture) {
    picture.Width = width;
    picture.Height = height;
    picture.Drawn = false;
    picture.FieldOfView.clear();
    picture.Profile.clear();
    picture.Intensity.clear();
    const LinRange& r = field.Range;
    if (!field.Connected || r.XRangeAtEnd == 0 || r.ZRange == 0 || width < 1 || height < 1)
        return;
    picture.Drawn = true;
    const Mapping m(width, height, r);

    const int half = width / 2;
    // These are the half widths of the near and far edges in pixels. With W 201, XRangeAtEnd 100
    // and XRangeAtStart 50, G is 2, the near edge spans columns 50 to 150 and the far edge spans 0
    // to 200.
    const double a = r.XRangeAtStart * m.G() * 0.5;
    const double b = r.XRangeAtEnd * m.G() * 0.5;
    const int nearLeft = Truncate(half - a), nearRight = Truncate(half + a);
    const int farLeft = Truncate(half - b), farRight = Truncate(half + b);
    picture.MeasuringField = {PixelLine{{nearLeft, 1}, {nearRight, 1}},
                              PixelLine{{farLeft, height - 1}, {farRight, height - 1}},
                              PixelLine{{nearLeft, 1}, {farLeft, height - 1}},
                              PixelLine{{nearRight, 1}, {farRight, height - 1}}};

    if (field.Fov.valid) {
        picture.FieldOfView.push_back({m.At(field.Fov.corners[0]), m.At(field.Fov.corners[1])});
        picture.FieldOfView.push_back({m.At(field.Fov.corners[2]), m.At(field.Fov.corners[3])});
    }

    for (int i = 0; i < kProfilePoints; ++i) {
        const Point& p = points[i];
        if (p.real() == 0)
            continue;
        const PixelPoint at = m.At(p);
        // The margin of 1 keeps centres one pixel outside the picture, because their 3 x 3 square
        // still overlaps it.
        if (Inside(at, width, height, 1))
            picture.Profile.push_back(at);
        // Intensity 255 gives row 1. Intensity 0 gives row H, which the zero margin below drops.
        const PixelPoint level{at.x, height - int(intensities[i]) * (height - 1) / 255};
        if (Inside(level, width, height, 0))
            picture.Intensity.push_back(level);
    }
}

} // namespace tarvix
