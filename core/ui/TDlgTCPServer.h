#pragma once
// "Server settings": per server pair "Activate", the two ports and the
// connection state of the loop and the result server. OK stores the ports
// and creates, re-creates or removes the pairs.
#include "core/ServerSettings.h"
#include "platform/MessagePresenter.h"

#include <QDialog>

#include <array>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace tarvix {

class Program;

class TDlgTCPServer : public QDialog {
    Q_OBJECT
public:
    TDlgTCPServer(Program& program, IMessagePresenter& presenter, QWidget* parent = nullptr);

    // Shows the dialog modally with the current state; after OK the pairs
    // follow the check boxes and ports. Returns the dialog's result.
    int Execute();
    // What Execute does before waiting, and what OK does (for tests).
    void Prepare();
    void ButtonOkClick();

    // The connection labels, from the main window's tick.
    void ShowConnections(const std::array<bool, 4>& loopExists,
                         const std::array<bool, 4>& loopConnected,
                         const std::array<bool, 4>& resultExists,
                         const std::array<bool, 4>& resultConnected,
                         const std::array<int, 4>& connectionCount);

    std::array<QCheckBox*, 4> CheckBoxPortActive{};
    std::array<QLineEdit*, 4> EditServerLoopPort{};
    std::array<QLineEdit*, 4> EditServerResultPort{};
    std::array<QLabel*, 4> LabelLoopConnection{};
    std::array<QLabel*, 4> LabelResultConnection{};
    std::array<QLabel*, 4> LabelAmountOfReconnections{};

private:
    Program& program_;
    IMessagePresenter& presenter_;
    ServerDialogValues before_;
};

} // namespace tarvix
