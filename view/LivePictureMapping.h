#pragma once
// The live picture's screen mapping: millimetres (X across the conveyor, Z up)
// to pixels of a W x H picture and back.
//
//   px = W/2 + X * Zoom + OffsetX        py = H - Z * Zoom + OffsetY
//
// X = 0 lies on the vertical centre line, Z = 0 on the bottom edge. Pixels are
// truncated toward zero, in one of two ways that the drawers keep apart:
// points, areas, circles and polynomials take W/2 as an integer and add the
// offsets after truncating (PointPixel); polygons, arrows and the teach-in
// take W * 0.5 as a double and truncate after adding the offsets
// (PolygonPixel). The main window's mouse handling inverts the second
// (ToMillimetres).
#include "geometry/Point.h"

namespace tarvix {

// Pixels far outside any picture are held at this distance, so that a wild
// coordinate (or one that is not a number) maps to a pixel off the picture
// instead of overflowing an int.
inline constexpr int kPixelLimit = 1 << 20;

// `value` truncated toward zero, held within +-kPixelLimit; not a number gives
// -kPixelLimit.
int TruncToPixel(double value);

// Pixels per millimetre of a zoom control position (tenths of a pixel per mm).
inline double ZoomOfPosition(int position) {
    return position / 10.0;
}

struct TPixel {
    int X = 0;
    int Y = 0;
    bool operator==(const TPixel&) const = default;
};

struct TPictureMapping {
    int Width = 0;  // W, pixels
    int Height = 0; // H, pixels
    double Zoom = 1.0;
    int OffsetX = 0;
    int OffsetY = 0;

    // Points, areas, circles and polynomials.
    TPixel PointPixel(const Point& p) const;
    // Polygons, dimension arrows and the teach-in picture.
    TPixel PolygonPixel(const Point& p) const;
    // Where `p` lies on the picture, before truncation (x in real, y in imag).
    Point ToScreen(const Point& p) const;
    // The millimetre point under pixel (x, y); the inverse of ToScreen.
    Point ToMillimetres(double x, double y) const;
};

} // namespace tarvix
