#pragma once
// The window of the result client: connect buttons for the loop and result
// servers, the 14 answer elements, the request controls, the received and
// recomputed values of the last object record, its areas over position and
// the areas file.

#include "client/ClientConnection.h"
#include "client/ClientWire.h"

#include <QWidget>

#include <array>

class QCheckBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;
class QChartView;
class QLineSeries;

namespace tarvix::client {

class TFormClient : public QWidget {
    Q_OBJECT
public:
    explicit TFormClient(QWidget* parent = nullptr);

    ClientConnection& Connection() { return connection_; }
    const ObjectRecord& CurrentRecord() const { return record_; }

    QLineEdit* Edit1;
    QLineEdit* EditLoopPort;
    QLineEdit* EditResultPort;
    QPushButton* ButtonLoopServer;
    QPushButton* ButtonResultServer;
    QPushButton* Button1;
    std::array<QLabel*, kAnswerBlockSize> Lbli{};
    QCheckBox* CheckBoxStartStomMeasure;
    QSpinBox* UpDownJob;
    QLabel* LabelJobIndex;
    QCheckBox* CheckBoxResetBuffer;
    QSpinBox* UpDownGetResultX;
    QLabel* LabelGetResultX;
    QSpinBox* UpDownEcho;
    QLabel* LabelEcho;
    QCheckBox* CheckBoxLaserOn;
    QPushButton* Button2;
    QLabel* LabelVolumen;
    QLabel* LabelLength;
    QLabel* LabelCalcVolume;
    QLabel* LabelCalcLength;
    QLabel* LabelStart0;
    QLabel* LabelEnd0;
    std::array<QLabel*, 4> LabelIntens{};
    std::array<QLabel*, 4> LabelTemp{};
    QLabel* LabelMedian;
    // "COMPLETE", or "INCOMPLETE" on red when the record says so.
    QLabel* LabelRecordStatus;
    QChartView* Chart1;
    QLineSeries* Series1;
    QPushButton* Button3;
    QFileDialog* SaveDialog1;
    QTimer* Timer1;

public slots:
    void ButtonLoopServerClick();
    void ButtonResultServerClick();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Timer1Timer();

private:
    void BuildWindow();
    void ClientSocketLoopConnect();
    void ClientSocketLoopRead();
    void ClientSocketLoopDisconnect();
    void ClientSocketResultConnect();
    void ClientSocketResultRead();
    void ClientSocketResultDisconnect();
    void ShowAreas();

    ClientConnection connection_;
    ObjectRecord record_;
};

} // namespace tarvix::client
