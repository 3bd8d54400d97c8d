/*
 * Moves values between the settings object and the texts and flags of the settings dialog.
 * ShowCurrentSettings fills a TSettingsDialogValues from the program and job values, writing
 * numbers with fixed decimals. ButtonOkClick walks the edited values back in a fixed order through
 * a TOkPass, which converts each text, writes it straight into its Setting and stops at the first
 * text that does not convert, handing back that field's name. Values taken before such a stop stay
 * written; only a pass that reaches the end saves both files and notifies the job-changed
 * handlers. The immediate handlers change the settings at once, before any OK.
 */
#include "config/SettingsDialogModel.h"

#include "platform/IniFile.h"
#include "platform/MessagePresenter.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <type_traits>

namespace tarvix {

namespace settings_fields {

// Plain concatenation with no separator: band prefix, then kind, then the index in decimal, so
// index 2 makes the name end in "2".
std::string Band(const char* band, const char* kind, int index) {
    return std::string(band) + kind + std::to_string(index);
}

// Both numbers are appended with no separator, e.g. measurement 2, parameter 3 gives
// "EditDynamicParam23".
std::string DynamicParam(int measurement, int parameter) {
    return "EditDynamicParam" + std::to_string(measurement) + std::to_string(parameter);
}

// E.g. way 0 gives "EditSaveEachNResult0".
std::string SaveEachNMsec(int way) {
    return "EditSaveEachNResult" + std::to_string(way);
}

} // namespace settings_fields

namespace {

namespace fields = settings_fields;

constexpr const char* kEncoderMessage = "Encoder coefficient must be bigger than 0";
constexpr const char* kThreadsMessage = "Wrong amount of threads";

// Nested fmt precision: Fixed(1.5, 3) gives "1.500" and Fixed(0.1234567, 2) gives "0.12", rounded.
std::string Fixed(double value, int decimals) {
    return fmt::format("{:.{}f}", value, decimals);
}

// Decimals of the number edits: the encoder factor, the distance between
// cross-sections and the bottom distance, and all others.
constexpr int kEncoderDecimals = 7;
constexpr int kRasterDecimals = 2;
constexpr int kDecimals = 3;

std::string Fixed3(double value) {
    return Fixed(value, kDecimals);
}

// A caption in quotes, as messages name the field they blame.
std::string Q(const std::string& caption) {
    return "\"" + caption + "\"";
}

// The bands of one sub-page and the four settings they edit.
struct BandRefs {
    // References into the settings object or into one single-measurement definition; a BandRefs is
    // valid only while that object lives.
    Setting<double>& LowerTolerance;
    Setting<double>& UpperTolerance;
    Setting<double>& LowerWarning;
    Setting<double>& UpperWarning;
};

// Index b here must match kDiameterPageCaptions[b] and the band index b used in field names;
// reordering one list without the other would pin messages and field names on the wrong settings.
std::array<BandRefs, kDiameterBands> DiameterBands(TDlgProgramSettings& s) {
    return {{
        {s.AverageDiamLowerTolerance, s.AverageDiamUpperTolerance, s.AverageDiamWarningLowerRange,
         s.AverageDiamWarningUpperRange},
        {s.MaxDiamLowerTolerance, s.MaxDiamUpperTolerance, s.MaxDiamWarningLowerRange,
         s.MaxDiamWarningUpperRange},
        {s.MinDiamLowerTolerance, s.MinDiamUpperTolerance, s.MinDiamWarningLowerRange,
         s.MinDiamWarningUpperRange},
        {s.OvalityLowerTolerance, s.OvalityUpperTolerance, s.OvalityWarningLowerRange,
         s.OvalityWarningUpperRange},
    }};
}

// The same four-band shape for one single measurement, so ShowBands and TakeBands serve both kinds
// of sub-page.
BandRefs SingleBands(structSingleMeasurement& m) {
    return {m.LowerTolerance, m.UpperTolerance, m.LowerWarning, m.UpperWarning};
}

// Every band shows three decimals; the OK pass compares against these same strings to spot
// untouched fields.
TBandTexts ShowBands(const BandRefs& b) {
    return {Fixed3(b.LowerTolerance), Fixed3(b.UpperTolerance), Fixed3(b.LowerWarning),
            Fixed3(b.UpperWarning)};
}

constexpr const char* kDiameterPageCaptions[kDiameterBands] = {
    "Diameter settings", "Max diameter settings", "Min diameter settings", "Ovality settings"};

// The single-measurement definition the selector names, nullptr if none.
structCoupleOfSingleMeasurements* SelectedDefinition(TDlgProgramSettings& s) {
    // Any index outside the definition table, including -1 for a method that is not a single
    // measurement, gives nullptr, and callers then skip the single-measurement part.
    const int d = s.GetSelectedSingleMeasurement();
    return d >= 0 && d < kMaxSingleMeasurementDefinitions ? &s.SingleMeasurements[d] : nullptr;
}

int MeasurementCount(const structCoupleOfSingleMeasurements& def) {
    // The count comes from job data; clamping keeps loops inside the arrays, e.g. a negative count
    // gives no measurements at all.
    return std::clamp(def.AmountOfMeasurements, 0, kMaxMeasurementsPerDefinition);
}

int ParamCount(const structSingleMeasurement& m) {
    // Same clamp for the parameter count, e.g. a count above kMaxDynamicParameters is cut to that
    // limit.
    return std::clamp(m.AmountOfDynamicParams, 0, kMaxDynamicParameters);
}

} // namespace

// One OK pass: converts the texts field by field and stops at the first that
// does not convert, with a message that names the field.
class TSettingsDialogModel::TOkPass {
public:
    // failedField_ stays empty until Fail records a field.
    explicit TOkPass(IMessagePresenter& presenter) : presenter_(presenter) {}

    // `what` names the field for the message, its caption in quotes. A text
    // that still shows `current` as the dialog wrote it gives `current`
    // itself, so an untouched field keeps its digits beyond those shown.
    std::optional<double> Float(const std::string& text, const std::string& field,
                                const std::string& what, double current, int decimals) {
        // Example: current 1.23456 with 3 decimals shows as "1.235"; if the text is still "1.235"
        // the result is 1.23456, not 1.235, so pressing OK with no edits never rounds a value.
        if (text == Fixed(current, decimals)) {
            return current;
        }
        // An empty optional means the text did not convert; Fail shows the message and records the
        // field, and the empty optional goes back so the caller stops.
        const auto value = ParseIniFloat(text);
        if (!value) {
            Fail(fmt::format("'{}' is not a valid floating point value for {}", text, what), field);
        }
        return value;
    }
    std::optional<int> Int(const std::string& text, const std::string& field,
                           const std::string& what) {
        // Integers show exactly, so there is no unchanged-text shortcut here.
        const auto value = ParseIniInteger(text);
        if (!value) {
            Fail(fmt::format("'{}' is not a valid integer value for {}", text, what), field);
        }
        return value;
    }
    template <class T>
    bool Take(const std::string& text, const std::string& field, const std::string& what,
              Setting<T>& target, int decimals = kDecimals) {
        // double settings go through Float with their current value for the unchanged-text check;
        // any other T goes through Int. In both branches the target is written only on success, so
        // a bad text leaves the old value.
        if constexpr (std::is_same_v<T, double>) {
            const auto value = Float(text, field, what, target, decimals);
            if (value) {
                target = *value;
            }
            return value.has_value();
        } else {
            const auto value = Int(text, field, what);
            if (value) {
                target = *value;
            }
            return value.has_value();
        }
    }
    bool TakeBands(const TBandTexts& texts, const BandRefs& refs, const char* band, int index,
                   const std::string& page) {
        using namespace settings_fields;
        // E.g. "\"Lower tolerance\" of \"Ovality settings\"" names both the band and its page.
        const std::string of = " of " + Q(page);
        // The && chain stops at the first band that fails; bands earlier in the order (lower
        // tolerance, upper tolerance, lower warning, upper warning) are already written by then.
        return Take(texts.LowerTolerance, Band(band, LowerTolerance, index),
                    Q("Lower tolerance") + of, refs.LowerTolerance) &&
               Take(texts.UpperTolerance, Band(band, UpperTolerance, index),
                    Q("Upper tolerance") + of, refs.UpperTolerance) &&
               Take(texts.LowerWarning, Band(band, LowerWarning, index), Q("Lower warning") + of,
                    refs.LowerWarning) &&
               Take(texts.UpperWarning, Band(band, UpperWarning, index), Q("Upper warning") + of,
                    refs.UpperWarning);
    }
    // The message is shown at once; a later Fail would overwrite the recorded field.
    void Fail(const std::string& message, const std::string& field) {
        presenter_.Error(message);
        failedField_ = field;
    }
    // The dialog uses the field name to point at the text that failed.
    TOkOutcome Stop() const { return {false, failedField_}; }

private:
    IMessagePresenter& presenter_;
    std::string failedField_;
};

TSettingsDialogModel::TSettingsDialogModel(TDlgProgramSettings& settings,
                                           IMessagePresenter& presenter)
    : settings_(settings), presenter_(presenter) {}

// --------------------------------------------------------------- showing

TSettingsDialogValues TSettingsDialogModel::ShowCurrentSettings() const {
    const TDlgProgramSettings& s = settings_;
    TSettingsDialogValues v;
    v.MasterScanner = s.UpDownMasterScanner;
    v.AmountOfScanners = s.AmountOfScanners;
    v.MasterScannerForEncoder = s.UpDownMasterScannerForIncoder;
    v.InvertEncoderDirection = s.CheckBoxChangeEncoderDirection;
    v.EncoderCoef = Fixed(s.EncoderCoef, kEncoderDecimals);
    v.TimeResolution = Fixed3(s.TimeResolution);
    v.AxisSource = s.RadioGroupEncoderOderTime;
    v.MeasureThreads = std::to_string(s.MaxMeasureThreadsForNextStart.load());
    v.StartScanners = s.StartScannersAutomaticaly;
    for (int i = 0; i < 4; ++i) {
        v.StartServer[i] = s.StartServerAutomaticaly[i];
    }
    v.StartMeasure = s.CheckBoxStartMeasureAutomatically;
    v.MoveInBothDirections = s.CheckBoxMoveInBothDirections;
    v.MirrorX = s.MirrorX;
    v.MirrorY = s.MirrorY;
    v.DelayInitialization = s.WaitForOldGLSynchronization;
    v.StepFor3D = s.StepFor3DDrawing;
    v.UseIntensityAsColor = s.CheckBoxUseIntensityAsColor;
    // The job-dependent values are filled by the separate ShowJobSettings.
    ShowJobSettings(v);
    return v;
}

void TSettingsDialogModel::ShowJobSettings(TSettingsDialogValues& v) const {
    TDlgProgramSettings& s = settings_;
    // The current job is -1 until a job is loaded; that shows as job 0.
    v.Job = std::max(s.GetCurrentJob(), 0);
    v.MethodPosition = s.GetMethodSelectorPosition();
    v.MinArea = std::to_string(s.MinAreaToSayThatObjectDetected.load());
    v.MinGoodSnaps = std::to_string(s.MinAmountOfGoodSnapsToSayThatObjectDetected.load());
    v.MinPoints = std::to_string(s.MinAmountGoodCoordinates.load());
    v.EncoderResolution = Fixed(s.EncoderResolution, kRasterDecimals);
    v.MoveToCenter = s.MoveToCenter;
    v.CloseBigGaps = s.FillHolesInContour;
    v.UsePolynomBuffer = s.UsePolynomBufferSize;
    v.PolynomBufferSize = s.PolynomBufferSize;
    v.PolynomOrder = s.PolynomOrderForProofCheck;
    v.HeightUpperTolerance = Fixed3(s.HeightUpperTolerance);
    v.HeightLowerTolerance = Fixed3(s.HeightLowerTolerance);
    v.HoleTolerance = Fixed3(s.SmallestHoleTolerance);
    v.ProofCheckType = s.TypeOfProofCheckMeasurement;
    const auto bands = DiameterBands(s);
    for (int b = 0; b < kDiameterBands; ++b) {
        v.Diameter[b] = ShowBands(bands[b]);
    }
    v.MedianSize = s.SizeOfMedian;
    v.AverageSize = s.SizeOfAverage;
    // Reset first, so entries past the definition's count, or all of them when no definition is
    // selected, carry default texts and flags.
    v.Single = {};
    if (structCoupleOfSingleMeasurements* def = SelectedDefinition(s)) {
        for (int k = 0; k < MeasurementCount(*def); ++k) {
            structSingleMeasurement& m = def->Measurements[k];
            v.Single[k].Bands = ShowBands(SingleBands(m));
            for (int p = 0; p < ParamCount(m); ++p) {
                const structDynamicParameter& param = m.DynamicParams[p];
                // Bool parameters become a check box (any non-zero value is checked), Int ones a
                // truncated integer (2.9 shows "2"), Float ones three decimals.
                switch (param.Type) {
                case TDynamicParamType::Bool:
                    v.Single[k].ParamChecked[p] = param.Value != 0.0;
                    break;
                case TDynamicParamType::Int:
                    v.Single[k].ParamText[p] = std::to_string(static_cast<int>(param.Value));
                    break;
                case TDynamicParamType::Float:
                    v.Single[k].ParamText[p] = Fixed3(param.Value);
                    break;
                }
            }
        }
    }
    // Two decimals, the same count ButtonOkClick passes for this field, so an untouched text
    // matches exactly.
    v.BottomDistance = Fixed(s.BottomDistanceForFilter, kRasterDecimals);
    v.UseVirtualBottom = s.CheckBoxUseVirtualBottom;
    v.RectangleCalibration = s.UseOldCalibration;
    v.CalibWidth = Fixed3(s.CalibWidth);
    v.TransformationFile = s.TransformationFileName;
    for (int w = 0; w < 4; ++w) {
        v.Results[w] = {s.FileNameForSavingResults[w], s.SaveMeasuringResult[w],
                        std::to_string(s.SaveEachNResult[w].load())};
        v.WayColors[w] = s.ColorsForMeasureWays[w];
    }
}

TMeasurePagesLayout TSettingsDialogModel::CurrentLayout() const {
    return LayoutMeasurePages(settings_.GetCurrentMeasuringType(), settings_.GetMeasurementName(),
                              SelectedDefinition(settings_));
}

// ------------------------------------------------------------------- OK

TOkOutcome TSettingsDialogModel::ButtonOkClick(const TSettingsDialogValues& v) {
    namespace f = settings_fields;
    TDlgProgramSettings& s = settings_;
    // The steps run in this fixed order; a failing step returns at once, leaving the values of
    // earlier steps written and nothing saved.
    TOkPass pass(presenter_);

    // 1. Calibration object width and the 3D drawing step.
    if (!pass.Take(v.CalibWidth, f::CalibWidth, Q("Width of calibration object (mm)"),
                   s.CalibWidth)) {
        return pass.Stop();
    }
    // Both copies are set, so the 3D view uses the new step at once as well as after the next save
    // and load.
    s.StepFor3DDrawing = v.StepFor3D;
    s.StepFor3DDrawingInUse = v.StepFor3D;

    // 2. The encoder factor: a factor of 0 stops everything, and so does a
    // negative one, which would turn every length negative.
    const auto coef = pass.Float(v.EncoderCoef, f::EncoderCoef, Q("Encoder->mm factor"),
                                 s.EncoderCoef, kEncoderDecimals);
    if (!coef) {
        return pass.Stop();
    }
    // Written as !(> 0), so a NaN, should one parse, is refused as well as 0 and negatives.
    if (!(*coef > 0.0)) {
        pass.Fail(kEncoderMessage, f::EncoderCoef);
        return pass.Stop();
    }

    // 3. Distance between cross-sections, encoder factor, flags, detection,
    // filters, scanners, bottom distance, time resolution.
    if (!pass.Take(v.EncoderResolution, f::EncoderResolution,
                   Q("Distance between coss sections(mm)"), s.EncoderResolution, kRasterDecimals)) {
        return pass.Stop();
    }
    s.EncoderCoef = *coef;
    s.MoveToCenter = v.MoveToCenter;
    s.FillHolesInContour = v.CloseBigGaps;
    for (int i = 0; i < 4; ++i) {
        s.StartServerAutomaticaly[i] = v.StartServer[i];
    }
    s.StartScannersAutomaticaly = v.StartScanners;
    s.MirrorX = v.MirrorX;
    s.MirrorY = v.MirrorY;
    s.CheckBoxChangeEncoderDirection = v.InvertEncoderDirection;
    s.CheckBoxMoveInBothDirections = v.MoveInBothDirections;
    s.CheckBoxStartMeasureAutomatically = v.StartMeasure;
    s.CheckBoxUseIntensityAsColor = v.UseIntensityAsColor;
    // Out-of-range spin values are clamped to 1..4 with no message.
    s.UpDownMasterScanner = std::clamp(v.MasterScanner, 1, 4);
    s.UpDownMasterScannerForIncoder = std::clamp(v.MasterScannerForEncoder, 1, 4);
    if (!pass.Take(v.MinArea, f::MinArea, Q("Min. cross section to start and stop an object"),
                   s.MinAreaToSayThatObjectDetected) ||
        !pass.Take(v.MinGoodSnaps, f::MinGoodSnaps,
                   Q("Min. amount of valid cross section to start and stop an object"),
                   s.MinAmountOfGoodSnapsToSayThatObjectDetected)) {
        return pass.Stop();
    }
    s.SizeOfMedian = v.MedianSize;
    s.SizeOfAverage = v.AverageSize;
    if (!pass.Take(v.MinPoints, f::MinPoints,
                   Q("Min. amount of points to start and stop an object"),
                   s.MinAmountGoodCoordinates)) {
        return pass.Stop();
    }
    // Clamped to 1..4 like the master scanners, again with no message.
    s.AmountOfScanners = std::clamp(v.AmountOfScanners, 1, 4);
    if (!pass.Take(v.BottomDistance, f::BottomDistance,
                   Q("Distance from bottom to determine coordinates"), s.BottomDistanceForFilter,
                   kRasterDecimals)) {
        return pass.Stop();
    }
    s.CheckBoxUseVirtualBottom = v.UseVirtualBottom;
    if (!pass.Take(v.TimeResolution, f::TimeResolution, Q("Time resolution"), s.TimeResolution)) {
        return pass.Stop();
    }

    // 4. Measuring threads for the next start: outside 1..10 the old count
    // stays and OK goes on.
    const auto threads = pass.Int(v.MeasureThreads, f::MeasureThreads,
                                  Q("Amount of measuring threads 1-10 (needs a new start!!!)"));
    if (!threads) {
        return pass.Stop();
    }
    // Only the copy for the next start changes; MAX_MEASURE_THREADS keeps the count in force since
    // start.
    if (*threads >= 1 && *threads <= kMaxMeasureThreadsLimit) {
        s.MaxMeasureThreadsForNextStart = *threads;
    } else {
        // Shown through the presenter directly, not Fail, so no field is recorded and the outcome
        // stays a success.
        presenter_.Error(kThreadsMessage);
    }

    // 5. Proof check, transformation file, diameter bands, scanner delay,
    // calibration method.
    s.UsePolynomBufferSize = v.UsePolynomBuffer;
    // Buffer size and polynomial order are taken as given, without range checks.
    s.PolynomBufferSize = v.PolynomBufferSize;
    s.PolynomOrderForProofCheck = v.PolynomOrder;
    if (!pass.Take(v.HeightUpperTolerance, f::HeightUpperTolerance, Q("Upper tolerance"),
                   s.HeightUpperTolerance) ||
        !pass.Take(v.HeightLowerTolerance, f::HeightLowerTolerance, Q("Lower tolerance"),
                   s.HeightLowerTolerance) ||
        !pass.Take(v.HoleTolerance, f::HoleTolerance, Q("Hole tolerance"),
                   s.SmallestHoleTolerance)) {
        return pass.Stop();
    }
    // 0 line, 1 polynomial, 2 circle; anything else is clamped into that range.
    s.TypeOfProofCheckMeasurement = std::clamp(v.ProofCheckType, 0, 2);
    s.TransformationFileName = v.TransformationFile;
    const auto bands = DiameterBands(s);
    for (int b = 0; b < kDiameterBands; ++b) {
        // b selects the settings, the field name and the page caption together.
        if (!pass.TakeBands(v.Diameter[b], bands[b], f::DiameterBand, b,
                            kDiameterPageCaptions[b])) {
            return pass.Stop();
        }
    }
    s.WaitForOldGLSynchronization = v.DelayInitialization;
    s.UseOldCalibration = v.RectangleCalibration;

    // 6. The bands and parameters of the selected single measurements.
    if (structCoupleOfSingleMeasurements* def = SelectedDefinition(s)) {
        // The count is clamped, so k never passes the arrays of the definition or of v.Single.
        for (int k = 0; k < MeasurementCount(*def); ++k) {
            structSingleMeasurement& m = def->Measurements[k];
            const TSingleMeasurementTexts& texts = v.Single[k];
            if (!pass.TakeBands(texts.Bands, SingleBands(m), f::SingleBand, k,
                                m.Name + " settings")) {
                return pass.Stop();
            }
            for (int p = 0; p < ParamCount(m); ++p) {
                structDynamicParameter& param = m.DynamicParams[p];
                const std::string field = f::DynamicParam(k, p);
                // Bool comes from the check box, Int is parsed and kept as a double, Float goes
                // through Take with the parameter's current value for the unchanged-text check.
                if (param.Type == TDynamicParamType::Bool) {
                    param.Value = texts.ParamChecked[p] ? 1.0 : 0.0;
                } else if (param.Type == TDynamicParamType::Int) {
                    const auto value = pass.Int(texts.ParamText[p], field, Q(param.Name));
                    if (!value) {
                        return pass.Stop();
                    }
                    param.Value = *value;
                } else if (!pass.Take(texts.ParamText[p], field, Q(param.Name), param.Value)) {
                    return pass.Stop();
                }
            }
        }
    }

    // 7. Result files of the ways.
    for (int w = 0; w < 4; ++w) {
        // The name and the flag are written before the number is checked, so a bad number for way
        // 2 leaves ways 0..1 and way 2's name and flag already written.
        s.FileNameForSavingResults[w] = v.Results[w].FileName;
        s.SaveMeasuringResult[w] = v.Results[w].Save;
        if (!pass.Take(v.Results[w].SaveEachNMsec, f::SaveEachNMsec(w),
                       Q("Save result each n msec."), s.SaveEachNResult[w])) {
            return pass.Stop();
        }
    }

    // 8. Save, close, tell the main window.
    const int job = s.GetCurrentJob();
    // A failed save is reported but OK still succeeds and the handlers are still told.
    if (!s.SaveJob(job)) {
        presenter_.Error("The job could not be saved in " + s.JobFileName(job).string());
    }
    if (!s.SaveSettings()) {
        presenter_.Error("The program settings could not be saved in " +
                         s.SettingsFileName().string());
    }
    // Handlers get the current job even when one of the saves failed.
    s.NotifyJobChanged(job);
    return {true, {}};
}

// ------------------------------------------------------- immediate handlers

TMeasurePagesLayout TSettingsDialogModel::ComboBoxMeasuringMethodsChange(int position) {
    // The method identifier and the selected definition follow the position at once, so the layout
    // built next already reflects the new method, before any OK.
    settings_.SetMethodSelectorPosition(position);
    return CurrentLayout();
}

void TSettingsDialogModel::RadioGroupEncoderOderTimeClick(int index) {
    // Index 0 is the encoder, 1 the time; other values are clamped into that range.
    settings_.RadioGroupEncoderOderTime = std::clamp(index, 0, 1);
}

void TSettingsDialogModel::ImageColorClick(int way, int color) {
    // Ways outside 0..3 are ignored silently.
    if (way >= 0 && way < 4) {
        settings_.ColorsForMeasureWays[way] = color;
    }
}

// True only if the settings object switched to another valid job.
bool TSettingsDialogModel::SelectJob(int job) {
    return settings_.SelectJob(job);
}

bool TSettingsDialogModel::AcceptResultFile(int way, const std::string& name,
                                            const std::array<TResultFileTexts, 4>& results) {
    // An empty name or a way outside 0..3 is refused without a message.
    if (name.empty() || way < 0 || way >= 4) {
        return false;
    }
    // lexically_normal compares spellings without touching the file system, e.g. "a/./r.txt" and
    // "a/r.txt" match, while a relative and an absolute path to one file do not.
    const auto chosen = std::filesystem::path(name).lexically_normal();
    // Only other ways that already have a name take part in the check.
    for (int other = 0; other < 4; ++other) {
        if (other != way && !results[other].FileName.empty() &&
            std::filesystem::path(results[other].FileName).lexically_normal() == chosen) {
            presenter_.Error("Such file name allready defined for another measuring way");
            return false;
        }
    }
    return true;
}

} // namespace tarvix
