#pragma once
// The Qt application of the picture tests (offscreen unless QT_QPA_PLATFORM
// says otherwise), shared by every test of the program and destroyed at its
// end, and small pixel helpers.
#include "view/ui/DrawingTools.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <memory>

namespace tarvix::testing {

// Creates the application before the first test unless one exists already.
class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (QCoreApplication::instance() != nullptr)
            return;
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char name_[14] = "test_view_gui";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

inline ::testing::Environment* const kQtApplicationEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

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
