#pragma once
// "Scanner settings": one tab per configured scanner with its exposure,
// laser, peak selection, camera-matrix rows, sensitivity and live picture,
// and the settings for all scanners. A thin view over TScannerSettingsModel:
// every control hands its action to the model and shows what the model says.
// Shown modally; the live view runs from show to close.
#include "scanner/ScannerSettingsModel.h"

#include <QDialog>
#include <QImage>

#include <array>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QScrollBar;
class QTabWidget;
class QTimer;

namespace tarvix {

class TDlgScannerMatrixSettings;
class TLivePictureBox;

class TDlgScannerSettings : public QDialog {
    Q_OBJECT
public:
    // `matrix` is the matrix window the "?" buttons show (may be null).
    TDlgScannerSettings(TDlgProgramSettings& settings, IScannerHardware& hardware,
                        IMessagePresenter& presenter, TDlgScannerMatrixSettings* matrix,
                        QWidget* parent = nullptr);
    ~TDlgScannerSettings() override;

    // Shows the dialog modally on the tab of scanner `tab` (-1: the tab last
    // shown). Returns the dialog's result.
    int Execute(int tab);
    // The tab the next show opens on (what Execute sets before showing).
    void SetStartTab(int tab);

    TScannerSettingsModel& Model() { return model_; }
    // The off-screen picture DrawAll paints and the active tab shows.
    const QImage& Picture() const { return picture_; }
    // Paints the active tab's live picture (run by the drawing thread on the
    // main thread about every 30 ms).
    void DrawAll();

    QTabWidget* ParentTabControl = nullptr;
    std::array<QScrollBar*, 4> ScrollBarShutter{};
    std::array<QLineEdit*, 4> EditShutter{};
    std::array<QPushButton*, 4> ButtonLaserOnOff{};
    std::array<QCheckBox*, 4> CheckBoxSortPicsScanner{};
    std::array<QLineEdit*, 4> EditStartZScanner{};
    std::array<QLineEdit*, 4> EditAmountOfLinesScanner{};
    std::array<QPushButton*, 4> ButtonActivateMatrixSettings{};
    std::array<QPushButton*, 4> ButtonSetMatrixSettingsForAllScanners{};
    std::array<QPushButton*, 4> ButtonHelp{};
    std::array<QLineEdit*, 4> EditSensibility{};
    std::array<QPushButton*, 4> ButtonSetSensibility{};
    std::array<TLivePictureBox*, 4> ImageScanner{};
    QLineEdit* EditScannerFrequency = nullptr;
    QPushButton* ButtonSetFrequency = nullptr;
    QPushButton* ButtonAllLaserOff = nullptr;
    QPushButton* Button12 = nullptr; // "Reset all scanners"
    QPushButton* ButtonClose = nullptr;
    QTimer* Timer1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* BuildScannerTab(int s);
    QWidget* BuildAllScannersGroup();
    // Texts typed by the operator into the model; the model's state into the
    // controls without texts (the timer), and into every control.
    void TakeTexts();
    void ShowStates();
    void ShowModel();
    void ButtonHelpClick(int s);

    TScannerSettingsModel model_;
    TDlgScannerMatrixSettings* matrix_;
    QImage picture_;
    int startTab_ = 0;
    bool shown_ = false;
};

} // namespace tarvix
