/*
 * Loads and saves the program-wide settings in ProgramSettings.ini in the config directory and
 * keeps the measuring-method selector. One template, ExchangeProgramValues, lists every key for
 * both directions, fed an IniReader on load and an IniWriter on save; loading then clamps counts
 * and ports and finally loads the stored job, whose values overwrite keys the job file shares.
 * File work runs under fileCS_, regions and the bottom polynomial under cs_, the selector under
 * selectorCS_, and the polynomial sink and job handlers under handlersCS_.
 */
#include "config/ProgramSettings.h"

#include "config/SettingsFileCheck.h"
#include "config/SettingsIo.h"
#include "platform/IniFile.h"

#include <spdlog/spdlog.h>

#include <algorithm>

namespace tarvix {

using settings_io::ExchangeDiameterBands;
using settings_io::IniReader;
using settings_io::IniWriter;
using settings_io::Key;

namespace {

constexpr const char* kSettingsFile = "ProgramSettings.ini";
constexpr std::string_view kSettings = "SETTINGS";
constexpr std::string_view kMeasure = "MEASURE_SETTINGS";
constexpr std::string_view kProgram = "PROGRAM_SETTINGS";
constexpr std::string_view kInterface = "INTERFACE_SETTINGS";
constexpr std::string_view kTransformation = "TransformationFileName";
// Keys of this program's own, in a section of their own.
constexpr std::string_view kPlcServers = "TARVIX_PLC_SERVERS";
constexpr std::string_view kModbus = "TARVIX_MODBUS";
constexpr std::string_view kMqtt = "TARVIX_MQTT";

// The three names the selector always knew, in their stored positions 0..2,
// then the other methods (single measurements are offered by definition name).
constexpr std::pair<const char*, int> kMethodNames[] = {
    {"Calibration", MeasureTypeCalibration},
    {"Volume linear closed", MeasureTypeVolumeLinearClosed},
    {"Calibration virtual bottom", MeasureTypeVirtualBottom},
    {"Volume circular closed", MeasureTypeVolumeCircularClosed},
    {"Proof check", MeasureTypeProofCheck},
    {"Diameter", MeasureTypeDiameter},
};

} // namespace

// Seeds the one built-in single-measurement definition, Width, with one Bool parameter, then
// registers every method name; a definition is found by its own name and maps to
// MeasureTypeSingleMeasurement. emplace keeps the first entry, so a definition named like a fixed
// method does not replace it.
TDlgProgramSettings::TDlgProgramSettings(std::filesystem::path configDir)
    : configDir_(std::move(configDir)) {
    structCoupleOfSingleMeasurements& width = SingleMeasurements[0];
    width.Name = "Width";
    width.AmountOfMeasurements = 1;
    width.Measurements[0].Name = "Width";
    width.Measurements[0].AmountOfDynamicParams = 1;
    width.Measurements[0].DynamicParams[0].Name = "Calc. length of surface";
    width.Measurements[0].DynamicParams[0].Type = TDynamicParamType::Bool;
    AmountOfSingleMeasurementDefinitions = 1;

    for (const auto& [name, id] : kMethodNames) {
        methodNameTable_.emplace(name, id);
    }
    for (int d = 0; d < AmountOfSingleMeasurementDefinitions; ++d) {
        methodNameTable_.emplace(SingleMeasurements[d].Name, MeasureTypeSingleMeasurement);
    }
}

std::filesystem::path TDlgProgramSettings::SettingsFileName() const {
    return configDir_ / kSettingsFile;
}

// ------------------------------------------------------------------ loading

void TDlgProgramSettings::LoadSettings() {
    // fileCS_ is held through both the program file and the job file so no save or job switch
    // interleaves, then released before the sink and the handlers run.
    std::unique_lock lock(fileCS_);
    const int stored = LoadSettingsLocked();
    int job = stored;
    // A stored job outside the range falls back to job 0 with a warning.
    if (job < kMinJobNumber || job > kMaxJobNumber) {
        spdlog::warn("{}: UpDownSelectJob={} is outside {}..{}; loading job 0",
                     SettingsFileName().string(), stored, kMinJobNumber, kMaxJobNumber);
        job = 0;
    }
    // Taken before the load, which sets currentJob_; handlers are told only when the job differs
    // from the one before and is not 0.
    const bool changed = currentJob_ != job;
    LoadJobLocked(job);
    lock.unlock();
    HandOverBottomPolynom();
    if (changed && job > 0) {
        NotifyJobChanged(job); // the selector was set to the stored job
    }
}

// Clamps and warns; e.g. AmountOfScanners=6 is used as 4, and 0 as 1.
int TDlgProgramSettings::InRange(int value, int lo, int hi, const char* key) const {
    const int kept = std::clamp(value, lo, hi);
    if (kept != value) {
        spdlog::warn("{}: {}={} is outside {}..{}; using {}", SettingsFileName().string(), key,
                     value, lo, hi, kept);
    }
    return kept;
}

// An out-of-range port is not clamped but replaced by the fallback: ServerLoopPort2=70000 becomes
// 5002, not 65535.
int TDlgProgramSettings::PortInRange(int port, int fallback, const std::string& key) const {
    if (port >= 1 && port <= 65535) {
        return port;
    }
    spdlog::warn("{}: {}={} is outside 1..65535; using {}", SettingsFileName().string(), key, port,
                 fallback);
    return fallback;
}

// Caller holds fileCS_. Returns the stored job number without checking it, and LoadSettings
// validates it; a missing or unreadable file leaves every read at its default.
int TDlgProgramSettings::LoadSettingsLocked() {
    const std::string problem = SettingsFileProblem(SettingsFileName());
    if (problem == "does not exist") {
        spdlog::info("{} does not exist; every setting takes its default, and the file is "
                     "written at the next save",
                     SettingsFileName().string());
    } else if (!problem.empty()) {
        spdlog::warn("{} {}: nothing in it can be read, so every setting takes its default "
                     "(4 scanners at 192.168.100.1..4, servers on ports 5000..5003 and "
                     "6000..6003 not started, job 0)",
                     SettingsFileName().string(), problem);
    }
    const TMemIniFile ini(SettingsFileName());

    // The value read here is used now and also kept for the next start; SaveSettings writes back
    // MaxMeasureThreadsForNextStart, so a change to that field takes effect at the next load.
    const int inForce = InRange(ini.ReadInteger(kSettings, "MAX_MEASURE_THREADS", 1), 1,
                                kMaxMeasureThreadsLimit, "MAX_MEASURE_THREADS");
    MAX_MEASURE_THREADS = inForce;
    MaxMeasureThreadsForNextStart = inForce;

    // Read before the job, whose load sets the selector position into this list.
    ReadMethodList(ini);

    IniReader reader(ini);
    ExchangeProgramValues(reader);
    // A stored 0 is taken as 1.0, the same value a missing key gets.
    if (EncoderCoef == 0.0) {
        EncoderCoef = 1.0;
    }
    // Scanner counts and numbers index tables of four scanners everywhere.
    AmountOfScanners = InRange(AmountOfScanners, 1, 4, "AmountOfScanners");
    UpDownMasterScanner = InRange(UpDownMasterScanner, 1, 4, "UpDownMasterScanner");
    // Copied from the atomic StepFor3DDrawing at load time.
    StepFor3DDrawingInUse = StepFor3DDrawing.load();
    for (int i = 0; i < 4; ++i) {
        ServerLoopPort[i] = PortInRange(ServerLoopPort[i], 5000 + i, Key("ServerLoopPort", i));
        ServerResultPort[i] =
            PortInRange(ServerResultPort[i], 6000 + i, Key("ServerResultPort", i));
    }
    ModbusPort = PortInRange(ModbusPort, 502, "ModbusPort");
    MqttPort = PortInRange(MqttPort, 1883, "MqttPort");

    TSettingsRegions loaded;
    settings_io::ReadRegions(ini, loaded);
    // The count is clamped to 0..kMaxBottomCoefficients; a missing coefficient defaults to 1.0 for
    // k = 0 and 0.0 for the rest, so SizeOfPolynomBottom=3 with no coefficient keys gives {1, 0,
    // 0}.
    const int coefCount =
        std::clamp(ini.ReadInteger(kProgram, "SizeOfPolynomBottom", 0), 0, kMaxBottomCoefficients);
    for (int k = 0; k < coefCount; ++k) {
        loaded.CoefsForBottomPolynom.push_back(
            ini.ReadFloat(kProgram, Key("CoefsForBottomPolynom", k), k == 0 ? 1.0 : 0.0));
    }
    {
        std::lock_guard regionsLock(cs_);
        // The whole region set, polynomial included, is replaced at once; the job load that
        // follows replaces the selection and areas again but keeps this polynomial.
        regions_ = std::move(loaded);
    }
    return ini.ReadInteger(kProgram, "UpDownSelectJob", 0);
}

// Keeps, in stored order, only names the method table knows, from at most the first 100 entries;
// an unknown name is dropped and the names after it move up one position.
void TDlgProgramSettings::ReadMethodList(const TCustomIniFile& ini) {
    std::vector<std::string> items;
    AMOUNT_OF_MEASUREMENT = ini.ReadInteger(kMeasure, "AMOUNT_OF_MEASUREMENT", 0);
    const int count = std::min<int>(AMOUNT_OF_MEASUREMENT, 100);
    for (int i = 0; i < count; ++i) {
        std::string name = ini.ReadString(kMeasure, Key("MEASUREME_INDEX_", i), "");
        if (MeasuringTypeOfName(name) != MeasureTypeNone) {
            items.push_back(std::move(name));
        }
    }
    // Only a count of 0 or less, which includes a missing key, brings the built-in list: the six
    // fixed names and then the definitions, seven items with Width. A positive count whose names
    // are all unknown leaves the list empty.
    if (count <= 0) {
        for (const auto& [name, id] : kMethodNames) {
            items.emplace_back(name);
        }
        for (int d = 0; d < AmountOfSingleMeasurementDefinitions; ++d) {
            items.push_back(SingleMeasurements[d].Name);
        }
    }
    std::lock_guard lock(selectorCS_);
    methodSelectorItems_ = std::move(items);
    // Reset to -1 so GetMeasurementName returns an empty string until the job load sets a
    // position.
    methodSelectorPosition_ = -1;
}

// ------------------------------------------------------------------- saving

bool TDlgProgramSettings::SaveSettings() {
    // Runs under fileCS_, so it cannot interleave with a settings load or a job save.
    std::lock_guard lock(fileCS_);
    TMemIniFile ini(SettingsFileName());
    ini.WriteInteger(kSettings, "MAX_MEASURE_THREADS", MaxMeasureThreadsForNextStart);
    IniWriter writer(ini);
    ExchangeProgramValues(writer);
    const TSettingsRegions regions = GetRegions();
    settings_io::WriteRegions(ini, regions);
    ini.WriteInteger(kProgram, "SizeOfPolynomBottom",
                     static_cast<int>(regions.CoefsForBottomPolynom.size()));
    for (std::size_t k = 0; k < regions.CoefsForBottomPolynom.size(); ++k) {
        ini.WriteFloat(kProgram, Key("CoefsForBottomPolynom", static_cast<int>(k)),
                       regions.CoefsForBottomPolynom[k]);
    }
    // Clamped at 0, so a negative currentJob_ is stored as job 0.
    ini.WriteInteger(kProgram, "UpDownSelectJob", std::max(currentJob_.load(), 0));
    return ini.UpdateFile();
}

// --------------------------------------------------------------- key list

template <class Io> void TDlgProgramSettings::ExchangeProgramValues(Io& io) {
    // One call per key for both directions. Keys shared with job files, such as MoveToCenter and
    // SizeOfMedian, are read here first and then overwritten by the job load, and their defaults
    // differ: SizeOfMedian is 0 here and 1 in the job.
    for (int n = 0; n < 4; ++n) {
        const std::string s = Key("SENSOR_", n);
        io.Int(s, "StartZ", StartZ[n], 0);
        io.Int(s, "AmountOfLines", AmountOfLines[n], 2048);
        io.Int(s, "Frequency", Frequency[n], 178);
        // Default scanner addresses end in n + 1, so sensor 0 gets 192.168.100.1.
        io.Str(s, "IPScanner", IPScanner[n], Key("192.168.100.", n + 1));
        io.Int(s, "PortScanner", PortScanner[n], 32001);
        io.Float(s, "XTranslation", XTranslation[n], 0.0);
        io.Float(s, "YTranslation", YTranslation[n], 0.0);
        io.Float(s, "XOffset", XOffset[n], 0.0);
        io.Float(s, "YOffset", YOffset[n], 0.0);
        io.Float(s, "OwnAngle", OwnAngle[n], 0.0);
        io.Float(s, "SensorAngle", SensorAngle[n], 0.0);
        io.Float(s, "AdditionAngle", AdditionAngle[n], 0.0);
        io.Int(s, "ShutterTime", ShutterTime[n], 600);
        io.Int(s, "LaserPower", LaserPower[n], 30);
        io.Bool(s, "ScannerInverted", ScannerInverted[n], false);
        io.Bool(s, "ShowScannerRanges", ShowScannerRanges[n], false);
        io.Bool(s, "DoSortPics", DoSortPics[n], true);
        io.Int(s, "Sensibility", Sensibility[n], 120);
        io.Float(s, "XTeachInXOffset", XTeachInXOffset[n], 0.0);
        io.Float(s, "YTeachInXOffset", YTeachInXOffset[n], 0.0);
        io.Float(s, "TeachInAngle", TeachInAngle[n], 0.0);
    }
    for (int i = 0; i < 4; ++i) {
        io.Int(kProgram, Key("ServerLoopPort", i), ServerLoopPort[i], 5000 + i);
        io.Int(kProgram, Key("ServerResultPort", i), ServerResultPort[i], 6000 + i);
        io.Bool(kProgram, Key("StartServerAutomaticaly", i), StartServerAutomaticaly[i], false);
    }

    io.Bool(kProgram, "StartScannersAutomaticaly", StartScannersAutomaticaly, true);
    io.Bool(kProgram, "MirrorX", MirrorX, false);
    io.Bool(kProgram, "MirrorY", MirrorY, false);
    io.Bool(kProgram, "MoveToCenter", MoveToCenter, false);
    io.Bool(kProgram, "FillHolesInContour", FillHolesInContour, false);
    io.Int(kProgram, "RadioGroupEncoderOderTime", RadioGroupEncoderOderTime, 1);
    io.Int(kProgram, "UpDownMasterScannerForIncoder", UpDownMasterScannerForIncoder, 1);
    io.Int(kProgram, "UpDownMasterScanner", UpDownMasterScanner, 1);
    io.Int(kProgram, "SizeOfMedian", SizeOfMedian, 0);
    io.Int(kProgram, "SizeOfAverage", SizeOfAverage, 0);
    io.Bool(kProgram, "CheckBoxChangeEncoderDirection", CheckBoxChangeEncoderDirection, false);
    io.Int(kProgram, "AmountOfScanners", AmountOfScanners, 4);
    io.Float(kProgram, "BottomDistanceForFilter", BottomDistanceForFilter, 5.0);
    io.Bool(kProgram, "CheckBoxUseVirtualBottom", CheckBoxUseVirtualBottom, false);
    io.Int(kProgram, "StepFor3DDrawing", StepFor3DDrawing, 1);
    io.Bool(kProgram, "CheckBoxMoveInBothDirections", CheckBoxMoveInBothDirections, false);
    io.Bool(kProgram, "CheckBoxUseIntensityAsColor", CheckBoxUseIntensityAsColor, false);
    io.Int(kProgram, "ActiveMeasurePageIndex", ActiveMeasurePageIndex, 0);
    io.Float(kProgram, "TimeResolution", TimeResolution, 1.0);
    io.Bool(kProgram, "CheckBoxStartMeasureAutomatically", CheckBoxStartMeasureAutomatically,
            false);
    io.Int(kProgram, "LastPageControlIndex", LastPageControlIndex, 0);
    ExchangeDiameterBands(io, kProgram, *this);
    io.Bool(kProgram, "WaitForOldGLSynchronization", WaitForOldGLSynchronization, false);
    io.Bool(kProgram, "UseOldCalibration", UseOldCalibration, true);

    io.Float(kInterface, "XPictureOffset", XPictureOffset, 0.0);
    io.Float(kInterface, "ZPictureOffset", ZPictureOffset, 0.0);
    io.Float(kInterface, "ZoomFactor", ZoomFactor, 1.0);
    io.Bool(kInterface, "ToolPanelClosed", ToolPanelClosed, false);
    io.Bool(kInterface, "XTPanelClosed", XTPanelClosed, false);
    io.Bool(kInterface, "Panel3DNavigationClosed", Panel3DNavigationClosed, false);

    io.Int(kMeasure, "MinAreaToSayThatObjectDetected", MinAreaToSayThatObjectDetected, 0);
    io.Int(kMeasure, "MinAmountOfGoodSnapsToSayThatObjectDetected",
           MinAmountOfGoodSnapsToSayThatObjectDetected, 0);
    io.Int(kMeasure, "MinAmountGoodCoordinates", MinAmountGoodCoordinates, 0);
    io.Float(kMeasure, "EncoderResolution", EncoderResolution, 0.5);
    io.Float(kMeasure, "EncoderCoef", EncoderCoef, 1.0);
    io.Float(kMeasure, "CalibWidth", CalibWidth, 100.0);
    io.Float(kMeasure, "CalibAngle", CalibAngle, 90.0);

    io.Str(kTransformation, "TransformationFileName", TransformationFileName, "");

    for (int i = 0; i < 4; ++i) {
        io.Int(kMeasure, Key("ColorsForMeasureWays", i), ColorsForMeasureWays[i], 0);
    }

    io.Int(kPlcServers, "LoopReceiveTimeoutMs", LoopReceiveTimeoutMs, 5000);
    for (int i = 0; i < 4; ++i) {
        io.Str(kPlcServers, Key("AllowedPlcAddresses", i), AllowedPlcAddresses[i], "");
    }

    io.Bool(kModbus, "ModbusEnabled", ModbusEnabled, false);
    io.Int(kModbus, "ModbusPort", ModbusPort, 502);
    for (int i = 0; i < 4; ++i) {
        io.Int(kModbus, Key("ModbusUnitId", i), ModbusUnitId[i], i + 1);
    }
    io.Int(kModbus, "ModbusIdleTimeoutMs", ModbusIdleTimeoutMs, 5000);

    io.Bool(kMqtt, "MqttEnabled", MqttEnabled, false);
    io.Str(kMqtt, "MqttHost", MqttHost, "localhost");
    io.Int(kMqtt, "MqttPort", MqttPort, 1883);
    io.Str(kMqtt, "MqttStation", MqttStation, "station1");
    io.Str(kMqtt, "MqttUser", MqttUser, "");
    io.Str(kMqtt, "MqttPassword", MqttPassword, "");
    io.Str(kMqtt, "MqttCaFile", MqttCaFile, "");
    io.Str(kMqtt, "MqttCertFile", MqttCertFile, "");
    io.Str(kMqtt, "MqttKeyFile", MqttKeyFile, "");
    io.Int(kMqtt, "MqttStatusIntervalMs", MqttStatusIntervalMs, 5000);
    io.Int(kMqtt, "MqttQueueLimit", MqttQueueLimit, 10000);
}

// ---------------------------------------------------- regions and polynomial

TSettingsRegions TDlgProgramSettings::GetRegions() const {
    std::lock_guard lock(cs_);
    return regions_;
}

TPolygon TDlgProgramSettings::GetCurrentSelection() const {
    std::lock_guard lock(cs_);
    return regions_.CurrentSelection;
}

void TDlgProgramSettings::SetCurrentSelection(TPolygon polygon) {
    std::lock_guard lock(cs_);
    regions_.CurrentSelection = std::move(polygon);
}

structROI_AndBoolSelection TDlgProgramSettings::GetCalibrationArea(int scanner) const {
    std::lock_guard lock(cs_);
    // An index outside 0..3 returns a default-constructed area instead of reading past the four
    // entries.
    return scanner >= 0 && scanner < 4 ? regions_.CalibrationArea[scanner]
                                       : structROI_AndBoolSelection{};
}

structROI_AndBoolSelection TDlgProgramSettings::GetMeasuringArea(int way) const {
    std::lock_guard lock(cs_);
    return way >= 0 && way < 4 ? regions_.MeasuringArea[way] : structROI_AndBoolSelection{};
}

std::vector<double> TDlgProgramSettings::GetCoefsForBottomPolynom() const {
    std::lock_guard lock(cs_);
    return regions_.CoefsForBottomPolynom;
}

void TDlgProgramSettings::SetCoefsForBottomPolynom(std::vector<double> coefs) {
    std::lock_guard lock(cs_);
    regions_.CoefsForBottomPolynom = std::move(coefs);
}

void TDlgProgramSettings::SetBottomPolynomSink(std::function<void(std::vector<double>)> sink) {
    std::lock_guard lock(handlersCS_);
    bottomPolynomSink_ = std::move(sink);
}

// The sink is copied under handlersCS_ and called without it, with a fresh copy of the
// coefficients taken under cs_; without a sink nothing happens.
void TDlgProgramSettings::HandOverBottomPolynom() {
    std::function<void(std::vector<double>)> sink;
    {
        std::lock_guard lock(handlersCS_);
        sink = bottomPolynomSink_;
    }
    if (sink) {
        sink(GetCoefsForBottomPolynom());
    }
}

// Resets only the per-sensor translation, offset and angle values; the teach-in values stay.
void TDlgProgramSettings::ClearCalibrationParameters() {
    for (int n = 0; n < 4; ++n) {
        XTranslation[n] = 0.0;
        YTranslation[n] = 0.0;
        XOffset[n] = 0.0;
        YOffset[n] = 0.0;
        OwnAngle[n] = 0.0;
        SensorAngle[n] = 0.0;
        AdditionAngle[n] = 0.0;
    }
}

// ---------------------------------------------------------- method selector

int TDlgProgramSettings::MeasuringTypeOfName(const std::string& name) const {
    // Exact, case-sensitive lookup; any name not in the table yields MeasureTypeNone.
    const auto it = methodNameTable_.find(name);
    return it == methodNameTable_.end() ? MeasureTypeNone : it->second;
}

std::vector<std::string> TDlgProgramSettings::GetMethodSelectorItems() const {
    std::lock_guard lock(selectorCS_);
    return methodSelectorItems_;
}

int TDlgProgramSettings::GetMethodSelectorPosition() const {
    std::lock_guard lock(selectorCS_);
    return methodSelectorPosition_;
}

std::string TDlgProgramSettings::GetMeasurementName() const {
    std::lock_guard lock(selectorCS_);
    const int p = methodSelectorPosition_;
    // An out-of-range position, including the -1 left by ReadMethodList, gives an empty name.
    return p >= 0 && p < static_cast<int>(methodSelectorItems_.size())
               ? methodSelectorItems_[static_cast<std::size_t>(p)]
               : std::string();
}

// The position is stored without a range check; ApplyMethodSelection then derives the type from
// the name at that position.
void TDlgProgramSettings::SetMethodSelectorPosition(int position) {
    {
        std::lock_guard lock(selectorCS_);
        methodSelectorPosition_ = position;
    }
    ApplyMethodSelection();
}

// Picks the first definition whose name matches; for other types selectedSingleMeasurement_ is -1.
// An unknown name still takes effect, as MeasureTypeNone with a warning.
void TDlgProgramSettings::ApplyMethodSelection() {
    const std::string name = GetMeasurementName();
    const int type = MeasuringTypeOfName(name);
    if (type == MeasureTypeNone) {
        spdlog::warn("Measuring method selector position {} names no known method",
                     GetMethodSelectorPosition());
    }
    int selected = -1;
    if (type == MeasureTypeSingleMeasurement) {
        for (int d = 0; d < AmountOfSingleMeasurementDefinitions; ++d) {
            if (SingleMeasurements[d].Name == name) {
                selected = d;
                break;
            }
        }
    }
    selectedSingleMeasurement_ = selected;
    currentMeasuringType_ = type;
}

} // namespace tarvix
