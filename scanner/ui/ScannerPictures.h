#pragma once
// The pictures of the scanner dialogs, painted with QPainter: the live
// picture of "Scanner settings", the camera-matrix schematic of "Matrix
// settings" (one per sensor type) and the two orientation pictures of
// "Scanner alignment".
#include "scanner/ScannerLivePicture.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

namespace tarvix {

// Paints `picture` into `image` (of the picture's size): black, then the
// measuring field, the field of view, the profile and the intensities.
void PaintLivePicture(QImage& image, const TLivePicture& picture);

// Shows an image painted elsewhere (the dialog's off-screen picture) in one
// step, scaled 1:1 from the top left corner.
class TLivePictureBox : public QWidget {
    Q_OBJECT
public:
    explicit TLivePictureBox(QWidget* parent = nullptr);
    // The image shown from now on; it must outlive the box or be replaced.
    void ShowImage(const QImage* image);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const QImage* image_ = nullptr;
};

// A schematic of the camera matrix of a sensor with `columns` columns (1280 or
// 2048): the rows a scanner reads are the window from "Start Z" on, "Amount of
// lines to read" rows deep, with the laser line imaged inside it.
class TMatrixPicture : public QWidget {
    Q_OBJECT
public:
    explicit TMatrixPicture(int columns, QWidget* parent = nullptr);
    int Columns() const { return columns_; }
    QSize sizeHint() const override { return {560, 380}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int columns_;
};

// A scanner above the conveyor seen along it, mounted normally or turned by
// half a turn (inverted): the housing with its connector, the laser fan and
// the direction in which its x grows.
QPixmap OrientationPicture(bool inverted, const QSize& size = {132, 96});

} // namespace tarvix
