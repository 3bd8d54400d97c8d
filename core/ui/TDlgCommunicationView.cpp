/*
 * Shows, on four tabs, the PLC input and output block of each server as read-only tables of
 * element name, value and address, plus the last object its result server sent. ElementList builds
 * each table once in the constructor. A 100 ms timer, started when the dialog is shown and stopped
 * when it is hidden, calls ShowCurrentInputOutput to copy in the current values.
 */
#include "core/ui/TDlgCommunicationView.h"

#include "core/Program.h"
#include "plc/PlcBlocks.h"
#include "plc/TcpServerResultThread.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace tarvix {

namespace {

// Builds a table with one row per block element: column 0 from name(row), column 1 left empty for
// the values, and column 2 the row's address from the map, or empty when the map has none.
QTableWidget* ElementList(int rows, const char* (*name)(int),
                          const std::map<int, std::string>& addresses) {
    auto* list = new QTableWidget(rows, 3);
    list->setHorizontalHeaderLabels(
        {QStringLiteral("Element"), QStringLiteral("Value"), QStringLiteral("Addr")});
    list->verticalHeader()->hide();
    list->setShowGrid(true);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    for (int row = 0; row < rows; ++row) {
        list->setItem(row, 0, new QTableWidgetItem(QString::fromUtf8(name(row))));
        list->setItem(row, 1, new QTableWidgetItem(QString()));
        const auto it = addresses.find(row);
        list->setItem(row, 2,
                      new QTableWidgetItem(
                          it != addresses.end() ? QString::fromStdString(it->second) : QString()));
        list->setRowHeight(row, 20);
    }
    // The element names are shown whole ("IsBusyAndMeasurementNotReady").
    list->setColumnWidth(1, 60);
    list->setColumnWidth(2, 60);
    list->resizeColumnToContents(0);
    // The minimum width is the header's total column width plus both frame sides and 4 pixels, so
    // no column is cut off.
    list->setMinimumWidth(list->horizontalHeader()->length() + 2 * list->frameWidth() + 4);
    list->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    // Allows 20 pixels per row plus 30 for the header; a 10-row block needs 230 pixels.
    list->setMinimumHeight(rows * 20 + 30);
    return list;
}

} // namespace

TDlgCommunicationView::TDlgCommunicationView(Program& program, QWidget* parent)
    : QDialog(parent), program_(program) {
    setWindowTitle(QStringLiteral("Communication view"));
    auto* layout = new QVBoxLayout(this);
    PageControl = new QTabWidget;
    for (int n = 0; n < 4; ++n) {
        const auto i = static_cast<size_t>(n);
        auto* page = new QWidget;
        auto* pageLayout = new QVBoxLayout(page);
        auto* lists = new QHBoxLayout;
        auto* input = new QGroupBox(QStringLiteral("SPS->QEN LOOP"));
        auto* inputLayout = new QVBoxLayout(input);
        // The address map is looked up by element index, so its keys must match the rows of the
        // input block.
        ListViewSPSToQENServer[i] =
            ElementList(kInputBlockSize, &InputElementName, SPS_TO_QEN_ADDR());
        inputLayout->addWidget(ListViewSPSToQENServer[i]);
        auto* output = new QGroupBox(QStringLiteral("QEN->SPS LOOP"));
        auto* outputLayout = new QVBoxLayout(output);
        ListViewQENToSPSServer[i] =
            ElementList(kOutputBlockSize, &OutputElementName, QEN_TO_SPS_ADDR());
        outputLayout->addWidget(ListViewQENToSPSServer[i]);
        lists->addWidget(input);
        lists->addWidget(output);
        pageLayout->addLayout(lists);
        auto* last = new QHBoxLayout;
        last->addWidget(new QLabel(QStringLiteral("Last sendet object from result-Server")));
        LabelLastSendetObject[i] = new QLabel(QStringLiteral("0"));
        last->addWidget(LabelLastSendetObject[i]);
        last->addStretch();
        pageLayout->addLayout(last);
        PageControl->addTab(page, QStringLiteral("Server %1").arg(n + 1));
    }
    layout->addWidget(PageControl);
    auto* close = new QPushButton(QStringLiteral("Close"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(close);
    layout->addLayout(buttons);
    setFixedSize(760, 560);

    // The timer is not started here; showEvent starts it.
    refresh_ = new QTimer(this);
    refresh_->setInterval(100);
    connect(refresh_, &QTimer::timeout, this, &TDlgCommunicationView::ShowCurrentInputOutput);
}

void TDlgCommunicationView::ShowCurrentInputOutput() {
    for (int n = 0; n < 4; ++n) {
        const auto i = static_cast<size_t>(n);
        const CPlcLink& plc = program_.PlcLinks[n];
        // A server whose PLC does not run keeps the values shown last.
        if (plc.PlcRuns()) {
            for (int e = 0; e < kInputBlockSize; ++e)
                ListViewSPSToQENServer[i]->item(e, 1)->setText(
                    QString::number(plc.InputBlock[e].load()));
            for (int e = 0; e < kOutputBlockSize; ++e)
                ListViewQENToSPSServer[i]->item(e, 1)->setText(
                    QString::number(plc.OutputBlock[e].load()));
        }
        if (const CTcpServerResultThread* server = program_.TcpServerResultThreads[n].load()) {
            const int sent = server->LastSentObject.load();
            // A negative value leaves the label as it was.
            if (sent >= 0)
                LabelLastSendetObject[i]->setText(QString::number(sent));
        }
    }
}

void TDlgCommunicationView::showEvent(QShowEvent* event) {
    visible_ = true;
    // Filling the tables once before the timer starts shows current values at once instead of
    // after the first interval.
    ShowCurrentInputOutput();
    refresh_->start();
    QDialog::showEvent(event);
}

void TDlgCommunicationView::hideEvent(QHideEvent* event) {
    visible_ = false;
    // Stopping the timer means a hidden dialog no longer reads the blocks.
    refresh_->stop();
    QDialog::hideEvent(event);
}

} // namespace tarvix
