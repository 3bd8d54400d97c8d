/*
 * Builds the modal "Scanner settings" dialog: one tab per scanner, each with its controls and live
 * picture, beside a group of settings for all scanners. Every action is forwarded to the model.
 * Before each Set action, TakeTexts copies the edits into the model, and ShowStates and ShowModel
 * copy the model back to the controls. While the dialog is shown, a 100 ms timer lets the model
 * poll. The model's draw callback, DrawAll, paints the active tab's live picture into the one
 * shared off-screen image. The flag shown_ blocks this work before the first show and after a
 * hide.
 */
#include "scanner/ui/TDlgScannerSettings.h"

#include "scanner/ui/ScannerPictures.h"
#include "scanner/ui/TDlgScannerMatrixSettings.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace tarvix {

namespace {

// Converts a scanner index for std::array access, without any range check.
size_t At(int scanner) {
    return static_cast<size_t>(scanner);
}

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

TDlgScannerSettings::TDlgScannerSettings(TDlgProgramSettings& settings, IScannerHardware& hardware,
                                         IMessagePresenter& presenter,
                                         TDlgScannerMatrixSettings* matrix, QWidget* parent)
    : QDialog(parent), model_(settings, hardware, presenter), matrix_(matrix) {
    setObjectName(QStringLiteral("DlgScannerSettings"));
    setWindowTitle(QStringLiteral("Scanner settings"));
    setModal(true);
    auto* layout = new QHBoxLayout(this);
    ParentTabControl = new QTabWidget;
    for (int s = 0; s < kMaxScanners; ++s)
        ParentTabControl->addTab(BuildScannerTab(s), QStringLiteral("Scanner %1").arg(s + 1));
    layout->addWidget(ParentTabControl, 1);
    layout->addWidget(BuildAllScannersGroup());

    connect(ParentTabControl, &QTabWidget::currentChanged, this, [this](int tab) {
        // Tab changes are ignored before the dialog is shown, and so is Qt's -1 for "no tab".
        if (!shown_ || tab < 0)
            return;
        model_.ParentTabControlChange(tab);
        ShowStates();
        // The shared image is blackened and handed to the new tab's box, so the previous scanner's
        // picture is not shown there until the next DrawAll.
        picture_.fill(Qt::black);
        ImageScanner[At(tab)]->ShowImage(&picture_);
    });

    Timer1 = new QTimer(this);
    // The timer fires ten times a second; showEvent starts it and hideEvent stops it.
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, [this] {
        model_.Timer1Timer();
        ShowStates();
    });
}

TDlgScannerSettings::~TDlgScannerSettings() {
    // FormClose runs on destruction as well as in hideEvent.
    model_.FormClose();
}

QWidget* TDlgScannerSettings::BuildScannerTab(int s) {
    const size_t i = At(s);
    auto* page = new QWidget;
    auto* columns = new QHBoxLayout(page);
    auto* controls = new QVBoxLayout;

    auto* exposure = new QGroupBox(QStringLiteral("Exposure time"));
    auto* exposureRow = new QHBoxLayout(exposure);
    ScrollBarShutter[i] = new QScrollBar(Qt::Horizontal);
    ScrollBarShutter[i]->setRange(0, kShutterTimeMax);
    ScrollBarShutter[i]->setMinimumWidth(180);
    EditShutter[i] = new QLineEdit;
    // The edit only displays the model's text for the scroll position; it cannot be typed into.
    EditShutter[i]->setReadOnly(true);
    EditShutter[i]->setMaximumWidth(60);
    exposureRow->addWidget(ScrollBarShutter[i], 1);
    exposureRow->addWidget(EditShutter[i]);
    controls->addWidget(exposure);

    ButtonLaserOnOff[i] = new QPushButton(QStringLiteral("Laser Off"));
    controls->addWidget(ButtonLaserOnOff[i]);
    CheckBoxSortPicsScanner[i] = new QCheckBox(QStringLiteral("Sort peaks and select first one"));
    controls->addWidget(CheckBoxSortPicsScanner[i]);

    auto* matrix = new QGroupBox(QStringLiteral("Settings of camera matrix "));
    auto* grid = new QGridLayout(matrix);
    EditStartZScanner[i] = new QLineEdit;
    EditAmountOfLinesScanner[i] = new QLineEdit;
    grid->addWidget(new QLabel(QStringLiteral("Start Z")), 0, 0);
    grid->addWidget(EditStartZScanner[i], 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Amount of lines to read")), 1, 0);
    grid->addWidget(EditAmountOfLinesScanner[i], 1, 1);
    ButtonActivateMatrixSettings[i] = new QPushButton(QStringLiteral("Set"));
    ButtonSetMatrixSettingsForAllScanners[i] =
        new QPushButton(QStringLiteral("Set for all scanners"));
    ButtonHelp[i] = new QPushButton(QStringLiteral("?"));
    ButtonHelp[i]->setMaximumWidth(32);
    auto* matrixButtons = new QHBoxLayout;
    matrixButtons->addWidget(ButtonActivateMatrixSettings[i]);
    matrixButtons->addWidget(ButtonSetMatrixSettingsForAllScanners[i]);
    matrixButtons->addWidget(ButtonHelp[i]);
    grid->addLayout(matrixButtons, 2, 0, 1, 2);
    controls->addWidget(matrix);

    auto* sensibility = new QGridLayout;
    EditSensibility[i] = new QLineEdit;
    EditSensibility[i]->setMaximumWidth(70);
    ButtonSetSensibility[i] = new QPushButton(QStringLiteral("Set"));
    sensibility->addWidget(new QLabel(QStringLiteral("Sensibility (0-255)")), 0, 0, 1, 2);
    sensibility->addWidget(EditSensibility[i], 1, 0);
    sensibility->addWidget(ButtonSetSensibility[i], 1, 1);
    controls->addLayout(sensibility);
    controls->addStretch(1);
    columns->addLayout(controls);

    ImageScanner[i] = new TLivePictureBox;
    ImageScanner[i]->setMinimumSize(560, 420);
    ImageScanner[i]->setObjectName(QStringLiteral("ImageScanner%1").arg(s));
    columns->addWidget(ImageScanner[i], 1);

    connect(ScrollBarShutter[i], &QScrollBar::valueChanged, this, [this, s](int position) {
        model_.ScrollBarShutterChange(s, position);
        // The text is recomputed by the model for each scroll step, not derived here from
        // position.
        EditShutter[At(s)]->setText(Q(model_.Tabs[At(s)].ShutterText));
    });
    connect(ButtonLaserOnOff[i], &QPushButton::clicked, this, [this, s] {
        model_.ButtonLaserOnOffClick(s);
        ShowStates();
    });
    connect(CheckBoxSortPicsScanner[i], &QCheckBox::toggled, this,
            [this, s](bool checked) { model_.CheckBoxSortPicsScannerClick(s, checked); });
    connect(ButtonActivateMatrixSettings[i], &QPushButton::clicked, this, [this] {
        // TakeTexts copies the edits of every tab and the frequency, so the model sees all pending
        // text whichever Set is pressed. ShowModel then writes back whatever the model kept.
        TakeTexts();
        model_.ButtonActivateMatrixSettingsClick();
        ShowModel();
    });
    connect(ButtonSetMatrixSettingsForAllScanners[i], &QPushButton::clicked, this, [this] {
        TakeTexts();
        model_.ButtonSetMatrixSettingsForAllScannersClick();
        ShowModel();
    });
    connect(ButtonHelp[i], &QPushButton::clicked, this, [this, s] { ButtonHelpClick(s); });
    connect(ButtonSetSensibility[i], &QPushButton::clicked, this, [this] {
        TakeTexts();
        model_.ButtonSetSensibilityClick();
        ShowModel();
    });
    return page;
}

QWidget* TDlgScannerSettings::BuildAllScannersGroup() {
    auto* group = new QGroupBox(QStringLiteral("Settings for all scanners"));
    auto* box = new QVBoxLayout(group);
    box->addWidget(new QLabel(QStringLiteral("Measurement rate")));
    auto* rate = new QHBoxLayout;
    EditScannerFrequency = new QLineEdit;
    EditScannerFrequency->setMaximumWidth(80);
    ButtonSetFrequency = new QPushButton(QStringLiteral("Set"));
    rate->addWidget(EditScannerFrequency);
    rate->addWidget(new QLabel(QStringLiteral("Hz")));
    rate->addWidget(ButtonSetFrequency);
    box->addLayout(rate);
    box->addSpacing(12);
    ButtonAllLaserOff = new QPushButton(QStringLiteral("All lasers off"));
    Button12 = new QPushButton(QStringLiteral("Reset all scanners"));
    box->addWidget(ButtonAllLaserOff);
    box->addWidget(Button12);
    box->addStretch(1);
    ButtonClose = new QPushButton(QStringLiteral("Close"));
    ButtonClose->setDefault(true);
    ButtonClose->setAutoDefault(true);
    box->addWidget(ButtonClose);

    connect(ButtonSetFrequency, &QPushButton::clicked, this, [this] {
        TakeTexts();
        // The frequency's Set button triggers the same model action as the matrix Set buttons.
        model_.ButtonActivateMatrixSettingsClick();
        ShowModel();
    });
    connect(ButtonAllLaserOff, &QPushButton::clicked, this, [this] {
        model_.ButtonAllLaserOffClick();
        ShowStates();
    });
    // Only the model is called here; the next timer tick refreshes the controls.
    connect(Button12, &QPushButton::clicked, this, [this] { model_.Button12Click(); });
    connect(ButtonClose, &QPushButton::clicked, this, &QDialog::accept);
    return group;
}

void TDlgScannerSettings::SetStartTab(int tab) {
    // A negative tab keeps the previous start tab, which hideEvent sets to the tab last shown.
    if (tab >= 0)
        startTab_ = tab;
}

int TDlgScannerSettings::Execute(int tab) {
    SetStartTab(tab);
    return exec();
}

void TDlgScannerSettings::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // showEvent also runs when the dialog is shown again, and shown_ makes the setup run only once
    // per showing.
    if (shown_)
        return;
    // The model's state first, then the controls (without their actions).
    model_.FormShow(startTab_, [this] { DrawAll(); });
    shown_ = true;
    ShowModel();
    picture_.fill(Qt::black);
    Timer1->start();
}

void TDlgScannerSettings::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (!shown_)
        return;
    shown_ = false;
    Timer1->stop();
    model_.FormClose();
    // The active tab is read after FormClose, so any change FormClose makes to it is the one kept.
    startTab_ = model_.ActiveTab; // the menu reopens on the tab last shown
}

void TDlgScannerSettings::TakeTexts() {
    for (int s = 0; s < kMaxScanners; ++s) {
        TScannerTabControls& t = model_.Tabs[At(s)];
        t.StartZText = EditStartZScanner[At(s)]->text().toStdString();
        t.AmountOfLinesText = EditAmountOfLinesScanner[At(s)]->text().toStdString();
        t.SensibilityText = EditSensibility[At(s)]->text().toStdString();
    }
    model_.FrequencyText = EditScannerFrequency->text().toStdString();
}

void TDlgScannerSettings::ShowStates() {
    for (int s = 0; s < kMaxScanners; ++s) {
        const size_t i = At(s);
        const TScannerTabControls& t = model_.Tabs[i];
        ParentTabControl->setTabVisible(s, t.TabVisible);
        {
            // The blocker stops setValue from emitting valueChanged, which would call
            // ScrollBarShutterChange as if the user had moved the bar. The same reasoning applies
            // to the check box and the tab control below.
            const QSignalBlocker block(ScrollBarShutter[i]);
            ScrollBarShutter[i]->setValue(t.ShutterPosition);
        }
        ScrollBarShutter[i]->setEnabled(t.ShutterEnabled);
        EditShutter[i]->setText(Q(t.ShutterText));
        ButtonLaserOnOff[i]->setText(Q(t.LaserCaption));
        ButtonLaserOnOff[i]->setEnabled(t.LaserEnabled);
        {
            const QSignalBlocker block(CheckBoxSortPicsScanner[i]);
            CheckBoxSortPicsScanner[i]->setChecked(t.SortPicsChecked);
        }
        CheckBoxSortPicsScanner[i]->setEnabled(t.SortPicsEnabled);
    }
    ButtonAllLaserOff->setText(Q(model_.AllLasersCaption));
    // The tab is switched only when it differs, and with signals blocked so that
    // ParentTabControlChange does not run again.
    if (ParentTabControl->currentIndex() != model_.ActiveTab) {
        const QSignalBlocker block(ParentTabControl);
        ParentTabControl->setCurrentIndex(model_.ActiveTab);
    }
}

void TDlgScannerSettings::ShowModel() {
    // Only ShowModel overwrites the text edits, so text that was typed but not yet sent survives
    // the timer's ShowStates calls.
    ShowStates();
    for (int s = 0; s < kMaxScanners; ++s) {
        const TScannerTabControls& t = model_.Tabs[At(s)];
        EditStartZScanner[At(s)]->setText(Q(t.StartZText));
        EditAmountOfLinesScanner[At(s)]->setText(Q(t.AmountOfLinesText));
        EditSensibility[At(s)]->setText(Q(t.SensibilityText));
    }
    EditScannerFrequency->setText(Q(model_.FrequencyText));
}

void TDlgScannerSettings::ButtonHelpClick(int s) {
    // Without a matrix dialog, the "?" buttons do nothing.
    if (!matrix_)
        return;
    matrix_->ScannerIndex = s;
    // The scanner is selected before LoadPicture, and show and raise bring the modeless dialog to
    // the front even when it is already open.
    matrix_->LoadPicture();
    matrix_->show();
    matrix_->raise();
}

void TDlgScannerSettings::DrawAll() {
    if (!shown_)
        return;
    TLivePictureBox* box = ImageScanner[At(model_.ActiveTab)];
    const QSize size = box->size();
    // The image is reallocated only when the box size changes, and then to exactly that size;
    // TLivePictureBox draws nothing but an image of its own size.
    if (picture_.size() != size)
        picture_ = QImage(size, QImage::Format_RGB32);
    // The model builds the picture for this pixel size, and the shared image is painted from it
    // before being handed to the active box.
    PaintLivePicture(picture_, model_.DrawAll(size.width(), size.height()));
    box->ShowImage(&picture_);
}

} // namespace tarvix
