#include "calibration/ui/CalibrationPreviewImage.h"

#include "view/ui/DrawCoordinatSystem.h"

#include <QPainter>

#include <algorithm>

namespace tarvix {

namespace {

QPointF Pixel(const PreviewMapping& m, Point p) {
    const auto [u, v] = m.ToPixel(p);
    return {u, v};
}

// The axes through the origin of the system the picture shows.
void DrawAxes(QPainter& painter, const PreviewMapping& m) {
    painter.setPen(QPen(QColor(160, 160, 160), 1));
    const QPointF o = Pixel(m, Point());
    painter.drawLine(QPointF(0, o.y()), QPointF(m.Width, o.y()));
    painter.drawLine(QPointF(o.x(), 0), QPointF(o.x(), m.Height));
}

// The flank line z = Slope·x + Offset from x0 to x1.
void DrawLine(QPainter& painter, const PreviewMapping& m, const TLineParameters& line, double x0,
              double x1) {
    painter.drawLine(Pixel(m, {x0, line.Slope * x0 + line.Offset}),
                     Pixel(m, {x1, line.Slope * x1 + line.Offset}));
}

} // namespace

QColor PreviewScannerColour(int scanner) {
    static const QColor colours[kMaxScanners] = {QColor(255, 0, 0), QColor(0, 128, 0),
                                                 QColor(0, 0, 255), QColor(128, 0, 0)};
    return colours[scanner & 3];
}

QImage RenderCalibrationPreview(const CCalibrationRun& run, int scanners, bool aligned,
                                const PreviewMapping& mapping) {
    QImage image(mapping.Width, mapping.Height, QImage::Format_RGB32);
    // The aligned preview shows the common system around its origin, on the
    // calibration grid; the raw one follows the scanners' points, with the
    // axes of their own frames.
    if (aligned) {
        DrawCoordinatSystem(image, mapping.Zoom);
    } else {
        image.fill(Qt::white);
    }
    QPainter painter(&image);
    if (!aligned)
        DrawAxes(painter, mapping);
    for (int s = 0; s < scanners && s < kMaxScanners; ++s) {
        const CornerView& view = run.Preview(s);
        const std::vector<Point>& points = aligned ? view.Aligned : view.Points;
        painter.setPen(QPen(PreviewScannerColour(s), 2));
        for (const Point& p : points)
            painter.drawPoint(Pixel(mapping, p));
        if (aligned || !view.Found)
            continue;
        // Each flank line from the apex to the outermost point on its side;
        // the left flank holds the profile's first points.
        double lo = view.Apex.real(), hi = view.Apex.real();
        for (const Point& p : view.Points) {
            lo = std::min(lo, p.real());
            hi = std::max(hi, p.real());
        }
        const bool leftIsLow = view.Points.front().real() < view.Apex.real();
        painter.setPen(QPen(Qt::black, 1));
        DrawLine(painter, mapping, view.Left, view.Apex.real(), leftIsLow ? lo : hi);
        DrawLine(painter, mapping, view.Right, view.Apex.real(), leftIsLow ? hi : lo);
        const QPointF apex = Pixel(mapping, view.Apex);
        painter.drawEllipse(apex, 4, 4);
    }
    return image;
}

} // namespace tarvix
