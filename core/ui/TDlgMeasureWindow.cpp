/*
 * The main measuring window. The constructor builds the menus, a scrollable tool panel, a 2D/3D
 * tab page and the bottom result pages with a diagram host; later the Set* methods put the live
 * picture, 3D view and diagrams in place of placeholders. Operator actions go to the commands
 * object, which shares the supervision object with the window. FormShow runs once to load the
 * settings into the controls, then starts a 100 ms timer whose tick runs the supervision pass and
 * copies its view into the controls. closeEvent writes the scanner fields and the shown page back
 * to the settings.
 */
#include "core/ui/TDlgMeasureWindow.h"

#include "config/ProgramSettings.h"
#include "config/ui/TDlgProgramSettingsForm.h"
#include "core/Program.h"
#include "core/ui/TDlgCommunicationView.h"
#include "core/ui/TDlgTCPServer.h"
#include "platform/Thread.h"
#include "platform/Tick.h"
#include "scanner/Q3LNFormScanner.h"
#include "scanner/ScannerHardware.h"
#include "scanner/ScannerThread.h"
#include "scanner/ui/TDlgScannerMatrixSettings.h"
#include "scanner/ui/TDlgScannerPositionsControl.h"
#include "scanner/ui/TDlgScannerSettings.h"
#include "view/ui/LivePictureWidget.h"
#include "view/ui/XTDiagramPages.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>

#include <spdlog/spdlog.h>

#ifndef TARVIX_VERSION
// Used in the window title when the build defines no version.
#define TARVIX_VERSION "0.0.0"
#endif

namespace tarvix {

namespace {

// Fixed sizes of the three foldable panels, in pixels.
constexpr int kToolPanelWidth = 304;
constexpr int kBottomPanelHeight = 250;
constexpr int kNavigationPanelWidth = 304;

// Scanner colours 0x00BBGGRR, as everywhere a scanner's data is drawn.
constexpr int kScannerColors[4] = {0x004080, 0x008000, 0xFF0000, 0x800080};

// The low byte is red; for example 0x004080 gives red 0x80, green 0x40 and blue 0.
QColor FromBgr(int bgr) {
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

// Replaces the label's whole style sheet with a background and a grey border.
void Fill(QLabel* label, const QColor& color) {
    label->setStyleSheet(
        QStringLiteral("background-color: %1; border: 1px solid #555;").arg(color.name()));
}

// The zoom's up-down: the arrows save the job, typing a value does not.
class TZoomSpinBox : public QSpinBox {
public:
    using QSpinBox::QSpinBox;
    bool Stepping() const { return stepping_; }
    // Stepping is true only while a step runs, so the valueChanged that QSpinBox emits inside
    // stepBy sees true, and a typed value sees false.
    void stepBy(int steps) override {
        stepping_ = true;
        QSpinBox::stepBy(steps);
        stepping_ = false;
    }

private:
    bool stepping_ = false;
};

// Value labels get a minimum width of 90 pixels, and their text can be selected with the mouse.
QLabel* ValueLabel(const QString& text = QStringLiteral("0")) {
    auto* label = new QLabel(text);
    label->setMinimumWidth(90);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

TDlgMeasureWindow::TDlgMeasureWindow(Program& program, IMessagePresenter& presenter,
                                     QWidget* parent)
    : QMainWindow(parent), program_(program), presenter_(presenter),
      supervision_(program.Supervision()), commands_(program, supervision_, presenter) {
    setObjectName(QStringLiteral("DlgMeasureWindow"));
    // The dialogs are created once as children of the window and reused each time they are opened.
    settingsDialog_ = new TDlgProgramSettingsForm(*program.DlgProgramSettings, presenter, this);
    communicationView_ = new TDlgCommunicationView(program, this);
    serverDialog_ = new TDlgTCPServer(program, presenter, this);
    // The scanner links read the program's current scanner and control thread pointers on each
    // call, so the dialogs also see scanners started later.
    scannerLinks_ = std::make_unique<CScannerLinks>(
        [&program](int s) { return program.pQ3LNFormScanner[s].load(); },
        [&program] { return program.ScannerControlThread.load(); });
    scannerMatrix_ = new TDlgScannerMatrixSettings(*scannerLinks_, this);
    scannerSettings_ = new TDlgScannerSettings(*program.DlgProgramSettings, *scannerLinks_,
                                               presenter, scannerMatrix_, this);
    scannerPositions_ = new TDlgScannerPositionsControl(*program.DlgProgramSettings, this);
    // A job change (in the settings dialog, or by the PLC on the manager's
    // thread) shows the pages of the new job's method.
    jobChangedHandler_ = program.DlgProgramSettings->AddJobChangedHandler([this](int) {
        // The queued call runs UpdateMeasurePages on the window's thread from the event loop, not
        // inside the handler; the job number passed in is not used.
        QMetaObject::invokeMethod(this, &TDlgMeasureWindow::UpdateMeasurePages,
                                  Qt::QueuedConnection);
    });
    setWindowTitle(QStringLiteral("Tarvix measuring system Ver: ") +
                   QStringLiteral(TARVIX_VERSION));
    // The menus must exist before the tool panel, whose start/stop button takes StartStopItem as
    // its action.
    BuildMenus();

    auto* central = new QWidget;
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(4, 4, 4, 4);
    outer->setSpacing(2);

    auto* upper = new QHBoxLayout;
    upper->setSpacing(2);
    toolPanel_ = BuildToolPanel();
    upper->addWidget(toolPanel_);

    // The collapse buttons sit in thin bars beside the panels they fold.
    auto makeCollapse = [this](int panel, Qt::ArrowType arrow) {
        auto* button = new QToolButton;
        button->setArrowType(arrow);
        button->setAutoRaise(true);
        button->setFixedSize(14, 40);
        // A click folds the panel when it is visible and opens it when it is hidden; panel 0 is
        // the tool panel, 1 the bottom panel and any other number the navigation panel.
        connect(button, &QToolButton::clicked, this, [this, panel] {
            bool closed = false;
            if (panel == 0)
                closed = toolPanel_->isVisible();
            else if (panel == 1)
                closed = bottomPanel_->isVisible();
            else
                closed = navigationPanel_->isVisible();
            SetPanelCollapsed(panel, closed);
        });
        return button;
    };
    collapse_[0] = makeCollapse(0, Qt::LeftArrow);
    auto* toolBar = new QVBoxLayout;
    toolBar->addStretch();
    toolBar->addWidget(collapse_[0]);
    toolBar->addStretch();
    upper->addLayout(toolBar);

    PageControl2D3D = new QTabWidget;
    PageControl2D3D->setObjectName(QStringLiteral("PageControl2D3D"));
    page2D_ = new QWidget;
    auto* page2DLayout = new QVBoxLayout(page2D_);
    page2DLayout->setContentsMargins(0, 0, 0, 0);
    auto* noPicture = new QLabel(QStringLiteral("The live picture is not available."));
    noPicture->setAlignment(Qt::AlignCenter);
    page2DLayout->addWidget(noPicture);
    // livePicture_ points at this placeholder until SetLivePictureWidget replaces it.
    livePicture_ = noPicture;
    PageControl2D3D->addTab(page2D_, QStringLiteral("2D"));
    PageControl2D3D->addTab(Build3DPage(), QStringLiteral("3D"));
    upper->addWidget(PageControl2D3D, 1);
    outer->addLayout(upper, 1);

    collapse_[1] = makeCollapse(1, Qt::DownArrow);
    // The bottom panel's button lies flat, since it sits in a horizontal bar above that panel.
    collapse_[1]->setFixedSize(40, 14);
    auto* bottomBar = new QHBoxLayout;
    bottomBar->addStretch();
    bottomBar->addWidget(collapse_[1]);
    bottomBar->addStretch();
    outer->addLayout(bottomBar);

    bottomPanel_ = new QWidget;
    bottomPanel_->setFixedHeight(kBottomPanelHeight);
    auto* bottom = new QHBoxLayout(bottomPanel_);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->addWidget(BuildResultPages(), 0);
    diagramHost_ = new QWidget;
    auto* diagramLayout = new QVBoxLayout(diagramHost_);
    diagramLayout->setContentsMargins(0, 0, 0, 0);
    bottom->addWidget(diagramHost_, 1);
    outer->addWidget(bottomPanel_);

    setCentralWidget(central);
    resize(1500, 950);

    // Each switch between the 2D and the 3D page is passed to the commands.
    connect(PageControl2D3D, &QTabWidget::currentChanged, this,
            [this](int page) { commands_.PageChange(page); });

    // The timer is started only at the end of FormShow.
    Timer1 = new QTimer(this);
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, &TDlgMeasureWindow::Timer1Timer);

    // Work the measuring threads queue for the main thread runs from the
    // event loop, never blocking them.
    MainThreadCalls::Instance().SetWakeHook([this] {
        // The hook may run on any thread; the queued call makes Drain run on the window's thread.
        QMetaObject::invokeMethod(
            this, [] { MainThreadCalls::Instance().Drain(); }, Qt::QueuedConnection);
    });
    // An application-wide filter lets eventFilter see wheel events over every widget of this
    // window.
    qApp->installEventFilter(this);
}

TDlgMeasureWindow::~TDlgMeasureWindow() {
    // The scanner dialogs use the scanner links object, which goes before the
    // child widgets do.
    delete scannerSettings_;
    delete scannerMatrix_;
    // Removing the handler stops the settings from queuing calls to this window after it is gone.
    program_.DlgProgramSettings->RemoveJobChangedHandler(jobChangedHandler_);
    qApp->removeEventFilter(this);
    // Clearing the hook stops later wake-ups from queuing calls to this window.
    MainThreadCalls::Instance().SetWakeHook(nullptr);
}

// The 3D check box is copied into the settings first, so the dialog shows its current state.
// Afterwards it is read back with signals blocked, so setting it does not write the settings
// again. The scanner panels are laid out again because the number of scanners may have changed.
void TDlgMeasureWindow::Programsettings3Click(int page) {
    TDlgProgramSettings& settings = *program_.DlgProgramSettings;
    settings.CheckBoxUseIntensityAsColor = CheckBoxUseIntensityFor3D->isChecked();
    settingsDialog_->Execute(page, true);
    {
        const QSignalBlocker block(CheckBoxUseIntensityFor3D);
        CheckBoxUseIntensityFor3D->setChecked(settings.CheckBoxUseIntensityAsColor);
    }
    LayOutScannerPanels();
}

void TDlgMeasureWindow::BuildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("File"));
    // Saves the IP and port text as it stands in the scanner fields, not the values stored in the
    // settings.
    file->addAction(QStringLiteral("Save current setting"), this, [this] {
        std::array<std::string, 4> addresses, ports;
        for (size_t s = 0; s < 4; ++s) {
            addresses[s] = EdtIP[s]->text().toStdString();
            ports[s] = EditPort[s]->text().toStdString();
        }
        commands_.SaveCurrentSetting(addresses, ports);
    });
    file->addSeparator();
    file->addAction(QStringLiteral("Exit"), this, &QWidget::close);

    QMenu* edit = menuBar()->addMenu(QStringLiteral("Edit"));
    StartStopItem = edit->addAction(QStringLiteral("Start measurement"), this, [this] {
        commands_.StartStopClick();
        // The caption is read after the click, so it names the command's next action.
        StartStopItem->setText(QString::fromUtf8(supervision_.StartStop().Caption()));
    });
    StartStopItem->setObjectName(QStringLiteral("StartStopItem"));
    QMenu* teach = edit->addMenu(QStringLiteral("Teach for current Job"));
    teach->addAction(QStringLiteral("Delete current virtual bottom"), this,
                     [this] { commands_.DeleteVirtualBottom(); });
    // The areas drawn on the live picture; also its context menu.
    AreaMenu = edit->addMenu(QStringLiteral("Areas"));
    AreaMenu->setObjectName(QStringLiteral("AreaMenu"));
    using Area = CMeasureWindowCommands::AreaCommand;
    const Area areaCommands[] = {
        Area::NewAreaForCalibration,      Area::SameAreaForCalibrationForAllScanners,
        Area::DeleteAreaForCalibration,   Area::NewAreaForMeasurement,
        Area::DeleteAreaForMeasurement,   Area::DeleteCurrentSelection,
        Area::DeleteTranslationParameters};
    for (const Area command : areaCommands) {
        // Separators split the list into the three calibration commands, the two measurement
        // commands and the last two.
        if (command == Area::NewAreaForMeasurement || command == Area::DeleteCurrentSelection)
            AreaMenu->addSeparator();
        AreaMenu->addAction(QString::fromUtf8(CMeasureWindowCommands::AreaCommandCaption(command)),
                            this, [this, command] { RunAreaCommand(command); });
    }

    QMenu* view = menuBar()->addMenu(QStringLiteral("View"));
    QMenu* ranges = view->addMenu(QStringLiteral("Draw measuring ranges"));
    for (int s = 0; s < 4; ++s) {
        MnuDrawScanner[static_cast<size_t>(s)] =
            ranges->addAction(QStringLiteral("Scanner %1").arg(s + 1));
        QAction* item = MnuDrawScanner[static_cast<size_t>(s)];
        item->setCheckable(true);
        // Activate all and Deactivate all check the items without blocking signals, so each item
        // whose state changes also runs DrawScannerRange.
        connect(item, &QAction::toggled, this,
                [this, s](bool on) { commands_.DrawScannerRange(s, on); });
    }
    ranges->addSeparator();
    ranges->addAction(QStringLiteral("Activate all"), this, [this] {
        commands_.DrawAllScannerRanges(true);
        for (QAction* item : MnuDrawScanner)
            item->setChecked(true);
    });
    ranges->addAction(QStringLiteral("Deactivate all"), this, [this] {
        commands_.DrawAllScannerRanges(false);
        for (QAction* item : MnuDrawScanner)
            item->setChecked(false);
    });
    // Before the menu opens, the check marks are set from the settings with signals blocked, so
    // showing the menu sends no commands.
    connect(view, &QMenu::aboutToShow, this, [this] {
        const TDlgProgramSettings& settings = *program_.DlgProgramSettings;
        for (size_t s = 0; s < 4; ++s) {
            const QSignalBlocker block(MnuDrawScanner[s]);
            MnuDrawScanner[s]->setChecked(settings.ShowScannerRanges[s]);
        }
    });

    QMenu* settingsMenu = menuBar()->addMenu(QStringLiteral("Settings..."));
    const char* pages[3] = {"Program settings", "Job settings", "Interface settings"};
    for (int tag = 0; tag < 3; ++tag) {
        // The tag is the page index passed to Programsettings3Click.
        settingsMenu->addAction(QString::fromUtf8(pages[tag]), this,
                                [this, tag] { Programsettings3Click(tag); });
    }
    ScannerHardwareItem = settingsMenu->addAction(QStringLiteral("Scanner hardware parameters..."),
                                                  this, [this] { scannerSettings_->Execute(-1); });
    AlignScannersItem = settingsMenu->addAction(QStringLiteral("Align scanners..."), this,
                                                [this] { scannerPositions_->exec(); });

    QMenu* communication = menuBar()->addMenu(QStringLiteral("Communication"));
    // Both communication dialogs open modally; the view refreshes itself only while it is shown.
    communication->addAction(QStringLiteral("Test communication..."), this,
                             [this] { communicationView_->exec(); });
    communication->addAction(QStringLiteral("Communication settings"), this,
                             [this] { serverDialog_->Execute(); });
}

QWidget* TDlgMeasureWindow::BuildToolPanel() {
    auto* content = new QWidget;
    auto* box = new QVBoxLayout(content);
    box->setContentsMargins(4, 4, 4, 4);

    auto* job = new QGroupBox(QStringLiteral("Job"));
    auto* jobLayout = new QFormLayout(job);
    UpDownChangeJob = new QSpinBox;
    // Jobs 0 to 99 can be chosen.
    UpDownChangeJob->setRange(0, 99);
    UpDownChangeJob->setObjectName(QStringLiteral("UpDownChangeJob"));
    jobLayout->addRow(QStringLiteral("Job:"), UpDownChangeJob);
    PanelJobNumber = new QLabel(QString::fromStdString(JobNumberText(0)));
    PanelJobNumber->setFrameShape(QFrame::Panel);
    PanelJobNumber->setFrameShadow(QFrame::Sunken);
    jobLayout->addRow(PanelJobNumber);
    auto* startStop = new QToolButton;
    startStop->setDefaultAction(StartStopItem);
    startStop->setToolButtonStyle(Qt::ToolButtonTextOnly);
    startStop->setMinimumWidth(180);
    jobLayout->addRow(startStop);
    connect(UpDownChangeJob, &QSpinBox::valueChanged, this, [this](int value) {
        // A value equal to the current job does nothing. After a change, the zoom field takes the
        // new job's zoom with signals blocked, so the Zoom command does not run for it, and the
        // result pages follow the new job's method.
        if (value == program_.DlgProgramSettings->GetCurrentJob())
            return;
        commands_.ChangeJob(value);
        const QSignalBlocker block(UpDownZoomFactorForMainPicture);
        UpDownZoomFactorForMainPicture->setValue(commands_.ZoomPosition());
        UpdateMeasurePages();
    });
    box->addWidget(job);

    auto* encoder = new QGroupBox(QStringLiteral("Encoder"));
    auto* encoderLayout = new QGridLayout(encoder);
    LabelCurrentEncoder = ValueLabel();
    LabelCurrentEncoderMm = ValueLabel(QStringLiteral("0.00"));
    auto* reset = new QPushButton(QStringLiteral("Reset"));
    encoderLayout->addWidget(new QLabel(QStringLiteral("Counts:")), 0, 0);
    encoderLayout->addWidget(LabelCurrentEncoder, 0, 1);
    encoderLayout->addWidget(reset, 0, 2);
    encoderLayout->addWidget(new QLabel(QStringLiteral("mm:")), 1, 0);
    encoderLayout->addWidget(LabelCurrentEncoderMm, 1, 1);
    connect(reset, &QPushButton::clicked, this, [this] {
        // The wait function runs the event loop for the given number of milliseconds, at most 10
        // ms per call, so the window keeps drawing while the encoder reset waits.
        commands_.ResetEncoder([](int ms) {
            QElapsedTimer timer;
            timer.start();
            while (timer.elapsed() < ms)
                QApplication::processEvents(QEventLoop::AllEvents, 10);
        });
    });
    box->addWidget(encoder);

    auto* manager = new QGroupBox(QStringLiteral("Measure manager"));
    auto* managerLayout = new QGridLayout(manager);
    ProgressBarManagerPos = new QProgressBar;
    ProgressBarManagerPos->setRange(0, 4096);
    ProgressBarManagerPos->setTextVisible(false);
    StaticTextManagerSpeed = ValueLabel();
    LabelSyncErrors = new QLabel(QStringLiteral("Sync. error counter: 0"));
    managerLayout->addWidget(ProgressBarManagerPos, 0, 0, 1, 3);
    managerLayout->addWidget(new QLabel(QStringLiteral("Snapshots:")), 1, 0);
    managerLayout->addWidget(StaticTextManagerSpeed, 1, 1);
    managerLayout->addWidget(new QLabel(QStringLiteral("Hz")), 1, 2);
    managerLayout->addWidget(LabelSyncErrors, 2, 0, 1, 3);
    box->addWidget(manager);

    auto* picture = new QGroupBox(QStringLiteral("Picture"));
    auto* pictureLayout = new QGridLayout(picture);
    auto* zoom = new TZoomSpinBox;
    UpDownZoomFactorForMainPicture = zoom;
    UpDownZoomFactorForMainPicture->setRange(1, 200);
    // The starting zoom of 10 is replaced in FormShow by the job's zoom position.
    UpDownZoomFactorForMainPicture->setValue(10);
    auto* resetView = new QPushButton(QStringLiteral("Reset view"));
    EditPicError = new QLineEdit;
    EditPicError->setReadOnly(true);
    EditPicError->setToolTip(QStringLiteral("Picture errors per scanner; click to reset"));
    // The filter lets a click on the field reset the picture error counters.
    EditPicError->installEventFilter(this);
    pictureLayout->addWidget(new QLabel(QStringLiteral("Zoom:")), 0, 0);
    pictureLayout->addWidget(UpDownZoomFactorForMainPicture, 0, 1);
    pictureLayout->addWidget(resetView, 0, 2);
    pictureLayout->addWidget(new QLabel(QStringLiteral("Picture errors:")), 1, 0);
    pictureLayout->addWidget(EditPicError, 1, 1, 1, 2);
    connect(zoom, &QSpinBox::valueChanged, this,
            [this, zoom](int value) { commands_.Zoom(value, zoom->Stepping()); });
    connect(resetView, &QPushButton::clicked, this,
            [this] { commands_.ResetView(livePicture_ ? livePicture_->height() : 0); });
    box->addWidget(picture);

    auto* scanners = new QGroupBox(QStringLiteral("Scanners"));
    auto* scannerLayout = new QVBoxLayout(scanners);
    scannerLayout->setSpacing(10);
    for (int s = 0; s < 4; ++s)
        scannerLayout->addWidget(BuildScannerPanel(s));
    box->addWidget(scanners);

    auto* service = new QGroupBox(QStringLiteral("Service"));
    auto* serviceLayout = new QHBoxLayout(service);
    EditPassword = new QLineEdit;
    EditPassword->setEchoMode(QLineEdit::Password);
    EditPassword->setPlaceholderText(QStringLiteral("Access code"));
    ButtonEnableDisableFeatures = new QPushButton(QStringLiteral("Activate"));
    serviceLayout->addWidget(EditPassword);
    serviceLayout->addWidget(ButtonEnableDisableFeatures);
    connect(ButtonEnableDisableFeatures, &QPushButton::clicked, this,
            &TDlgMeasureWindow::ButtonEnableDisableFeaturesClick);
    // Pressing Return in the password field does the same as the button.
    connect(EditPassword, &QLineEdit::returnPressed, this,
            &TDlgMeasureWindow::ButtonEnableDisableFeaturesClick);
    box->addWidget(service);

    GroupBox3 = new QGroupBox(QStringLiteral("Load/Save"));
    auto* loadSave = new QHBoxLayout(GroupBox3);
    ButtonSaveOffline = new QPushButton(QStringLiteral("Start save"));
    ButtonStartLoad = new QPushButton(QStringLiteral("Load"));
    CheckBox2 = new QCheckBox(QStringLiteral("Hide object"));
    loadSave->addWidget(ButtonSaveOffline);
    loadSave->addWidget(ButtonStartLoad);
    loadSave->addWidget(CheckBox2);
    connect(ButtonSaveOffline, &QPushButton::clicked, this, [this] {
        commands_.SaveOfflineClick();
        // Save and load shut each other out: while saving is on, the load button is disabled.
        ButtonStartLoad->setEnabled(!commands_.SaveOn());
        ButtonSaveOffline->setText(QString::fromUtf8(commands_.SaveCaption()));
    });
    connect(ButtonStartLoad, &QPushButton::clicked, this, [this] {
        commands_.LoadClick([this]() -> std::optional<std::string> {
            const QString name = QFileDialog::getOpenFileName(
                this, QStringLiteral("Load"), QString::fromStdString(program_.ConfigDir()),
                QStringLiteral("Text (*.txt)"));
            // A cancelled file dialog gives an empty name, which is passed on as no file.
            if (name.isEmpty())
                return std::nullopt;
            return name.toStdString();
        });
        // While loading is on, the save button is disabled.
        ButtonSaveOffline->setEnabled(!commands_.LoadOn());
        ButtonStartLoad->setText(QString::fromUtf8(commands_.LoadCaption()));
    });
    connect(CheckBox2, &QCheckBox::toggled, this, [this](bool on) { commands_.HideObject(on); });
    box->addWidget(GroupBox3);

    GroupBox5 = new QGroupBox(QStringLiteral("Measuring status"));
    auto* status = new QGridLayout(GroupBox5);
    for (int w = 0; w < 4; ++w) {
        const auto i = static_cast<size_t>(w);
        PanelMeasuringStatus[i] = new QLabel(QString::fromStdString(WayStatusText(w, false)));
        PanelMeasuringStatus[i]->setFrameShape(QFrame::Panel);
        PanelMeasuringStatus[i]->setAutoFillBackground(true);
        ProgressBarBufferUse[i] = new QProgressBar;
        ProgressBarBufferUse[i]->setRange(0, 100);
        ProgressBarBufferUse[i]->setTextVisible(false);
        ProgressBarBufferUse[i]->setMaximumHeight(12);
        LabelBufferUse[i] = new QLabel(QStringLiteral("0%"));
        status->addWidget(PanelMeasuringStatus[i], w, 0);
        status->addWidget(ProgressBarBufferUse[i], w, 1);
        status->addWidget(LabelBufferUse[i], w, 2);
    }
    box->addWidget(GroupBox5);

    GroupBoxTrackBarAdditionalAngle = new QGroupBox(QStringLiteral("Additional angle"));
    auto* angle = new QHBoxLayout(GroupBoxTrackBarAdditionalAngle);
    TrackBarAdditionalAngle = new QSlider(Qt::Horizontal);
    TrackBarAdditionalAngle->setRange(0, 360);
    auto* angleValue = new QLabel(QStringLiteral("0"));
    angle->addWidget(TrackBarAdditionalAngle);
    angle->addWidget(angleValue);
    connect(TrackBarAdditionalAngle, &QSlider::valueChanged, this, [this, angleValue](int v) {
        commands_.AdditionalAngle(v);
        angleValue->setNum(v);
    });
    box->addWidget(GroupBoxTrackBarAdditionalAngle);
    box->addStretch();

    // These three groups stay hidden until service access makes them visible.
    GroupBox3->hide();
    GroupBox5->hide();
    GroupBoxTrackBarAdditionalAngle->hide();

    auto* scroll = new QScrollArea;
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area keeps the panel at its fixed width, scrolling only vertically.
    scroll->setFixedWidth(kToolPanelWidth);
    return scroll;
}

QWidget* TDlgMeasureWindow::BuildScannerPanel(int s) {
    const auto i = static_cast<size_t>(s);
    auto* panel = new QFrame;
    panel->setObjectName(QStringLiteral("PanelScannerStatus%1").arg(s));
    panel->setFrameShape(QFrame::StyledPanel);
    PanelScannerStatus[i] = panel;
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(4, 4, 4, 4);

    auto* mark = new QLabel;
    mark->setFixedSize(12, 12);
    Fill(mark, FromBgr(kScannerColors[s]));
    ScannerStatusImage[i] = new QLabel;
    ScannerStatusImage[i]->setFixedSize(16, 16);
    // The status square starts red; ApplyView turns it green while the scanner is connected.
    Fill(ScannerStatusImage[i], Qt::red);
    CheckBoxStartScanner[i] = new QCheckBox(QStringLiteral("Scanner %1").arg(s + 1));
    LabelSpeed[i] = new QLabel(QStringLiteral("0"));
    grid->addWidget(mark, 0, 0);
    grid->addWidget(CheckBoxStartScanner[i], 0, 1);
    grid->addWidget(ScannerStatusImage[i], 0, 2);
    grid->addWidget(LabelSpeed[i], 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("Hz")), 0, 4);

    EdtIP[i] = new QLineEdit;
    EditPort[i] = new QLineEdit;
    EditPort[i]->setMaximumWidth(60);
    ScannerSettingsButton[i] = new QPushButton(QStringLiteral("..."));
    ScannerSettingsButton[i]->setToolTip(
        QStringLiteral("Scanner settings of scanner %1").arg(s + 1));
    ScannerSettingsButton[i]->setFixedWidth(28);
    grid->addWidget(EdtIP[i], 1, 0, 1, 3);
    grid->addWidget(EditPort[i], 1, 3);
    grid->addWidget(ScannerSettingsButton[i], 1, 4);

    ProgressBarBufPosScanner[i] = new QProgressBar;
    ProgressBarBufPosScanner[i]->setRange(0, 4096);
    ProgressBarBufPosScanner[i]->setTextVisible(false);
    ProgressBarBufPosScanner[i]->setMaximumHeight(10);
    grid->addWidget(ProgressBarBufPosScanner[i], 2, 0, 1, 5);

    connect(ScannerSettingsButton[i], &QPushButton::clicked, this,
            [this, s] { scannerSettings_->Execute(s); });
    connect(CheckBoxStartScanner[i], &QCheckBox::toggled, this, [this, s, i](bool on) {
        // Starts or stops the scanner with the IP and port as they stand in the fields; a port
        // text that is not a number gives 0.
        commands_.StartScanner(s, on, EdtIP[i]->text().toStdString(), EditPort[i]->text().toUInt());
    });
    return panel;
}

QWidget* TDlgMeasureWindow::BuildResultPages() {
    PageControlMeasure = new QTabWidget;
    PageControlMeasure->setObjectName(QStringLiteral("PageControlMeasure"));
    PageControlMeasure->setFixedWidth(520);
    // The seven pages come in the page order that PagesForMethod uses.
    const char* captions[7] = {"Cross section", "Volume",           "Proof check", "Diameter",
                               "Single ",       "Amount of points", "Intensity"};
    const char* headers[7] = {"Area", "Volume", "Out/In/Hole dist", "Diam/Max/Min",
                              "",     "Points", "Mean intensity"};
    // values maps each page to the label array that holds its four way values.
    std::array<std::array<QLabel*, 4>*, 7> values = {
        &LabelCurrentResult, &LabelVolume,         &LabelOutInDist, &LabelDiamMeas,
        &LabelSingleMeas,    &LabelAmountOfPoints, &LabelIntensity};
    for (int page = 0; page < 7; ++page) {
        auto* widget = new QWidget;
        auto* grid = new QGridLayout(widget);
        if (page == 4) {
            for (int w = 0; w < 4; ++w)
                LabelNameSingleMeas[static_cast<size_t>(w)] = new QLabel;
        }
        grid->addWidget(new QLabel(QStringLiteral("<b>%1</b>").arg(headers[page])), 0, 2);
        for (int w = 0; w < 4; ++w) {
            const auto i = static_cast<size_t>(w);
            auto* swatch = new QLabel;
            swatch->setFixedSize(16, 16);
            // The swatches are kept per way and page so ApplyView can recolour and hide them.
            waySwatches_[i][static_cast<size_t>(page)] = swatch;
            (*values[static_cast<size_t>(page)])[i] =
                ValueLabel(page == 2   ? QStringLiteral("0.00/0.00/0.00")
                           : page == 3 ? QStringLiteral("0.00/0.00/0.00")
                                       : QStringLiteral("0"));
            grid->addWidget(swatch, w + 1, 0);
            wayCaptions_[i][static_cast<size_t>(page)] =
                new QLabel(QStringLiteral("Measurement %1:").arg(w + 1));
            grid->addWidget(wayCaptions_[i][static_cast<size_t>(page)], w + 1, 1);
            // The single measurement page puts the names label above the value label.
            if (page == 4) {
                auto* pair = new QVBoxLayout;
                pair->addWidget(LabelNameSingleMeas[i]);
                pair->addWidget(LabelSingleMeas[i]);
                grid->addLayout(pair, w + 1, 2);
            } else {
                grid->addWidget((*values[static_cast<size_t>(page)])[i], w + 1, 2);
            }
        }
        grid->setColumnStretch(2, 1);
        // Row 0 holds the header and rows 1 to 4 the ways; the stretch below them keeps those rows
        // at the top.
        grid->setRowStretch(5, 1);
        PageControlMeasure->addTab(widget, QString::fromUtf8(captions[page]));
    }
    return PageControlMeasure;
}

QWidget* TDlgMeasureWindow::Build3DPage() {
    auto* page = new QWidget;
    auto* layout = new QHBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    view3DHost_ = new QWidget;
    auto* hostLayout = new QVBoxLayout(view3DHost_);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    auto* none = new QLabel(QStringLiteral("The 3D view is not available."));
    none->setAlignment(Qt::AlignCenter);
    hostLayout->addWidget(none);
    layout->addWidget(view3DHost_, 1);

    collapse_[2] = new QToolButton;
    collapse_[2]->setArrowType(Qt::RightArrow);
    collapse_[2]->setAutoRaise(true);
    collapse_[2]->setFixedSize(14, 40);
    // Folds the navigation panel when it is visible and opens it when it is hidden.
    connect(collapse_[2], &QToolButton::clicked, this,
            [this] { SetPanelCollapsed(2, navigationPanel_->isVisible()); });
    auto* bar = new QVBoxLayout;
    bar->addStretch();
    bar->addWidget(collapse_[2]);
    bar->addStretch();
    layout->addLayout(bar);

    navigationPanel_ = new QWidget;
    navigationPanel_->setFixedWidth(kNavigationPanelWidth);
    auto* nav = new QVBoxLayout(navigationPanel_);
    CheckBoxUseIntensityFor3D = new QCheckBox(QStringLiteral("Use intensity as color"));
    auto* erase = new QPushButton(QStringLiteral("Erase picture"));
    nav->addWidget(CheckBoxUseIntensityFor3D);
    nav->addWidget(erase);
    nav->addStretch();
    connect(CheckBoxUseIntensityFor3D, &QCheckBox::toggled, this,
            [this](bool on) { program_.DlgProgramSettings->CheckBoxUseIntensityAsColor = on; });
    connect(erase, &QPushButton::clicked, this, [this] { commands_.ErasePicture(); });
    layout->addWidget(navigationPanel_);
    return page;
}

void TDlgMeasureWindow::SetLivePictureWidget(TLivePictureWidget* widget,
                                             ILivePictureControl* control) {
    // The old widget, at first the placeholder, leaves the layout and is deleted from the event
    // loop.
    QLayout* layout = page2D_->layout();
    if (livePicture_) {
        layout->removeWidget(livePicture_);
        livePicture_->deleteLater();
    }
    livePicture_ = widget;
    layout->addWidget(widget);
    commands_.SetLivePicture(control);
    // Selection editing and panning on the picture.
    connect(widget, &TLivePictureWidget::PictureMousePressed, this,
            [this, widget](Qt::MouseButton, QPoint at) {
                // Positions are passed with the widget's current size, and a press also gets the
                // tick count.
                commands_.PicturePress(at.x(), at.y(), widget->width(), widget->height(),
                                       GetTickCount());
            });
    connect(widget, &TLivePictureWidget::PictureMouseMoved, this,
            [this, widget](Qt::MouseButtons, QPoint at) {
                commands_.PictureMove(at.x(), at.y(), widget->width(), widget->height());
            });
    connect(widget, &TLivePictureWidget::PictureMouseReleased, this,
            [this](Qt::MouseButton, QPoint) { commands_.PictureRelease(); });
    connect(widget, &TLivePictureWidget::PictureContextMenuRequested, this, [this](QPoint) {
        // The commands learn of the popup before the Areas menu opens at the cursor.
        commands_.PicturePopup();
        AreaMenu->exec(QCursor::pos());
    });
}

void TDlgMeasureWindow::Set3DWidget(QWidget* widget, I3DViewControl* control, QWidget* navigation) {
    QLayout* layout = view3DHost_->layout();
    // Every item of the host, at first the placeholder label, is removed, and its widgets are
    // deleted from the event loop.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* old = item->widget())
            old->deleteLater();
        delete item;
    }
    layout->addWidget(widget);
    if (navigation)
        static_cast<QVBoxLayout*>(navigationPanel_->layout())->insertWidget(0, navigation);
    commands_.Set3DView(control);
}

void TDlgMeasureWindow::SetDiagramWidget(TXTDiagramPages* diagrams) {
    diagrams_ = diagrams;
    // -1 matches neither shown state, so the first ApplyView sends every way's visibility to the
    // diagrams.
    diagramWayShown_.fill(-1);
    diagramHost_->layout()->addWidget(diagrams);
}

void TDlgMeasureWindow::FormShow() {
    // Only the first show loads the settings; later shows do nothing.
    if (shown_)
        return;
    shown_ = true;
    TDlgProgramSettings& settings = *program_.DlgProgramSettings;
    UpdateMeasurePages();
    {
        const QSignalBlocker blockJob(UpDownChangeJob);
        UpDownChangeJob->setValue(std::max(settings.GetCurrentJob(), 0));
    }
    // The view is handed to the picture before the zoom position is read for the zoom field.
    commands_.HandViewToPicture();
    {
        const QSignalBlocker blockZoom(UpDownZoomFactorForMainPicture);
        UpDownZoomFactorForMainPicture->setValue(commands_.ZoomPosition());
    }
    for (size_t s = 0; s < 4; ++s) {
        EdtIP[s]->setText(QString::fromStdString(settings.IPScanner[s].load()));
        EditPort[s]->setText(QString::number(static_cast<unsigned>(settings.PortScanner[s])));
        // The program started the configured scanners already.
        const QSignalBlocker block(CheckBoxStartScanner[s]);
        if (TpQ3LNFormScanner* link = program_.pQ3LNFormScanner[s].load())
            CheckBoxStartScanner[s]->setChecked(link->IsSwitchedOn());
    }
    {
        const QSignalBlocker block(CheckBoxUseIntensityFor3D);
        CheckBoxUseIntensityFor3D->setChecked(settings.CheckBoxUseIntensityAsColor);
    }
    LayOutScannerPanels();
    if (settings.CheckBoxStartMeasureAutomatically) {
        commands_.StartStopClick();
        StartStopItem->setText(QString::fromUtf8(supervision_.StartStop().Caption()));
    }
    // Only pages 0 and 1 exist, so a stored 5 opens the 3D page.
    const int page = std::clamp(static_cast<int>(settings.LastPageControlIndex), 0, 1);
    PageControl2D3D->setCurrentIndex(page);
    // Called directly because setCurrentIndex emits currentChanged only when the index changes,
    // and page 0 is already current.
    commands_.PageChange(page);
    // Restoring the panels also writes the same collapsed states back to the settings.
    SetPanelCollapsed(0, settings.ToolPanelClosed);
    SetPanelCollapsed(1, settings.XTPanelClosed);
    SetPanelCollapsed(2, settings.Panel3DNavigationClosed);
    // The timer starts last, so the first tick sees filled controls.
    Timer1->start();
}

void TDlgMeasureWindow::LayOutScannerPanels() {
    // Panels from AmountOfScanners on are hidden; with 2 scanners only panels 0 and 1 stay.
    // Unchecking a hidden panel's box emits toggled, which runs StartScanner with false.
    const int amount = program_.DlgProgramSettings->AmountOfScanners;
    for (int s = 0; s < 4; ++s) {
        const auto i = static_cast<size_t>(s);
        const bool visible = s < amount;
        PanelScannerStatus[i]->setVisible(visible);
        if (!visible && CheckBoxStartScanner[i]->isChecked())
            CheckBoxStartScanner[i]->setChecked(false); // stops the scanner
    }
}

void TDlgMeasureWindow::SetPanelCollapsed(int panel, bool collapsed) {
    TDlgProgramSettings& settings = *program_.DlgProgramSettings;
    switch (panel) {
    case 0:
        toolPanel_->setVisible(!collapsed);
        // The arrow points the way the next click moves the panel, and the collapsed state is
        // stored in the settings.
        collapse_[0]->setArrowType(collapsed ? Qt::RightArrow : Qt::LeftArrow);
        settings.ToolPanelClosed = collapsed;
        break;
    case 1:
        bottomPanel_->setVisible(!collapsed);
        collapse_[1]->setArrowType(collapsed ? Qt::UpArrow : Qt::DownArrow);
        settings.XTPanelClosed = collapsed;
        break;
    default:
        navigationPanel_->setVisible(!collapsed);
        collapse_[2]->setArrowType(collapsed ? Qt::LeftArrow : Qt::RightArrow);
        settings.Panel3DNavigationClosed = collapsed;
        break;
    }
}

void TDlgMeasureWindow::ButtonEnableDisableFeaturesClick() {
    // The password field is always cleared; on a refused code it gets the focus back for another
    // try.
    const bool ok = commands_.ToggleServiceAccess(EditPassword->text().toStdString());
    const bool visible = commands_.ServiceAccess().GroupsVisible();
    GroupBox3->setVisible(visible);
    GroupBox5->setVisible(visible);
    GroupBoxTrackBarAdditionalAngle->setVisible(visible);
    ButtonEnableDisableFeatures->setText(
        QString::fromUtf8(commands_.ServiceAccess().ButtonCaption()));
    EditPassword->clear();
    if (!ok)
        EditPassword->setFocus();
}

void TDlgMeasureWindow::UpdateMeasurePages() {
    const TDlgProgramSettings& settings = *program_.DlgProgramSettings;
    MeasurePages pages = PagesForMethod(settings.GetCurrentMeasuringType());
    if (settings.GetCurrentMeasuringType() == MeasureTypeSingleMeasurement) {
        const int selected = settings.GetSelectedSingleMeasurement();
        // With a selected definition, the names and as many "0.00" are joined with "/"; two values
        // named A and B give "A/B" and "0.00/0.00". A definition without values leaves the labels
        // as they were.
        if (selected >= 0) {
            const auto& definition = settings.SingleMeasurements[selected];
            QStringList names, zeros;
            for (int k = 0; k < definition.AmountOfMeasurements; ++k) {
                names << QString::fromStdString(definition.Measurements[k].Name);
                zeros << QStringLiteral("0.00");
            }
            for (size_t w = 0; w < 4 && !names.isEmpty(); ++w) {
                LabelNameSingleMeas[w]->setText(names.join(QLatin1Char('/')));
                LabelSingleMeas[w]->setText(zeros.join(QLatin1Char('/')));
            }
        }
    }
    for (int page = 0; page < 7; ++page)
        PageControlMeasure->setTabVisible(page, pages.Visible[static_cast<size_t>(page)]);
    // Hidden tabs are set before the selected page is made current.
    PageControlMeasure->setCurrentIndex(pages.Selected);
}

void TDlgMeasureWindow::Timer1Timer() {
    // The timer is stopped during the tick and restarted after ApplyView, so ticks never overlap
    // and each interval counts from the end of the last one. Once the program is closing it stays
    // stopped.
    Timer1->stop();
    supervision_.Tick(GetTickCount());
    if (program_.Closing)
        return;
    ApplyView(supervision_.View());
    Timer1->start();
}

void TDlgMeasureWindow::ApplyView(const SupervisionView& v) {
    StartStopItem->setEnabled(v.StartStopEnabled);
    StartStopItem->setText(QString::fromStdString(v.StartStopCaption));
    // The selector is not overwritten while the operator has it focused, and signals are blocked
    // so the job is not changed again.
    if (UpDownChangeJob->value() != v.JobSelector && !UpDownChangeJob->hasFocus()) {
        const QSignalBlocker block(UpDownChangeJob);
        UpDownChangeJob->setValue(v.JobSelector);
    }
    const QString jobText = QString::fromStdString(v.JobText);
    if (PanelJobNumber->text() != jobText)
        PanelJobNumber->setText(jobText);

    for (int w = 0; w < 4; ++w) {
        const auto i = static_cast<size_t>(w);
        for (size_t page = 0; page < 7; ++page) {
            waySwatches_[i][page]->setVisible(v.WayVisible[i]);
            wayCaptions_[i][page]->setVisible(v.WayVisible[i]);
            if (page == 4)
                LabelNameSingleMeas[i]->setVisible(v.WayVisible[i]);
        }
        for (auto* labels : {&LabelCurrentResult, &LabelAmountOfPoints, &LabelVolume,
                             &LabelIntensity, &LabelOutInDist, &LabelDiamMeas, &LabelSingleMeas})
            (*labels)[i]->setVisible(v.WayVisible[i]);
        // swatchColor_ holds the colour last set, so the style sheets are only rewritten when a
        // way's colour changes.
        if (swatchColor_[i] != v.WayColor[i]) {
            swatchColor_[i] = v.WayColor[i];
            for (QLabel* swatch : waySwatches_[i])
                Fill(swatch, FromBgr(v.WayColor[i]));
        }
        // The diagrams get a way's visibility only when it differs from what they were last given.
        if (diagrams_ && diagramWayShown_[i] != int(v.WayVisible[i])) {
            diagramWayShown_[i] = int(v.WayVisible[i]);
            diagrams_->SetWayVisible(w, v.WayVisible[i]);
        }
        // The bar is held to 0 to 100 while the label shows the raw value; 130 fills the bar and
        // reads "130%".
        ProgressBarBufferUse[i]->setValue(std::clamp(v.BufferUse[i], 0, 100));
        LabelBufferUse[i]->setText(QStringLiteral("%1%").arg(v.BufferUse[i]));
    }
    if (v.SyncKnown)
        LabelSyncErrors->setText(QStringLiteral("Sync. error counter: %1").arg(v.SyncFailures));

    for (int s = 0; s < 4; ++s) {
        const auto i = static_cast<size_t>(s);
        ProgressBarBufPosScanner[i]->setValue(v.ScannerBufferPos[i]);
        const int color = v.ScannerConnected[i] ? 1 : 0;
        // statusColor_ holds the colour last set: 1 for green, 0 for red.
        if (statusColor_[i] != color) {
            statusColor_[i] = color;
            Fill(ScannerStatusImage[i], color ? QColor(0, 255, 0) : QColor(255, 0, 0));
        }
        LabelSpeed[i]->setNum(v.FramesPerSecond[i]);
    }
    EditPicError->setText(QString::fromStdString(v.PictureErrors));
    serverDialog_->ShowConnections(v.LoopExists, v.LoopConnected, v.ResultExists, v.ResultConnected,
                                   v.ConnectionCount);

    // Without a manager the fields below keep their last texts.
    if (!v.ManagerKnown)
        return;
    ProgressBarManagerPos->setValue(v.ManagerReadPos);
    StaticTextManagerSpeed->setText(QString::number(v.SnapsPerSecond));
    for (int w = 0; w < 4; ++w) {
        const auto i = static_cast<size_t>(w);
        LabelCurrentResult[i]->setText(QString::fromStdString(v.CurrentResult[i]));
        LabelAmountOfPoints[i]->setText(QString::fromStdString(v.AmountOfPoints[i]));
        LabelVolume[i]->setText(QString::fromStdString(v.Volume[i]));
        LabelIntensity[i]->setText(QString::fromStdString(v.Intensity[i]));
        LabelOutInDist[i]->setText(QString::fromStdString(v.OutInDist[i]));
        LabelDiamMeas[i]->setText(QString::fromStdString(v.DiamMeas[i]));
        // An empty value keeps the "0.00" placeholders written by UpdateMeasurePages.
        if (!v.SingleMeas[i].empty())
            LabelSingleMeas[i]->setText(QString::fromStdString(v.SingleMeas[i]));
        PanelMeasuringStatus[i]->setText(QString::fromStdString(WayStatusText(w, v.WayActive[i])));
        QPalette palette = PanelMeasuringStatus[i]->palette();
        // An active way shows green; an inactive one shows the window's button colour.
        palette.setColor(QPalette::Window, v.WayActive[i]
                                               ? QColor(0, 255, 0)
                                               : this->palette().color(QPalette::Button));
        PanelMeasuringStatus[i]->setPalette(palette);
    }
    LabelCurrentEncoder->setText(QString::fromStdString(v.Encoder));
    LabelCurrentEncoderMm->setText(QString::fromStdString(v.EncoderMm));
}

void TDlgMeasureWindow::RunAreaCommand(CMeasureWindowCommands::AreaCommand command) {
    commands_.RunAreaCommand(
        command,
        [this](const std::string& caption) -> std::optional<int> {
            bool ok = false;
            const QString text = QString::fromStdString(caption);
            // Asks for a whole number from -999 to 999 with 1 preset; cancelling gives no number.
            const int number = QInputDialog::getInt(this, text, text, 1, -999, 999, 1, &ok);
            if (!ok)
                return std::nullopt;
            return number;
        },
        [this] {
            // After an area command the live picture is repainted.
            if (livePicture_)
                livePicture_->update();
        });
}

bool TDlgMeasureWindow::InThisWindow(QObject* watched) const {
    // A widget belongs here when its top-level window is this one, and a QWindow when it is this
    // window's handle; any other object does not.
    if (auto* widget = qobject_cast<QWidget*>(watched))
        return widget->window() == this;
    if (auto* handle = qobject_cast<QWindow*>(watched))
        return handle == windowHandle();
    return false;
}

bool TDlgMeasureWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == EditPicError && event->type() == QEvent::MouseButtonPress) {
        commands_.ResetPictureErrors();
        // Returning false lets the line edit still get the press after the counters are reset.
        return false;
    }
    // The wheel zooms the 3D view wherever it turns over this window; other
    // windows (the dialogs' lists and number fields) keep their wheel.
    if (event->type() == QEvent::Wheel && commands_.Has3DView() && InThisWindow(watched)) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        commands_.Wheel(wheel->angleDelta().y());
        // The wheel is consumed only while a 3D view exists; without one, every wheel event passes
        // on.
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TDlgMeasureWindow::closeEvent(QCloseEvent* event) {
    // closed_ makes the settings be saved and the close handler run only on the first close event.
    if (!closed_) {
        closed_ = true;
        Timer1->stop();
        program_.DlgProgramSettings->LastPageControlIndex = PageControl2D3D->currentIndex();
        for (size_t s = 0; s < 4; ++s) {
            program_.DlgProgramSettings->IPScanner[s] = EdtIP[s]->text().toStdString();
            // A port text that is not a number is stored as 0.
            program_.DlgProgramSettings->PortScanner[s] = EditPort[s]->text().toInt();
        }
        if (closeHandler_)
            closeHandler_();
    }
    // The close is always accepted.
    event->accept();
}

} // namespace tarvix
