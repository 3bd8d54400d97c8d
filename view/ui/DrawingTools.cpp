/*
 * Draws the parts of the live and teach-in pictures, turning millimetre positions into pixels
 * through a TPictureMapping (PointPixel for measured points, PolygonPixel for polygon vertices).
 * The grid and the point clouds go through PixelWriter, which writes 32-bit pixels straight into
 * memory and falls back to a short-lived painter per fill for other formats. The other shapes draw
 * through a QPainter the caller passes in, and these functions leave its pen and brush changed.
 * PreparePicture and DrawCoordinatesAndArea open painters on the image themselves, so no other
 * painter may be active on it while they run.
 */
#include "view/ui/DrawingTools.h"

#include "geometry/MessTools.h"

#include <QFontMetrics>
#include <QPen>
#include <QPolygon>
#include <QString>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace tarvix {

namespace {

// Scanner colours in the 0x00BBGGRR layout that ColorOfBgr reads, indexed by scanner 0..3.
constexpr uint32_t kScannerColors[4] = {0x004080, 0x008000, 0xFF0000, 0x800080};

// A cosmetic pen; a dotted one sets every other pixel.
QPen MakePen(QColor colour, int width, Qt::PenStyle style) {
    // A cosmetic pen keeps its width in device pixels, whatever the painter's transform.
    QPen pen(colour, width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    pen.setCosmetic(true);
    // A width-1 dotted pen gets a one-on, one-off dash pattern; other styles apply only at width 1
    // or less, so wider pens always draw solid.
    if (style == Qt::DotLine && width <= 1)
        pen.setDashPattern({1.0, 1.0});
    else if (style != Qt::SolidLine && width <= 1)
        pen.setStyle(style);
    return pen;
}

QPoint ToQPoint(TPixel p) {
    return {p.X, p.Y};
}

// A cross of nine pixels each way over `c`.
void DrawMark(QPainter& p, QPoint c) {
    p.drawLine(c.x() - 4, c.y(), c.x() + 4, c.y());
    p.drawLine(c.x(), c.y() - 4, c.x(), c.y() + 4);
}

// Filled arrow head with its tip on `end`, pointing away from `middle`.
void DrawArrowHead(QPainter& p, QPoint end, double middleX, double middleY) {
    // The head is built with its tip at the origin and its base 10 pixels back along the line and
    // 6 pixels wide, then rotated. Example: an end straight right of the middle gives an angle of
    // -pi/2, and the corner (-3, -10) lands at end + (-10, 3).
    const double a = std::atan2(end.y() - middleY, end.x() - middleX) - std::numbers::pi / 2;
    const double c = std::cos(a), s = std::sin(a);
    const double local[3][2] = {{0, 0}, {-3, -10}, {3, -10}};
    QPoint head[3];
    for (int i = 0; i < 3; ++i) {
        const double x = local[i][0] * c - local[i][1] * s;
        const double y = local[i][0] * s + local[i][1] * c;
        head[i] = {end.x() + static_cast<int>(std::lround(x)),
                   end.y() + static_cast<int>(std::lround(y))};
    }
    p.drawPolygon(head, 3);
}

// Circles wider than this many pixels are drawn as a polyline: the painter's
// ellipse costs tens of milliseconds at a million pixels.
constexpr int kLargeCircle = 8192;

// The circle inside `box` as a polyline whose chords stay within half a pixel
// of the circle.
void DrawLargeCircle(QPainter& p, const QRect& box) {
    const double r = box.width() / 2.0;
    const double cx = box.left() + r, cy = box.top() + box.height() / 2.0;
    // With n segments a chord strays about r * pi² / (2 n²) from the circle; n = pi * sqrt(4r)
    // makes that about 1/8 pixel. Example: r = 5000 gives n = 445 and a gap of about 0.12 pixel.
    const int segments = static_cast<int>(std::ceil(std::numbers::pi * std::sqrt(4.0 * r)));
    // There is one more point than segments: the last, at angle 2 pi, closes the circle.
    std::vector<QPoint> line(static_cast<size_t>(segments) + 1);
    for (int i = 0; i <= segments; ++i) {
        const double a = 2 * std::numbers::pi * i / segments;
        line[static_cast<size_t>(i)] = {TruncToPixel(cx + r * std::cos(a)),
                                        TruncToPixel(cy + r * std::sin(a))};
    }
    p.drawPolyline(line.data(), static_cast<int>(line.size()));
}

// Text with its top left corner at `at`.
void DrawTextAt(QPainter& p, QPoint at, const QString& text) {
    // drawText takes the baseline, so adding the ascent puts the text's top at at.y().
    p.drawText(at.x(), at.y() + QFontMetrics(p.font()).ascent(), text);
}

// Whether pixels of `format` are QRgb values (0xAARRGGBB in native order).
bool HoldsQRgb(QImage::Format format) {
    // Only these formats let PixelWriter store one QRgb per pixel; QColor::rgb() is opaque, so the
    // premultiplied format takes the same value.
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
           format == QImage::Format_ARGB32_Premultiplied;
}

// Writes pixels straight into an image of QRgb pixels (through a painter
// otherwise), clipped to the image.
class PixelWriter {
public:
    // The non-const bits() makes Qt detach an image that shares its data, so the writes never
    // reach another copy of it.
    explicit PixelWriter(QImage& image)
        : image_(image), width_(image.width()), height_(image.height()),
          bits_(HoldsQRgb(image.format()) ? image.bits() : nullptr), stride_(image.bytesPerLine()) {
    }

    // Sets the pixels of [x0, x1] x [y0, y1].
    void Fill(int x0, int y0, int x1, int y1, QRgb colour) {
        x0 = std::max(x0, 0);
        y0 = std::max(y0, 0);
        x1 = std::min(x1, width_ - 1);
        y1 = std::min(y1, height_ - 1);
        // A rectangle wholly outside the image leaves x0 > x1 or y0 > y1 after clipping and draws
        // nothing.
        if (x0 > x1 || y0 > y1)
            return;
        if (bits_ == nullptr) {
            QPainter p(&image_);
            // A rectangle built from two points includes both corners, which matches the inclusive
            // bounds above.
            p.fillRect(QRect(QPoint(x0, y0), QPoint(x1, y1)), QColor::fromRgb(colour));
            return;
        }
        for (int y = y0; y <= y1; ++y) {
            auto* line = reinterpret_cast<QRgb*>(bits_ + static_cast<ptrdiff_t>(y) * stride_);
            std::fill(line + x0, line + x1 + 1, colour);
        }
    }
    // A dotted line: every other pixel from the start.
    void DottedColumn(int x, QRgb colour) {
        // Each pixel goes through Fill, so it is clipped; on other formats each pixel opens a
        // painter.
        for (int y = 0; y < height_; y += 2)
            Fill(x, y, x, y, colour);
    }
    void DottedRow(int y, QRgb colour) {
        for (int x = 0; x < width_; x += 2)
            Fill(x, y, x, y, colour);
    }

private:
    QImage& image_;
    int width_, height_;
    uchar* bits_;
    qsizetype stride_;
};

// Grid lines at origin + k * pitch (k != 0) that lie within 0..limit.
template <class Draw> void ForGridLines(double origin, double pitch, int limit, Draw draw) {
    // The negated test also rejects NaN.
    if (!(pitch >= 1.0))
        return; // no grid finer than a pixel (nor a zoom of 0)
    // first and last reach one line beyond each side, and the check below drops what falls
    // outside; k = 0 is the axis itself and is skipped. Example: origin 300, pitch 40 and limit
    // 640 give k from -8 to 9 and lines at 20, 60, ..., 260, 340, ..., 620.
    const double first = std::ceil(-origin / pitch) - 1;
    const double last = std::floor((limit - origin) / pitch) + 1;
    for (double k = first; k <= last; ++k) {
        const double at = origin + k * pitch;
        if (k != 0 && at >= 0 && at <= limit)
            draw(TruncToPixel(at));
    }
}

} // namespace

// The low byte is red, the next green and the third blue; the top byte is ignored.
QColor ColorOfBgr(uint32_t bgr) {
    return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                  static_cast<int>((bgr >> 16) & 0xFF));
}

QColor ScannerColor(int scanner) {
    // Indices outside 0..3 draw black.
    if (scanner < 0 || scanner > 3)
        return ColorOfBgr(kColorBlack);
    return ColorOfBgr(kScannerColors[scanner]);
}

void CDrawingTools::PreparePicture(QImage& image, double step, double zoom, int offX, int offY) {
    const int w = image.width(), h = image.height();
    const QColor dark = ColorOfBgr(kColorDarkShadow);
    image.fill(ColorOfBgr(kColorWhite));
    {
        // Frame first, then the axes, then the dotted grid, each later step covering the earlier
        // ones.
        PixelWriter pixels(image);
        pixels.Fill(0, 0, w - 1, 0, dark.rgb());
        pixels.Fill(0, h - 1, w - 1, h - 1, dark.rgb());
        pixels.Fill(0, 0, 0, h - 1, dark.rgb());
        pixels.Fill(w - 1, 0, w - 1, h - 1, dark.rgb());
    }

    const int c = w / 2;
    {
        // This painter's scope ends before the grid, because PixelWriter's fallback opens a
        // painter of its own.
        QPainter p(&image);
        // The vertical axis runs through the middle shifted by offX and the horizontal one along
        // the bottom edge shifted by offY; each has a head only at its top or right end.
        DrawArrowsOnTheLineEnd(p, {c + offX, h}, {c + offX, 0}, false, dark);
        DrawArrowsOnTheLineEnd(p, {0, h + offY}, {w, h + offY}, false, dark);
    }

    const QRgb silver = ColorOfBgr(kColorSilver).rgb();
    // The grid pitch in pixels is step times zoom, e.g. 40 * 0.5 = 20 pixels; below one pixel no
    // grid is drawn.
    const double pitch = step * zoom;
    PixelWriter pixels(image);
    ForGridLines(c + offX, pitch, w, [&](int x) { pixels.DottedColumn(x, silver); });
    ForGridLines(h + offY, pitch, h, [&](int y) { pixels.DottedRow(y, silver); });
}

void CDrawingTools::DrawArrowsOnTheLineEnd(QPainter& p, QPoint p1, QPoint p2, bool bothEnds,
                                           QColor colour) {
    // Equal ends give the line no direction for a head.
    if (p1 == p2)
        return;
    p.setPen(MakePen(colour, 1, Qt::SolidLine));
    p.setBrush(colour);
    p.drawLine(p1, p2);
    // Measured from the midpoint, each head points outward along the line.
    const double mx = (p1.x() + p2.x()) * 0.5, my = (p1.y() + p2.y()) * 0.5;
    if (bothEnds)
        DrawArrowHead(p, p1, mx, my);
    DrawArrowHead(p, p2, mx, my);
}

int CDrawingTools::DrawCoordinates(QImage& image, const TPictureMapping& m, const Point* points,
                                   int n, QColor colour) {
    const QRgb rgb = colour.rgb();
    PixelWriter pixels(image);
    int drawn = 0;
    for (int i = 0; i < n; ++i) {
        const Point& pt = points[i];
        // A point missing either coordinate is neither drawn nor counted; a point off the picture
        // is still counted, though clipping removes its square.
        if (!HasBothCoordinates(pt))
            continue;
        ++drawn;
        const TPixel px = m.PointPixel(pt);
        // Each point becomes a 3 x 3 square centred on its pixel.
        pixels.Fill(px.X - 1, px.Y - 1, px.X + 1, px.Y + 1, rgb);
    }
    return drawn;
}

void CDrawingTools::DrawCoordinatesAndArea(QImage& image, const TPictureMapping& m,
                                           const Point* points, int n, QColor colour) {
    // Ten or fewer valid points get no outline.
    if (DrawCoordinates(image, m, points, n, colour) <= 10)
        return;
    // The valid points in their order (each consecutive pair adds both its
    // ends); a vertex on the pixel of the one before changes nothing and is
    // left out, which keeps dense contours cheap.
    QPolygon outline;
    outline.reserve(n);
    for (int i = 0; i < n; ++i) {
        if (!HasBothCoordinates(points[i]))
            continue;
        const QPoint q = ToQPoint(m.PointPixel(points[i]));
        if (outline.isEmpty() || outline.constLast() != q)
            outline << q;
    }
    // The painter opens only after DrawCoordinates has finished its direct writes.
    QPainter p(&image);
    p.setPen(MakePen(colour, 1, Qt::SolidLine));
    p.setBrush(QBrush(colour, Qt::FDiagPattern));
    p.drawPolygon(outline);
}

void CDrawingTools::DrawCircle(QPainter& p, const TPictureMapping& m, double cx, double cz,
                               double r, QColor colour, bool label) {
    // These two corners span the circle's bounding box.
    const TPixel a = m.PointPixel({cx - r, cz + r});
    const TPixel b = m.PointPixel({cx + r, cz - r});
    p.setPen(MakePen(colour, 1, Qt::SolidLine));
    p.setBrush(Qt::NoBrush);
    const QRect box(ToQPoint(a), ToQPoint(b));
    // A box that misses the picture draws no circle, but the label below is still drawn.
    if (!box.intersects(QRect(0, 0, m.Width, m.Height))) {
        // Off the picture: nothing of it to see.
    } else if (box.width() <= kLargeCircle) {
        p.drawEllipse(box);
    } else {
        DrawLargeCircle(p, box);
    }
    if (label) {
        p.setPen(ColorOfBgr(kColorBlack));
        // The label is the diameter with three decimals, placed at the centre; e.g. r = 12.5
        // prints 25.000.
        DrawTextAt(p, ToQPoint(m.PointPixel({cx, cz})), QString::number(2 * r, 'f', 3));
    }
}

void CDrawingTools::DrawPolynom(QPainter& p, const TPictureMapping& m,
                                const std::vector<double>& coefficients, QColor colour,
                                int penWidth) {
    constexpr int kSamples = 161; // X = -400, -395, ..., 400
    QPoint line[kSamples];
    for (int i = 0; i < kSamples; ++i) {
        const double x = -400.0 + 5.0 * i;
        // Each sample's height is the value MessTools.F gives for x and the coefficients.
        line[i] = ToQPoint(m.PointPixel({x, MessTools.F(x, coefficients)}));
    }
    p.setPen(MakePen(colour, penWidth, Qt::SolidLine));
    p.drawPolyline(line, kSamples);
}

void CDrawingTools::DrawPolygonPoints(QPainter& p, const TPictureMapping& m,
                                      const std::vector<Point>& points, QColor brushColour,
                                      QColor penColour, Qt::BrushStyle brushStyle, int penWidth,
                                      bool marks, Qt::PenStyle penStyle) {
    if (points.empty())
        return;
    QPolygon polygon;
    polygon.reserve(static_cast<qsizetype>(points.size()));
    for (const Point& pt : points)
        polygon << ToQPoint(m.PolygonPixel(pt));
    p.setPen(MakePen(penColour, penWidth, penStyle));
    p.setBrush(QBrush(brushColour, brushStyle));
    p.drawPolygon(polygon);
    if (!marks)
        return;
    // The marks always use a solid pen, even when the outline is dotted.
    p.setPen(MakePen(penColour, penWidth, Qt::SolidLine));
    for (const QPoint& c : polygon)
        DrawMark(p, c);
}

void CDrawingTools::DrawDimension(QPainter& p, const TPictureMapping& m, const Point& a,
                                  const Point& b, double value) {
    if (a == b)
        return;
    const QPoint pa = ToQPoint(m.PolygonPixel(a));
    const QPoint pb = ToQPoint(m.PolygonPixel(b));
    const QColor black = ColorOfBgr(kColorBlack);
    DrawArrowsOnTheLineEnd(p, pa, pb, true, black);
    // DrawArrowsOnTheLineEnd left a filled brush, so the pen and brush are reset before the label.
    p.setPen(MakePen(black, 1, Qt::SolidLine));
    p.setBrush(Qt::NoBrush);
    // The label starts 20 pixels below the line's midpoint and shows two decimals followed by "
    // mm.".
    const QPoint at((pa.x() + pb.x()) / 2, (pa.y() + pb.y()) / 2 + 20);
    DrawTextAt(p, at, QString::number(value, 'f', 2) + QStringLiteral(" mm."));
}

void CDrawingTools::DrawTeachIn(QPainter& p, const TPictureMapping& m,
                                const std::vector<structCalibTeachInProperty>& vertices,
                                QColor brushColour, QColor penColour, Qt::BrushStyle brushStyle,
                                int penWidth) {
    std::vector<Point> corners;
    corners.reserve(vertices.size());
    for (const auto& v : vertices)
        corners.push_back(v.point);
    DrawPolygonPoints(p, m, corners, brushColour, penColour, brushStyle, penWidth, true);
    // Only scanners 0..3 with a nonzero z range get a symbol.
    for (const auto& v : vertices)
        if (v.ScannerIndex >= 0 && v.ScannerIndex < 4 && v.ScannerZRange != 0)
            DrawScannerSymbol(p, m, v);
}

// The scanner sits beyond the vertex in the direction of the vertex angle, so
// that the vertex lies in the middle of its field depth. Local coordinates
// (u along the angle, w across it) are placed at S + R(angle) (u, w).
void CDrawingTools::DrawScannerSymbol(QPainter& p, const TPictureMapping& m,
                                      const structCalibTeachInProperty& v) {
    const double theta = v.Angle * std::numbers::pi / 180.0;
    const double c = std::cos(theta), s = std::sin(theta);
    const double begin = v.ScannerZRangeBegin, depth = v.ScannerZRange;
    const double w1 = v.ScannerXRangeAtStart, w2 = v.ScannerXRangeAtEnd;
    // Example: begin 100 and depth 200 put the scanner 200 beyond the vertex along the angle, so
    // the field spans u = -100 to -300 and the vertex sits at u = -200, its middle.
    const Point scanner = v.point + Point((begin + depth / 2) * c, (begin + depth / 2) * s);
    const auto at = [&](double u, double w) {
        return ToQPoint(m.PolygonPixel(scanner + Point(u * c - w * s, u * s + w * c)));
    };

    p.setPen(MakePen(ColorOfBgr(kColorRed), 1, Qt::SolidLine));
    // The field is a trapezoid, w2 wide at its far end and w1 wide at its near end, the near end
    // lying begin away from the scanner.
    const QPoint field[4] = {at(-(begin + depth), -w2 / 2), at(-(begin + depth), w2 / 2),
                             at(-begin, w1 / 2), at(-begin, -w1 / 2)};
    for (int i = 0; i < 4; ++i)
        p.drawLine(field[i], field[(i + 1) % 4]);
    // These two lines join the field's near corners to the body's back corners.
    p.drawLine(at(-begin, -w1 / 2), at(0, -w1 / 4));
    p.drawLine(at(0, w1 / 4), at(-begin, w1 / 2));

    const QColor colour = ScannerColor(v.ScannerIndex);
    p.setPen(MakePen(colour, 1, Qt::SolidLine));
    p.setBrush(colour);
    // The body is a filled rectangle, w1/2 long and w1/2 wide, reaching forward from the scanner
    // point.
    const QPoint body[4] = {at(0, -w1 / 4), at(w1 / 2, -w1 / 4), at(w1 / 2, w1 / 4), at(0, w1 / 4)};
    p.drawPolygon(body, 4);

    // The vertex gets a 7-pixel X in the scanner's colour, drawn over the rest of the symbol.
    const QPoint x = ToQPoint(m.PolygonPixel(v.point));
    p.drawLine(x.x() - 3, x.y() - 3, x.x() + 3, x.y() + 3);
    p.drawLine(x.x() + 3, x.y() - 3, x.x() - 3, x.y() + 3);
}

} // namespace tarvix
