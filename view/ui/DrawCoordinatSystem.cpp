#include "view/ui/DrawCoordinatSystem.h"

#include "view/ui/DrawingTools.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPen>

#include <cstdlib>

namespace tarvix {

namespace {

// Label distances from the centre: 0, +-20, +-40, ...
constexpr int kLabelStep = 20;
constexpr int kLabelPixelSize = 9;
// The vertical axis is labelled up to this distance from the centre.
constexpr int kVerticalLabelReach = 300;

void Label(QPainter& p, int x, int y, int value) {
    p.drawText(x, y + QFontMetrics(p.font()).ascent(), QString::number(value));
}

// Positions c, c + step, ... while below `high` and c - step, ... while above
// `low`, each handed to `draw` with its distance from c.
template <class Draw> void Outwards(int c, int step, int low, int high, Draw draw) {
    for (int x = c; x < high; x += step)
        draw(x, x - c);
    for (int x = c - step; x > low; x -= step)
        draw(x, x - c);
}

} // namespace

void DrawCoordinatSystem(QImage& image, int scale) {
    const int w = image.width(), h = image.height();
    if (w <= 0 || h <= 0)
        return;
    const int s = scale < 1 ? 1 : scale;
    const int c = w / 2, m = h / 2;
    const QColor background = ColorOfBgr(kColorInfoBackground);
    const QColor black = ColorOfBgr(kColorBlack);

    QPainter p(&image);
    p.fillRect(0, 0, w, h, background);

    p.setPen(QPen(ColorOfBgr(kColorSilver), 1));
    Outwards(c, 10, 20, w - 20, [&](int x, int) { p.drawLine(x, 20, x, h - 20); });
    Outwards(m, 10, 20, h - 20, [&](int y, int) { p.drawLine(20, y, w - 20, y); });

    p.setPen(QPen(black, 1));
    p.setBrush(black);
    p.drawLine(c, h - 10, c, 10);
    p.drawLine(10, m, w - 10, m);
    const QPoint top[3] = {{c, 10}, {c - 3, 17}, {c + 3, 17}};
    const QPoint right[3] = {{w - 10, m}, {w - 17, m - 3}, {w - 17, m + 3}};
    p.drawPolygon(top, 3);
    p.drawPolygon(right, 3);

    const auto tick = [](int distance) { return distance % 10 == 0 ? 8 : 4; };
    Outwards(c, 5, 20, w - 20, [&](int x, int d) { p.drawLine(x, m - tick(d), x, m + tick(d)); });
    Outwards(m, 5, 20, h - 20, [&](int y, int d) { p.drawLine(c - tick(d), y, c + tick(d), y); });

    // A small, narrow font: labels 20 pixels apart must not run into each other.
    QFont font = p.font();
    font.setPixelSize(kLabelPixelSize);
    font.setStretch(QFont::SemiCondensed);
    p.setFont(font);
    p.setBackgroundMode(Qt::OpaqueMode);
    p.setBackground(background);
    Outwards(c, kLabelStep, 20, w - 20, [&](int x, int i) {
        int left = i >= 0 ? x - 3 : x - 6;
        if (i >= 100)
            left -= 5;
        else if (i <= -100)
            left -= 4;
        Label(p, left, h - 20, i / s);
    });
    Outwards(m, kLabelStep, 20, h - 20, [&](int y, int i) {
        if (std::abs(i) <= kVerticalLabelReach)
            Label(p, w - 20, y - 5, -(i / s));
    });
}

} // namespace tarvix
