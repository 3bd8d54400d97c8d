#pragma once
// "Matrix settings": an explanatory picture of the camera-matrix settings for
// the sensor type of one scanner. Shown modeless by the "?" buttons of
// "Scanner settings".
#include "scanner/ScannerHardware.h"

#include <QDialog>

#include <array>

class QLabel;
class QPushButton;
class QTabWidget;

namespace tarvix {

class TMatrixPicture;

class TDlgScannerMatrixSettings : public QDialog {
    Q_OBJECT
public:
    explicit TDlgScannerMatrixSettings(IScannerHardware& hardware, QWidget* parent = nullptr);

    // The scanner whose picture is shown (0 at creation).
    int ScannerIndex = 0;
    // Shows the picture of the scanner's sensor type (tab 1 for a 1280-column
    // sensor, tab 0 otherwise), nothing but a note when it is not connected.
    void LoadPicture();

    QTabWidget* PageControl = nullptr;
    std::array<TMatrixPicture*, 2> Pictures{}; // 2048 columns, 1280 columns
    QLabel* LabelNotConnected = nullptr;
    QPushButton* ButtonClose = nullptr;

private:
    IScannerHardware& hardware_;
};

} // namespace tarvix
