/*
 * Builds the modeless "Matrix settings" dialog, which holds both schematics as tabs and shows only
 * the one for the selected scanner's sensor. LoadPicture asks MatrixPictureTab for the tab of
 * ScannerIndex. A negative answer hides the tabs and shows the not-connected note instead.
 * LoadPicture runs once at construction, and the caller runs it again after changing ScannerIndex.
 */
#include "scanner/ui/TDlgScannerMatrixSettings.h"

#include "scanner/ScannerSettingsModel.h"
#include "scanner/ui/ScannerPictures.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tarvix {

TDlgScannerMatrixSettings::TDlgScannerMatrixSettings(IScannerHardware& hardware, QWidget* parent)
    : QDialog(parent), hardware_(hardware) {
    setObjectName(QStringLiteral("DlgScannerMatrixSettings"));
    setWindowTitle(QStringLiteral("Matrix settings"));
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    PageControl = new QTabWidget;
    // The tab order has to match the index MatrixPictureTab returns: tab 0 is the 2048-column
    // sensor and tab 1 is the 1280-column sensor.
    Pictures[0] = new TMatrixPicture(2048);
    Pictures[1] = new TMatrixPicture(1280);
    PageControl->addTab(Pictures[0], QStringLiteral("2048-column sensor"));
    PageControl->addTab(Pictures[1], QStringLiteral("1280-column sensor"));
    layout->addWidget(PageControl, 1);
    LabelNotConnected = new QLabel;
    LabelNotConnected->setAlignment(Qt::AlignCenter);
    LabelNotConnected->setMinimumSize(360, 80);
    layout->addWidget(LabelNotConnected);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    ButtonClose = new QPushButton(QStringLiteral("Close"));
    buttons->addWidget(ButtonClose);
    layout->addLayout(buttons);
    connect(ButtonClose, &QPushButton::clicked, this, &QDialog::close);
    LoadPicture();
}

void TDlgScannerMatrixSettings::LoadPicture() {
    const int tab = MatrixPictureTab(hardware_, ScannerIndex);
    PageControl->setVisible(tab >= 0);
    LabelNotConnected->setVisible(tab < 0);
    // The note's text is always set, but it is only visible when tab < 0. The scanner number it
    // shows counts from 1.
    LabelNotConnected->setText(
        QStringLiteral("Scanner %1 is not connected: its sensor type is not known.")
            .arg(ScannerIndex + 1));
    if (tab < 0)
        return;
    PageControl->setTabVisible(tab, true);
    // 1 - tab is the only other tab, because there are exactly two.
    PageControl->setTabVisible(1 - tab, false);
    PageControl->setCurrentIndex(tab);
}

} // namespace tarvix
