#pragma once
// The rules of the settings dialog, without a display: what every control
// shows (ShowCurrentSettings), what OK checks, takes and saves and in which
// order (ButtonOkClick), and the handlers whose change takes effect at once.
// The dialog widget only moves the controls' contents in and out of a
// TSettingsDialogValues; every message goes through the presenter.
//
// Values typed into the controls are held only there until OK; Cancel takes
// nothing. Immediate (kept on Cancel): the method selector, the axis source,
// the colours of the ways and the job selector.
#include "config/MeasurePagesLayout.h"
#include "config/ProgramSettings.h"
#include "config/SingleMeasurements.h"

#include <array>
#include <string>

namespace tarvix {

class IMessagePresenter;

// One tolerance band and one warning band, as their edits show them.
struct TBandTexts {
    std::string LowerTolerance;
    std::string UpperTolerance;
    std::string LowerWarning;
    std::string UpperWarning;
};

// The diameter sub-pages, in their order.
enum TDiameterBand : int { BandAverageDiameter, BandMaxDiameter, BandMinDiameter, BandOvality };
constexpr int kDiameterBands = 4;

// Sub-page k of the single measurements: its bands and the values of its
// dynamic parameters (check box state for a bool, text otherwise).
struct TSingleMeasurementTexts {
    TBandTexts Bands;
    std::array<bool, kMaxDynamicParameters> ParamChecked{};
    std::array<std::string, kMaxDynamicParameters> ParamText{};
};

struct TResultFileTexts {
    std::string FileName;
    bool Save = false;
    std::string SaveEachNMsec;
};

// The contents of every control of the dialog. Number edits are text (what
// the operator typed); up-down selectors and check boxes are their state.
struct TSettingsDialogValues {
    // "Program settings"
    int MasterScanner = 1;
    int AmountOfScanners = 4;
    int MasterScannerForEncoder = 1;
    bool InvertEncoderDirection = false;
    std::string EncoderCoef;
    std::string TimeResolution;
    int AxisSource = 1; // "Define Y-axe": 0 "Use encoder", 1 "Use time"
    std::string MeasureThreads;
    bool StartScanners = false;
    std::array<bool, 4> StartServer{};
    bool StartMeasure = false;
    bool MoveInBothDirections = false;
    bool MirrorX = false;
    bool MirrorY = false;
    bool DelayInitialization = false;

    // "Job settings"
    int Job = 0;
    int MethodPosition = -1;
    std::string MinArea;
    std::string MinGoodSnaps;
    std::string MinPoints;
    std::string EncoderResolution;
    bool MoveToCenter = false;
    bool CloseBigGaps = false;
    bool UsePolynomBuffer = false;
    int PolynomBufferSize = 1;
    int PolynomOrder = 2;
    std::string HeightUpperTolerance;
    std::string HeightLowerTolerance;
    std::string HoleTolerance;
    int ProofCheckType = 1; // "Messmethode": 0 line, 1 polynomial, 2 circle
    std::array<TBandTexts, kDiameterBands> Diameter{};
    int MedianSize = 0;
    int AverageSize = 0;
    std::array<TSingleMeasurementTexts, kMaxMeasurementsPerDefinition> Single{};
    std::string BottomDistance;
    bool UseVirtualBottom = false;
    bool RectangleCalibration = true; // second item of the calibration type
    std::string CalibWidth;
    std::string TransformationFile;
    std::array<TResultFileTexts, 4> Results{};

    // "Interface"
    int StepFor3D = 1;
    bool UseIntensityAsColor = false;
    std::array<int, 4> WayColors{}; // 0x00BBGGRR, shown in the swatches
};

// Object names of the controls that hold text, named in OK's failure report so
// the dialog can put the cursor into the field that stopped it.
namespace settings_fields {
inline constexpr const char* EncoderCoef = "EditEncoderCoef";
inline constexpr const char* TimeResolution = "EditTimeResolution";
inline constexpr const char* MeasureThreads = "EditMeasureThreads";
inline constexpr const char* MinArea = "EditMinArea";
inline constexpr const char* MinGoodSnaps = "EditMinGoodSnaps";
inline constexpr const char* MinPoints = "EditMinPoints";
inline constexpr const char* EncoderResolution = "EditEncoderResolution";
inline constexpr const char* HeightUpperTolerance = "EditHeightUpperTolerance";
inline constexpr const char* HeightLowerTolerance = "EditHeightLowerTolerance";
inline constexpr const char* HoleTolerance = "EditHoleTolerance";
inline constexpr const char* BottomDistance = "EditBottomDistance";
inline constexpr const char* CalibWidth = "EditCalibWidth";
// Indexed fields: the base name followed by the index (band k of the diameter
// or single-measurement sub-page k, way w, parameter k then p).
std::string Band(const char* band, const char* kind, int index);
std::string DynamicParam(int measurement, int parameter);
std::string SaveEachNMsec(int way);
inline constexpr const char* DiameterBand = "EditDiameter";
inline constexpr const char* SingleBand = "EditSingle";
inline constexpr const char* LowerTolerance = "LowerTolerance";
inline constexpr const char* UpperTolerance = "UpperTolerance";
inline constexpr const char* LowerWarning = "LowerWarning";
inline constexpr const char* UpperWarning = "UpperWarning";
} // namespace settings_fields

// What OK did: the dialog closes, or stays open with the cursor in `Field`
// (empty when no field is to blame).
struct TOkOutcome {
    bool Close = false;
    std::string Field;
};

class TSettingsDialogModel {
public:
    TSettingsDialogModel(TDlgProgramSettings& settings, IMessagePresenter& presenter);

    // Every setting in the text of its control: 7 decimals for the encoder
    // factor, 2 for the distance between cross-sections and the bottom
    // distance, 3 for all other decimals.
    TSettingsDialogValues ShowCurrentSettings() const;
    // Only the values a job load replaces (the "Job settings" page and the
    // colours); the other fields of `values` keep what they hold.
    void ShowJobSettings(TSettingsDialogValues& values) const;

    // The pages the current method shows.
    TMeasurePagesLayout CurrentLayout() const;

    // OK: checks, takes and saves in the fixed order; messages through the
    // presenter. After a full pass the job and program settings are saved and
    // the job-changed handlers are called.
    TOkOutcome ButtonOkClick(const TSettingsDialogValues& values);

    // ---- handlers that take effect at once
    // The method selector: the new method is in force for every reader.
    TMeasurePagesLayout ComboBoxMeasuringMethodsChange(int position);
    // "Define Y-axe": 0 "Use encoder", 1 "Use time".
    void RadioGroupEncoderOderTimeClick(int index);
    // A way's colour, confirmed in the colour dialog.
    void ImageColorClick(int way, int color);
    // The job selector: loads the job if it is another one (true).
    bool SelectJob(int job);
    // A result file chosen for `way` (0..3): refused with a message when one
    // of the other ways' edits holds the same name (false); otherwise true and
    // the name belongs into the way's edit.
    bool AcceptResultFile(int way, const std::string& name,
                          const std::array<TResultFileTexts, 4>& results);

private:
    class TOkPass;

    TDlgProgramSettings& settings_;
    IMessagePresenter& presenter_;
};

} // namespace tarvix
