/*
 * Builds the teach-in dialog, its floating vertex property window and the scanner type chooser,
 * and routes every input into a TTechInCalibModel. Mouse events from the picture widget go to the
 * model, which answers with a click result, a changed flag and the current pick. The dialog then
 * refreshes the menu enabling and the position label, and PushView sends the zoom and offset to
 * the drawing thread. The drawing thread exists only while the dialog is shown: showEvent creates
 * and feeds it, and hideEvent and the destructor stop it. In between, the model's OnSchemeChanged
 * forwards scheme changes to it.
 */
#include "calibration/ui/TDlgTechInCalib.h"

#include "config/ProgramSettings.h"
#include "platform/MessagePresenter.h"
#include "platform/Tick.h"
#include "view/ui/DrawingThread.h"
#include "view/ui/LivePictureWidget.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <spdlog/spdlog.h>

namespace tarvix {

namespace {

const char* kCoupleFilter = "Calibration couples (*.ccpl)";

// Sets the Qt object name and hands the same widget back, so creating and naming fit in one
// expression.
template <class T> T* Named(T* widget, const char* name) {
    widget->setObjectName(name);
    return widget;
}

// A millimetre text of the property window: "." or "," as the decimal sign.
std::optional<double> ParseMillimetres(const QString& text) {
    bool ok = false;
    const double value = QString(text).trimmed().replace(',', '.').toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

TeachInMouseButton ButtonOf(Qt::MouseButton button) {
    switch (button) {
    case Qt::LeftButton:
        return TeachInMouseButton::Left;
    case Qt::RightButton:
        return TeachInMouseButton::Right;
    // Any button other than left and right, including extra side buttons, reaches the model as the
    // middle button.
    default:
        return TeachInMouseButton::Middle;
    }
}

} // namespace

// --- TDlgSetCalibProperties

TDlgSetCalibProperties::TDlgSetCalibProperties(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    // A frameless tool window that stays on top, owned by the dialog; Open places it at the
    // clicked pixel instead of inside a layout.
    setObjectName("DlgSetCalibProperties");
    setAutoFillBackground(true);
    EditXPos = Named(new QLineEdit, "EditXPos");
    EditZPos = Named(new QLineEdit, "EditZPos");
    ComboBoxScanner = Named(new QComboBox, "ComboBoxScanner");
    ComboBoxScanner->addItems({"Scanner 1", "Scanner 2", "Scanner 3", "Scanner 4", "Not used"});
    ButtonOk = Named(new QPushButton("Ok"), "ButtonOk");
    ButtonClose = Named(new QPushButton("X"), "ButtonClose");
    ButtonClose->setFixedWidth(28);
    connect(ButtonOk, &QPushButton::clicked, this, &TDlgSetCalibProperties::ButtonOkClick);
    // Closing with X only hides the window; nothing typed in it is applied.
    connect(ButtonClose, &QPushButton::clicked, this, &QWidget::hide);

    auto* frame = new QFrame;
    frame->setFrameShape(QFrame::Box);
    auto* grid = new QGridLayout(frame);
    grid->addWidget(ButtonClose, 0, 2, Qt::AlignRight);
    grid->addWidget(new QLabel("X pos:"), 1, 0);
    grid->addWidget(EditXPos, 1, 1, 1, 2);
    grid->addWidget(new QLabel("Z pos:"), 2, 0);
    grid->addWidget(EditZPos, 2, 1, 1, 2);
    grid->addWidget(ComboBoxScanner, 3, 0, 1, 3);
    grid->addWidget(ButtonOk, 4, 0, 1, 3);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);
}

// Fills the fields from the picked vertex and keeps both callbacks until the next Open. The
// window's top-left corner goes to the given global point, which the dialog takes from the clicked
// pixel.
void TDlgSetCalibProperties::Open(QPoint globalPosition, const TTeachInVertexProperties& values,
                                  std::function<bool()> first, std::function<void()> second) {
    EditXPos->setText(QString::fromStdString(values.X));
    EditZPos->setText(QString::fromStdString(values.Z));
    ComboBoxScanner->setCurrentIndex(values.ScannerChoice);
    first_ = std::move(first);
    second_ = std::move(second);
    adjustSize();
    move(globalPosition);
    show();
    raise();
}

void TDlgSetCalibProperties::ButtonOkClick() {
    // The first callback refuses texts that are not numbers; the window then
    // stays open for a correction.
    if (first_ && !first_())
        return;
    // The second callback runs only after the first has accepted and applied the texts, so the
    // angles are recomputed from the corrected vertex.
    if (second_)
        second_();
    hide();
}

// --- TDlgSelectQENScanner

TDlgSelectQENScanner::TDlgSelectQENScanner(QWidget* parent) : QDialog(parent) {
    setObjectName("DlgSelectQENScanner");
    setWindowTitle("Select scanner");
    ListViewScannersAndRanges = Named(new QTreeWidget, "ListViewScannersAndRanges");
    ListViewScannersAndRanges->setRootIsDecorated(false);
    ListViewScannersAndRanges->setHeaderLabels(
        {"Scanner type", "X-range at begin", "X-range at end", "Z-range", "Begin of z range"});
    // Rows are added in table order, so a row index from SelectedRow is also the index into
    // kQenScannerTypes.
    for (const structQenScannerType& t : kQenScannerTypes) {
        auto* item =
            new QTreeWidgetItem({QString::fromLatin1(t.Name), QString::number(t.XRangeAtBegin),
                                 QString::number(t.XRangeAtEnd), QString::number(t.ZRange),
                                 QString::number(t.ZRangeBegin)});
        for (int c = 1; c < 5; ++c)
            item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
        ListViewScannersAndRanges->addTopLevelItem(item);
    }
    for (int c = 0; c < 5; ++c)
        ListViewScannersAndRanges->resizeColumnToContents(c);
    ListViewScannersAndRanges->setMinimumSize(520, 130);
    // A double click on a row accepts the dialog with that row current.
    connect(ListViewScannersAndRanges, &QTreeWidget::itemDoubleClicked, this, &QDialog::accept);

    auto* ok = Named(new QPushButton("Ok"), "ButtonOk");
    auto* cancel = Named(new QPushButton("Cancel"), "ButtonCancel");
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ListViewScannersAndRanges);
    layout->addLayout(buttons);
}

std::optional<int> TDlgSelectQENScanner::SelectedRow() const {
    const QTreeWidgetItem* item = ListViewScannersAndRanges->currentItem();
    // Pressing Ok with no row selected still accepts the dialog, and this empty result then makes
    // AddScanners do nothing.
    if (item == nullptr || !item->isSelected())
        return std::nullopt;
    return ListViewScannersAndRanges->indexOfTopLevelItem(const_cast<QTreeWidgetItem*>(item));
}

// --- TDlgTechInCalib

TDlgTechInCalib::TDlgTechInCalib(std::shared_ptr<TDlgProgramSettings> settings,
                                 IMessagePresenter& messages, QWidget* parent)
    : QDialog(parent), settings_(std::move(settings)), messages_(messages), model_(*settings_) {
    // model_ is constructed from *settings_ in the initialiser list, so settings_ must be
    // initialised before it, which depends on their declaration order.
    setObjectName("DlgTechInCalib");
    setWindowTitle("TeachIn Calibration");
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    resize(1200, 800);

    ButtonResetView = Named(new QPushButton("Reset view"), "ButtonResetView");
    SpinEditZoom = Named(new QSpinBox, "SpinEditZoom");
    SpinEditZoom->setRange(TTechInCalibModel::kMinZoom, TTechInCalibModel::kMaxZoom);
    SpinEditZoom->setValue(TTechInCalibModel::kDefaultZoom);
    LabelPosition = Named(new QLabel, "LabelPosition");
    LabelPosition->setMinimumWidth(260);
    Picture = Named(new TLivePictureWidget, "PaintBoxTeachIn");
    Picture->setMinimumSize(400, 300);
    // The property window is a child of this dialog but a separate top-level tool window, so
    // hideEvent has to hide it explicitly.
    PropertiesWindow = new TDlgSetCalibProperties(this);

    auto* hint = new QLabel("Double click: new vertex, or the properties of a vertex. "
                            "Drag: move a vertex or the view. Right click: menu.");
    auto* bar = new QHBoxLayout;
    bar->addWidget(ButtonResetView);
    bar->addWidget(new QLabel("Zoom"));
    bar->addWidget(SpinEditZoom);
    bar->addSpacing(16);
    bar->addWidget(LabelPosition);
    bar->addStretch();
    hint->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(Picture, 1);
    layout->addWidget(hint);

    BuildPopupMenu();

    // Scheme changes made while no drawing thread exists are dropped here; showEvent hands the
    // whole scheme to each new thread instead.
    model_.OnSchemeChanged = [this](const std::vector<structCalibTeachInProperty>& scheme) {
        if (thread_)
            thread_->SetTeachInPolygon(scheme);
    };
    connect(ButtonResetView, &QPushButton::clicked, this, [this] {
        // The size is read again before the reset because the start offset (0, -h/2) depends on
        // the picture's current height.
        model_.SetPictureSize(Picture->width(), Picture->height());
        model_.ResetView();
        PushView();
    });
    // The model holds the value within its zoom range, and the thread then receives the resulting
    // pixels per millimetre.
    connect(SpinEditZoom, &QSpinBox::valueChanged, this, [this](int value) {
        model_.SetZoomPosition(value);
        PushView();
    });
    connect(Picture, &TLivePictureWidget::PictureMousePressed, this,
            &TDlgTechInCalib::PictureMouseDown);
    connect(Picture, &TLivePictureWidget::PictureMouseMoved, this,
            [this](Qt::MouseButtons, QPoint position) { PictureMouseMove(position); });
    connect(Picture, &TLivePictureWidget::PictureMouseReleased, this,
            [this](Qt::MouseButton, QPoint) { model_.MouseUp(); });
    connect(Picture, &TLivePictureWidget::PictureContextMenuRequested, this,
            [this](QPoint position) {
                // The vertex commands are enabled or disabled from the current pick just before
                // each opening of the menu.
                EnableVertexCommands();
                popup_->popup(Picture->mapToGlobal(position));
            });

    // Both file choosers start in the directory of the settings file.
    const QString dir =
        QString::fromStdString(settings_->SettingsFileName().parent_path().string());
    // The choosers are held as callables. An empty name from them means cancel, and a nullopt row
    // from scannerTypeChooser_ means that no type was chosen.
    openChooser_ = [this, dir] {
        return QFileDialog::getOpenFileName(this, "Load calibration couple", dir, kCoupleFilter);
    };
    saveChooser_ = [this, dir] {
        return QFileDialog::getSaveFileName(this, "Save current calibration couple", dir,
                                            kCoupleFilter);
    };
    scannerTypeChooser_ = [this]() -> std::optional<int> {
        TDlgSelectQENScanner select(this);
        if (select.exec() != QDialog::Accepted)
            return std::nullopt;
        return select.SelectedRow();
    };
    EnableVertexCommands();
    ShowPosition();
}

TDlgTechInCalib::~TDlgTechInCalib() {
    // The thread is stopped here, before the child widgets it draws into are destroyed with the
    // dialog.
    StopDrawingThread();
}

void TDlgTechInCalib::BuildPopupMenu() {
    popup_ = new QMenu(this);
    popup_->setObjectName("PopupMenuTeachIn");
    ActionDeleteCurrentPoint = popup_->addAction("Delete current point");
    MenuSetCenterPoint = popup_->addMenu("Set center point");
    ActionUseCurrentVertexAsZero =
        MenuSetCenterPoint->addAction("Use current vertex as zero point");
    ActionUseCenterOfMass = MenuSetCenterPoint->addAction("Use center of mass as center point");
    ActionDeleteScheme = popup_->addAction("Delete current couple scheme");
    QMenu* files = popup_->addMenu("Save/Load");
    ActionLoad = files->addAction("Load calibration couple...");
    ActionSave = files->addAction("Save current calibration couple...");
    QMenu* scanners = popup_->addMenu("Add scanners");
    ActionAddSameScannerToAll = scanners->addAction("Add same scanner type to all edges...");
    ActionAddScannerToCurrent = scanners->addAction("Add scanner to current edge...");

    connect(ActionDeleteCurrentPoint, &QAction::triggered, this, [this] {
        model_.DeleteCurrentPoint();
        EnableVertexCommands();
    });
    connect(ActionUseCurrentVertexAsZero, &QAction::triggered, this,
            [this] { model_.UseCurrentVertexAsZeroPoint(); });
    connect(ActionUseCenterOfMass, &QAction::triggered, this,
            [this] { model_.UseCenterOfMassAsCenterPoint(); });
    connect(ActionDeleteScheme, &QAction::triggered, this, [this] {
        model_.DeleteCurrentCoupleScheme(messages_);
        EnableVertexCommands();
    });
    connect(ActionLoad, &QAction::triggered, this, &TDlgTechInCalib::LoadCouple);
    connect(ActionSave, &QAction::triggered, this, &TDlgTechInCalib::SaveCouple);
    connect(ActionAddSameScannerToAll, &QAction::triggered, this, [this] { AddScanners(true); });
    connect(ActionAddScannerToCurrent, &QAction::triggered, this, [this] { AddScanners(false); });
}

// Only the commands that need a picked vertex are switched; loading, saving, deleting the scheme
// and adding to all edges stay enabled.
void TDlgTechInCalib::EnableVertexCommands() {
    const bool picked = model_.VertexCommandsEnabled();
    ActionDeleteCurrentPoint->setEnabled(picked);
    MenuSetCenterPoint->setEnabled(picked);
    ActionAddScannerToCurrent->setEnabled(picked);
}

void TDlgTechInCalib::PushView() {
    // Without a running thread there is nothing to update; showEvent calls this again once a
    // thread exists.
    if (!thread_)
        return;
    thread_->Zoom = model_.PixelsPerMm();
    thread_->OffsetX = model_.ViewOffsetX();
    thread_->OffsetY = model_.ViewOffsetY();
}

void TDlgTechInCalib::ShowPosition() {
    const Point p = model_.MouseMillimetres();
    LabelPosition->setText(
        QString("X: %1 mm   Z: %2 mm").arg(p.real(), 0, 'f', 1).arg(p.imag(), 0, 'f', 1));
}

void TDlgTechInCalib::PictureMouseDown(Qt::MouseButton button, QPoint position) {
    // A new click hides an open property window, so its Ok cannot apply values to a vertex that
    // the click has newly picked.
    PropertiesWindow->hide();
    // The model maps pixels using the current picture size, so the size is refreshed on each mouse
    // event before the model uses it.
    model_.SetPictureSize(Picture->width(), Picture->height());
    // The tick count lets the model recognise a double click: a second click 11 to 299 ms after
    // the first.
    const TeachInClickResult result =
        model_.MouseDown(ButtonOf(button), position.x(), position.y(), GetTickCount());
    EnableVertexCommands();
    ShowPosition();
    // Only a double click on a vertex opens the property window. Its Ok first validates and
    // applies the texts, then recomputes every vertex angle.
    if (result == TeachInClickResult::OpenProperties) {
        PropertiesWindow->Open(
            Picture->mapToGlobal(position), model_.PropertiesOfCurrentVertex(),
            [this] { return TakeProperties(); },
            [this] { model_.CorrectAllAngleEdgesEmidietly(); });
    }
}

void TDlgTechInCalib::PictureMouseMove(QPoint position) {
    model_.SetPictureSize(Picture->width(), Picture->height());
    // The thread gets the view again only when the model reports a change, such as a dragged
    // vertex or a pan; plain hovering only updates the position label.
    if (model_.MouseMove(position.x(), position.y()))
        PushView();
    ShowPosition();
}

bool TDlgTechInCalib::TakeProperties() {
    const QString texts[2] = {PropertiesWindow->EditXPos->text(),
                              PropertiesWindow->EditZPos->text()};
    double values[2] = {0, 0};
    // Both texts are checked before anything changes, so a bad Z text also leaves X untouched, and
    // the window stays open for a correction.
    for (int i = 0; i < 2; ++i) {
        const auto v = ParseMillimetres(texts[i]);
        if (!v) {
            messages_.Error("'" + texts[i].toStdString() + "' is not a valid floating point value");
            return false;
        }
        values[i] = *v;
    }
    // The combo index is the model's scanner choice: 0..3 assign that scanner to the vertex, and 4
    // ("Not used") leaves the vertex without one.
    model_.CorrectPolygonPoint(values[0], values[1],
                               PropertiesWindow->ComboBoxScanner->currentIndex());
    return true;
}

void TDlgTechInCalib::SaveCouple() {
    QString name = saveChooser_ ? saveChooser_() : QString();
    if (name.isEmpty())
        return;
    // A name without a suffix gets the couple extension, so "body" becomes "body.ccpl", while
    // "body.txt" is kept as typed.
    if (QFileInfo(name).suffix().isEmpty())
        name += ".ccpl";
    if (!model_.SaveCouple(name.toStdString()))
        messages_.Error("Could not write the calibration couple file \"" + name.toStdString() +
                        "\"");
}

void TDlgTechInCalib::LoadCouple() {
    const QString name = openChooser_ ? openChooser_() : QString();
    if (name.isEmpty())
        return;
    // The model's result is not reported. A file without vertices leaves an empty scheme, and the
    // menu enabling is refreshed from the new state.
    model_.LoadCouple(name.toStdString());
    EnableVertexCommands();
}

void TDlgTechInCalib::AddScanners(bool allEdges) {
    const std::optional<int> row = scannerTypeChooser_ ? scannerTypeChooser_() : std::nullopt;
    // The row is checked against the table before indexing, so a cancelled or out-of-range choice
    // changes nothing.
    if (!row || *row < 0 || *row >= int(kQenScannerTypes.size()))
        return;
    const structQenScannerType& type = kQenScannerTypes[size_t(*row)];
    if (allEdges)
        model_.AddSameScannerTypeToAllEdges(type);
    else
        model_.AddScannerToCurrentEdge(type);
}

void TDlgTechInCalib::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The dialog is maximised only on its first show, so a size the operator picks later survives
    // hiding and showing again.
    if (!shownOnce_) {
        shownOnce_ = true;
        setWindowState(windowState() | Qt::WindowMaximized);
    }
    // hideEvent destroys the thread, so each show after a hide builds a new one. It receives the
    // scheme and the view before it starts.
    if (!thread_) {
        thread_ = std::make_unique<CDrawingThread>(settings_);
        thread_->LiveMode = false;
        thread_->SetTeachInPolygon(model_.CoupleScheme());
        PushView();
        Picture->SetDrawingThread(thread_.get());
        thread_->Start();
    }
    // The first view needs the picture's final size: after the layout ran.
    QTimer::singleShot(0, this, [this] {
        // FirstShow places the start view only once per model; later shows just pass the current
        // view on to the new thread again.
        model_.SetPictureSize(Picture->width(), Picture->height());
        model_.FirstShow();
        PushView();
    });
}

void TDlgTechInCalib::hideEvent(QHideEvent* event) {
    // The property window is a separate tool window and would otherwise stay on screen, and the
    // thread is stopped while the dialog is hidden.
    PropertiesWindow->hide();
    StopDrawingThread();
    QDialog::hideEvent(event);
}

void TDlgTechInCalib::StopDrawingThread() {
    if (!thread_)
        return;
    // The picture drops its pointer first, so it stops using the thread before the thread is
    // terminated, waited for and freed.
    Picture->SetDrawingThread(nullptr);
    thread_->Terminate();
    thread_->WaitFor();
    thread_.reset();
}

} // namespace tarvix
