/*
 * Asks in a modal dialog for one number from 1 to 4; Execute returns the spin box value only after
 * Ok, and because nothing resets the spin box between calls, the last number chosen is offered
 * again next time.
 */
#include "config/ui/TDlgSelectMesswayNumber.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace tarvix {

TDlgSelectMesswayNumber::TDlgSelectMesswayNumber(QWidget* parent) : QDialog(parent) {
    setObjectName("DlgSelectMesswayNumber");
    setWindowTitle("Index of measuring area");
    setModal(true);

    // The up-down steps the number; its edit only shows it.
    UpDown1 = new QSpinBox;
    UpDown1->setObjectName("UpDown1");
    UpDown1->setRange(1, 4);
    UpDown1->setValue(1);
    // The spin box's inner edit is made read-only, so the number can only be stepped and never
    // typed.
    if (auto* edit = UpDown1->findChild<QLineEdit*>()) {
        edit->setObjectName("EditIndexOfWay");
        edit->setReadOnly(true);
    }

    auto* ok = new QPushButton("Ok");
    ok->setObjectName("ButtonOk");
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel");
    cancel->setObjectName("ButtonCancel");
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(UpDown1);
    layout->addLayout(buttons);
    // At least 220 pixels wide, with the height taken from the layout's hint; the size is fixed,
    // so the dialog cannot be resized.
    setFixedSize(sizeHint().expandedTo(QSize(220, 0)));
}

std::optional<int> TDlgSelectMesswayNumber::Execute() {
    if (exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return Index();
}

int TDlgSelectMesswayNumber::Index() const {
    return UpDown1->value();
}

} // namespace tarvix
