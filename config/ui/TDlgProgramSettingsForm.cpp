/*
 * Builds the modal settings dialog and moves values between its widgets and a model object. The
 * constructor builds the three top-level pages, WriteControls fills every control from the model's
 * TSettingsDialogValues, and ApplyLayout shows or hides pages and places dynamic-parameter rows
 * from the model's TMeasurePagesLayout. Handlers read all controls back with ReadControls and pass
 * them to the model; on a job or method change they write back a mix of the operator's typed
 * values and the model's new ones. Controls carry object names, many taken from settings_fields,
 * so a field the model rejects on OK can be found by name and brought forward by ShowField. File
 * and colour dialogs are reached through function objects stored in the constructor, and colours
 * are held as ints with red in the low byte.
 */
#include "config/ui/TDlgProgramSettingsForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvix {

namespace {

namespace fields = settings_fields;

// Fixed width in pixels shared by every line edit and spin box made here, including the
// dynamic-parameter edits, so columns of values line up across pages.
constexpr int kEditWidth = 110;
// Swatch buttons have no text, so this fixed size is all that makes them visible and clickable.
constexpr int kSwatchWidth = 60;
constexpr int kSwatchHeight = 22;
// A bool dynamic parameter shows only the check box square; its name is carried by the label
// placed to its left, so no caption width is needed.
constexpr int kBoolParamWidth = 15;
// Dynamic parameters start this far down their sub-page, one row each.
constexpr int kDynamicParamRows = 110;
// Each dynamic-parameter row adds this many pixels to a sub-page's minimum height, e.g. 3 rows
// give 110 + 3 * 30 = 200 pixels.
constexpr int kDynamicParamRowHeight = 30;

// Converts through Qt's UTF-8 conversion, used for every string coming from the model or settings.
QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

// Inverse of Text, used when handing control contents back to the model as std::string.
std::string Std(const QString& text) {
    return text.toStdString();
}

// Sets the object name and returns the same pointer so a widget can be built and named in one
// expression; these names are what ShowField looks up with findChild.
template <class T> T* Named(T* widget, const std::string& name) {
    widget->setObjectName(Text(name));
    return widget;
}

// Line edits are left empty here; WriteControls fills them with the model's text.
QLineEdit* NewEdit(const std::string& name) {
    auto* edit = Named(new QLineEdit, name);
    edit->setFixedWidth(kEditWidth);
    return edit;
}

// The range is enforced by the spin box itself, so values outside lo..hi can never come back from
// ReadControls.
QSpinBox* NewSpin(const char* name, int lo, int hi) {
    auto* spin = Named(new QSpinBox, name);
    spin->setRange(lo, hi);
    spin->setFixedWidth(kEditWidth);
    return spin;
}

// The caption is copied by QCheckBox, so a temporary c_str() from the caller is enough.
QCheckBox* NewCheck(const std::string& name, const char* caption) {
    return Named(new QCheckBox(caption), name);
}

// A radio group: a titled box whose buttons have the ids 0, 1, ...
QGroupBox* NewRadioGroup(const char* name, const char* caption,
                         std::initializer_list<const char*> items, QButtonGroup*& group,
                         QWidget* owner) {
    // The box carries the group name; the QButtonGroup gets the same name but is not a QWidget, so
    // findChild<QWidget*> resolves the name to the box.
    auto* box = Named(new QGroupBox(caption), name);
    auto* layout = new QVBoxLayout(box);
    // The group is parented to the owner rather than the box and handed back through the
    // reference, so the form keeps a handle for checkedId and Check.
    group = new QButtonGroup(owner);
    group->setObjectName(name);
    int id = 0;
    for (const char* item : items) {
        // Each button is named after the group plus its id, e.g. "RadioGroupCalibType1" for the
        // second item.
        auto* button = Named(new QRadioButton(item), std::string(name) + std::to_string(id));
        // Ids follow the order of items, so checkedId returns the chosen position, or -1 while no
        // button is checked.
        group->addButton(button, id++);
        layout->addWidget(button);
    }
    return box;
}

// An id with no button leaves the group as it was, e.g. an AxisSource of 5 keeps whichever button
// was checked before.
void Check(QButtonGroup* group, int id) {
    if (QAbstractButton* button = group->button(id)) {
        button->setChecked(true);
    }
}

} // namespace

// The model is built from the same settings and presenter; the form only lays out widgets and
// forwards values, while the model decides what is valid.
TDlgProgramSettingsForm::TDlgProgramSettingsForm(TDlgProgramSettings& settings,
                                                 IMessagePresenter& presenter, QWidget* parent)
    : QDialog(parent), settings_(settings), model_(settings, presenter) {
    // The object name lets the dialog itself be found by name like its controls.
    setObjectName("DlgProgramSettings");
    setWindowTitle("Settings");
    setModal(true);

    // Handlers call these stored choosers instead of opening dialogs directly; Qt's file dialogs
    // return an empty string on cancel, which the handlers treat as no choice.
    resultFileChooser_ = [this](const QString& current) {
        return QFileDialog::getSaveFileName(this, "Save measuring results", current);
    };
    transformationFileChooser_ = [this](const QString& current) {
        return QFileDialog::getOpenFileName(this, "Transformation file", current);
    };
    // QColorDialog returns an invalid colour on cancel, which becomes nullopt so ImageColorClick
    // can ignore it.
    colorChooser_ = [this](const QColor& current) -> std::optional<QColor> {
        const QColor chosen = QColorDialog::getColor(current, this);
        return chosen.isValid() ? std::optional<QColor>(chosen) : std::nullopt;
    };

    // Tab order fixes the page numbers Execute and Prepare take: 0 program, 1 job, 2 interface.
    PageControl1 = Named(new QTabWidget, "PageControl1");
    PageControl1->addTab(BuildProgramPage(), "Program settings");
    PageControl1->addTab(BuildJobPage(), "Job settings");
    PageControl1->addTab(BuildInterfacePage(), "Interface");

    // Default button, so Enter in a line edit triggers the same path as clicking OK.
    auto* ok = Named(new QPushButton("OK"), "ButtonOk");
    auto* cancel = Named(new QPushButton("Cancel"), "ButtonCancel");
    ok->setDefault(true);
    // OK does not close directly; ButtonOkClick closes only when the model accepts all values.
    connect(ok, &QPushButton::clicked, this, &TDlgProgramSettingsForm::ButtonOkClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject); // Escape does the same
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    // The tab widget takes the space above, with OK and Cancel right-aligned below it.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1);
    layout->addLayout(buttons);

    // Fixed size: measured while every page is there, so it fits them all
    // whichever tabs a method or the caller hides later.
    WriteControls(model_.ShowCurrentSettings());
    // The size hint counts the texts just written and every tab still visible, so no page is
    // clipped later.
    setFixedSize(sizeHint());
    // The method's layout is applied only after sizing, so pages it hides do not shrink the
    // dialog.
    ApplyLayout(model_.CurrentLayout());
}

// ------------------------------------------------------------------ pages

QWidget* TDlgProgramSettingsForm::BuildProgramPage() {
    auto* page = new QWidget;
    auto* scanners = new QGroupBox("Scanners and encoder");
    auto* form = new QFormLayout(scanners);
    // The three scanner spin boxes accept 1..4, one value per scanner.
    UpDownMasterScanner = NewSpin("UpDownMasterScanner", 1, 4);
    UpDownAmountOfScanners = NewSpin("UpDownAmountOfScanners", 1, 4);
    UpDownMasterScannerForIncoder = NewSpin("UpDownMasterScannerForIncoder", 1, 4);
    CheckBoxChangeEncoderDirection =
        NewCheck("CheckBoxChangeEncoderDirection", "Invert encoder direction");
    // These edits are named by settings_fields constants so the model can name a rejected field
    // and ShowField can find it.
    EditEncoderCoef = NewEdit(fields::EncoderCoef);
    EditTimeResolution = NewEdit(fields::TimeResolution);
    EditMeasureThreads = NewEdit(fields::MeasureThreads);
    form->addRow("Master scanner", UpDownMasterScanner);
    form->addRow("Amount of scanners", UpDownAmountOfScanners);
    form->addRow("Scanner for encoder", UpDownMasterScannerForIncoder);
    form->addRow(CheckBoxChangeEncoderDirection);
    form->addRow("Encoder->mm factor", EditEncoderCoef);
    form->addRow("Time resolution", EditTimeResolution);
    // Button 0 is "Use encoder" and button 1 "Use time"; the id read back is AxisSource.
    form->addRow(NewRadioGroup("RadioGroupEncoderOderTime", "Define Y-axe",
                               {"Use encoder", "Use time"}, RadioGroupEncoderOderTime, this));
    form->addRow(new QLabel("Amount of measuring threads 1-10 (needs a new start!!!)"));
    form->addRow(EditMeasureThreads);
    // idClicked fires only on a user click, not on the Check calls in WriteControls, so filling
    // the form never reaches the model through this handler.
    connect(RadioGroupEncoderOderTime, &QButtonGroup::idClicked, this,
            &TDlgProgramSettingsForm::RadioGroupEncoderOderTimeClick);

    auto* start = new QGroupBox("Start");
    auto* flags = new QVBoxLayout(start);
    CheckBoxStartScannersAutomaticaly =
        NewCheck("CheckBoxStartScannersAutomaticaly", "Start scanners automatically");
    flags->addWidget(CheckBoxStartScannersAutomaticaly);
    // Four server boxes indexed 0..3 in names and arrays, captioned 1..4 for the operator.
    for (int i = 0; i < 4; ++i) {
        const std::string caption = "Start TCP Server " + std::to_string(i + 1) + "  automatically";
        CheckBoxStartServerAutomaticaly[i] =
            NewCheck("CheckBoxStartServerAutomaticaly" + std::to_string(i), caption.c_str());
        flags->addWidget(CheckBoxStartServerAutomaticaly[i]);
    }
    CheckBoxStartMeasureAutomatically =
        NewCheck("CheckBoxStartMeasureAutomatically", "Start measure atomaticaly");
    CheckBoxMoveInBothDirections =
        NewCheck("CheckBoxMoveInBothDirections", "Moving in both directions");
    CheckBoxMirrorX = NewCheck("CheckBoxMirrorX", "Mirror scanner points by X");
    CheckBoxMirrorY = NewCheck("CheckBoxMirrorY", "Mirror scanner points by Z");
    CheckBoxWaitForOldGLSynchronization =
        NewCheck("CheckBoxWaitForOldGLSynchronization", "Delay for initialization of scanners");
    // These boxes share one column beneath the server boxes in the order listed.
    for (QCheckBox* box : {CheckBoxStartMeasureAutomatically, CheckBoxMoveInBothDirections,
                           CheckBoxMirrorX, CheckBoxMirrorY, CheckBoxWaitForOldGLSynchronization}) {
        flags->addWidget(box);
    }
    flags->addStretch();

    // Both group boxes stay at the top and the trailing stretch keeps them at their natural width.
    auto* layout = new QHBoxLayout(page);
    layout->addWidget(scanners, 0, Qt::AlignTop);
    layout->addWidget(start, 0, Qt::AlignTop);
    layout->addStretch();
    return page;
}

// The job page holds the job and method selectors above nested tabs; the model decides which of
// those tabs are visible through ApplyLayout.
QWidget* TDlgProgramSettingsForm::BuildJobPage() {
    auto* page = new QWidget;
    // The spin range keeps every job number the dialog can send to the model within
    // kMinJobNumber..kMaxJobNumber.
    UpDownSelectJob = NewSpin("UpDownSelectJob", kMinJobNumber, kMaxJobNumber);
    UpDownSelectJob->setKeyboardTracking(false); // a typed number loads once, when complete
    ComboBoxMeasuringMethods = Named(new QComboBox, "ComboBoxMeasuringMethods");
    ComboBoxMeasuringMethods->setMinimumWidth(200);
    // Each committed number loads that job through UpDownSelectJobChange; WriteControls blocks
    // this signal while it sets the value itself.
    connect(UpDownSelectJob, &QSpinBox::valueChanged, this,
            &TDlgProgramSettingsForm::UpDownSelectJobChange);
    // currentIndexChanged also fires on clear and addItem, which is why WriteControls blocks it
    // while rebuilding the list.
    connect(ComboBoxMeasuringMethods, &QComboBox::currentIndexChanged, this,
            &TDlgProgramSettingsForm::ComboBoxMeasuringMethodsChange);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel("Job:"));
    top->addWidget(UpDownSelectJob);
    top->addSpacing(20);
    top->addWidget(new QLabel("Measuring method:"));
    top->addWidget(ComboBoxMeasuringMethods);
    top->addStretch();

    // Tabs are reached by index in ApplyLayout, so this order is the index order; the empty
    // captions are filled there and only the average/median tab keeps its caption from here.
    PageControlMeasureType = Named(new QTabWidget, "PageControlMeasureType");
    PageControlMeasureType->addTab(BuildVolumePage(), "");
    PageControlMeasureType->addTab(BuildProofCheckPage(), "");
    PageControlMeasureType->addTab(BuildDiameterPage(), "");
    PageControlMeasureType->addTab(BuildAverageMedianPage(), "Average/Median settings");
    PageControlMeasureType->addTab(BuildSingleMeasurementsPage(), "");
    // The measure-type tabs are wrapped in a plain page so they form tab 0 of the measure-settings
    // tabs.
    auto* measuring = new QWidget;
    (new QVBoxLayout(measuring))->addWidget(PageControlMeasureType);

    // ApplyLayout toggles these tabs by index, so the order here is the order the layout's
    // SettingsPageVisible flags follow.
    PageControlMeasureSettings = Named(new QTabWidget, "PageControlMeasureSettings");
    PageControlMeasureSettings->addTab(measuring, "Measuring settings");
    PageControlMeasureSettings->addTab(BuildBottomPage(), "Bottom settings");
    PageControlMeasureSettings->addTab(BuildCalibrationPage(), "Calibration settings");
    PageControlMeasureSettings->addTab(BuildSavingPage(), "Saving options");

    auto* layout = new QVBoxLayout(page);
    layout->addLayout(top);
    layout->addWidget(PageControlMeasureSettings);
    layout->addStretch();
    return page;
}

// Volume method fields; every value is free text passed raw to the model for checking.
QWidget* TDlgProgramSettingsForm::BuildVolumePage() {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    EditMinArea = NewEdit(fields::MinArea);
    EditMinGoodSnaps = NewEdit(fields::MinGoodSnaps);
    EditMinPoints = NewEdit(fields::MinPoints);
    EditEncoderResolution = NewEdit(fields::EncoderResolution);
    CheckBoxMoveToCenter = NewCheck("CheckBoxMoveToCenter", "Move coordinates to center");
    CheckBoxFillHolesInContour = NewCheck("CheckBoxFillHolesInContour", "Close big gaps");
    form->addRow("Min. cross section to start and stop an object", EditMinArea);
    form->addRow("Min. amount of valid cross section to start and stop an object",
                 EditMinGoodSnaps);
    form->addRow("Min. amount of points to start and stop an object", EditMinPoints);
    form->addRow("Distance between coss sections(mm)", EditEncoderResolution);
    form->addRow(CheckBoxMoveToCenter);
    form->addRow(CheckBoxFillHolesInContour);
    return page;
}

// Proof-check page: polynomial buffer and order, height and hole tolerances, and the measuring
// type group.
QWidget* TDlgProgramSettingsForm::BuildProofCheckPage() {
    auto* page = new QWidget;
    // The check box is the row's label, so the buffer size sits directly to its right.
    CheckBoxUsePolynomBufferSize = NewCheck("CheckBoxUsePolynomBufferSize", "Polynom buffer:");
    UpDownPolynomBufferSize = NewSpin("UpDownPolynomBufferSize", 1, 1000);
    UpDownPolynomOrder = NewSpin("UpDownPolynomOrder", 1, 20);
    EditHeightUpperTolerance = NewEdit(fields::HeightUpperTolerance);
    EditHeightLowerTolerance = NewEdit(fields::HeightLowerTolerance);
    EditHoleTolerance = NewEdit(fields::HoleTolerance);
    auto* form = new QFormLayout;
    form->addRow(CheckBoxUsePolynomBufferSize, UpDownPolynomBufferSize);
    form->addRow("Order:", UpDownPolynomOrder);
    form->addRow("Upper tolerance", EditHeightUpperTolerance);
    form->addRow("Lower tolerance", EditHeightLowerTolerance);
    form->addRow("Hole tolerance", EditHoleTolerance);
    auto* layout = new QHBoxLayout(page);
    layout->addLayout(form);
    // Ids 0 Line, 1 Polynom, 2 Circle become ProofCheckType.
    layout->addWidget(NewRadioGroup("RadioGroupMessmethode", "Messmethode",
                                    {"Line", "Polynom", "Circle"}, RadioGroupMessmethode, this),
                      0, Qt::AlignTop);
    layout->addStretch();
    return page;
}

// Fills the caller's BandEdits as a side effect and returns a margin-free container, so the same
// builder serves every diameter band and every single measurement.
QWidget* TDlgProgramSettingsForm::BuildBands(const char* band, int index, BandEdits& edits) {
    auto* bands = new QWidget;
    auto* tolerance = new QGroupBox("Tolerance band");
    auto* warning = new QGroupBox("Warning band");
    auto* toleranceForm = new QFormLayout(tolerance);
    auto* warningForm = new QFormLayout(warning);
    // Names come from fields::Band with the band kind and index, so each edit of each band has its
    // own object name for ShowField.
    edits.LowerTolerance = NewEdit(fields::Band(band, fields::LowerTolerance, index));
    edits.UpperTolerance = NewEdit(fields::Band(band, fields::UpperTolerance, index));
    edits.LowerWarning = NewEdit(fields::Band(band, fields::LowerWarning, index));
    edits.UpperWarning = NewEdit(fields::Band(band, fields::UpperWarning, index));
    toleranceForm->addRow("Lower tolerance", edits.LowerTolerance);
    toleranceForm->addRow("Upper tolerance", edits.UpperTolerance);
    warningForm->addRow("Lower warning", edits.LowerWarning);
    warningForm->addRow("Upper warning", edits.UpperWarning);
    auto* layout = new QHBoxLayout(bands);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tolerance);
    layout->addWidget(warning);
    return bands;
}

// One sub-tab per diameter band, each built by BuildBands into DiameterBands[b].
QWidget* TDlgProgramSettingsForm::BuildDiameterPage() {
    auto* page = new QWidget;
    auto* tabs = Named(new QTabWidget, "PageControlDiameter");
    // The array is sized by kDiameterBands and holds four captions, one per sub-tab.
    const char* captions[kDiameterBands] = {"Diameter settings", "Max diameter settings",
                                            "Min diameter settings", "Ovality settings"};
    // Band b here is written and read as v.Diameter[b] in WriteControls and ReadControls.
    for (int b = 0; b < kDiameterBands; ++b) {
        auto* sub = new QWidget;
        auto* layout = new QVBoxLayout(sub);
        layout->addWidget(BuildBands(fields::DiameterBand, b, DiameterBands[b]));
        layout->addStretch();
        tabs->addTab(sub, captions[b]);
    }
    (new QVBoxLayout(page))->addWidget(tabs);
    return page;
}

// Both filter sizes accept 0..999 through their spin boxes.
QWidget* TDlgProgramSettingsForm::BuildAverageMedianPage() {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    UpDownMedian = NewSpin("UpDownMedian", 0, 999);
    UpDownAverage = NewSpin("UpDownAverage", 0, 999);
    form->addRow("Median filter size:", UpDownMedian);
    form->addRow("Average filter size:", UpDownAverage);
    return page;
}

// Sub-page k holds the bands of measurement k at the top and, from 110 pixels
// down, one row per dynamic parameter, placed by the method's page layout.
QWidget* TDlgProgramSettingsForm::BuildSingleMeasurementsPage() {
    // Row count is the largest dynamic-parameter count of any measurement in any loaded
    // definition, at least 1, e.g. counts 2, 4 and 3 give 4 and all zero give 1.
    int rows = 1;
    for (int d = 0; d < settings_.AmountOfSingleMeasurementDefinitions; ++d) {
        const structCoupleOfSingleMeasurements& def = settings_.SingleMeasurements[d];
        // AmountOfMeasurements is clamped to 0..4 so a count outside that range cannot index past
        // the Measurements array.
        for (int k = 0; k < std::clamp(def.AmountOfMeasurements, 0, kMaxMeasurementsPerDefinition);
             ++k) {
            rows = std::max(rows, def.Measurements[k].AmountOfDynamicParams);
        }
    }
    // A count above the cap is cut down, e.g. 9 becomes 5, since only that many rows of controls
    // exist.
    rows = std::min(rows, kMaxDynamicParameters);

    auto* page = new QWidget;
    PageControlSingleMeas = Named(new QTabWidget, "PageControlSingleMeas");
    PageControlSingleMeas->setTabPosition(QTabWidget::North);
    // All four sub-pages are built whatever the definitions hold; ApplyLayout hides the unused
    // ones and sets their captions.
    for (int k = 0; k < kMaxMeasurementsPerDefinition; ++k) {
        auto* sub = Named(new QWidget, "TabSheetSingleMeas" + std::to_string(k));
        // The bands are placed by geometry rather than a layout because ApplyLayout positions the
        // parameter controls with move(), which a layout on this sub-page would override.
        QWidget* bands = BuildBands(fields::SingleBand, k, SingleBands[k]);
        bands->setParent(sub);
        bands->setGeometry(QRect(QPoint(5, 0), bands->sizeHint()));
        for (int p = 0; p < kMaxDynamicParameters; ++p) {
            // The index joins measurement and parameter digits, e.g. k=2, p=3 gives "23" and names
            // such as "LabelDynamicParam23".
            const std::string index = std::to_string(k) + std::to_string(p);
            DynamicParamControls& c = DynamicParams[k][p];
            c.Label = Named(new QLabel(sub), "LabelDynamicParam" + index);
            c.CheckBox = Named(new QCheckBox(sub), "CheckBoxDynamicParam" + index);
            c.CheckBox->setFixedWidth(kBoolParamWidth);
            // Only the edit is named by fields::DynamicParam, since it holds the text the model
            // checks and may report back.
            c.Edit = Named(new QLineEdit(sub), fields::DynamicParam(k, p));
            c.Edit->setFixedWidth(kEditWidth);
            // Every row starts hidden; ApplyLayout shows only the rows its placements list.
            c.Label->hide();
            c.CheckBox->hide();
            c.Edit->hide();
        }
        // Minimum size fits the bands plus all rows, e.g. 3 rows need 200 pixels in height and
        // width is the bands' width plus 10.
        sub->setMinimumSize(bands->sizeHint().width() + 10,
                            kDynamicParamRows + kDynamicParamRowHeight * rows);
        PageControlSingleMeas->addTab(sub, "");
    }
    (new QVBoxLayout(page))->addWidget(PageControlSingleMeas);
    return page;
}

// Bottom distance is free text; the check box selects the taught bottom.
QWidget* TDlgProgramSettingsForm::BuildBottomPage() {
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    EditBottomDistance = NewEdit(fields::BottomDistance);
    CheckBoxUseVirtualBottom = NewCheck("CheckBoxUseVirtualBottom", "Use teached bottom");
    form->addRow("Distance from bottom to determine coordinates", EditBottomDistance);
    form->addRow(CheckBoxUseVirtualBottom);
    return page;
}

// Calibration page: a radio group whose id picks the matching page of PageControlCalibType.
QWidget* TDlgProgramSettingsForm::BuildCalibrationPage() {
    auto* page = new QWidget;
    QGroupBox* type =
        NewRadioGroup("RadioGroupCalibType", "Calibration method",
                      {"Using drawing transformation file", "Using rectangle calibration object"},
                      RadioGroupCalibType, this);
    // A click switches the visible calibration page at once; the value itself is read from
    // checkedId on OK.
    connect(RadioGroupCalibType, &QButtonGroup::idClicked, this,
            &TDlgProgramSettingsForm::RadioGroupCalibTypeClick);

    auto* file = Named(new QGroupBox("Transformation file"), "TabSheetTransformationFile");
    EditTransformationFile = NewEdit("EditTransformationFile");
    EditTransformationFile->setFixedWidth(260);
    auto* open = Named(new QPushButton("..."), "ButtonOpenTransformationFile");
    open->setFixedWidth(30);
    connect(open, &QPushButton::clicked, this,
            &TDlgProgramSettingsForm::ButtonOpenTransformationFileClick);
    // Disabled until SetCalibrationObjectOpener supplies a non-empty opener.
    ButtonDefineCalibrationObject = Named(new QPushButton("Define calibration object"), "Button4");
    auto* teach = ButtonDefineCalibrationObject;
    teach->setEnabled(false);
    // The opener is checked again at click time, so clearing it later cannot call an empty
    // function.
    connect(teach, &QPushButton::clicked, this, [this] {
        if (calibrationObjectOpener_)
            calibrationObjectOpener_();
    });
    auto* fileLayout = new QGridLayout(file);
    fileLayout->addWidget(EditTransformationFile, 0, 0);
    fileLayout->addWidget(open, 0, 1);
    fileLayout->addWidget(teach, 1, 0, 1, 2, Qt::AlignLeft);

    auto* rectangle = Named(new QGroupBox("Calibration object"), "TabSheetRectangleObject");
    EditCalibWidth = NewEdit(fields::CalibWidth);
    (new QFormLayout(rectangle))->addRow("Width of calibration object (mm)", EditCalibWidth);

    // Page 0 holds the file and page 1 the rectangle object, matching the radio ids used by
    // RadioGroupCalibTypeClick.
    PageControlCalibType = Named(new QStackedWidget, "PageControlCalibType");
    PageControlCalibType->addWidget(file);
    PageControlCalibType->addWidget(rectangle);

    auto* layout = new QHBoxLayout(page);
    layout->addWidget(type, 0, Qt::AlignTop);
    layout->addWidget(PageControlCalibType, 0, Qt::AlignTop);
    layout->addStretch();
    return page;
}

// Saving options: one grid row per measuring way, 0..3, with file name, chooser, save flag and
// interval.
QWidget* TDlgProgramSettingsForm::BuildSavingPage() {
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    // Each way's chooser button has its own object name, taken from this table by way index.
    const char* buttonNames[4] = {"ButtonSelectFileForSavingMeasurementResults", "Button1",
                                  "Button2", "Button3"};
    for (int w = 0; w < 4; ++w) {
        const std::string index = std::to_string(w);
        EditFileNameForSavingResults[w] = NewEdit("EditFileNameForSavingResults" + index);
        EditFileNameForSavingResults[w]->setFixedWidth(260);
        auto* choose = Named(new QPushButton("..."), buttonNames[w]);
        choose->setFixedWidth(30);
        // The way is captured by value, so each chooser button passes its own row to
        // ResultFileClick.
        connect(choose, &QPushButton::clicked, this, [this, w] { ResultFileClick(w); });
        CheckBoxSaveMeasuringResult[w] =
            NewCheck("CheckBoxSaveMeasuringResult" + index, "Save measuring results");
        // The interval edit is named by fields::SaveEachNMsec(w) so a rejected interval can be
        // shown on its row.
        EditSaveEachNResult[w] = NewEdit(fields::SaveEachNMsec(w));
        grid->addWidget(new QLabel(Text("Measuring way " + std::to_string(w + 1))), w, 0);
        grid->addWidget(EditFileNameForSavingResults[w], w, 1);
        grid->addWidget(choose, w, 2);
        grid->addWidget(CheckBoxSaveMeasuringResult[w], w, 3);
        grid->addWidget(new QLabel("Save result each n msec."), w, 4);
        grid->addWidget(EditSaveEachNResult[w], w, 5);
    }
    // Stretching the empty row 4 and column 6 keeps the four rows packed at the top-left.
    grid->setRowStretch(4, 1);
    grid->setColumnStretch(6, 1);
    return page;
}

// Interface page: 3D drawing step and intensity colouring, plus one colour swatch per measuring
// way.
QWidget* TDlgProgramSettingsForm::BuildInterfacePage() {
    auto* page = new QWidget;
    UpDownStepFor3DDrawing = NewSpin("UpDownStepFor3DDrawing", 1, 100);
    CheckBoxUseIntensityAsColor =
        NewCheck("CheckBoxUseIntensityAsColor", "Use intensity as color for 3D");
    auto* view = new QGroupBox("3D view");
    auto* form = new QFormLayout(view);
    form->addRow("Draw every n-pixel in 3D view", UpDownStepFor3DDrawing);
    form->addRow(CheckBoxUseIntensityAsColor);

    auto* colors = new QGroupBox("Colors of measuring ways");
    auto* swatches = new QFormLayout(colors);
    for (int w = 0; w < 4; ++w) {
        // Swatches are plain buttons whose colour comes only from the style sheet set in
        // PaintSwatch.
        ImageColor[w] = Named(new QPushButton, "ImageColor" + std::to_string(w));
        ImageColor[w]->setFixedSize(kSwatchWidth, kSwatchHeight);
        ImageColor[w]->setToolTip("Choose the colour of this measuring way");
        // The way is captured by value so each swatch opens the chooser for its own colour.
        connect(ImageColor[w], &QPushButton::clicked, this, [this, w] { ImageColorClick(w); });
        swatches->addRow(Text("Measuring way " + std::to_string(w + 1)), ImageColor[w]);
    }

    auto* layout = new QHBoxLayout(page);
    layout->addWidget(view, 0, Qt::AlignTop);
    layout->addWidget(colors, 0, Qt::AlignTop);
    layout->addStretch();
    return page;
}

// ------------------------------------------------------------ showing

int TDlgProgramSettingsForm::Execute(int page, bool onlyThisPage) {
    // Prepare reloads the controls before exec, so values left behind by an earlier Cancel are not
    // shown again.
    Prepare(page, onlyThisPage);
    const int result = exec();
    // Every top-level tab is shown again after the dialog closes, so a later call with
    // onlyThisPage false sees all pages.
    for (int i = 0; i < PageControl1->count(); ++i) {
        PageControl1->setTabVisible(i, true);
    }
    return result;
}

void TDlgProgramSettingsForm::Prepare(int page, bool onlyThisPage) {
    // Out-of-range pages are clamped, e.g. 7 becomes 2 with three tabs and a negative page becomes
    // 0.
    page = std::clamp(page, 0, PageControl1->count() - 1);
    for (int i = 0; i < PageControl1->count(); ++i) {
        // With onlyThisPage set, every tab other than the chosen one is hidden for this run.
        PageControl1->setTabVisible(i, !onlyThisPage || i == page);
    }
    PageControl1->setCurrentIndex(page);
    WriteControls(model_.ShowCurrentSettings());
    ApplyLayout(model_.CurrentLayout());
}

// Returns the definition the settings mark as selected, or nullptr for an index outside 0..3, e.g.
// -1.
const structCoupleOfSingleMeasurements* TDlgProgramSettingsForm::SelectedDefinition() const {
    const int d = settings_.GetSelectedSingleMeasurement();
    return d >= 0 && d < kMaxSingleMeasurementDefinitions ? &settings_.SingleMeasurements[d]
                                                          : nullptr;
}

// Writes every control from one value set; job and method selectors are set with their signals
// blocked, and RadioGroupCalibTypeClick is called by hand because Check emits no click.
void TDlgProgramSettingsForm::WriteControls(const TSettingsDialogValues& v) {
    UpDownMasterScanner->setValue(v.MasterScanner);
    UpDownAmountOfScanners->setValue(v.AmountOfScanners);
    UpDownMasterScannerForIncoder->setValue(v.MasterScannerForEncoder);
    CheckBoxChangeEncoderDirection->setChecked(v.InvertEncoderDirection);
    EditEncoderCoef->setText(Text(v.EncoderCoef));
    EditTimeResolution->setText(Text(v.TimeResolution));
    Check(RadioGroupEncoderOderTime, v.AxisSource);
    EditMeasureThreads->setText(Text(v.MeasureThreads));
    CheckBoxStartScannersAutomaticaly->setChecked(v.StartScanners);
    for (int i = 0; i < 4; ++i) {
        CheckBoxStartServerAutomaticaly[i]->setChecked(v.StartServer[i]);
    }
    CheckBoxStartMeasureAutomatically->setChecked(v.StartMeasure);
    CheckBoxMoveInBothDirections->setChecked(v.MoveInBothDirections);
    CheckBoxMirrorX->setChecked(v.MirrorX);
    CheckBoxMirrorY->setChecked(v.MirrorY);
    CheckBoxWaitForOldGLSynchronization->setChecked(v.DelayInitialization);

    {
        // Without these blockers, setting the job or refilling the list would run
        // UpDownSelectJobChange or ComboBoxMeasuringMethodsChange, which themselves call
        // WriteControls and could load another job.
        const QSignalBlocker jobBlocker(UpDownSelectJob);
        const QSignalBlocker methodBlocker(ComboBoxMeasuringMethods);
        UpDownSelectJob->setValue(v.Job);
        ComboBoxMeasuringMethods->clear();
        // The list is rebuilt from the settings on each call, so MethodPosition indexes the
        // current list of methods.
        for (const std::string& item : settings_.GetMethodSelectorItems()) {
            ComboBoxMeasuringMethods->addItem(Text(item));
        }
        ComboBoxMeasuringMethods->setCurrentIndex(v.MethodPosition);
    }
    EditMinArea->setText(Text(v.MinArea));
    EditMinGoodSnaps->setText(Text(v.MinGoodSnaps));
    EditMinPoints->setText(Text(v.MinPoints));
    EditEncoderResolution->setText(Text(v.EncoderResolution));
    CheckBoxMoveToCenter->setChecked(v.MoveToCenter);
    CheckBoxFillHolesInContour->setChecked(v.CloseBigGaps);
    CheckBoxUsePolynomBufferSize->setChecked(v.UsePolynomBuffer);
    UpDownPolynomBufferSize->setValue(v.PolynomBufferSize);
    UpDownPolynomOrder->setValue(v.PolynomOrder);
    EditHeightUpperTolerance->setText(Text(v.HeightUpperTolerance));
    EditHeightLowerTolerance->setText(Text(v.HeightLowerTolerance));
    EditHoleTolerance->setText(Text(v.HoleTolerance));
    Check(RadioGroupMessmethode, v.ProofCheckType);
    // Shared by diameter and single bands; the order of the four edits matches TBandTexts.
    const auto writeBands = [](BandEdits& edits, const TBandTexts& texts) {
        edits.LowerTolerance->setText(Text(texts.LowerTolerance));
        edits.UpperTolerance->setText(Text(texts.UpperTolerance));
        edits.LowerWarning->setText(Text(texts.LowerWarning));
        edits.UpperWarning->setText(Text(texts.UpperWarning));
    };
    for (int b = 0; b < kDiameterBands; ++b) {
        writeBands(DiameterBands[b], v.Diameter[b]);
    }
    UpDownMedian->setValue(v.MedianSize);
    UpDownAverage->setValue(v.AverageSize);
    // All sub-pages and all five parameter rows are written, including hidden ones, so
    // ReadControls returns a complete set.
    for (int k = 0; k < kMaxMeasurementsPerDefinition; ++k) {
        writeBands(SingleBands[k], v.Single[k].Bands);
        for (int p = 0; p < kMaxDynamicParameters; ++p) {
            DynamicParams[k][p].CheckBox->setChecked(v.Single[k].ParamChecked[p]);
            DynamicParams[k][p].Edit->setText(Text(v.Single[k].ParamText[p]));
        }
    }
    EditBottomDistance->setText(Text(v.BottomDistance));
    CheckBoxUseVirtualBottom->setChecked(v.UseVirtualBottom);
    Check(RadioGroupCalibType, v.RectangleCalibration ? 1 : 0);
    // Check does not emit idClicked, so the stacked calibration page is switched here explicitly.
    RadioGroupCalibTypeClick(v.RectangleCalibration ? 1 : 0);
    EditCalibWidth->setText(Text(v.CalibWidth));
    EditTransformationFile->setText(Text(v.TransformationFile));
    for (int w = 0; w < 4; ++w) {
        EditFileNameForSavingResults[w]->setText(Text(v.Results[w].FileName));
        CheckBoxSaveMeasuringResult[w]->setChecked(v.Results[w].Save);
        EditSaveEachNResult[w]->setText(Text(v.Results[w].SaveEachNMsec));
    }

    UpDownStepFor3DDrawing->setValue(v.StepFor3D);
    CheckBoxUseIntensityAsColor->setChecked(v.UseIntensityAsColor);
    for (int w = 0; w < 4; ++w) {
        // PaintSwatch also stores each colour in wayColors_, which ReadControls returns.
        PaintSwatch(w, v.WayColors[w]);
    }
}

// Mirrors WriteControls field for field; texts are returned unparsed and the model decides whether
// they are valid.
TSettingsDialogValues TDlgProgramSettingsForm::ReadControls() const {
    TSettingsDialogValues v;
    v.MasterScanner = UpDownMasterScanner->value();
    v.AmountOfScanners = UpDownAmountOfScanners->value();
    v.MasterScannerForEncoder = UpDownMasterScannerForIncoder->value();
    v.InvertEncoderDirection = CheckBoxChangeEncoderDirection->isChecked();
    v.EncoderCoef = Std(EditEncoderCoef->text());
    v.TimeResolution = Std(EditTimeResolution->text());
    // -1 when neither button is checked, since checkedId reports no selection that way.
    v.AxisSource = RadioGroupEncoderOderTime->checkedId();
    v.MeasureThreads = Std(EditMeasureThreads->text());
    v.StartScanners = CheckBoxStartScannersAutomaticaly->isChecked();
    for (int i = 0; i < 4; ++i) {
        v.StartServer[i] = CheckBoxStartServerAutomaticaly[i]->isChecked();
    }
    v.StartMeasure = CheckBoxStartMeasureAutomatically->isChecked();
    v.MoveInBothDirections = CheckBoxMoveInBothDirections->isChecked();
    v.MirrorX = CheckBoxMirrorX->isChecked();
    v.MirrorY = CheckBoxMirrorY->isChecked();
    v.DelayInitialization = CheckBoxWaitForOldGLSynchronization->isChecked();

    v.Job = UpDownSelectJob->value();
    v.MethodPosition = ComboBoxMeasuringMethods->currentIndex();
    v.MinArea = Std(EditMinArea->text());
    v.MinGoodSnaps = Std(EditMinGoodSnaps->text());
    v.MinPoints = Std(EditMinPoints->text());
    v.EncoderResolution = Std(EditEncoderResolution->text());
    v.MoveToCenter = CheckBoxMoveToCenter->isChecked();
    v.CloseBigGaps = CheckBoxFillHolesInContour->isChecked();
    v.UsePolynomBuffer = CheckBoxUsePolynomBufferSize->isChecked();
    v.PolynomBufferSize = UpDownPolynomBufferSize->value();
    v.PolynomOrder = UpDownPolynomOrder->value();
    v.HeightUpperTolerance = Std(EditHeightUpperTolerance->text());
    v.HeightLowerTolerance = Std(EditHeightLowerTolerance->text());
    v.HoleTolerance = Std(EditHoleTolerance->text());
    v.ProofCheckType = RadioGroupMessmethode->checkedId();
    const auto readBands = [](const BandEdits& edits) {
        return TBandTexts{Std(edits.LowerTolerance->text()), Std(edits.UpperTolerance->text()),
                          Std(edits.LowerWarning->text()), Std(edits.UpperWarning->text())};
    };
    for (int b = 0; b < kDiameterBands; ++b) {
        v.Diameter[b] = readBands(DiameterBands[b]);
    }
    v.MedianSize = UpDownMedian->value();
    v.AverageSize = UpDownAverage->value();
    for (int k = 0; k < kMaxMeasurementsPerDefinition; ++k) {
        v.Single[k].Bands = readBands(SingleBands[k]);
        for (int p = 0; p < kMaxDynamicParameters; ++p) {
            v.Single[k].ParamChecked[p] = DynamicParams[k][p].CheckBox->isChecked();
            v.Single[k].ParamText[p] = Std(DynamicParams[k][p].Edit->text());
        }
    }
    v.BottomDistance = Std(EditBottomDistance->text());
    v.UseVirtualBottom = CheckBoxUseVirtualBottom->isChecked();
    // Only id 1 means rectangle; 0 or -1 (none checked) both mean the transformation file.
    v.RectangleCalibration = RadioGroupCalibType->checkedId() == 1;
    v.CalibWidth = Std(EditCalibWidth->text());
    v.TransformationFile = Std(EditTransformationFile->text());
    for (int w = 0; w < 4; ++w) {
        v.Results[w] = {Std(EditFileNameForSavingResults[w]->text()),
                        CheckBoxSaveMeasuringResult[w]->isChecked(),
                        Std(EditSaveEachNResult[w]->text())};
    }

    v.StepFor3D = UpDownStepFor3DDrawing->value();
    v.UseIntensityAsColor = CheckBoxUseIntensityAsColor->isChecked();
    // Colours come from wayColors_, not from the swatch widgets, which only display them.
    v.WayColors = wayColors_;
    return v;
}

// Shows or hides pages and tabs from the layout and places the dynamic-parameter rows of the
// selected definition; it changes no values.
void TDlgProgramSettingsForm::ApplyLayout(const TMeasurePagesLayout& layout) {
    for (int page = 0; page < kMeasureSettingsPages; ++page) {
        PageControlMeasureSettings->setTabVisible(page, layout.SettingsPageVisible[page]);
    }
    // A negative ActiveSettingsPage leaves the current settings tab as it is.
    if (layout.ActiveSettingsPage >= 0) {
        PageControlMeasureSettings->setCurrentIndex(layout.ActiveSettingsPage);
    }
    PageControlMeasureSettings->setVisible(layout.MeasureSettingsVisible);

    // The first visible measure-type tab becomes current, or tab 0 when none is visible.
    int firstType = -1;
    for (int page = 0; page < kMeasureTypePages; ++page) {
        PageControlMeasureType->setTabVisible(page, layout.TypePageVisible[page]);
        // The average/median tab keeps its fixed caption; every other type tab takes the layout's
        // caption.
        if (page != PageAverageMedian) {
            PageControlMeasureType->setTabText(page, Text(layout.TypePageCaption[page]));
        }
        if (firstType < 0 && layout.TypePageVisible[page]) {
            firstType = page;
        }
    }
    PageControlMeasureType->setCurrentIndex(std::max(firstType, 0));

    for (int k = 0; k < kMaxMeasurementsPerDefinition; ++k) {
        PageControlSingleMeas->setTabVisible(k, layout.SingleSubPageVisible[k]);
        PageControlSingleMeas->setTabText(k, Text(layout.SingleSubPageCaption[k]));
        // Every row is hidden first so rows from a previously selected definition do not stay on
        // screen.
        for (DynamicParamControls& c : DynamicParams[k]) {
            c.Label->hide();
            c.CheckBox->hide();
            c.Edit->hide();
        }
    }
    const structCoupleOfSingleMeasurements* def = SelectedDefinition();
    for (const TDynamicParamPlacement& place : layout.DynamicParams) {
        // With no selected definition no row is shown, whatever placements the layout lists.
        if (def == nullptr) {
            break;
        }
        // Each placement's Measurement must be below 4 and Parameter below 5, since both index the
        // definition and the control arrays directly.
        const structDynamicParameter& param =
            def->Measurements[place.Measurement].DynamicParams[place.Parameter];
        DynamicParamControls& c = DynamicParams[place.Measurement][place.Parameter];
        c.Label->setText(Text(param.Name));
        c.Label->adjustSize();
        c.Label->move(place.LabelLeft, place.Top);
        // A bool parameter shows its check box; an int or float parameter shows its line edit.
        QWidget* value = param.Type == TDynamicParamType::Bool ? static_cast<QWidget*>(c.CheckBox)
                                                               : static_cast<QWidget*>(c.Edit);
        // The value sits after the resized label plus kDynamicParamGap, e.g. LabelLeft 10 and a
        // label 80 wide put it at 90 plus the gap.
        value->move(place.LabelLeft + c.Label->width() + kDynamicParamGap, place.Top);
        c.Label->show();
        value->show();
    }
    // Finds the first visible sub-page, e.g. visibility false, false, true gives 2; when none is
    // visible the loop stops at 3.
    int firstSingle = 0;
    while (firstSingle < kMaxMeasurementsPerDefinition - 1 &&
           !layout.SingleSubPageVisible[firstSingle]) {
        ++firstSingle;
    }
    PageControlSingleMeas->setCurrentIndex(firstSingle);
}

// ------------------------------------------------------------- handlers

void TDlgProgramSettingsForm::ButtonOkClick() {
    // The model checks every value read from the controls and either closes the dialog or names
    // the field to correct.
    const TOkOutcome outcome = model_.ButtonOkClick(ReadControls());
    if (outcome.Close) {
        accept();
        return;
    }
    // The dialog stays open with the named control brought forward and focused.
    ShowField(outcome.Field);
}

// Brings the pages that hold the control forward and puts the cursor in it.
void TDlgProgramSettingsForm::ShowField(const std::string& objectName) {
    // findChild searches all descendants by object name; an unknown or empty name leaves the
    // dialog unchanged.
    auto* field = findChild<QWidget*>(Text(objectName));
    if (field == nullptr) {
        return;
    }
    // A tab page's parent is the tab widget's internal stack, whose parent is the QTabWidget, so
    // each ancestor is checked against its grandparent and every enclosing visible tab is made
    // current.
    for (QWidget* w = field; w != nullptr && w != this; w = w->parentWidget()) {
        QWidget* stack = w->parentWidget();
        auto* tabs = stack != nullptr ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
        if (tabs != nullptr && tabs->indexOf(w) >= 0 && tabs->isTabVisible(tabs->indexOf(w))) {
            tabs->setCurrentWidget(w);
        }
    }
    // The offending control gets focus, and a line edit also gets its whole text selected so
    // typing replaces it.
    field->setFocus();
    if (auto* edit = qobject_cast<QLineEdit*>(field)) {
        edit->selectAll();
    }
}

// Controls are read before the model call, since the model changes the selected definition and
// WriteControls would otherwise lose the operator's typing.
void TDlgProgramSettingsForm::ComboBoxMeasuringMethodsChange(int position) {
    TSettingsDialogValues values = ReadControls();
    const TMeasurePagesLayout layout = model_.ComboBoxMeasuringMethodsChange(position);
    // The single-measurement pages now show the selected definition; every
    // other control keeps what the operator typed.
    const TSettingsDialogValues current = model_.ShowCurrentSettings();
    values.Single = current.Single;
    // The method position also comes from the model, so the list shows the position the model
    // accepted.
    values.MethodPosition = current.MethodPosition;
    // The layout is applied before the values are written, matching the order the constructor and
    // Prepare use.
    ApplyLayout(layout);
    WriteControls(values);
}

void TDlgProgramSettingsForm::UpDownSelectJobChange(int job) {
    // Typed values are read before the job changes; if the model refuses the job, the controls
    // stay as they are.
    TSettingsDialogValues values = ReadControls();
    if (!model_.SelectJob(job)) {
        return;
    }
    // The new job's values replace the job page; the program settings keep
    // what the operator typed.
    model_.ShowJobSettings(values);
    ApplyLayout(model_.CurrentLayout());
    WriteControls(values);
}

// Only forwards the choice to the model; it is not called while WriteControls fills the form.
void TDlgProgramSettingsForm::RadioGroupEncoderOderTimeClick(int index) {
    model_.RadioGroupEncoderOderTimeClick(index);
}

// Any id other than 1, including -1, shows the transformation-file page.
void TDlgProgramSettingsForm::RadioGroupCalibTypeClick(int index) {
    PageControlCalibType->setCurrentIndex(index == 1 ? 1 : 0);
}

// An empty function disables the teach button; a non-empty one enables it.
void TDlgProgramSettingsForm::SetCalibrationObjectOpener(std::function<void()> opener) {
    calibrationObjectOpener_ = std::move(opener);
    ButtonDefineCalibrationObject->setEnabled(static_cast<bool>(calibrationObjectOpener_));
}

void TDlgProgramSettingsForm::ButtonOpenTransformationFileClick() {
    // The chooser starts from the current text; an empty result from a cancelled dialog keeps the
    // edit unchanged.
    const QString name = transformationFileChooser_(EditTransformationFile->text());
    if (!name.isEmpty()) {
        EditTransformationFile->setText(name);
    }
}

// The model gets the proposed name along with every way's current result row, and only on
// acceptance does the edit change.
void TDlgProgramSettingsForm::ResultFileClick(int way) {
    const QString name = resultFileChooser_(EditFileNameForSavingResults[way]->text());
    if (name.isEmpty()) {
        return;
    }
    if (model_.AcceptResultFile(way, Std(name), ReadControls().Results)) {
        EditFileNameForSavingResults[way]->setText(name);
    }
}

void TDlgProgramSettingsForm::ImageColorClick(int way) {
    // A cancelled colour dialog yields nullopt and leaves both the model and the swatch unchanged.
    const std::optional<QColor> chosen = colorChooser_(ToQColor(wayColors_[way]));
    if (!chosen) {
        return;
    }
    // The model is told the new colour before the swatch and wayColors_ change.
    const int color = FromQColor(*chosen);
    model_.ImageColorClick(way, color);
    PaintSwatch(way, color);
}

// The stored int is what ReadControls later returns; the style sheet only displays it.
void TDlgProgramSettingsForm::PaintSwatch(int way, int color) {
    wayColors_[way] = color;
    ImageColor[way]->setStyleSheet(
        QString("background-color: %1; border: 1px solid black;").arg(ToQColor(color).name()));
}

// Red is the low byte, then green, then blue, e.g. 0x123456 gives red 0x56, green 0x34, blue 0x12;
// bits above 24 are ignored.
QColor TDlgProgramSettingsForm::ToQColor(int color) {
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

// Inverse of ToQColor; alpha is dropped and the top byte is always 0.
int TDlgProgramSettingsForm::FromQColor(const QColor& color) {
    return color.red() | (color.green() << 8) | (color.blue() << 16);
}

} // namespace tarvix
