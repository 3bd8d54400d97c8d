/*
 * Builds the modal "Scanner alignment" dialog: one row per scanner, each with a tool button
 * showing its orientation picture and a caption label. All state lives in TScannerPositionsModel.
 * The dialog forwards clicks to the model and redraws rows from it. showEvent calls FormShow
 * before drawing, so each opening shows what FormShow leaves in the model. Ok calls ButtonOkClick
 * before accepting. Cancel and Escape reject without calling the model.
 */
#include "scanner/ui/TDlgScannerPositionsControl.h"

#include "scanner/ui/ScannerPictures.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvix {

TDlgScannerPositionsControl::TDlgScannerPositionsControl(TDlgProgramSettings& settings,
                                                         QWidget* parent)
    : QDialog(parent), model_(settings) {
    setObjectName(QStringLiteral("DlgScannerPositionsControl"));
    setWindowTitle(QStringLiteral("Scanner alignment"));
    setModal(true);
    const QSize pictureSize(132, 96);
    // Both icons are painted once here; afterwards the rows only switch between them.
    pictures_[0] = QIcon(OrientationPicture(false, pictureSize));
    pictures_[1] = QIcon(OrientationPicture(true, pictureSize));

    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    for (int s = 0; s < kMaxScanners; ++s) {
        // The widget arrays hold four entries, so kMaxScanners must not exceed four.
        const auto i = static_cast<size_t>(s);
        SpeedButtonScanner[i] = new QToolButton;
        SpeedButtonScanner[i]->setIconSize(pictureSize);
        SpeedButtonScanner[i]->setToolTip(QStringLiteral("Turn scanner %1").arg(s + 1));
        LabelScanner[i] = new QLabel;
        LabelScanner[i]->setMinimumWidth(90);
        grid->addWidget(new QLabel(QStringLiteral("Scanner %1").arg(s + 1)), s, 0);
        grid->addWidget(SpeedButtonScanner[i], s, 1);
        grid->addWidget(LabelScanner[i], s, 2);
        connect(SpeedButtonScanner[i], &QToolButton::clicked, this, [this, s] {
            // The model flips first and the row is then redrawn from it, so the icon and the
            // caption always match the model.
            model_.SpeedButtonScannerClick(s);
            ShowScanner(s);
        });
    }
    layout->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    ButtonOk = new QPushButton(QStringLiteral("Ok"));
    ButtonCancel = new QPushButton(QStringLiteral("Cancel"));
    ButtonOk->setDefault(true);
    buttons->addWidget(ButtonOk);
    buttons->addWidget(ButtonCancel);
    layout->addLayout(buttons);
    connect(ButtonOk, &QPushButton::clicked, this, [this] {
        model_.ButtonOkClick();
        accept();
    });
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TDlgScannerPositionsControl::showEvent(QShowEvent* event) {
    // The model is prepared before any row reads it.
    model_.FormShow();
    for (int s = 0; s < kMaxScanners; ++s)
        ShowScanner(s);
    QDialog::showEvent(event);
}

void TDlgScannerPositionsControl::ShowScanner(int scanner) {
    const auto i = static_cast<size_t>(scanner);
    const bool inverted = model_.Inverted(scanner);
    SpeedButtonScanner[i]->setIcon(pictures_[inverted ? 1 : 0]);
    // The caption comes from the model as UTF-8 text for the current orientation.
    LabelScanner[i]->setText(QString::fromUtf8(TScannerPositionsModel::Caption(inverted)));
}

} // namespace tarvix
