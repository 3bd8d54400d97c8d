/*
 * A window client whose controls build a request block that Send passes to the ClientConnection.
 * Each answer block is written into one label per element, and each result receive event takes at
 * most one record into record_. Taking a record starts Timer1, whose handler shows that record's
 * values, its areas as an X-t chart and whether it is complete, then stops the timer, so the
 * display updates at most once per 100 ms interval. The save button writes the areas of the record
 * currently held to a text file.
 */
#include "client/TFormClient.h"

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>

namespace tarvix::client {

namespace {

// These captions are set on construction, swapped by the connect and disconnect handlers, and
// restored by Timer1Timer when a connection is no longer active.
const char* const kConnectLoop = "Connect to loop server";
const char* const kDisconnectLoop = "Disconnect from Loop Server";
const char* const kConnectResult = "Connect to result server";
const char* const kDisconnectResult = "Disconnect from result server";

// Sets the object name and returns the pointer with its own type, so a widget is built, named and
// assigned in one expression.
template <typename W> W* Named(W* widget, const QString& name) {
    widget->setObjectName(name);
    return widget;
}

// Value labels start as "0" unless given text and are at least 60 pixels wide.
QLabel* ValueLabel(const QString& name, const QString& text = "0") {
    auto* label = Named(new QLabel(text), name);
    label->setMinimumWidth(60);
    return label;
}

// A caption with its value label below it.
QWidget* Captioned(const QString& caption, QWidget* value) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(new QLabel(caption));
    layout->addWidget(value);
    return box;
}

// The range is set before the value, so the value is clamped to the given range rather than to the
// spin box's default 0 ... 99.
QSpinBox* UpDown(const QString& name, int minimum, int maximum, int value) {
    auto* box = Named(new QSpinBox, name);
    box->setRange(minimum, maximum);
    box->setValue(value);
    return box;
}

// Ports are 1 ... 65535; anything else leaves the connection alone.
bool PortOf(const QLineEdit* edit, quint16& port) {
    // For example, " 5000 " gives 5000, while "0", "70000", "-1" or "abc" return false and leave
    // port unchanged.
    bool ok = false;
    const uint value = edit->text().trimmed().toUInt(&ok);
    if (!ok || value == 0 || value > 65535) {
        return false;
    }
    port = quint16(value);
    return true;
}

} // namespace

TFormClient::TFormClient(QWidget* parent) : QWidget(parent) {
    setWindowTitle("TARVIX_CLIENT");
    BuildWindow();

    // Timer1 is not started here: a taken record starts it and Timer1Timer stops it, so it fires
    // once, 100 ms after the first record since the last display.
    Timer1 = Named(new QTimer(this), "Timer1");
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, &TFormClient::Timer1Timer);

    connect(ButtonLoopServer, &QPushButton::clicked, this, &TFormClient::ButtonLoopServerClick);
    connect(ButtonResultServer, &QPushButton::clicked, this, &TFormClient::ButtonResultServerClick);
    connect(Button1, &QPushButton::clicked, this, &TFormClient::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TFormClient::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TFormClient::Button3Click);
    // Each spin box mirrors its value into the label next to it; the labels' initial texts match
    // the spin boxes' initial values.
    connect(UpDownJob, &QSpinBox::valueChanged, this,
            [this](int value) { LabelJobIndex->setText(QString::number(value)); });
    connect(UpDownGetResultX, &QSpinBox::valueChanged, this,
            [this](int value) { LabelGetResultX->setText(QString::number(value)); });
    connect(UpDownEcho, &QSpinBox::valueChanged, this,
            [this](int value) { LabelEcho->setText(QString::number(value)); });

    // All socket events arrive through ClientConnection signals; these handlers only update
    // captions, labels and record_.
    connect(&connection_, &ClientConnection::loopConnected, this,
            &TFormClient::ClientSocketLoopConnect);
    connect(&connection_, &ClientConnection::answerReceived, this,
            &TFormClient::ClientSocketLoopRead);
    connect(&connection_, &ClientConnection::loopDisconnected, this,
            &TFormClient::ClientSocketLoopDisconnect);
    connect(&connection_, &ClientConnection::resultConnected, this,
            &TFormClient::ClientSocketResultConnect);
    connect(&connection_, &ClientConnection::resultDataArrived, this,
            &TFormClient::ClientSocketResultRead);
    connect(&connection_, &ClientConnection::resultDisconnected, this,
            &TFormClient::ClientSocketResultDisconnect);
}

void TFormClient::BuildWindow() {
    auto* top = new QVBoxLayout(this);

    auto* connectionRow = new QHBoxLayout;
    Edit1 = Named(new QLineEdit("127.0.0.1"), "Edit1");
    EditLoopPort = Named(new QLineEdit("5000"), "EditLoopPort");
    EditResultPort = Named(new QLineEdit("6000"), "EditResultPort");
    ButtonLoopServer = Named(new QPushButton(kConnectLoop), "ButtonLoopServer");
    ButtonResultServer = Named(new QPushButton(kConnectResult), "ButtonResultServer");
    Button1 = Named(new QPushButton("Click on both"), "Button1");
    connectionRow->addWidget(Captioned("Server address", Edit1));
    connectionRow->addWidget(Captioned("Loop port", EditLoopPort));
    connectionRow->addWidget(Captioned("Result port", EditResultPort));
    connectionRow->addWidget(ButtonLoopServer);
    connectionRow->addWidget(ButtonResultServer);
    connectionRow->addWidget(Button1);
    top->addLayout(connectionRow);

    auto* answerGroup = new QGroupBox("Loop info");
    auto* answerGrid = new QGridLayout(answerGroup);
    // Labels start with the values of InitialAnswerBlock and are laid out seven per row: element 9
    // goes to row 1, column 2.
    const AnswerBlock initial = InitialAnswerBlock();
    for (std::size_t n = 0; n < kAnswerBlockSize; ++n) {
        Lbli[n] = ValueLabel(QString("Lbli%1").arg(n), QString::number(initial[n]));
        answerGrid->addWidget(Captioned(AnswerElementNames()[n], Lbli[n]), int(n / 7), int(n % 7));
    }
    top->addWidget(answerGroup);

    auto* requestGroup = new QGroupBox("Loop info");
    auto* requestRow = new QHBoxLayout(requestGroup);
    const RequestBlock request = InitialRequestBlock();
    CheckBoxStartStomMeasure =
        Named(new QCheckBox("Start/Stop measure"), "CheckBoxStartStomMeasure");
    UpDownJob = UpDown("UpDownJob", 0, 99, 0);
    LabelJobIndex = ValueLabel("LabelJobIndex");
    CheckBoxResetBuffer = Named(new QCheckBox("Reset buffer"), "CheckBoxResetBuffer");
    // -1 stands for no record and is sent as 255 by Button2Click.
    UpDownGetResultX = UpDown("UpDownGetResultX", -1, 9, -1);
    LabelGetResultX = ValueLabel("LabelGetResultX", "-1");
    UpDownEcho = UpDown("UpDownEcho", 0, 255, request[EchoReq]);
    LabelEcho = ValueLabel("LabelEcho", QString::number(request[EchoReq]));
    // Checked by default; when checked, Button2Click writes 1 into the LaserOff element.
    CheckBoxLaserOn = Named(new QCheckBox("Laser off"), "CheckBoxLaserOn");
    CheckBoxLaserOn->setChecked(true);
    Button2 = Named(new QPushButton("Send"), "Button2");
    requestRow->addWidget(CheckBoxStartStomMeasure);
    requestRow->addWidget(Captioned("Job", UpDownJob));
    requestRow->addWidget(LabelJobIndex);
    requestRow->addWidget(CheckBoxResetBuffer);
    requestRow->addWidget(Captioned("Get result X", UpDownGetResultX));
    requestRow->addWidget(LabelGetResultX);
    requestRow->addWidget(Captioned("Echo byte", UpDownEcho));
    requestRow->addWidget(LabelEcho);
    requestRow->addWidget(CheckBoxLaserOn);
    requestRow->addWidget(Button2);
    top->addWidget(requestGroup);

    auto* values = new QGridLayout;
    LabelVolumen = ValueLabel("LabelVolumen");
    LabelLength = ValueLabel("LabelLength");
    LabelCalcVolume = ValueLabel("LabelCalcVolume");
    LabelCalcLength = ValueLabel("LabelCalcLength");
    LabelStart0 = ValueLabel("LabelStart0");
    LabelEnd0 = ValueLabel("LabelEnd0");
    LabelMedian = ValueLabel("LabelMedian");
    values->addWidget(Captioned("RECEIVED VOLUME", LabelVolumen), 0, 0);
    values->addWidget(Captioned("RECEIVED LÄNGE", LabelLength), 0, 1);
    values->addWidget(Captioned("CALCULATED VOLUME", LabelCalcVolume), 0, 2);
    values->addWidget(Captioned("CALCULATED LÄNGE", LabelCalcLength), 0, 3);
    values->addWidget(Captioned("START POS 1", LabelStart0), 0, 4);
    values->addWidget(Captioned("END POS1", LabelEnd0), 0, 5);
    values->addWidget(Captioned("MEDIAN FILTER SIZE", LabelMedian), 0, 6);
    LabelRecordStatus = ValueLabel("LabelRecordStatus", "-");
    values->addWidget(Captioned("RECORD", LabelRecordStatus), 0, 7);
    for (int s = 0; s < 4; ++s) {
        LabelIntens[s] = ValueLabel(QString("LabelIntens%1").arg(s));
        LabelTemp[s] = ValueLabel(QString("LabelTemp%1").arg(s));
        values->addWidget(Captioned(QString("INTENSITY SCANNER %1").arg(s), LabelIntens[s]), 1, s);
        values->addWidget(Captioned(QString("TEMPERATURE SCANNER %1").arg(s), LabelTemp[s]), 2, s);
    }
    top->addLayout(values);

    auto* chartGroup = new QGroupBox("X-t Diagramm");
    auto* chartLayout = new QVBoxLayout(chartGroup);
    Series1 = Named(new QLineSeries, "Series1");
    Series1->setColor(Qt::blue);
    // A filled 5 x 5 blue image marks each data point on the line.
    QImage mark(5, 5, QImage::Format_ARGB32);
    mark.fill(Qt::blue);
    Series1->setLightMarker(mark);
    Series1->setMarkerSize(5);
    auto* chart = new QChart;
    chart->addSeries(Series1);
    chart->createDefaultAxes();
    chart->legend()->hide();
    Chart1 = Named(new QChartView(chart), "Chart1");
    Chart1->setMinimumHeight(250);
    chartLayout->addWidget(Chart1);
    // Stretch factor 1 gives the chart group any spare height.
    top->addWidget(chartGroup, 1);

    Button3 = Named(new QPushButton("Save as txt..."), "Button3");
    top->addWidget(Button3, 0, Qt::AlignLeft);
    // Built once and reused by Button3Click; a name typed without a suffix gets .txt.
    SaveDialog1 = Named(new QFileDialog(this), "SaveDialog1");
    SaveDialog1->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog1->setNameFilter("Text files (*.txt)");
    SaveDialog1->setDefaultSuffix("txt");
}

void TFormClient::ButtonLoopServerClick() {
    // One button toggles: an active loop connection is closed, otherwise it is opened with the
    // address field and port; a bad port makes the click do nothing.
    if (connection_.LoopActive()) {
        connection_.CloseLoop();
        return;
    }
    quint16 port = 0;
    if (PortOf(EditLoopPort, port)) {
        connection_.OpenLoop(Edit1->text().trimmed(), port);
    }
}

void TFormClient::ButtonResultServerClick() {
    if (connection_.ResultActive()) {
        connection_.CloseResult();
        return;
    }
    quint16 port = 0;
    if (PortOf(EditResultPort, port)) {
        connection_.OpenResult(Edit1->text().trimmed(), port);
    }
}

// Each call toggles its own connection, so when just one is active the click closes it and opens
// the other; the result connection is handled first.
void TFormClient::Button1Click() {
    ButtonResultServerClick();
    ButtonLoopServerClick();
}

void TFormClient::Button2Click() {
    // Value-initialized, so every element not set below is 0.
    RequestBlock block{};
    block[StartStopMeasure] = CheckBoxStartStomMeasure->isChecked() ? 1 : 0;
    block[JobIndex] = std::uint8_t(UpDownJob->value());
    block[ResetBuffer] = CheckBoxResetBuffer->isChecked() ? 1 : 0;
    // -1 on the spin box becomes 255, the value for no record; 0 ... 9 pass as they are.
    block[GetResultX] =
        UpDownGetResultX->value() < 0 ? 255 : std::uint8_t(UpDownGetResultX->value());
    block[EchoReq] = std::uint8_t(UpDownEcho->value());
    block[LaserOff] = CheckBoxLaserOn->isChecked() ? 1 : 0;
    connection_.SetRequest(block);
}

void TFormClient::Button3Click() {
    // A cancelled dialog or an empty selection writes nothing.
    if (SaveDialog1->exec() != QDialog::Accepted || SaveDialog1->selectedFiles().isEmpty()) {
        return;
    }
    // Writes record_, the last record taken from the stream, whether or not Timer1 has shown it
    // yet.
    WriteAreasFile(SaveDialog1->selectedFiles().first().toStdString(), record_);
}

void TFormClient::ClientSocketLoopConnect() {
    ButtonLoopServer->setText(kDisconnectLoop);
}

void TFormClient::ClientSocketLoopRead() {
    // Refreshes every label from the connection's current answer block on each answer, changed or
    // not.
    const AnswerBlock& answer = connection_.Answer();
    for (std::size_t n = 0; n < kAnswerBlockSize; ++n) {
        Lbli[n]->setText(QString::number(answer[n]));
    }
}

void TFormClient::ClientSocketLoopDisconnect() {
    ButtonLoopServer->setText(kConnectLoop);
}

void TFormClient::ClientSocketResultConnect() {
    ButtonResultServer->setText(kDisconnectResult);
}

void TFormClient::ClientSocketResultRead() {
    // One record per receive event; further whole records wait for the next
    // one. A running display timer is not restarted, so records arriving
    // faster than its interval cannot hold the display back.
    if (connection_.Stream().TakeRecord(record_) && !Timer1->isActive()) {
        Timer1->start();
    }
}

void TFormClient::ClientSocketResultDisconnect() {
    ButtonResultServer->setText(kConnectResult);
}

// Stops itself, so it runs once per start; the display then shows the newest record taken by that
// time, not every record.
void TFormClient::Timer1Timer() {
    // Restores the connect captions if a connection is no longer active when the display
    // refreshes.
    if (!connection_.ResultActive()) {
        ButtonResultServer->setText(kConnectResult);
    }
    if (!connection_.LoopActive()) {
        ButtonLoopServer->setText(kConnectLoop);
    }
    LabelVolumen->setText(QString::number(record_.Volume(), 'f', 3));
    LabelLength->setText(QString::number(record_.Length(), 'f', 3));
    Timer1->stop();
    ShowAreas();
    LabelCalcVolume->setText(QString::number(CalculatedVolume(record_), 'f', 3));
    LabelCalcLength->setText(QString::number(CalculatedLength(record_), 'f', 3));
    // Shortest form that reads back to the same double, instead of a fixed number of decimals.
    LabelStart0->setText(
        QString::number(record_.StartPosition(), 'g', QLocale::FloatingPointShortest));
    LabelEnd0->setText(QString::number(record_.EndPosition(), 'g', QLocale::FloatingPointShortest));
    for (int s = 0; s < 4; ++s) {
        LabelIntens[s]->setText(QString::number(record_.Intensity(s)));
        LabelTemp[s]->setText(QString::number(record_.Temperature(s)));
    }
    LabelMedian->setText(QString::number(record_.MedianSize()));
    // Incomplete records get a red label and a tooltip; complete ones clear both.
    const bool incomplete = record_.Incomplete();
    LabelRecordStatus->setText(incomplete ? "INCOMPLETE" : "COMPLETE");
    LabelRecordStatus->setStyleSheet(incomplete ? "background-color: red; color: white;" : "");
    LabelRecordStatus->setToolTip(incomplete ? "A scanner link was lost or the measuring "
                                               "program's buffer overflowed while this object "
                                               "passed: its volume and length are too small."
                                             : QString());
}

void TFormClient::ShowAreas() {
    // Point i lies at i * d along x: with n = 4 and d = 2.5 the x values are 0, 2.5, 5 and 7.5.
    const int n = record_.UsableAreaCount();
    const double d = record_.Distance();
    QList<QPointF> points;
    points.reserve(n);
    // low and high start at 0, so the y range always includes 0: areas 3 and 5 give 0 ... 5.
    double low = 0.0;
    double high = 0.0;
    for (int i = 0; i < n; ++i) {
        const double area = record_.Area(i);
        points.append(QPointF(i * d, area));
        low = std::min(low, area);
        high = std::max(high, area);
    }
    Series1->replace(points);
    auto* chart = Chart1->chart();
    // With no usable areas the series is emptied but the axes keep their last ranges.
    if (!chart->axes(Qt::Horizontal).isEmpty() && n > 0) {
        // min and max keep the range ordered when d is negative: n = 4 and d = -2 give -6 ... 0.
        chart->axes(Qt::Horizontal)
            .first()
            ->setRange(std::min(0.0, (n - 1) * d), std::max(0.0, (n - 1) * d));
        chart->axes(Qt::Vertical).first()->setRange(low, high);
    }
}

} // namespace tarvix::client
