#pragma once
// The drawing primitives of the live picture: grid, arrows, points, the
// hatched cross-section, circles, polynomials, region polygons and the
// teach-in scanner symbols. Stateless; each drawer sets the painter's pen and
// brush it needs. Pictures are drawn without antialiasing, pixel for pixel.
// The drawers of many pixels (background, grid, points) write into the image
// itself and must not be called while a painter is active on it.
#include "calibration/CalibTeachInProperty.h"
#include "view/LivePictureMapping.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QSize>

#include <cstdint>
#include <vector>

namespace tarvix {

// Colours as the settings store them: 0x00BBGGRR.
QColor ColorOfBgr(uint32_t bgr);
// The colour of scanner 0..3 (brown, green, blue, purple); black for others.
QColor ScannerColor(int scanner);

inline constexpr uint32_t kColorBlack = 0x000000;
inline constexpr uint32_t kColorWhite = 0xFFFFFF;
inline constexpr uint32_t kColorSilver = 0xC0C0C0;
inline constexpr uint32_t kColorNavy = 0x800000;
inline constexpr uint32_t kColorBlue = 0xFF0000;
inline constexpr uint32_t kColorRed = 0x0000FF;
// The window system's "3D dark shadow" and "info background" colours.
inline constexpr uint32_t kColorDarkShadow = 0x696969;
inline constexpr uint32_t kColorInfoBackground = 0xE1FFFF;

class CDrawingTools {
public:
    // White background with a dark frame, the two axes with arrow heads
    // through the origin, and a dotted silver grid every `step` millimetres.
    static void PreparePicture(QImage& image, double step, double zoom, int offX, int offY);

    // The line p1-p2 with a filled arrow head at p2 (and at p1 when
    // `bothEnds`); nothing when p1 = p2.
    static void DrawArrowsOnTheLineEnd(QPainter& p, QPoint p1, QPoint p2, bool bothEnds,
                                       QColor colour);

    // Every point with X != 0 and Z != 0 as a filled 3x3 square; returns how
    // many points were drawn.
    static int DrawCoordinates(QImage& image, const TPictureMapping& m, const Point* points, int n,
                               QColor colour);

    // The points as DrawCoordinates; with more than 10 of them, also the
    // outline through them (in their order), hatched forward-diagonally.
    static void DrawCoordinatesAndArea(QImage& image, const TPictureMapping& m, const Point* points,
                                       int n, QColor colour);

    // Circle around (cx, cz) with radius r; with `label`, the diameter with
    // three decimals at the centre.
    static void DrawCircle(QPainter& p, const TPictureMapping& m, double cx, double cz, double r,
                           QColor colour, bool label);

    // The polynomial (constant term first) from X = -400 to 400 mm in 5 mm steps.
    static void DrawPolynom(QPainter& p, const TPictureMapping& m,
                            const std::vector<double>& coefficients, QColor colour, int penWidth);

    // Closed polygon through `points`; with `marks` a cross over every vertex.
    // A pen wider than one pixel is drawn solid whatever `penStyle` says.
    static void DrawPolygonPoints(QPainter& p, const TPictureMapping& m,
                                  const std::vector<Point>& points, QColor brushColour,
                                  QColor penColour, Qt::BrushStyle brushStyle, int penWidth,
                                  bool marks, Qt::PenStyle penStyle = Qt::SolidLine);

    // One arrow between two millimetre points with its value ("12.34 mm.")
    // 20 pixels below the middle; nothing when the two ends coincide.
    static void DrawDimension(QPainter& p, const TPictureMapping& m, const Point& a, const Point& b,
                              double value);

    // The teach-in polygon with a cross over every vertex, and for every
    // vertex with a scanner (index 0..3) and a field depth, that scanner's
    // symbol: its measuring field in red and its body in the scanner's colour.
    static void DrawTeachIn(QPainter& p, const TPictureMapping& m,
                            const std::vector<structCalibTeachInProperty>& vertices,
                            QColor brushColour, QColor penColour, Qt::BrushStyle brushStyle,
                            int penWidth);

private:
    static void DrawScannerSymbol(QPainter& p, const TPictureMapping& m,
                                  const structCalibTeachInProperty& v);
};

} // namespace tarvix
