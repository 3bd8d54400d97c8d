#pragma once
// "Communication view": per server the PLC's input block ("SPS->QEN LOOP"),
// the answer block ("QEN->SPS LOOP") and the last object record the result
// server sent, refreshed while the view is shown.
#include <QDialog>

#include <array>

class QLabel;
class QTableWidget;
class QTabWidget;
class QTimer;

namespace tarvix {

class Program;

class TDlgCommunicationView : public QDialog {
    Q_OBJECT
public:
    explicit TDlgCommunicationView(Program& program, QWidget* parent = nullptr);

    // Writes the current bytes of every running server into the lists.
    void ShowCurrentInputOutput();
    bool ViewVisible() const { return visible_; }

    QTabWidget* PageControl = nullptr;
    std::array<QTableWidget*, 4> ListViewSPSToQENServer{};
    std::array<QTableWidget*, 4> ListViewQENToSPSServer{};
    std::array<QLabel*, 4> LabelLastSendetObject{};

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    Program& program_;
    QTimer* refresh_ = nullptr;
    bool visible_ = false;
};

} // namespace tarvix
