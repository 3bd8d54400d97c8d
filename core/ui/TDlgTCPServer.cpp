/*
 * Builds and runs the server settings dialog: four tabs, one per server pair, each with an
 * activation box, the loop and result ports, and labels for the connection state. Prepare copies
 * the program's current values into the controls and keeps them in before_. ButtonOkClick reads
 * the controls back and hands both snapshots to ServerDialogApply, so Prepare has to run before OK
 * for the comparison to start from what was shown. ShowConnections is fed from outside and only
 * repaints the labels.
 */
#include "core/ui/TDlgTCPServer.h"

#include "core/Program.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tarvix {

namespace {

// Connected gives a green label, not connected a red one; the text and the colour are set together
// on every call.
void ShowState(QLabel* label, bool connected) {
    label->setText(connected ? QStringLiteral("CLIENT IS CONNECTED")
                             : QStringLiteral("CLIENT IS NOT CONNECTED"));
    label->setStyleSheet(connected ? QStringLiteral("background-color: #00ff00; padding: 2px;")
                                   : QStringLiteral("background-color: #ff0000; padding: 2px;"));
}

} // namespace

TDlgTCPServer::TDlgTCPServer(Program& program, IMessagePresenter& presenter, QWidget* parent)
    : QDialog(parent), program_(program), presenter_(presenter) {
    setWindowTitle(QStringLiteral("Server settings"));
    auto* layout = new QVBoxLayout(this);
    auto* tabs = new QTabWidget;
    // n is zero-based, so the tab reads "Server 1" while its group box reads "Client 0 Info".
    for (int n = 0; n < 4; ++n) {
        const auto i = static_cast<size_t>(n);
        auto* page = new QWidget;
        auto* form = new QFormLayout(page);
        CheckBoxPortActive[i] = new QCheckBox(QStringLiteral("Activate"));
        EditServerLoopPort[i] = new QLineEdit;
        EditServerResultPort[i] = new QLineEdit;
        form->addRow(CheckBoxPortActive[i]);
        form->addRow(QStringLiteral("Port of loop-server"), EditServerLoopPort[i]);
        form->addRow(QStringLiteral("Port of result-server"), EditServerResultPort[i]);
        auto* info = new QGroupBox(QStringLiteral("Client %1 Info").arg(n));
        auto* infoForm = new QFormLayout(info);
        LabelLoopConnection[i] = new QLabel;
        LabelResultConnection[i] = new QLabel;
        ShowState(LabelLoopConnection[i], false);
        ShowState(LabelResultConnection[i], false);
        // This overrides the text ShowState just set, so until a ShowConnections call reports the
        // server, its labels read "CLIENT NOT CONNECTED" on red rather than "CLIENT IS NOT
        // CONNECTED".
        LabelLoopConnection[i]->setText(QStringLiteral("CLIENT NOT CONNECTED"));
        LabelResultConnection[i]->setText(QStringLiteral("CLIENT NOT CONNECTED"));
        LabelAmountOfReconnections[i] = new QLabel(QStringLiteral("0"));
        infoForm->addRow(QStringLiteral("Loop-server:"), LabelLoopConnection[i]);
        infoForm->addRow(QStringLiteral("Result-server:"), LabelResultConnection[i]);
        infoForm->addRow(QStringLiteral("Amount of connections:"), LabelAmountOfReconnections[i]);
        form->addRow(info);
        tabs->addTab(page, QStringLiteral("Server %1").arg(n + 1));
    }
    layout->addWidget(tabs);
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(QStringLiteral("Ok"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    ok->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &TDlgTCPServer::ButtonOkClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    setFixedSize(420, 330);
}

void TDlgTCPServer::Prepare() {
    before_ = ServerDialogShow(program_);
    for (size_t n = 0; n < 4; ++n) {
        CheckBoxPortActive[n]->setChecked(before_.Active[n]);
        // The stored ports are shown as unsigned numbers.
        EditServerLoopPort[n]->setText(QString::number(static_cast<unsigned>(before_.LoopPort[n])));
        EditServerResultPort[n]->setText(
            QString::number(static_cast<unsigned>(before_.ResultPort[n])));
    }
}

int TDlgTCPServer::Execute() {
    Prepare();
    return exec();
}

void TDlgTCPServer::ButtonOkClick() {
    ServerDialogValues after;
    for (size_t n = 0; n < 4; ++n) {
        after.Active[n] = CheckBoxPortActive[n]->isChecked();
        // QString::toInt yields 0 for empty or non-numeric text, so such a field reaches the
        // warning check and the apply step as port 0.
        after.LoopPort[n] = EditServerLoopPort[n]->text().toInt();
        after.ResultPort[n] = EditServerResultPort[n]->text().toInt();
    }
    const std::string warning = ServerDialogPortWarning(after);
    // The warning is only shown; the values are still applied and the dialog is accepted.
    if (!warning.empty())
        presenter_.Error(warning);
    ServerDialogApply(program_, before_, after);
    accept();
}

void TDlgTCPServer::ShowConnections(const std::array<bool, 4>& loopExists,
                                   const std::array<bool, 4>& loopConnected,
                                   const std::array<bool, 4>& resultExists,
                                   const std::array<bool, 4>& resultConnected,
                                   const std::array<int, 4>& connectionCount) {
    for (size_t n = 0; n < 4; ++n) {
        // Labels of a server that does not exist keep their last state, and the connection count
        // is refreshed only together with the result server's label.
        if (loopExists[n])
            ShowState(LabelLoopConnection[n], loopConnected[n]);
        if (resultExists[n]) {
            ShowState(LabelResultConnection[n], resultConnected[n]);
            LabelAmountOfReconnections[n]->setNum(connectionCount[n]);
        }
    }
}

} // namespace tarvix
