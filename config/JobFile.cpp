// Job files: "JobNr<n>.ini" in the config dir, one per job number 0..99. A job
// file holds the regions, detection, filter, method and tolerance values of one
// measuring setup; a key it lacks takes the job default below, which wins over
// the program default of the same key.
#include "config/ProgramSettings.h"
#include "config/SettingsFileCheck.h"
#include "config/SettingsIo.h"
#include "platform/IniFile.h"

#include <spdlog/spdlog.h>

namespace tarvix {

using settings_io::ExchangeDiameterBands;
using settings_io::IniReader;
using settings_io::IniWriter;
using settings_io::Key;

namespace {

// Section names; job files share them with ProgramSettings.ini, so a key such as MoveToCenter has
// the same section and name in both files.
constexpr std::string_view kMeasure = "MEASURE_SETTINGS";
constexpr std::string_view kProgram = "PROGRAM_SETTINGS";
constexpr std::string_view kInterface = "INTERFACE_SETTINGS";
constexpr std::string_view kTransformation = "TransformationFileName";

// Both bounds are inclusive; LoadJob, SaveJob and SelectJob each refuse a number outside them
// before any file is touched.
bool IsValidJob(int job) {
    return job >= kMinJobNumber && job <= kMaxJobNumber;
}

} // namespace

// Job 7 maps to configDir_/JobNr7.ini and job 12 to JobNr12.ini, with no zero padding.
std::filesystem::path TDlgProgramSettings::JobFileName(int job) const {
    return configDir_ / ("JobNr" + std::to_string(job) + ".ini");
}

// Loads under fileCS_ and hands the bottom polynomial to its sink only after that lock is
// released; unlike SelectJob it reloads even when job is already current and notifies no
// job-changed handler.
bool TDlgProgramSettings::LoadJob(int job) {
    if (!IsValidJob(job)) {
        spdlog::warn("Job number {} is outside {}..{}; the job is not loaded", job, kMinJobNumber,
                     kMaxJobNumber);
        return false;
    }
    {
        std::lock_guard lock(fileCS_);
        LoadJobLocked(job);
    }
    HandOverBottomPolynom();
    return true;
}

// Caller must hold fileCS_. A file problem is reported through jobFileWarnings_ but does not stop
// the load, so the job's values fall back to their job defaults; the result is always true.
bool TDlgProgramSettings::LoadJobLocked(int job) {
    const std::string problem = SettingsFileProblem(JobFileName(job));
    if (!problem.empty()) {
        jobFileWarnings_.Warn(
            "{} {}: job {} takes the job defaults, which have no measuring region, "
            "so nothing is measured until one is set",
            JobFileName(job).string(), problem, job);
    }
    const TMemIniFile ini(JobFileName(job));
    TSettingsRegions loaded;
    settings_io::ReadRegions(ini, loaded);
    {
        std::lock_guard lock(cs_);
        regions_.CurrentSelection = std::move(loaded.CurrentSelection);
        for (int i = 0; i < 4; ++i) {
            regions_.CalibrationArea[i] = std::move(loaded.CalibrationArea[i]);
            regions_.MeasuringArea[i] = std::move(loaded.MeasuringArea[i]);
        }
    }
    IniReader reader(ini);
    ExchangeJobValues(reader);
    // Set only after every value is read; SelectJob compares against it to skip reloading the same
    // job.
    currentJob_ = job;
    return true;
}

// Writes the regions in force and the current job values under whatever valid number is given,
// which need not be currentJob_; the result is that of ini.UpdateFile().
bool TDlgProgramSettings::SaveJob(int job) {
    if (!IsValidJob(job)) {
        spdlog::warn("Job number {} is outside {}..{}; the job is not saved", job, kMinJobNumber,
                     kMaxJobNumber);
        return false;
    }
    std::lock_guard lock(fileCS_);
    TMemIniFile ini(JobFileName(job));
    settings_io::WriteRegions(ini, GetRegions());
    IniWriter writer(ini);
    ExchangeJobValues(writer);
    return ini.UpdateFile();
}

// Returns true only when a different valid job was loaded; choosing the current job again returns
// false without reading the file or notifying anyone. The comparison and the load share one
// fileCS_ hold, so two concurrent selections of the same job load it once.
bool TDlgProgramSettings::SelectJob(int job) {
    if (!IsValidJob(job)) {
        jobNumberWarnings_.Warn("Job number {} is outside {}..{}; keeping job {}", job,
                                kMinJobNumber, kMaxJobNumber, currentJob_.load());
        return false;
    }
    {
        std::lock_guard lock(fileCS_);
        if (currentJob_ == job) {
            return false;
        }
        LoadJobLocked(job);
    }
    HandOverBottomPolynom();
    // Handlers run after the lock is dropped and after the polynomial hand-over, so they already
    // see the new job's values.
    NotifyJobChanged(job);
    return true;
}

// Ids come from a counter that only grows, so each registration gets its own id for
// RemoveJobChangedHandler.
int TDlgProgramSettings::AddJobChangedHandler(JobChangedHandler handler) {
    std::lock_guard lock(handlersCS_);
    const int id = nextHandlerId_++;
    jobChangedHandlers_.emplace_back(id, std::move(handler));
    return id;
}

void TDlgProgramSettings::RemoveJobChangedHandler(int id) {
    std::lock_guard lock(handlersCS_);
    std::erase_if(jobChangedHandlers_, [id](const auto& entry) { return entry.first == id; });
}

void TDlgProgramSettings::NotifyJobChanged(int job) {
    // Handlers are copied under handlersCS_ and called without it, so a handler may add or remove
    // handlers; such a change takes effect from the next notification. Empty std::function entries
    // are skipped.
    std::vector<std::pair<int, JobChangedHandler>> handlers;
    {
        std::lock_guard lock(handlersCS_);
        handlers = jobChangedHandlers_;
    }
    for (const auto& [id, handler] : handlers) {
        if (handler) {
            handler(job);
        }
    }
}

// One list serves both directions: Io is IniReader on load and IniWriter on save, so each key,
// section and default is written once here and loading and saving use the same names.
template <class Io> void TDlgProgramSettings::ExchangeJobValues(Io& io) {
    io.Int(kMeasure, "MinAreaToSayThatObjectDetected", MinAreaToSayThatObjectDetected, 50);
    io.Int(kMeasure, "MinAmountOfGoodSnapsToSayThatObjectDetected",
           MinAmountOfGoodSnapsToSayThatObjectDetected, 10);
    io.Bool(kProgram, "MoveToCenter", MoveToCenter, true);
    io.Bool(kProgram, "FillHolesInContour", FillHolesInContour, false);
    io.Int(kMeasure, "MinAmountGoodCoordinates", MinAmountGoodCoordinates, 10);
    io.Int(kProgram, "SizeOfMedian", SizeOfMedian, 1);
    io.Int(kProgram, "SizeOfAverage", SizeOfAverage, 1);
    io.Float(kProgram, "BottomDistanceForFilter", BottomDistanceForFilter, 5.0);
    io.Bool(kProgram, "CheckBoxUseVirtualBottom", CheckBoxUseVirtualBottom, false);
    io.Float(kMeasure, "CalibWidth", CalibWidth, 100.0);
    io.Float(kMeasure, "CalibAngle", CalibAngle, 90.0);
    io.Float(kMeasure, "EncoderResolution", EncoderResolution, 0.5);

    for (int i = 0; i < 4; ++i) {
        io.Int(kMeasure, Key("ColorsForMeasureWays", i), ColorsForMeasureWays[i], 0);
    }

    // The method is stored as the selector position, not as a name; loading goes through
    // SetMethodSelectorPosition so the measuring type and the selected definition follow. With the
    // built-in list, the default position 1 is "Volume linear closed".
    if constexpr (Io::kLoading) {
        SetMethodSelectorPosition(io.ini().ReadInteger(kMeasure, "ComboBoxMeasuringMethods", 1));
    } else {
        io.ini().WriteInteger(kMeasure, "ComboBoxMeasuringMethods", GetMethodSelectorPosition());
    }

    io.Float(kInterface, "XPictureOffset", XPictureOffset, 0.0);
    io.Float(kInterface, "ZPictureOffset", ZPictureOffset, 0.0);
    io.Float(kInterface, "ZoomFactor", ZoomFactor, 1.0);
    io.Bool(kMeasure, "UsePolynomBufferSize", UsePolynomBufferSize, false);
    io.Int(kMeasure, "PolynomBufferSize", PolynomBufferSize, 1);
    io.Int(kMeasure, "PolynomOrderForProofCheck", PolynomOrderForProofCheck, 2);
    io.Float(kMeasure, "HeightUpperTolerance", HeightUpperTolerance, 1.0);
    io.Float(kMeasure, "HeightLowerTolerance", HeightLowerTolerance, -1.0);
    io.Float(kMeasure, "SmallestHoleTolerance", SmallestHoleTolerance, 2.0);
    io.Int(kMeasure, "TypeOfProofCheckMeasurement", TypeOfProofCheckMeasurement, 1);

    for (int i = 0; i < 4; ++i) {
        io.Str(kMeasure, Key("FileNameForSavingResults", i), FileNameForSavingResults[i], "");
        io.Bool(kMeasure, Key("SaveMeasuringResult", i), SaveMeasuringResult[i], false);
        io.Int(kMeasure, Key("SaveEachNResult", i), SaveEachNResult[i], 1000);
    }

    io.Str(kTransformation, "TransformationFileName", TransformationFileName, "");
    ExchangeDiameterBands(io, kProgram, *this);

    // Counts of measurements and parameters come from the definitions held in memory, not from the
    // file, so the keys exchanged depend on what is defined; for the built-in Width definition
    // that is four tolerance values and one dynamic parameter in the section built from
    // MEASURING_SETTINGS_ and 0.
    for (int d = 0; d < kMaxSingleMeasurementDefinitions; ++d) {
        structCoupleOfSingleMeasurements& def = SingleMeasurements[d];
        const std::string s = Key("MEASURING_SETTINGS_", d);
        for (int k = 0; k < def.AmountOfMeasurements; ++k) {
            structSingleMeasurement& m = def.Measurements[k];
            io.Float(s, Key("UpperTolerance", k), m.UpperTolerance, 0.0);
            io.Float(s, Key("LowerTolerance", k), m.LowerTolerance, 0.0);
            io.Float(s, Key("UpperWarning", k), m.UpperWarning, 0.0);
            io.Float(s, Key("LowerWarning", k), m.LowerWarning, 0.0);
            for (int p = 0; p < m.AmountOfDynamicParams; ++p) {
                structDynamicParameter& param = m.DynamicParams[p];
                const std::string key = Key("DynamicParams", k, p);
                auto& ini = io.ini();
                // Each parameter keeps its value in a double; Bool is stored as an ini boolean
                // where any non-zero value counts as true, and Int is truncated on save, so 2.7 is
                // written as 2.
                switch (param.Type) {
                case TDynamicParamType::Bool:
                    if constexpr (Io::kLoading) {
                        param.Value = ini.ReadBool(s, key, false) ? 1.0 : 0.0;
                    } else {
                        ini.WriteBool(s, key, param.Value != 0.0);
                    }
                    break;
                case TDynamicParamType::Int:
                    if constexpr (Io::kLoading) {
                        param.Value = ini.ReadInteger(s, key, 0);
                    } else {
                        ini.WriteInteger(s, key, static_cast<int>(param.Value));
                    }
                    break;
                case TDynamicParamType::Float:
                    io.Float(s, key, param.Value, 0.0);
                    break;
                }
            }
        }
    }
}

} // namespace tarvix
