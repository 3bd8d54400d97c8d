/*
 * Paints the pictures of the scanner dialogs with QPainter. PaintLivePicture renders a
 * TLivePicture into an off-screen QImage, and TLivePictureBox copies that image to the screen
 * unchanged. The box keeps only a pointer to the image and never scales it, so the dialog can
 * repaint the image on its own schedule. TMatrixPicture draws the camera-matrix schematic anew at
 * each paint, and OrientationPicture returns a pixmap of a mounted scanner. Both work in fractions
 * of the widget or pixmap size, and both use Arrow for arrows with filled heads.
 */
#include "scanner/ui/ScannerPictures.h"

#include "view/ui/DrawingTools.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>

namespace tarvix {

void PaintLivePicture(QImage& image, const TLivePicture& picture) {
    // Clearing comes first, so a picture that is not Drawn leaves a plain black image of the same
    // size.
    image.fill(Qt::black);
    if (!picture.Drawn)
        return;
    QPainter p(&image);
    // Without antialiasing, the lines and the 3×3 dots fall on whole pixels in their exact
    // colours.
    p.setRenderHint(QPainter::Antialiasing, false);
    auto line = [&p](const PixelLine& l) { p.drawLine(l.from.x, l.from.y, l.to.x, l.to.y); };
    // A pen width of 0 is Qt's cosmetic one-pixel pen, whatever the painter's transform.
    p.setPen(QPen(ColorOfBgr(kLiveMeasuringFieldColor), 0));
    for (const PixelLine& l : picture.MeasuringField)
        line(l);
    p.setPen(QPen(ColorOfBgr(kLiveFieldOfViewColor), 0));
    for (const PixelLine& l : picture.FieldOfView)
        line(l);
    const QColor white = ColorOfBgr(kLiveProfileColor);
    // Each profile point becomes a 3×3 square centred on it: the point (10, 20) fills x 9..11 and
    // y 19..21.
    for (const PixelPoint& at : picture.Profile)
        p.fillRect(at.x - 1, at.y - 1, 3, 3, white);
    // The painter is ended before the setPixel writes below, so no painter is active on the image
    // while its pixels are changed directly. Intensity pixels come last and overwrite any profile
    // dot beneath them.
    p.end();
    const QRgb yellow = ColorOfBgr(kLiveIntensityColor).rgb();
    for (const PixelPoint& at : picture.Intensity) {
        // Points outside the image are dropped rather than passed to setPixel.
        if (image.valid(at.x, at.y))
            image.setPixel(at.x, at.y, yellow);
    }
}

TLivePictureBox::TLivePictureBox(QWidget* parent) : QWidget(parent) {
    // paintEvent covers every pixel itself, with either the image or a black fill, so Qt does not
    // need to erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(320, 240);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void TLivePictureBox::ShowImage(const QImage* image) {
    // Only the pointer is stored and the image is read again at each paint. Passing nullptr makes
    // the box show black.
    image_ = image;
    update();
}

void TLivePictureBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The image is drawn only when its size equals the widget's exactly. While the box is being
    // resized it stays black until an image of the new size arrives.
    if (image_ && image_->size() == size())
        p.drawImage(0, 0, *image_);
    else
        p.fillRect(rect(), Qt::black);
}

namespace {

// An arrow from `from` to `to` with a head at `to` (and at `from` if `both`).
void Arrow(QPainter& p, QPointF from, QPointF to, bool both = false) {
    p.drawLine(from, to);
    auto head = [&p](QPointF tip, QPointF tail) {
        // The head is a triangle: its point is at tip and its two corners lie 7 px back along the
        // shaft, turned 0.45 rad to either side.
        const double a = std::atan2(tip.y() - tail.y(), tip.x() - tail.x());
        const double s = 7;
        QPolygonF h;
        h << tip << QPointF(tip.x() - s * std::cos(a - 0.45), tip.y() - s * std::sin(a - 0.45))
          << QPointF(tip.x() - s * std::cos(a + 0.45), tip.y() - s * std::sin(a + 0.45));
        p.drawPolygon(h);
    };
    // The heads are filled in the pen colour, and the caller's brush is restored afterwards.
    const QBrush keep = p.brush();
    p.setBrush(p.pen().color());
    head(to, from);
    if (both)
        head(from, to);
    p.setBrush(keep);
}

} // namespace

TMatrixPicture::TMatrixPicture(int columns, QWidget* parent) : QWidget(parent), columns_(columns) {
    setMinimumSize(600, 380);
}

void TMatrixPicture::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), palette().window());
    const QColor text = palette().windowText().color();
    // The sensor rectangle leaves 120 px on the left for the row label and the Start Z arrow, 190
    // px on the right for the window labels, 58 px above for the two title lines and 66 px below
    // for the caption. At the minimum size of 600×380 it is 290×256, with its top left at (120,
    // 58).
    const QRectF m(120, 58, width() - 120 - 190, height() - 58 - 66);

    QFont bold = font();
    bold.setBold(true);
    p.setFont(bold);
    p.setPen(text);
    p.drawText(QRectF(10, 6, width() - 20, 20), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Camera matrix of a %1-column sensor").arg(columns_));
    p.setFont(font());
    // Only exactly 1280 columns gets the one-point-per-column sentence; any other count gets the
    // every-second-column text.
    p.drawText(QRectF(10, 24, width() - 20, 18), Qt::AlignLeft | Qt::AlignVCenter,
               columns_ == 1280 ? QStringLiteral("Every column gives one point of the profile.")
                                : QStringLiteral("Every second column gives one point of the "
                                                 "profile (1280 points)."));

    // The sensor: rows grow with the distance from the scanner.
    p.setPen(QPen(QColor(0x50, 0x58, 0x66), 1));
    p.setBrush(QColor(0x30, 0x38, 0x46));
    p.drawRect(m);
    p.setPen(QPen(QColor(0x44, 0x4e, 0x5e), 1));
    // k runs from 1 to 15, drawing the inner lines of a 16×16 grid; the rectangle's own border
    // supplies the outer lines.
    for (int k = 1; k < 16; ++k) {
        p.drawLine(QPointF(m.left() + m.width() * k / 16, m.top()),
                   QPointF(m.left() + m.width() * k / 16, m.bottom()));
        p.drawLine(QPointF(m.left(), m.top() + m.height() * k / 16),
                   QPointF(m.right(), m.top() + m.height() * k / 16));
    }

    // The window the scanner reads, and the rows it leaves out.
    const double y0 = m.top() + m.height() * 0.26;
    // The window spans fixed proportions, 26% to 70% of the matrix height, whatever the actual
    // settings are. The bands above and below it are hatched.
    const double y1 = m.top() + m.height() * 0.70;
    const QRectF window(m.left(), y0, m.width(), y1 - y0);
    p.setPen(Qt::NoPen);
    p.setBrush(QBrush(QColor(0x9a, 0xa4, 0xb4), Qt::BDiagPattern));
    p.drawRect(QRectF(m.left(), m.top(), m.width(), y0 - m.top()));
    p.drawRect(QRectF(m.left(), y1, m.width(), m.bottom() - y1));
    p.setBrush(QColor(0x3c, 0xa0, 0x55, 120));
    p.setPen(QPen(QColor(0x4c, 0xd0, 0x6a), 2));
    p.drawRect(window);

    // The laser line as the sensor sees it: the belt, and an object nearer
    // to the scanner (higher up on the matrix).
    QPainterPath laser;
    const int n = 80;
    for (int k = 0; k <= n; ++k) {
        const double u = double(k) / n;
        // The bump is a Gaussian peaking at u = 0.58 with width 0.12. The base of the line rises
        // from 22% to 27% of the window depth above y1. At u = 0.58 the line sits at about 0.22 +
        // 0.03 + 0.5 = 75% of the depth.
        const double bump = std::exp(-std::pow((u - 0.58) / 0.12, 2));
        const double y = y1 - (y1 - y0) * (0.22 + 0.05 * u + 0.5 * bump);
        // The line is inset 6 px from each side of the matrix.
        const QPointF at(m.left() + 6 + (m.width() - 12) * u, y);
        if (k == 0)
            laser.moveTo(at);
        else
            laser.lineTo(at);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0xff, 0x30, 0x30), 3));
    p.drawPath(laser);

    // Axes.
    p.setPen(text);
    p.drawText(QRectF(m.left(), m.top() - 16, 100, 14), Qt::AlignLeft, QStringLiteral("column 0"));
    p.drawText(QRectF(m.right() - 120, m.top() - 16, 120, 14), Qt::AlignRight,
               QStringLiteral("column %1").arg(columns_ - 1));
    p.drawText(QRectF(m.left() - 60, m.top() - 7, 54, 14), Qt::AlignRight, QStringLiteral("row 0"));
    p.drawText(QRectF(0, m.bottom() + 6, width(), 16), Qt::AlignHCenter,
               QStringLiteral("Columns run across the laser line; rows run down the sensor,"));
    p.drawText(QRectF(0, m.bottom() + 24, width(), 16), Qt::AlignHCenter,
               QStringLiteral("and the further a row lies down, the farther from the scanner "
                              "the point it sees."));

    // "Start Z": from row 0 to the first row read.
    p.setPen(QPen(text, 1.5));
    const double xs = m.left() - 12;
    // The arrow runs from row 0 down to the first row read, 12 px left of the matrix, and a dashed
    // tick marks that row.
    Arrow(p, QPointF(xs, m.top()), QPointF(xs, y0));
    p.setPen(QPen(text, 1, Qt::DashLine));
    p.drawLine(QPointF(xs - 6, y0), QPointF(m.left(), y0));
    p.setFont(bold);
    p.setPen(text);
    p.drawText(QRectF(4, (m.top() + y0) / 2 - 9, xs - 10, 18), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("Start Z"));

    // "Amount of lines to read": the depth of the window.
    const double xa = m.right() + 20;
    p.setPen(QPen(text, 1.5));
    // This arrow has a head at both ends and spans exactly the window's depth.
    Arrow(p, QPointF(xa, y0), QPointF(xa, y1), true);
    p.setPen(QPen(text, 1, Qt::DashLine));
    p.drawLine(QPointF(m.right(), y0), QPointF(xa + 6, y0));
    p.drawLine(QPointF(m.right(), y1), QPointF(xa + 6, y1));
    p.setPen(text);
    p.drawText(QRectF(xa + 10, (y0 + y1) / 2 - 20, width() - xa - 12, 40),
               Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Amount of lines\nto read"));
    p.setFont(font());
    p.drawText(QRectF(xa + 10, m.top(), width() - xa - 12, 34), Qt::AlignLeft | Qt::AlignTop,
               QStringLiteral("not read"));
    p.drawText(QRectF(xa + 10, y1 + 8, width() - xa - 12, 34), Qt::AlignLeft | Qt::AlignTop,
               QStringLiteral("not read"));
}

QPixmap OrientationPicture(bool inverted, const QSize& size) {
    QPixmap pixmap(size);
    // The transparent background lets the pixmap sit on the button that shows it as an icon.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const double w = size.width(), h = size.height();
    const double cx = w / 2;
    // Mirrors a horizontal position for the inverted mounting.
    auto X = [&](double x) { return inverted ? w - x : x; };

    // Laser fan from the window to the belt.
    const double top = h * 0.10, body = h * 0.24, beltY = h * 0.72;
    QPolygonF fan;
    fan << QPointF(cx, top + body) << QPointF(w * 0.16, beltY) << QPointF(w * 0.84, beltY);
    p.setPen(QPen(QColor(0xe0, 0x20, 0x20), 1));
    p.setBrush(QColor(0xff, 0x30, 0x30, 70));
    p.drawPolygon(fan);

    // Belt.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x70, 0x70, 0x70));
    p.drawRoundedRect(QRectF(w * 0.06, beltY, w * 0.88, h * 0.07), 3, 3);

    // Housing with its connector on one side and its window below.
    p.setBrush(QColor(0x2d, 0x4a, 0x7a));
    p.drawRect(QRectF(cx - w * 0.16, top, w * 0.32, body));
    p.setBrush(QColor(0x30, 0x30, 0x30));
    const double plug = w * 0.07;
    // For an inverted picture, X mirrors both edges of the plug and swaps their order, so min
    // picks the left edge. At width 132 the normal plug spans x 35.64..44.88; the inverted plug
    // spans 87.12..96.36.
    p.drawRect(QRectF(std::min(X(cx - w * 0.16), X(cx - w * 0.16 - plug)), top + body * 0.3, plug,
                      body * 0.4));
    p.setBrush(QColor(0xc8, 0xe0, 0xff));
    // The window strip is centred on the housing, so it is not mirrored.
    p.drawRect(QRectF(cx - w * 0.05, top + body - 3, w * 0.10, 3));
    // A mark on the housing's connector side shows the turn at a glance.
    p.setBrush(QColor(0xff, 0xd0, 0x20));
    p.drawEllipse(QPointF(X(cx - w * 0.10), top + body * 0.5), 3, 3);

    // x grows away from the connector side.
    const double ay = h * 0.90;
    p.setPen(QPen(Qt::black, 1.5));
    // Both ends pass through X, so on an inverted scanner the arrow points to the left.
    Arrow(p, QPointF(X(w * 0.30), ay), QPointF(X(w * 0.70), ay));
    QFont f = p.font();
    f.setPointSizeF(8);
    f.setBold(true);
    p.setFont(f);
    // The label sits just beyond the arrow's tip, at 76% of the width (or 24% when inverted).
    p.drawText(QRectF(X(w * 0.76) - 6, ay - 8, 12, 14), Qt::AlignCenter, QStringLiteral("x"));
    return pixmap;
}

} // namespace tarvix
