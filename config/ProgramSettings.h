#pragma once
// The settings object: every machine setting of "ProgramSettings.ini" and every
// value of the current job ("JobNr<n>.ini"), both in the config dir.
//
// Fields carry the names of their INI keys; indexed keys are arrays (index =
// scanner slot or measure way 0..3). Worker threads read the fields without a
// lock while the program runs, so every scalar is a Setting<T> (a relaxed
// atomic) and every string copies out under its own lock. The regions, the
// polygon being edited and the virtual bottom polynomial live under the object's
// lock (`cs_`) and are reached through copy-out accessors or WithRegions().
//
// Locks, always taken in this order and never the other way round:
//   fileCS_  serialises every load and save of the settings and job files, so a
//            save started by a worker (after a virtual-bottom teach-in) never
//            interleaves with a save or a job load on the GUI thread;
//   cs_      guards the regions and the bottom polynomial (held only briefly);
//   selectorCS_, handlersCS_  leaf locks of the method selector and the
//            job-changed handler list.
// Never call a load or save from inside WithRegions(). Callbacks (job changed,
// bottom polynomial sink) are called with no lock held.
//
// The polygon count keys ("SizeOfPolygon...", "SizeOfPolynomBottom") have no
// fields: they are the sizes of the stored polygons and coefficient list.
#include "config/Regions.h"
#include "config/Setting.h"
#include "config/SingleMeasurements.h"
#include "platform/RateLimitedLog.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tarvix {

class TCustomIniFile;

// Measuring method identifiers.
enum TMeasuringType : int {
    MeasureTypeNone = 0, // the selector shows no known method
    MeasureTypeCalibration = 1,
    MeasureTypeVolumeLinearClosed = 2,
    MeasureTypeVolumeCircularClosed = 3,
    MeasureTypeVirtualBottom = 4,
    MeasureTypeProofCheck = 5,
    MeasureTypeDiameter = 6,
    MeasureTypeSingleMeasurement = 7,
};

constexpr int kMinJobNumber = 0;
constexpr int kMaxJobNumber = 99;
constexpr int kMaxMeasureThreadsLimit = 10;
// Sanity limits for counts read from a file, so a garbage count cannot make a
// load read (or allocate for) billions of keys.
constexpr int kMaxPolygonPoints = 4096;
constexpr int kMaxBottomCoefficients = 16;

class TDlgProgramSettings {
public:
    // Sets the in-memory initial values; reads nothing. The owner calls
    // LoadSettings() once afterwards.
    explicit TDlgProgramSettings(std::filesystem::path configDir);
    TDlgProgramSettings(const TDlgProgramSettings&) = delete;
    TDlgProgramSettings& operator=(const TDlgProgramSettings&) = delete;

    std::filesystem::path SettingsFileName() const;
    std::filesystem::path JobFileName(int job) const;

    // Reads "ProgramSettings.ini" (a missing file gives the defaults), then
    // loads the job of "UpDownSelectJob" (job 0 when it is 0 or out of range).
    void LoadSettings();
    // Writes every program setting; keys the program does not know survive.
    // False (with a log line) when the file cannot be written.
    bool SaveSettings();

    // Reads "JobNr<job>.ini" (a missing file gives the job defaults) and makes
    // `job` the current job. Job numbers outside 0..99 are refused (false).
    bool LoadJob(int job);
    // Writes every job value into "JobNr<job>.ini"; false when `job` is
    // outside 0..99 or the file cannot be written.
    bool SaveJob(int job);

    // The job selector: switches only to another valid job number, loads it and
    // then calls the job-changed handlers. Returns true if it switched.
    bool SelectJob(int job);
    int GetCurrentJob() const { return currentJob_; } // -1 until a job is loaded

    using JobChangedHandler = std::function<void(int job)>;
    int AddJobChangedHandler(JobChangedHandler handler); // returns an id for removal
    void RemoveJobChangedHandler(int id);
    // Calls every job-changed handler with `job`: after a job switch, and after
    // the settings dialog's OK has saved the job.
    void NotifyJobChanged(int job);

    // Receives a copy of the bottom polynomial whenever a load replaces it
    // (the live picture). Empty function: none.
    void SetBottomPolynomSink(std::function<void(std::vector<double>)> sink);

    // --- method selector
    std::vector<std::string> GetMethodSelectorItems() const;
    int GetMethodSelectorPosition() const;
    // The operator (or a job load) chooses the entry at `position`: the method
    // identifier and the selected single-measurement definition follow at once.
    void SetMethodSelectorPosition(int position);
    // Identifier of the selector's current text, MeasureTypeNone if none.
    int GetCurrentMeasuringType() const { return currentMeasuringType_; }
    // The selector's current text ("" if none).
    std::string GetMeasurementName() const;
    // Index of the definition chosen by a single-measurement method, -1 otherwise.
    int GetSelectedSingleMeasurement() const { return selectedSingleMeasurement_; }
    // Name -> identifier; unknown names give MeasureTypeNone.
    int MeasuringTypeOfName(const std::string& name) const;

    // --- regions and bottom polynomial (under the settings lock)
    TSettingsRegions GetRegions() const;
    TPolygon GetCurrentSelection() const;
    void SetCurrentSelection(TPolygon polygon);
    structROI_AndBoolSelection GetCalibrationArea(int scanner) const;
    structROI_AndBoolSelection GetMeasuringArea(int way) const;
    std::vector<double> GetCoefsForBottomPolynom() const;
    void SetCoefsForBottomPolynom(std::vector<double> coefs);
    // Runs f(TSettingsRegions&) under the lock, for edits that must be whole.
    template <class F> decltype(auto) WithRegions(F&& f) {
        std::lock_guard lock(cs_);
        return std::forward<F>(f)(regions_);
    }

    // Starting a calibration clears the seven calibration values of every scanner.
    void ClearCalibrationParameters();

    // ------------------------------------------------------------ [SETTINGS]
    // The number of cross-section workers per way in force since start (1..10);
    // the dialog edits the second copy, which is saved and used at the next start.
    Setting<int> MAX_MEASURE_THREADS{1};
    Setting<int> MaxMeasureThreadsForNextStart{1};

    // ----------------------------------------------------- [MEASURE_SETTINGS]
    Setting<int> AMOUNT_OF_MEASUREMENT{0}; // as read; never written
    Setting<int> MinAreaToSayThatObjectDetected{0};
    Setting<int> MinAmountOfGoodSnapsToSayThatObjectDetected{0};
    Setting<int> MinAmountGoodCoordinates{0};
    Setting<double> EncoderResolution{0.5};
    Setting<double> EncoderCoef{1.0};
    Setting<int> ColorsForMeasureWays[4]{0, 0, 0, 0}; // 0x00BBGGRR
    Setting<double> CalibWidth{100.0};
    Setting<double> CalibAngle{90.0};

    // ------------------------------------------------------- [SENSOR_0..3]
    Setting<int> StartZ[4]{0, 0, 0, 0};
    Setting<int> AmountOfLines[4]{2048, 2048, 2048, 2048};
    Setting<int> Frequency[4]{178, 178, 178, 178};
    Setting<std::string> IPScanner[4]{std::string("192.168.100.1"), std::string("192.168.100.2"),
                                      std::string("192.168.100.3"), std::string("192.168.100.4")};
    Setting<int> PortScanner[4]{32001, 32001, 32001, 32001};
    Setting<double> XTranslation[4]{};
    Setting<double> YTranslation[4]{};
    Setting<double> XOffset[4]{};
    Setting<double> YOffset[4]{};
    Setting<double> OwnAngle[4]{};
    Setting<double> SensorAngle[4]{};
    Setting<double> AdditionAngle[4]{};
    Setting<int> ShutterTime[4]{600, 600, 600, 600};
    Setting<int> LaserPower[4]{30, 30, 30, 30};
    Setting<bool> ScannerInverted[4]{};
    Setting<bool> ShowScannerRanges[4]{};
    Setting<bool> DoSortPics[4]{true, true, true, true};
    Setting<int> Sensibility[4]{120, 120, 120, 120};
    Setting<double> XTeachInXOffset[4]{};
    Setting<double> YTeachInXOffset[4]{};
    Setting<double> TeachInAngle[4]{};

    // ----------------------------------------------------- [PROGRAM_SETTINGS]
    Setting<int> ServerLoopPort[4]{5000, 5001, 5002, 5003};
    Setting<int> ServerResultPort[4]{6000, 6001, 6002, 6003};
    Setting<bool> StartServerAutomaticaly[4]{};
    Setting<bool> StartScannersAutomaticaly{true};
    Setting<bool> MirrorX{false};
    Setting<bool> MirrorY{false};
    Setting<bool> MoveToCenter{false};
    Setting<bool> FillHolesInContour{false};
    Setting<int> RadioGroupEncoderOderTime{1}; // 0 = "Use encoder", 1 = "Use time"
    Setting<int> UpDownMasterScannerForIncoder{1};
    Setting<int> UpDownMasterScanner{1};
    Setting<int> SizeOfMedian{0};
    Setting<int> SizeOfAverage{0};
    Setting<bool> CheckBoxChangeEncoderDirection{false};
    Setting<int> AmountOfScanners{4};
    Setting<double> BottomDistanceForFilter{5.0};
    Setting<bool> CheckBoxUseVirtualBottom{false};
    // The configured step (saved) and the step in use, which the 3D view reads and
    // the main window raises while the view is being moved.
    Setting<int> StepFor3DDrawing{1};
    Setting<int> StepFor3DDrawingInUse{1};
    Setting<bool> CheckBoxMoveInBothDirections{false};
    Setting<bool> CheckBoxUseIntensityAsColor{false};
    Setting<int> ActiveMeasurePageIndex{0};
    Setting<double> TimeResolution{1.0};
    Setting<bool> CheckBoxStartMeasureAutomatically{false};
    Setting<int> LastPageControlIndex{0};
    Setting<double> AverageDiamLowerTolerance{0.0};
    Setting<double> AverageDiamUpperTolerance{0.0};
    Setting<double> AverageDiamWarningLowerRange{0.0};
    Setting<double> AverageDiamWarningUpperRange{0.0};
    Setting<double> MinDiamLowerTolerance{0.0};
    Setting<double> MinDiamUpperTolerance{0.0};
    Setting<double> MinDiamWarningLowerRange{0.0};
    Setting<double> MinDiamWarningUpperRange{0.0};
    Setting<double> MaxDiamLowerTolerance{0.0};
    Setting<double> MaxDiamUpperTolerance{0.0};
    Setting<double> MaxDiamWarningLowerRange{0.0};
    Setting<double> MaxDiamWarningUpperRange{0.0};
    Setting<double> OvalityLowerTolerance{0.0};
    Setting<double> OvalityUpperTolerance{0.0};
    Setting<double> OvalityWarningLowerRange{0.0};
    Setting<double> OvalityWarningUpperRange{0.0};
    Setting<bool> WaitForOldGLSynchronization{false};
    Setting<bool> UseOldCalibration{true}; // true: rectangle object, false: drawing file

    // --------------------------------------------------- [INTERFACE_SETTINGS]
    Setting<double> XPictureOffset{0.0};
    Setting<double> ZPictureOffset{0.0};
    Setting<double> ZoomFactor{1.0};
    Setting<bool> ToolPanelClosed{false};
    Setting<bool> XTPanelClosed{false};
    Setting<bool> Panel3DNavigationClosed{false};

    // ----------------------------------------------- [TransformationFileName]
    Setting<std::string> TransformationFileName{std::string()};

    // --------------------- [TARVIX_PLC_SERVERS] (this program's own keys)
    // The loop server drops a client that has sent no request for this many
    // milliseconds; 0 = never.
    Setting<int> LoopReceiveTimeoutMs{5000};
    // Per server pair: the PLC addresses served ("192.168.0.10, 10.0.0.0/24");
    // empty = anyone.
    Setting<std::string> AllowedPlcAddresses[4]{};

    // ----------------- [TARVIX_MODBUS] (this program's own keys, off by default)
    // The Modbus TCP server: one unit id per measure way (0 = the way is not
    // served); a way without a PLC request for ModbusIdleTimeoutMs falls back
    // to the idle input (measuring stops), as at the end of a loop connection.
    Setting<bool> ModbusEnabled{false};
    Setting<int> ModbusPort{502};
    Setting<int> ModbusUnitId[4]{1, 2, 3, 4};
    Setting<int> ModbusIdleTimeoutMs{5000};

    // ------------------- [TARVIX_MQTT] (this program's own keys, off by default)
    // Publishing results and status to an MQTT broker.
    Setting<bool> MqttEnabled{false};
    Setting<std::string> MqttHost{std::string("localhost")};
    Setting<int> MqttPort{1883};
    Setting<std::string> MqttStation{std::string("station1")};
    Setting<std::string> MqttUser{std::string()};
    Setting<std::string> MqttPassword{std::string()};
    // TLS: the CA file switches it on; certificate and key for a client certificate.
    Setting<std::string> MqttCaFile{std::string()};
    Setting<std::string> MqttCertFile{std::string()};
    Setting<std::string> MqttKeyFile{std::string()};
    Setting<int> MqttStatusIntervalMs{5000};
    // Messages waiting for the broker at most; beyond, the oldest are dropped.
    Setting<int> MqttQueueLimit{10000};

    // ------------------------------------------------------ job-only values
    Setting<bool> UsePolynomBufferSize{false};
    Setting<int> PolynomBufferSize{1};
    Setting<int> PolynomOrderForProofCheck{2};
    Setting<double> HeightUpperTolerance{1.0};
    Setting<double> HeightLowerTolerance{-1.0};
    Setting<double> SmallestHoleTolerance{2.0};
    Setting<int> TypeOfProofCheckMeasurement{1}; // 0 line, 1 polynomial, 2 circle
    Setting<std::string> FileNameForSavingResults[4]{};
    Setting<bool> SaveMeasuringResult[4]{};
    Setting<int> SaveEachNResult[4]{1000, 1000, 1000, 1000};

    // The single-measurement definitions; names and parameters are fixed here,
    // bands and parameter values come from the job.
    structCoupleOfSingleMeasurements SingleMeasurements[kMaxSingleMeasurementDefinitions];
    int AmountOfSingleMeasurementDefinitions = 0;

private:
    template <class Io> void ExchangeProgramValues(Io& io);
    template <class Io> void ExchangeJobValues(Io& io);
    int LoadSettingsLocked(); // returns the stored "UpDownSelectJob"
    // `value` limited to lo..hi, with a log line naming `key` when it was not.
    int InRange(int value, int lo, int hi, const char* key) const;
    // A port read from the file, or `fallback` (with a log line naming `key`)
    // when it is outside 1..65535.
    int PortInRange(int port, int fallback, const std::string& key) const;
    bool LoadJobLocked(int job);
    void ReadMethodList(const TCustomIniFile& ini);
    void ApplyMethodSelection();
    void HandOverBottomPolynom();

    std::filesystem::path configDir_;
    std::map<std::string, int> methodNameTable_;

    mutable std::mutex fileCS_;
    mutable std::mutex cs_;
    TSettingsRegions regions_;

    mutable std::mutex selectorCS_;
    std::vector<std::string> methodSelectorItems_;
    int methodSelectorPosition_ = -1;
    Setting<int> currentMeasuringType_{MeasureTypeCalibration};
    Setting<int> selectedSingleMeasurement_{-1};
    Setting<int> currentJob_{-1};

    // A PLC may ask for jobs many times a second: job numbers out of range
    // and job files that cannot be read are logged at a limited rate.
    mutable CRateLimitedLog jobNumberWarnings_;
    mutable CRateLimitedLog jobFileWarnings_;

    mutable std::mutex handlersCS_;
    std::vector<std::pair<int, JobChangedHandler>> jobChangedHandlers_;
    int nextHandlerId_ = 1;
    std::function<void(std::vector<double>)> bottomPolynomSink_;
};

} // namespace tarvix
