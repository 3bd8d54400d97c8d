#include "view/ui/DrawingTools.h"

#include "geometry/MessTools.h"

#include <QFontMetrics>
#include <QPen>
#include <QPolygon>
#include <QString>

#include <cmath>
#include <numbers>

namespace tarvix {

namespace {

constexpr uint32_t kScannerColors[4] = {0x004080, 0x008000, 0xFF0000, 0x800080};

// A cosmetic pen; a dotted one sets every other pixel.
QPen MakePen(QColor colour, int width, Qt::PenStyle style) {
    QPen pen(colour, width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    pen.setCosmetic(true);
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

// Text with its top left corner at `at`.
void DrawTextAt(QPainter& p, QPoint at, const QString& text) {
    p.drawText(at.x(), at.y() + QFontMetrics(p.font()).ascent(), text);
}

// Grid lines at origin + k * pitch (k != 0) that lie within 0..limit.
template <class Draw> void ForGridLines(double origin, double pitch, int limit, Draw draw) {
    if (!(pitch >= 1.0))
        return; // no grid finer than a pixel (nor a zoom of 0)
    const double first = std::ceil(-origin / pitch) - 1;
    const double last = std::floor((limit - origin) / pitch) + 1;
    for (double k = first; k <= last; ++k) {
        const double at = origin + k * pitch;
        if (k != 0 && at >= 0 && at <= limit)
            draw(TruncToPixel(at));
    }
}

} // namespace

QColor ColorOfBgr(uint32_t bgr) {
    return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                  static_cast<int>((bgr >> 16) & 0xFF));
}

QColor ScannerColor(int scanner) {
    if (scanner < 0 || scanner > 3)
        return ColorOfBgr(kColorBlack);
    return ColorOfBgr(kScannerColors[scanner]);
}

void CDrawingTools::PreparePicture(QPainter& p, QSize size, double step, double zoom, int offX,
                                   int offY) {
    const int w = size.width(), h = size.height();
    const QColor dark = ColorOfBgr(kColorDarkShadow);
    p.setPen(MakePen(dark, 1, Qt::SolidLine));
    p.setBrush(ColorOfBgr(kColorWhite));
    p.drawRect(0, 0, w - 1, h - 1);

    const int c = w / 2;
    DrawArrowsOnTheLineEnd(p, {c + offX, h}, {c + offX, 0}, false, dark);
    DrawArrowsOnTheLineEnd(p, {0, h + offY}, {w, h + offY}, false, dark);

    p.setPen(MakePen(ColorOfBgr(kColorSilver), 1, Qt::DotLine));
    const double pitch = step * zoom;
    ForGridLines(c + offX, pitch, w, [&](int x) { p.drawLine(x, 0, x, h); });
    ForGridLines(h + offY, pitch, h, [&](int y) { p.drawLine(0, y, w, y); });
}

void CDrawingTools::DrawArrowsOnTheLineEnd(QPainter& p, QPoint p1, QPoint p2, bool bothEnds,
                                           QColor colour) {
    if (p1 == p2)
        return;
    p.setPen(MakePen(colour, 1, Qt::SolidLine));
    p.setBrush(colour);
    p.drawLine(p1, p2);
    const double mx = (p1.x() + p2.x()) * 0.5, my = (p1.y() + p2.y()) * 0.5;
    if (bothEnds)
        DrawArrowHead(p, p1, mx, my);
    DrawArrowHead(p, p2, mx, my);
}

int CDrawingTools::DrawCoordinates(QPainter& p, const TPictureMapping& m, const Point* points,
                                   int n, QColor colour) {
    int drawn = 0;
    for (int i = 0; i < n; ++i) {
        const Point& pt = points[i];
        if (!HasBothCoordinates(pt))
            continue;
        ++drawn;
        const TPixel px = m.PointPixel(pt);
        if (px.X < -1 || px.Y < -1 || px.X > m.Width || px.Y > m.Height)
            continue; // off the picture
        p.fillRect(px.X - 1, px.Y - 1, 3, 3, colour);
    }
    return drawn;
}

void CDrawingTools::DrawCoordinatesAndArea(QPainter& p, const TPictureMapping& m,
                                           const Point* points, int n, QColor colour) {
    if (DrawCoordinates(p, m, points, n, colour) <= 10)
        return;
    // Every consecutive pair of valid points adds both its ends.
    QPolygon outline;
    outline.reserve(2 * n);
    const Point* previous = nullptr;
    for (int i = 0; i < n; ++i) {
        if (!HasBothCoordinates(points[i]))
            continue;
        if (previous != nullptr) {
            outline << ToQPoint(m.PointPixel(*previous)) << ToQPoint(m.PointPixel(points[i]));
        }
        previous = &points[i];
    }
    p.setPen(MakePen(colour, 1, Qt::SolidLine));
    p.setBrush(QBrush(colour, Qt::FDiagPattern));
    p.drawPolygon(outline);
}

void CDrawingTools::DrawCircle(QPainter& p, const TPictureMapping& m, double cx, double cz,
                               double r, QColor colour, bool label) {
    const TPixel a = m.PointPixel({cx - r, cz + r});
    const TPixel b = m.PointPixel({cx + r, cz - r});
    p.setPen(MakePen(colour, 1, Qt::SolidLine));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRect(ToQPoint(a), ToQPoint(b)));
    if (label) {
        p.setPen(ColorOfBgr(kColorBlack));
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
    p.setPen(MakePen(black, 1, Qt::SolidLine));
    p.setBrush(Qt::NoBrush);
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
    const Point scanner = v.point + Point((begin + depth / 2) * c, (begin + depth / 2) * s);
    const auto at = [&](double u, double w) {
        return ToQPoint(m.PolygonPixel(scanner + Point(u * c - w * s, u * s + w * c)));
    };

    p.setPen(MakePen(ColorOfBgr(kColorRed), 1, Qt::SolidLine));
    const QPoint field[4] = {at(-(begin + depth), -w2 / 2), at(-(begin + depth), w2 / 2),
                             at(-begin, w1 / 2), at(-begin, -w1 / 2)};
    for (int i = 0; i < 4; ++i)
        p.drawLine(field[i], field[(i + 1) % 4]);
    p.drawLine(at(-begin, -w1 / 2), at(0, -w1 / 4));
    p.drawLine(at(0, w1 / 4), at(-begin, w1 / 2));

    const QColor colour = ScannerColor(v.ScannerIndex);
    p.setPen(MakePen(colour, 1, Qt::SolidLine));
    p.setBrush(colour);
    const QPoint body[4] = {at(0, -w1 / 4), at(w1 / 2, -w1 / 4), at(w1 / 2, w1 / 4), at(0, w1 / 4)};
    p.drawPolygon(body, 4);

    const QPoint x = ToQPoint(m.PolygonPixel(v.point));
    p.drawLine(x.x() - 3, x.y() - 3, x.x() + 3, x.y() + 3);
    p.drawLine(x.x() + 3, x.y() - 3, x.x() - 3, x.y() + 3);
}

} // namespace tarvix
