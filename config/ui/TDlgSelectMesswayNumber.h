#pragma once
// "Index of measuring area": asks for the number (1..4) of a measuring way or
// scanner for the main window's region commands. The number stays from one
// question to the next; Escape is Cancel.
#include <QDialog>

#include <optional>

class QSpinBox;

namespace tarvix {

class TDlgSelectMesswayNumber : public QDialog {
    Q_OBJECT
public:
    explicit TDlgSelectMesswayNumber(QWidget* parent = nullptr);

    // Modal; the chosen number after "Ok", nothing after "Cancel".
    std::optional<int> Execute();
    int Index() const;

private:
    QSpinBox* UpDown1 = nullptr;
};

} // namespace tarvix
