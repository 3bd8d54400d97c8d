/*
 * Tests the program settings file: defaults when there is no file, that every program-only key
 * reads back after a hand-written file and after a save, how broken values and unknown content are
 * handled, clamping of hand-edited counts, the method selector, the job selected at start, the
 * bottom-polynomial sink and concurrent saves. KeyCase pairs each section and key with a
 * non-default value as the file holds it and a getter that turns the loaded field into text the
 * same way. One string comparison per key then covers ints, floats, bools and strings alike. FIELD
 * and FIELD_N build those getters, and FIELD_N captures the sensor index so each per-sensor case
 * reads its own array slot.
 */
#include "config/ProgramSettings.h"
#include "platform/IniFile.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace tarvix {
namespace {

using test_support::ReadText;
using test_support::TempDir;
using test_support::WriteText;

// One program-settings key with a non-default value and how to see it in the object.
struct KeyCase {
    std::string section;
    std::string key;
    std::string value; // as the file holds it
    // Formats the loaded field with the same Text overload used for the expected value, so the
    // comparison is plain text.
    std::function<std::string(const TDlgProgramSettings&)> field;
};

// Integers as plain decimal text, matching what the ini file holds.
std::string Text(int v) {
    return std::to_string(v);
}
// Uses the same formatter as the settings file, so a double matches only if writing and reading
// back reproduce the same text.
std::string Text(double v) {
    return FormatIniFloat(v);
}
// Bools compare as "1" or "0", the form the file uses.
std::string Text(bool v) {
    return v ? "1" : "0";
}
std::string Text(const std::string& v) {
    return v;
}

// FIELD_N captures n by value because the lambdas are stored in the returned vector and run after
// the loop index has moved on.
#define FIELD(expr) [](const TDlgProgramSettings& s) { return Text(expr); }
#define FIELD_N(expr) [n](const TDlgProgramSettings& s) { return Text(expr); }

// Every key of the settings file that the job does not override, each with a
// value different from its default.
std::vector<KeyCase> ProgramOnlyKeys() {
    // Each value differs from its default, so a key that is never read would fail the comparison.
    std::vector<KeyCase> cases = {
        {"SETTINGS", "MAX_MEASURE_THREADS", "3", FIELD(s.MAX_MEASURE_THREADS.load())},
        {"MEASURE_SETTINGS", "EncoderCoef", "0.0125", FIELD(s.EncoderCoef.load())},
        {"PROGRAM_SETTINGS", "StartScannersAutomaticaly", "0",
         FIELD(s.StartScannersAutomaticaly.load())},
        {"PROGRAM_SETTINGS", "MirrorX", "1", FIELD(s.MirrorX.load())},
        {"PROGRAM_SETTINGS", "MirrorY", "1", FIELD(s.MirrorY.load())},
        {"PROGRAM_SETTINGS", "RadioGroupEncoderOderTime", "0",
         FIELD(s.RadioGroupEncoderOderTime.load())},
        {"PROGRAM_SETTINGS", "UpDownMasterScannerForIncoder", "3",
         FIELD(s.UpDownMasterScannerForIncoder.load())},
        {"PROGRAM_SETTINGS", "UpDownMasterScanner", "2", FIELD(s.UpDownMasterScanner.load())},
        {"PROGRAM_SETTINGS", "CheckBoxChangeEncoderDirection", "1",
         FIELD(s.CheckBoxChangeEncoderDirection.load())},
        {"PROGRAM_SETTINGS", "AmountOfScanners", "2", FIELD(s.AmountOfScanners.load())},
        {"PROGRAM_SETTINGS", "StepFor3DDrawing", "4", FIELD(s.StepFor3DDrawingInUse.load())},
        {"PROGRAM_SETTINGS", "CheckBoxMoveInBothDirections", "1",
         FIELD(s.CheckBoxMoveInBothDirections.load())},
        {"PROGRAM_SETTINGS", "CheckBoxUseIntensityAsColor", "1",
         FIELD(s.CheckBoxUseIntensityAsColor.load())},
        {"PROGRAM_SETTINGS", "ActiveMeasurePageIndex", "2", FIELD(s.ActiveMeasurePageIndex.load())},
        {"PROGRAM_SETTINGS", "TimeResolution", "0.75", FIELD(s.TimeResolution.load())},
        {"PROGRAM_SETTINGS", "CheckBoxStartMeasureAutomatically", "1",
         FIELD(s.CheckBoxStartMeasureAutomatically.load())},
        {"PROGRAM_SETTINGS", "LastPageControlIndex", "1", FIELD(s.LastPageControlIndex.load())},
        {"PROGRAM_SETTINGS", "WaitForOldGLSynchronization", "1",
         FIELD(s.WaitForOldGLSynchronization.load())},
        {"PROGRAM_SETTINGS", "UseOldCalibration", "0", FIELD(s.UseOldCalibration.load())},
        {"INTERFACE_SETTINGS", "ToolPanelClosed", "1", FIELD(s.ToolPanelClosed.load())},
        {"INTERFACE_SETTINGS", "XTPanelClosed", "1", FIELD(s.XTPanelClosed.load())},
        {"INTERFACE_SETTINGS", "Panel3DNavigationClosed", "1",
         FIELD(s.Panel3DNavigationClosed.load())},
        {"TARVIX_PLC_SERVERS", "LoopReceiveTimeoutMs", "2500",
         FIELD(s.LoopReceiveTimeoutMs.load())},
        {"TARVIX_MODBUS", "ModbusEnabled", "1", FIELD(s.ModbusEnabled.load())},
        {"TARVIX_MODBUS", "ModbusPort", "1502", FIELD(s.ModbusPort.load())},
        {"TARVIX_MODBUS", "ModbusIdleTimeoutMs", "750", FIELD(s.ModbusIdleTimeoutMs.load())},
        {"TARVIX_MQTT", "MqttEnabled", "1", FIELD(s.MqttEnabled.load())},
        {"TARVIX_MQTT", "MqttHost", "broker.plant", FIELD(s.MqttHost.load())},
        {"TARVIX_MQTT", "MqttPort", "8883", FIELD(s.MqttPort.load())},
        {"TARVIX_MQTT", "MqttStation", "line7", FIELD(s.MqttStation.load())},
        {"TARVIX_MQTT", "MqttUser", "scada", FIELD(s.MqttUser.load())},
        {"TARVIX_MQTT", "MqttPassword", "s3cret", FIELD(s.MqttPassword.load())},
        {"TARVIX_MQTT", "MqttCaFile", "/etc/ssl/plant-ca.pem", FIELD(s.MqttCaFile.load())},
        {"TARVIX_MQTT", "MqttCertFile", "/etc/ssl/tarvix.pem", FIELD(s.MqttCertFile.load())},
        {"TARVIX_MQTT", "MqttKeyFile", "/etc/ssl/tarvix.key", FIELD(s.MqttKeyFile.load())},
        {"TARVIX_MQTT", "MqttStatusIntervalMs", "2000", FIELD(s.MqttStatusIntervalMs.load())},
        {"TARVIX_MQTT", "MqttQueueLimit", "50", FIELD(s.MqttQueueLimit.load())},
    };
    // Four sensor sections; each value is offset by n, so a value read into the wrong sensor slot
    // shows up.
    for (int n = 0; n < 4; ++n) {
        const std::string sec = "SENSOR_" + std::to_string(n);
        // Index text appended to the per-sensor keys kept outside the SENSOR_n sections.
        const std::string i = std::to_string(n);
        const std::vector<KeyCase> sensor = {
            {sec, "StartZ", Text(10 + n), FIELD_N(s.StartZ[n].load())},
            {sec, "AmountOfLines", Text(1000 + n), FIELD_N(s.AmountOfLines[n].load())},
            {sec, "Frequency", Text(200 + n), FIELD_N(s.Frequency[n].load())},
            {sec, "IPScanner", "10.1.2." + i, FIELD_N(s.IPScanner[n].load())},
            {sec, "PortScanner", Text(33000 + n), FIELD_N(s.PortScanner[n].load())},
            {sec, "XTranslation", Text(1.5 + n), FIELD_N(s.XTranslation[n].load())},
            {sec, "YTranslation", Text(-2.25 - n), FIELD_N(s.YTranslation[n].load())},
            {sec, "XOffset", Text(0.1 * (n + 1)), FIELD_N(s.XOffset[n].load())},
            {sec, "YOffset", Text(-0.3 * (n + 1)), FIELD_N(s.YOffset[n].load())},
            {sec, "OwnAngle", Text(1.0 / (n + 3)), FIELD_N(s.OwnAngle[n].load())},
            {sec, "SensorAngle", Text(45.5 + n), FIELD_N(s.SensorAngle[n].load())},
            {sec, "AdditionAngle", Text(-0.001 * (n + 1)), FIELD_N(s.AdditionAngle[n].load())},
            {sec, "ShutterTime", Text(700 + n), FIELD_N(s.ShutterTime[n].load())},
            {sec, "LaserPower", Text(40 + n), FIELD_N(s.LaserPower[n].load())},
            {sec, "ScannerInverted", "1", FIELD_N(s.ScannerInverted[n].load())},
            {sec, "ShowScannerRanges", "1", FIELD_N(s.ShowScannerRanges[n].load())},
            {sec, "DoSortPics", "0", FIELD_N(s.DoSortPics[n].load())},
            {sec, "Sensibility", Text(130 + n), FIELD_N(s.Sensibility[n].load())},
            {sec, "XTeachInXOffset", Text(3.5 + n), FIELD_N(s.XTeachInXOffset[n].load())},
            {sec, "YTeachInXOffset", Text(-4.5 - n), FIELD_N(s.YTeachInXOffset[n].load())},
            {sec, "TeachInAngle", Text(0.7 + n), FIELD_N(s.TeachInAngle[n].load())},
            {"PROGRAM_SETTINGS", "ServerLoopPort" + i, Text(15000 + n),
             FIELD_N(s.ServerLoopPort[n].load())},
            {"PROGRAM_SETTINGS", "ServerResultPort" + i, Text(16000 + n),
             FIELD_N(s.ServerResultPort[n].load())},
            {"PROGRAM_SETTINGS", "StartServerAutomaticaly" + i, "1",
             FIELD_N(s.StartServerAutomaticaly[n].load())},
            {"TARVIX_PLC_SERVERS", "AllowedPlcAddresses" + i, "192.168.7." + i + ", 10.0.0.0/8",
             FIELD_N(s.AllowedPlcAddresses[n].load())},
            {"TARVIX_MODBUS", "ModbusUnitId" + i, Text(20 + n), FIELD_N(s.ModbusUnitId[n].load())},
        };
        cases.insert(cases.end(), sensor.begin(), sensor.end());
    }
    return cases;
}

// Writes all cases through TMemIniFile and flushes once; an ASSERT failure inside this void helper
// returns only from the helper, not from the calling test.
void WriteCases(const std::filesystem::path& file, const std::vector<KeyCase>& cases) {
    TMemIniFile ini(file);
    for (const KeyCase& c : cases) {
        ini.WriteString(c.section, c.key, c.value);
    }
    ASSERT_TRUE(ini.UpdateFile());
}

// The `when` label tells which stage failed: the hand-written file or the file the program saved.
void ExpectCases(const TDlgProgramSettings& s, const std::vector<KeyCase>& cases,
                 const char* when) {
    for (const KeyCase& c : cases) {
        EXPECT_EQ(c.field(s), c.value) << when << ": [" << c.section << "] " << c.key;
    }
}

// With no settings file the object uses its built-in defaults, and LoadSettings makes job 0
// current.
TEST(ProgramSettings, WithoutAFileUsesTheDefaultsAndLoadsJobZero) {
    TempDir dir;
    TDlgProgramSettings s(dir.path());
    // Before LoadSettings no job is current (-1) and the method type is calibration.
    EXPECT_EQ(s.GetCurrentJob(), -1);
    EXPECT_EQ(s.GetCurrentMeasuringType(), MeasureTypeCalibration);
    s.LoadSettings();

    EXPECT_EQ(s.AmountOfScanners, 4);
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(s.IPScanner[n].load(), "192.168.100." + std::to_string(n + 1));
        EXPECT_EQ(s.PortScanner[n], 32001);
        EXPECT_EQ(s.ServerLoopPort[n], 5000 + n);
        EXPECT_EQ(s.ServerResultPort[n], 6000 + n);
        EXPECT_FALSE(s.StartServerAutomaticaly[n]);
        EXPECT_EQ(s.AmountOfLines[n], 2048);
        EXPECT_EQ(s.Frequency[n], 178);
        EXPECT_EQ(s.ShutterTime[n], 600);
        EXPECT_EQ(s.LaserPower[n], 30);
        EXPECT_TRUE(s.DoSortPics[n]);
        EXPECT_EQ(s.Sensibility[n], 120);
    }
    EXPECT_EQ(s.RadioGroupEncoderOderTime, 1); // time base
    EXPECT_EQ(s.EncoderResolution, 0.5);
    EXPECT_EQ(s.EncoderCoef, 1.0);
    EXPECT_EQ(s.MAX_MEASURE_THREADS, 1);
    EXPECT_TRUE(s.StartScannersAutomaticaly);
    EXPECT_TRUE(s.UseOldCalibration);
    EXPECT_EQ(s.TimeResolution, 1.0);
    // No bottom polynomial coefficients by default.
    EXPECT_TRUE(s.GetCoefsForBottomPolynom().empty());
    EXPECT_EQ(s.GetCurrentJob(), 0);
    EXPECT_FALSE(std::filesystem::exists(s.SettingsFileName())); // created by the first save
}

// Loads a hand-written file with every program-only key, saves it, and checks that a second object
// reads the same values from the saved file.
TEST(ProgramSettings, EveryKeyReadsBackEqualAfterTheProgramWroteIt) {
    TempDir dir;
    const auto cases = ProgramOnlyKeys();
    TDlgProgramSettings first(dir.path());
    WriteCases(first.SettingsFileName(), cases);
    first.LoadSettings();
    ExpectCases(first, cases, "file written by hand");

    // The thread count is saved from MaxMeasureThreadsForNextStart rather than the count in force,
    // so setting it to 3 keeps the saved file equal to the case table.
    first.SetCoefsForBottomPolynom({2.5, -0.125, 1e-7});
    first.MaxMeasureThreadsForNextStart = 3;
    ASSERT_TRUE(first.SaveSettings());

    TDlgProgramSettings second(dir.path());
    second.LoadSettings();
    ExpectCases(second, cases, "file written by the program");
    // The coefficients round-trip exactly, including 1e-7.
    EXPECT_EQ(second.GetCoefsForBottomPolynom(), (std::vector<double>{2.5, -0.125, 1e-7}));

    // Job values are written into the settings file as well.
    TMemIniFile ini(first.SettingsFileName());
    // Saving also writes the current job values into the settings file; with no job file these are
    // the job defaults, and four measure-way areas.
    EXPECT_EQ(ini.ReadInteger("MEASURE_SETTINGS", "MinAreaToSayThatObjectDetected", -1), 50);
    EXPECT_EQ(ini.ReadFloat("MEASURE_SETTINGS", "EncoderResolution", -1), 0.5);
    EXPECT_EQ(ini.ReadInteger("PROGRAM_SETTINGS", "SizeOfPolygonForMeasureWays", -1), 4);
}

// Each broken value falls back to its default alone, and everything the loader does not understand
// must still be in the file after a save.
TEST(ProgramSettings, BrokenValuesGiveTheirDefaultsAndUnknownKeysSurviveASave) {
    TempDir dir;
    TDlgProgramSettings s(dir.path());
    const std::string original = "; written by the commissioning engineer\n"
                                 "[SENSOR_1]\n"
                                 "PortScanner=abc\n"
                                 "this is not a key\n"
                                 "ShutterTime=800\n"
                                 "ShutterTime=900\n"
                                 "ScannerInverted=yes\n"
                                 "IPScanner = 10.0.0.9 \n"
                                 "VendorSerial=SN-4711\n"
                                 "\n"
                                 "[PROGRAM_SETTINGS]\n"
                                 "TimeResolution=1.2.3\n"
                                 "AmountOfScanners=\n"
                                 "SizeOfPolynomBottom=2\n"
                                 "\n"
                                 "[Plant]\n"
                                 "Line=7\n";
    WriteText(s.SettingsFileName(), original);
    s.LoadSettings();
    // "abc" is not a number, so the default port 32001 applies.
    EXPECT_EQ(s.PortScanner[1], 32001);
    EXPECT_EQ(s.ShutterTime[1], 800); // first of two
    // "yes" is not read as true.
    EXPECT_FALSE(s.ScannerInverted[1]);
    // Spaces around the key and the value are trimmed.
    EXPECT_EQ(s.IPScanner[1].load(), "10.0.0.9");
    // "1.2.3" is not a valid float, so the default 1.0 applies.
    EXPECT_EQ(s.TimeResolution, 1.0);
    // An empty value gives the default count of 4.
    EXPECT_EQ(s.AmountOfScanners, 4);
    // Missing coefficients take their defaults: 1 for the constant term, 0 after.
    EXPECT_EQ(s.GetCoefsForBottomPolynom(), (std::vector<double>{1.0, 0.0}));

    // The save keeps the comment, the line without '=', the second duplicate, the unknown key and
    // the unknown section, and rewrites the broken port with its in-force value.
    ASSERT_TRUE(s.SaveSettings());
    const std::string saved = ReadText(s.SettingsFileName());
    for (const char* kept : {"; written by the commissioning engineer\n", "this is not a key\n",
                             "ShutterTime=900\n", "VendorSerial=SN-4711\n", "[Plant]\nLine=7\n"}) {
        EXPECT_NE(saved.find(kept), std::string::npos) << kept << " lost from:\n" << saved;
    }
    EXPECT_NE(saved.find("PortScanner=32001\n"), std::string::npos) << saved;
}

// A coefficient of zero, written in any form including "-0", reads as 1; any other value, negative
// ones too, is kept.
TEST(ProgramSettings, EncoderCoefOfExactlyZeroReadsAsOne) {
    const std::pair<const char*, double> cases[] = {
        {"0", 1.0}, {"0.0", 1.0}, {"-0", 1.0}, {"0.25", 0.25}, {"-2", -2.0}};
    for (auto [text, expected] : cases) {
        TempDir dir;
        TDlgProgramSettings s(dir.path());
        WriteText(s.SettingsFileName(), std::string("[MEASURE_SETTINGS]\nEncoderCoef=") + text);
        s.LoadSettings();
        EXPECT_EQ(s.EncoderCoef, expected) << text;
    }
}

// The thread count in force is fixed at load time; a change to the next-start value is saved but
// takes effect only when a new object loads the file.
TEST(ProgramSettings, ThreadCountInForceStaysUntilRestart) {
    TempDir dir;
    TDlgProgramSettings s(dir.path());
    WriteText(s.SettingsFileName(), "[SETTINGS]\nMAX_MEASURE_THREADS=4\n");
    s.LoadSettings();
    EXPECT_EQ(s.MAX_MEASURE_THREADS, 4);
    EXPECT_EQ(s.MaxMeasureThreadsForNextStart, 4);

    s.MaxMeasureThreadsForNextStart = 7;
    ASSERT_TRUE(s.SaveSettings());
    // Saving does not change the count in force.
    EXPECT_EQ(s.MAX_MEASURE_THREADS, 4);
    TDlgProgramSettings restarted(dir.path());
    restarted.LoadSettings();
    EXPECT_EQ(restarted.MAX_MEASURE_THREADS, 7);
}

// Example: "5" gives 5 threads but only 4 scanners, and "500" gives 10 threads and 4 scanners.
TEST(ProgramSettings, HandEditedCountsThatIndexTablesAreKeptInRange) {
    // A thread count outside 1..10 or a scanner count or number outside 1..4
    // would overrun the worker and scanner tables.
    const std::tuple<const char*, int, int, int> cases[] = {
        // value, MAX_MEASURE_THREADS, AmountOfScanners, UpDownMasterScanner
        {"0", 1, 1, 1}, {"-3", 1, 1, 1},  {"2", 2, 2, 2},   {"4", 4, 4, 4},
        {"5", 5, 4, 4}, {"11", 10, 4, 4}, {"500", 10, 4, 4}};
    for (auto [text, threads, scanners, master] : cases) {
        TempDir dir;
        TDlgProgramSettings s(dir.path());
        const std::string v(text);
        WriteText(s.SettingsFileName(), "[SETTINGS]\nMAX_MEASURE_THREADS=" + v +
                                            "\n[PROGRAM_SETTINGS]\nAmountOfScanners=" + v +
                                            "\nUpDownMasterScanner=" + v + "\n");
        s.LoadSettings();
        EXPECT_EQ(s.MAX_MEASURE_THREADS, threads) << text;
        // The next-start value is clamped the same way, so a later save does not write the
        // out-of-range number back.
        EXPECT_EQ(s.MaxMeasureThreadsForNextStart, threads) << text;
        EXPECT_EQ(s.AmountOfScanners, scanners) << text;
        EXPECT_EQ(s.UpDownMasterScanner, master) << text;
    }
}

// The selector offers only names the program knows; unknown or empty names in the file are
// dropped, and missing entries are skipped.
TEST(ProgramSettings, MethodSelectorOffersOnlyNamesOfKnownMethods) {
    struct Case {
        std::string file;
        std::vector<std::string> offered;
    };
    // Second case: the file list replaces the built-in list. Third: "Ellipse" and the empty name
    // are dropped. Fourth: a count of 2 with only one entry offers one name.
    const Case cases[] = {
        {"", // no list: the built-in names, the three stored positions first
         {"Calibration", "Volume linear closed", "Calibration virtual bottom",
          "Volume circular closed", "Proof check", "Diameter", "Width"}},
        {"AMOUNT_OF_MEASUREMENT=2\nMEASUREME_INDEX_0=Volume linear closed\n"
         "MEASUREME_INDEX_1=Diameter\n",
         {"Volume linear closed", "Diameter"}},
        {"AMOUNT_OF_MEASUREMENT=3\nMEASUREME_INDEX_0=Ellipse\nMEASUREME_INDEX_1=\n"
         "MEASUREME_INDEX_2=Width\n",
         {"Width"}},
        {"AMOUNT_OF_MEASUREMENT=2\nMEASUREME_INDEX_0=Calibration\n", {"Calibration"}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        TDlgProgramSettings s(dir.path());
        WriteText(s.SettingsFileName(), "[MEASURE_SETTINGS]\n" + c.file);
        s.LoadSettings();
        EXPECT_EQ(s.GetMethodSelectorItems(), c.offered) << c.file;
    }

    TempDir dir;
    TDlgProgramSettings s(dir.path());
    s.LoadSettings();
    // With the built-in list, positions 0..6 map to the seven methods; 7 and -1 select no method
    // and give an empty name.
    const std::tuple<int, int, int, const char*> choices[] = {
        {0, MeasureTypeCalibration, -1, "Calibration"},
        {1, MeasureTypeVolumeLinearClosed, -1, "Volume linear closed"},
        {2, MeasureTypeVirtualBottom, -1, "Calibration virtual bottom"},
        {3, MeasureTypeVolumeCircularClosed, -1, "Volume circular closed"},
        {4, MeasureTypeProofCheck, -1, "Proof check"},
        {5, MeasureTypeDiameter, -1, "Diameter"},
        {6, MeasureTypeSingleMeasurement, 0, "Width"},
        {7, MeasureTypeNone, -1, ""},
        {-1, MeasureTypeNone, -1, ""},
    };
    for (auto [position, type, definition, name] : choices) {
        s.SetMethodSelectorPosition(position);
        EXPECT_EQ(s.GetCurrentMeasuringType(), type) << position;
        EXPECT_EQ(s.GetSelectedSingleMeasurement(), definition) << position;
        EXPECT_EQ(s.GetMeasurementName(), name) << position;
    }
}

// A stored job number in 0..99 chooses the job loaded at start; an empty or out-of-range value
// falls back to job 0.
TEST(ProgramSettings, StoredJobNumberSelectsTheJobLoadedAtStart) {
    const std::tuple<const char*, int, int> cases[] = {
        // UpDownSelectJob, job loaded, its MinAreaToSayThatObjectDetected
        {"3", 3, 333},
        {"0", 0, 0},
        {"", 0, 0},
        {"150", 0, 0},
        {"-4", 0, 0}};
    for (auto [stored, job, minArea] : cases) {
        TempDir dir;
        TDlgProgramSettings s(dir.path());
        WriteText(s.SettingsFileName(),
                  std::string("[PROGRAM_SETTINGS]\nUpDownSelectJob=") + stored + "\n");
        WriteText(s.JobFileName(0), "[MEASURE_SETTINGS]\nMinAreaToSayThatObjectDetected=0\n");
        WriteText(s.JobFileName(3), "[MEASURE_SETTINGS]\nMinAreaToSayThatObjectDetected=333\n");
        std::vector<int> notified;
        // The handler is registered before LoadSettings, so any notification sent during start-up
        // is recorded.
        s.AddJobChangedHandler([&](int n) { notified.push_back(n); });
        s.LoadSettings();
        EXPECT_EQ(s.GetCurrentJob(), job) << stored;
        EXPECT_EQ(s.MinAreaToSayThatObjectDetected, minArea) << stored;
        // Only a start-up job other than 0 is reported to handlers.
        EXPECT_EQ(notified, job > 0 ? std::vector<int>{job} : std::vector<int>{}) << stored;
        // The save writes back the job actually loaded, replacing an invalid stored number.
        ASSERT_TRUE(s.SaveSettings());
        EXPECT_EQ(
            TIniFile(s.SettingsFileName()).ReadInteger("PROGRAM_SETTINGS", "UpDownSelectJob", -1),
            job)
            << stored;
    }
}

// LoadSettings passes the coefficients it read to the sink set by SetBottomPolynomSink.
TEST(ProgramSettings, LoadingHandsTheBottomPolynomialToItsSink) {
    TempDir dir;
    TDlgProgramSettings s(dir.path());
    WriteText(s.SettingsFileName(), "[PROGRAM_SETTINGS]\nSizeOfPolynomBottom=3\n"
                                    "CoefsForBottomPolynom0=4\nCoefsForBottomPolynom1=0.5\n"
                                    "CoefsForBottomPolynom2=-0.01\n");
    std::vector<std::vector<double>> received;
    s.SetBottomPolynomSink([&](std::vector<double> coefs) {
        // The sink may use the settings object: no lock is held during the call.
        s.SetCoefsForBottomPolynom(coefs);
        received.push_back(std::move(coefs));
    });
    s.LoadSettings();
    // The last call is checked, so the test does not depend on how many times LoadSettings calls
    // the sink.
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back(), (std::vector<double>{4.0, 0.5, -0.01}));
}

// Three threads save and read the same settings file at once; every file the reader sees must be
// complete and consistent, and the final file must hold the last values.
TEST(ProgramSettings, ConcurrentSavesNeverInterleave) {
    TempDir dir;
    TDlgProgramSettings s(dir.path());
    // The unknown section acts as a marker: a file missing it was not written whole.
    WriteText(s.SettingsFileName(), "[Plant]\nLine=7\n");
    s.LoadSettings();
    // An initial save fills the file before the reader starts, so the reader never sees the
    // hand-written file.
    ASSERT_TRUE(s.SaveSettings());

    constexpr int kSaves = 25;
    std::atomic<bool> done{false};
    std::atomic<int> badFiles{0};
    std::atomic<int> checkedFiles{0};
    // The GUI thread edits and saves settings and the job...
    std::thread gui([&] {
        for (int i = 0; i < kSaves; ++i) {
            s.ServerLoopPort[0] = 20000 + i;
            s.WithRegions([i](TSettingsRegions& r) {
                r.MeasuringArea[0].Polygon = {{double(i), 0.0}, {double(i), 1.0}, {0.0, 1.0}};
            });
            EXPECT_TRUE(s.SaveSettings());
            EXPECT_TRUE(s.SaveJob(0));
        }
    });
    // ...while a worker finishes virtual-bottom teach-ins and saves too.
    std::thread worker([&] {
        for (int i = 0; i < kSaves; ++i) {
            const double g = i + 1;
            s.SetCoefsForBottomPolynom({g, g, g});
            EXPECT_TRUE(s.SaveSettings());
        }
    });
    // Every file anyone can see is a whole one.
    std::thread reader([&] {
        while (!done) {
            const TMemIniFile ini(s.SettingsFileName());
            const int n = ini.ReadInteger("PROGRAM_SETTINGS", "SizeOfPolynomBottom", -1);
            const double c0 = ini.ReadFloat("PROGRAM_SETTINGS", "CoefsForBottomPolynom0", -1);
            const double c2 = ini.ReadFloat("PROGRAM_SETTINGS", "CoefsForBottomPolynom2", -2);
            const bool whole = ini.ReadInteger("Plant", "Line", 0) == 7 &&
                               ini.ReadString("SENSOR_3", "TeachInAngle", "").size() > 0 &&
                               (n == 0 || (n == 3 && c0 == c2));
            badFiles += whole ? 0 : 1;
            ++checkedFiles;
        }
    });
    gui.join();
    worker.join();
    // done is set only after both writers finish, so the reader checks files for the whole run.
    done = true;
    reader.join();
    EXPECT_EQ(badFiles, 0) << "of " << checkedFiles << " files read";
    // At least one file was checked; otherwise a zero bad count would prove nothing.
    EXPECT_GT(checkedFiles, 0);

    TDlgProgramSettings after(dir.path());
    after.LoadSettings();
    // The GUI's last port was 20000 + 24, and the worker's last coefficients were all 25.
    EXPECT_EQ(after.ServerLoopPort[0], 20000 + kSaves - 1);
    EXPECT_EQ(after.GetCoefsForBottomPolynom(), (std::vector<double>(3, double(kSaves))));
    // Job 0's file holds the three-point area from the GUI's saves.
    EXPECT_EQ(after.GetMeasuringArea(0).Polygon.size(), 3u);
}

} // namespace
} // namespace tarvix
