#pragma once
// A Qt application for the picture tests (offscreen unless QT_QPA_PLATFORM
// says otherwise), created on first need and shared by every test of the
// program, and small pixel helpers.
#include "view/ui/DrawingTools.h"

#include <QApplication>
#include <QImage>

namespace tarvix::testing {

inline void EnsureQtApplication() {
    if (QCoreApplication::instance() != nullptr)
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "test_view_gui";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

// The colour of pixel (x, y) as 0xRRGGBB.
inline QRgb Pixel(const QImage& image, int x, int y) {
    return image.pixel(x, y) & 0xFFFFFF;
}

// A 0x00BBGGRR colour as 0xRRGGBB, to compare with Pixel().
inline QRgb Rgb(uint32_t bgr) {
    return ColorOfBgr(bgr).rgb() & 0xFFFFFF;
}

inline QRgb ScannerRgb(int scanner) {
    return ScannerColor(scanner).rgb() & 0xFFFFFF;
}

// Pixels of the rectangle [x0, x1] x [y0, y1] that have colour `rgb`.
inline int CountColour(const QImage& image, int x0, int y0, int x1, int y1, QRgb rgb) {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            n += Pixel(image, x, y) == rgb;
    return n;
}

// Dark pixels of the rectangle (text is drawn with smoothed edges).
inline int CountDark(const QImage& image, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            n += qGray(image.pixel(x, y)) < 128;
    return n;
}

// Pixels of the rectangle that differ between two images of one size.
inline int CountDifferent(const QImage& a, const QImage& b, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            n += Pixel(a, x, y) != Pixel(b, x, y);
    return n;
}

} // namespace tarvix::testing
