#pragma once
// "Scanner alignment": whether each scanner is mounted inverted. The speed
// buttons flip a working copy; "Ok" writes it to the settings (the links
// mirror from their next profile), "Cancel" and Escape leave them.
#include "scanner/ScannerSettingsModel.h"

#include <QDialog>
#include <QIcon>

#include <array>

class QLabel;
class QPushButton;
class QToolButton;

namespace tarvix {

class TDlgScannerPositionsControl : public QDialog {
    Q_OBJECT
public:
    explicit TDlgScannerPositionsControl(TDlgProgramSettings& settings, QWidget* parent = nullptr);

    TScannerPositionsModel& Model() { return model_; }

    std::array<QToolButton*, 4> SpeedButtonScanner{};
    std::array<QLabel*, 4> LabelScanner{};
    QPushButton* ButtonOk = nullptr;
    QPushButton* ButtonCancel = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ShowScanner(int scanner);

    TScannerPositionsModel model_;
    std::array<QIcon, 2> pictures_; // 0 not inverted, 1 inverted
};

} // namespace tarvix
