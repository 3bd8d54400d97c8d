#include "view/LivePictureMapping.h"

#include <cmath>

namespace tarvix {

int TruncToPixel(double value) {
    if (!(value > -kPixelLimit))
        return -kPixelLimit;
    if (value > kPixelLimit)
        return kPixelLimit;
    return static_cast<int>(std::trunc(value));
}

TPixel TPictureMapping::PointPixel(const Point& p) const {
    const int halfWidth = Width / 2;
    return {TruncToPixel(halfWidth + p.real() * Zoom) + OffsetX,
            TruncToPixel(Height - p.imag() * Zoom) + OffsetY};
}

TPixel TPictureMapping::PolygonPixel(const Point& p) const {
    const Point s = ToScreen(p);
    return {TruncToPixel(s.real()), TruncToPixel(s.imag())};
}

Point TPictureMapping::ToScreen(const Point& p) const {
    return {Width * 0.5 + p.real() * Zoom + OffsetX, Height - p.imag() * Zoom + OffsetY};
}

Point TPictureMapping::ToMillimetres(double x, double y) const {
    // Written so that the bottom edge gives +0, not -0 (angles taken from a
    // mapped point with atan2 depend on the sign).
    return {(x - Width * 0.5 - OffsetX) / Zoom, (Height + OffsetY - y) / Zoom};
}

} // namespace tarvix
