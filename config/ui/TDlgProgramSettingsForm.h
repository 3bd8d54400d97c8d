#pragma once
// The settings dialog ("Settings"): a thin view over TSettingsDialogModel. It
// moves the settings into its controls when it is shown and the controls'
// contents into the model on OK; the pages the measuring method shows, what
// OK takes and every message come from the model.
//
// The main window opens it with Execute(page, onlyThisPage). After OK has
// saved the job and the program settings, the settings object's job-changed
// handlers run (register with TDlgProgramSettings::AddJobChangedHandler).
#include "config/SettingsDialogModel.h"

#include <QColor>
#include <QDialog>
#include <QString>

#include <array>
#include <functional>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTabWidget;
class QWidget;

namespace tarvix {

class TDlgProgramSettingsForm : public QDialog {
    Q_OBJECT
public:
    // The pages of the main page control.
    enum Page { PageProgramSettings = 0, PageJobSettings = 1, PageInterface = 2 };

    TDlgProgramSettingsForm(TDlgProgramSettings& settings, IMessagePresenter& presenter,
                            QWidget* parent = nullptr);

    // Shows the current settings on `page` (modal); with `onlyThisPage` the
    // other two tabs are hidden while it is open. QDialog::Accepted after OK.
    int Execute(int page, bool onlyThisPage);
    // What Execute does before it waits: choose the page and show the current
    // settings. For tests and screenshots, which show the dialog themselves.
    void Prepare(int page, bool onlyThisPage);

    // The choosers behind the "..." buttons and the colour swatches; the
    // defaults are the standard file and colour dialogs. An empty name or no
    // colour means the operator cancelled.
    using FileChooser = std::function<QString(const QString& current)>;
    using ColorChooser = std::function<std::optional<QColor>(const QColor& current)>;
    void SetResultFileChooser(FileChooser chooser) { resultFileChooser_ = std::move(chooser); }
    void SetTransformationFileChooser(FileChooser chooser) {
        transformationFileChooser_ = std::move(chooser);
    }
    void SetColorChooser(ColorChooser chooser) { colorChooser_ = std::move(chooser); }
    // What "Define calibration object" opens (the teach-in dialog); the
    // button is enabled once it is given.
    void SetCalibrationObjectOpener(std::function<void()> opener);

    // 0x00BBGGRR <-> QColor.
    static QColor ToQColor(int color);
    static int FromQColor(const QColor& color);

private slots:
    void ButtonOkClick();
    void ComboBoxMeasuringMethodsChange(int position);
    void UpDownSelectJobChange(int job);
    void RadioGroupEncoderOderTimeClick(int index);
    void RadioGroupCalibTypeClick(int index);
    void ButtonOpenTransformationFileClick();

private:
    // One tolerance band and one warning band with their four edits.
    struct BandEdits {
        QLineEdit* LowerTolerance = nullptr;
        QLineEdit* UpperTolerance = nullptr;
        QLineEdit* LowerWarning = nullptr;
        QLineEdit* UpperWarning = nullptr;
    };
    // The controls of one dynamic parameter place on a single-measurement
    // sub-page; the check box or the edit is shown by the parameter's type.
    struct DynamicParamControls {
        QLabel* Label = nullptr;
        QCheckBox* CheckBox = nullptr;
        QLineEdit* Edit = nullptr;
    };

    QWidget* BuildProgramPage();
    QWidget* BuildJobPage();
    QWidget* BuildInterfacePage();
    QWidget* BuildVolumePage();
    QWidget* BuildProofCheckPage();
    QWidget* BuildDiameterPage();
    QWidget* BuildAverageMedianPage();
    QWidget* BuildSingleMeasurementsPage();
    QWidget* BuildBottomPage();
    QWidget* BuildCalibrationPage();
    QWidget* BuildSavingPage();
    QWidget* BuildBands(const char* band, int index, BandEdits& edits);

    TSettingsDialogValues ReadControls() const;
    void WriteControls(const TSettingsDialogValues& values);
    void ApplyLayout(const TMeasurePagesLayout& layout);
    void ShowField(const std::string& objectName);
    void ResultFileClick(int way);
    void ImageColorClick(int way);
    void PaintSwatch(int way, int color);
    const structCoupleOfSingleMeasurements* SelectedDefinition() const;

    TDlgProgramSettings& settings_;
    TSettingsDialogModel model_;
    FileChooser resultFileChooser_;
    FileChooser transformationFileChooser_;
    ColorChooser colorChooser_;
    std::function<void()> calibrationObjectOpener_;
    QPushButton* ButtonDefineCalibrationObject = nullptr;

    QTabWidget* PageControl1 = nullptr;
    // "Program settings"
    QSpinBox* UpDownMasterScanner = nullptr;
    QSpinBox* UpDownAmountOfScanners = nullptr;
    QSpinBox* UpDownMasterScannerForIncoder = nullptr;
    QCheckBox* CheckBoxChangeEncoderDirection = nullptr;
    QLineEdit* EditEncoderCoef = nullptr;
    QLineEdit* EditTimeResolution = nullptr;
    QButtonGroup* RadioGroupEncoderOderTime = nullptr;
    QLineEdit* EditMeasureThreads = nullptr;
    QCheckBox* CheckBoxStartScannersAutomaticaly = nullptr;
    std::array<QCheckBox*, 4> CheckBoxStartServerAutomaticaly{};
    QCheckBox* CheckBoxStartMeasureAutomatically = nullptr;
    QCheckBox* CheckBoxMoveInBothDirections = nullptr;
    QCheckBox* CheckBoxMirrorX = nullptr;
    QCheckBox* CheckBoxMirrorY = nullptr;
    QCheckBox* CheckBoxWaitForOldGLSynchronization = nullptr;
    // "Job settings"
    QSpinBox* UpDownSelectJob = nullptr;
    QComboBox* ComboBoxMeasuringMethods = nullptr;
    QTabWidget* PageControlMeasureSettings = nullptr;
    QTabWidget* PageControlMeasureType = nullptr;
    QLineEdit* EditMinArea = nullptr;
    QLineEdit* EditMinGoodSnaps = nullptr;
    QLineEdit* EditMinPoints = nullptr;
    QLineEdit* EditEncoderResolution = nullptr;
    QCheckBox* CheckBoxMoveToCenter = nullptr;
    QCheckBox* CheckBoxFillHolesInContour = nullptr;
    QCheckBox* CheckBoxUsePolynomBufferSize = nullptr;
    QSpinBox* UpDownPolynomBufferSize = nullptr;
    QSpinBox* UpDownPolynomOrder = nullptr;
    QLineEdit* EditHeightUpperTolerance = nullptr;
    QLineEdit* EditHeightLowerTolerance = nullptr;
    QLineEdit* EditHoleTolerance = nullptr;
    QButtonGroup* RadioGroupMessmethode = nullptr;
    std::array<BandEdits, kDiameterBands> DiameterBands{};
    QSpinBox* UpDownMedian = nullptr;
    QSpinBox* UpDownAverage = nullptr;
    QTabWidget* PageControlSingleMeas = nullptr;
    std::array<BandEdits, kMaxMeasurementsPerDefinition> SingleBands{};
    std::array<std::array<DynamicParamControls, kMaxDynamicParameters>,
               kMaxMeasurementsPerDefinition>
        DynamicParams{};
    QLineEdit* EditBottomDistance = nullptr;
    QCheckBox* CheckBoxUseVirtualBottom = nullptr;
    QButtonGroup* RadioGroupCalibType = nullptr;
    QStackedWidget* PageControlCalibType = nullptr;
    QLineEdit* EditTransformationFile = nullptr;
    QLineEdit* EditCalibWidth = nullptr;
    std::array<QLineEdit*, 4> EditFileNameForSavingResults{};
    std::array<QCheckBox*, 4> CheckBoxSaveMeasuringResult{};
    std::array<QLineEdit*, 4> EditSaveEachNResult{};
    // "Interface"
    QSpinBox* UpDownStepFor3DDrawing = nullptr;
    QCheckBox* CheckBoxUseIntensityAsColor = nullptr;
    std::array<QPushButton*, 4> ImageColor{};
    std::array<int, 4> wayColors_{};
};

} // namespace tarvix
