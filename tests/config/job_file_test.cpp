/*
 * Tests the per-job file of the program settings object: which values a job file supplies instead
 * of the program settings file, that a saved job reads back unchanged, how malformed or oversized
 * job files load, and how switching jobs behaves. Three tables list each job field as a member
 * pointer with its job default and a second, different value. The tests walk them with
 * pointer-to-member access, so one table drives both the default checks and the round trip. Each
 * test uses its own temporary directory, writes files by hand or through SaveJob, and calls
 * LoadSettings before reading anything, because LoadSettings is what makes job 0 (or the stored
 * job) current.
 */
#include "config/ProgramSettings.h"
#include "platform/IniFile.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace tarvix {
namespace {

using test_support::ReadText;
using test_support::TempDir;
using test_support::WriteText;

using S = TDlgProgramSettings;

// Job values by field, each with its job default and a different value.
const std::tuple<Setting<double> S::*, double, double> kJobFloats[] = {
    {&S::EncoderResolution, 0.5, 0.25},
    {&S::BottomDistanceForFilter, 5.0, 7.5},
    {&S::CalibWidth, 100.0, 250.125},
    {&S::CalibAngle, 90.0, 89.5},
    {&S::XPictureOffset, 0.0, -12.5},
    {&S::ZPictureOffset, 0.0, 33.25},
    {&S::ZoomFactor, 1.0, 2.5},
    {&S::HeightUpperTolerance, 1.0, 1.75},
    {&S::HeightLowerTolerance, -1.0, -0.5},
    {&S::SmallestHoleTolerance, 2.0, 3.0},
    {&S::AverageDiamLowerTolerance, 0.0, 99.1},
    {&S::AverageDiamUpperTolerance, 0.0, 100.9},
    {&S::AverageDiamWarningLowerRange, 0.0, 99.5},
    {&S::AverageDiamWarningUpperRange, 0.0, 100.5},
    {&S::MinDiamLowerTolerance, 0.0, 98.0},
    {&S::MinDiamUpperTolerance, 0.0, 101.0},
    {&S::MinDiamWarningLowerRange, 0.0, 98.5},
    {&S::MinDiamWarningUpperRange, 0.0, 100.25},
    {&S::MaxDiamLowerTolerance, 0.0, 99.0},
    {&S::MaxDiamUpperTolerance, 0.0, 102.0},
    {&S::MaxDiamWarningLowerRange, 0.0, 99.75},
    {&S::MaxDiamWarningUpperRange, 0.0, 101.5},
    {&S::OvalityLowerTolerance, 0.0, 0.01},
    {&S::OvalityUpperTolerance, 0.0, 0.3},
    {&S::OvalityWarningLowerRange, 0.0, 0.02},
    {&S::OvalityWarningUpperRange, 0.0, 0.2},
};
// Integer job fields in the same form: member pointer, the value after a missing job file, and a
// value that differs from it.
const std::tuple<Setting<int> S::*, int, int> kJobInts[] = {
    {&S::MinAreaToSayThatObjectDetected, 50, 75},
    {&S::MinAmountOfGoodSnapsToSayThatObjectDetected, 10, 12},
    {&S::MinAmountGoodCoordinates, 10, 14},
    {&S::SizeOfMedian, 1, 5},
    {&S::SizeOfAverage, 1, 3},
    {&S::PolynomBufferSize, 1, 8},
    {&S::PolynomOrderForProofCheck, 2, 4},
    {&S::TypeOfProofCheckMeasurement, 1, 2},
};
// Boolean job fields; MoveToCenter defaults to true, so its second value is false while the others
// flip the other way.
const std::tuple<Setting<bool> S::*, bool, bool> kJobBools[] = {
    {&S::MoveToCenter, true, false},
    {&S::FillHolesInContour, false, true},
    {&S::CheckBoxUseVirtualBottom, false, true},
    {&S::UsePolynomBufferSize, false, true},
};

// Job 0 has no file here, so every job field must show its job default even though the settings
// file sets several of the same keys.
TEST(JobFile, AMissingJobFileGivesTheJobDefaultsOverTheProgramSettings) {
    TempDir dir;
    S s(dir.path());
    // Program settings hold other values for job keys; the job defaults win.
    WriteText(s.SettingsFileName(), "[MEASURE_SETTINGS]\nMinAreaToSayThatObjectDetected=7\n"
                                    "CalibWidth=1\n[PROGRAM_SETTINGS]\nMoveToCenter=0\n"
                                    "SizeOfMedian=9\nSizeOfPolygon=1\nPolynomCoordinateX0=5\n");
    s.LoadSettings();
    // ASSERT stops the test if job 0 is not current, since every later check assumes the job
    // defaults were applied to job 0.
    ASSERT_EQ(s.GetCurrentJob(), 0);
    // Loading a missing job does not create its file.
    EXPECT_FALSE(std::filesystem::exists(s.JobFileName(0)));

    // Default selector position 1 maps to the volume linear closed method.
    EXPECT_EQ(s.GetMethodSelectorPosition(), 1);
    EXPECT_EQ(s.GetMeasurementName(), "Volume linear closed");
    EXPECT_EQ(s.GetCurrentMeasuringType(), MeasureTypeVolumeLinearClosed);
    for (auto [field, def, other] : kJobFloats) {
        EXPECT_EQ((s.*field).load(), def);
    }
    for (auto [field, def, other] : kJobInts) {
        EXPECT_EQ((s.*field).load(), def);
    }
    for (auto [field, def, other] : kJobBools) {
        EXPECT_EQ((s.*field).load(), def);
    }
    // Each of the four measure ways defaults to colour 0, no result file, saving off and a save
    // interval of 1000.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s.ColorsForMeasureWays[i], 0);
        EXPECT_EQ(s.FileNameForSavingResults[i].load(), "");
        EXPECT_FALSE(s.SaveMeasuringResult[i]);
        EXPECT_EQ(s.SaveEachNResult[i], 1000);
    }
    EXPECT_EQ(s.TransformationFileName.load(), "");
    // The regions stay empty even though the settings file held SizeOfPolygon and a coordinate, so
    // region keys are read from the job file only.
    EXPECT_EQ(s.GetRegions(), TSettingsRegions{});
    // The first definition of the first single-measurement group starts with zero tolerance and
    // zero dynamic parameter.
    const structSingleMeasurement& width = s.SingleMeasurements[0].Measurements[0];
    EXPECT_EQ(width.UpperTolerance, 0.0);
    EXPECT_EQ(width.DynamicParams[0].Value, 0.0);
}

// Sets every job value to its second value, saves job 4, and checks that a fresh object reads the
// same values back from disk.
TEST(JobFile, AJobWrittenAndLoadedAgainGivesBackEveryValue) {
    TempDir dir;
    S s(dir.path());
    s.LoadSettings();
    for (auto [field, def, other] : kJobFloats) {
        s.*field = other;
    }
    for (auto [field, def, other] : kJobInts) {
        s.*field = other;
    }
    for (auto [field, def, other] : kJobBools) {
        s.*field = other;
    }
    for (int i = 0; i < 4; ++i) {
        // Distinct colours per way, so a value stored under the wrong way index would show up.
        s.ColorsForMeasureWays[i] = 0x004080 + i;
        // File names containing spaces must survive the ini format unchanged.
        s.FileNameForSavingResults[i] = "/data/way " + std::to_string(i) + ".txt";
        s.SaveMeasuringResult[i] = i % 2 == 1;
        s.SaveEachNResult[i] = 250 * (i + 1);
    }
    // Backslashes and an '=' inside the value: the reader must split each line at the first '='
    // only, or the value would come back cut short.
    s.TransformationFileName = "C:\\plant\\drawing=1.dxf";
    s.SetMethodSelectorPosition(6); // "Width"
    structSingleMeasurement& width = s.SingleMeasurements[0].Measurements[0];
    width.UpperTolerance = 12.5;
    width.LowerTolerance = 11.5;
    width.UpperWarning = 12.25;
    width.LowerWarning = 11.75;
    width.DynamicParams[0].Value = 1.0;

    // The region values use negatives, tiny numbers and 1/3; exact equality after reload requires
    // floats to be written with enough digits to round-trip.
    TSettingsRegions regions;
    regions.CurrentSelection = {{1.5, 2.5}, {-3.0, 4.0}};
    regions.CalibrationArea[0].Polygon = {{0, 0}, {10, 0}, {10, 10}};
    regions.CalibrationArea[2].Polygon = {{-1e-3, 7}, {5, 1.0 / 3.0}, {2, 2}, {0.1, 0.2}};
    regions.MeasuringArea[1].Polygon = {{-500, 0}, {500, 0}, {500, 300}, {-500, 300}};
    regions.MeasuringArea[3].Polygon = {{1, 1}, {2, 2}, {3, 1}};
    // More than ten points: keys "...ForMeasureWays3" + "11" must not collide.
    for (int k = 0; k < 12; ++k) {
        regions.MeasuringArea[3].Polygon.emplace_back(k * 0.5, k * k);
    }
    // Replaces the whole region set but puts back the object's own bottom polynomial coefficients,
    // so only the job's region data changes.
    s.WithRegions([&](TSettingsRegions& r) {
        const auto bottom = r.CoefsForBottomPolynom;
        r = regions;
        r.CoefsForBottomPolynom = bottom;
    });
    // SaveJob writes only the named job; job 0's file must still be absent.
    ASSERT_TRUE(s.SaveJob(4));
    EXPECT_FALSE(std::filesystem::exists(s.JobFileName(0)));

    // A second object proves the values come from the file rather than shared memory.
    S loaded(dir.path());
    loaded.LoadSettings();
    // SelectJob returns true here because 4 differs from the current job 0, so the file is loaded.
    ASSERT_TRUE(loaded.SelectJob(4));
    EXPECT_EQ(loaded.GetCurrentJob(), 4);
    EXPECT_EQ(loaded.GetRegions(), regions);
    for (auto [field, def, other] : kJobFloats) {
        EXPECT_EQ((loaded.*field).load(), other);
    }
    for (auto [field, def, other] : kJobInts) {
        EXPECT_EQ((loaded.*field).load(), other);
    }
    for (auto [field, def, other] : kJobBools) {
        EXPECT_EQ((loaded.*field).load(), other);
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(loaded.ColorsForMeasureWays[i], 0x004080 + i);
        EXPECT_EQ(loaded.FileNameForSavingResults[i].load(), s.FileNameForSavingResults[i].load());
        EXPECT_EQ(loaded.SaveMeasuringResult[i], i % 2 == 1);
        EXPECT_EQ(loaded.SaveEachNResult[i], 250 * (i + 1));
    }
    EXPECT_EQ(loaded.TransformationFileName.load(), "C:\\plant\\drawing=1.dxf");
    // The stored selector position 6 restores the single-measurement method with definition 0.
    EXPECT_EQ(loaded.GetCurrentMeasuringType(), MeasureTypeSingleMeasurement);
    EXPECT_EQ(loaded.GetSelectedSingleMeasurement(), 0);
    const structSingleMeasurement& w = loaded.SingleMeasurements[0].Measurements[0];
    EXPECT_EQ(w.UpperTolerance, 12.5);
    EXPECT_EQ(w.LowerTolerance, 11.5);
    EXPECT_EQ(w.UpperWarning, 12.25);
    EXPECT_EQ(w.LowerWarning, 11.75);
    EXPECT_EQ(w.DynamicParams[0].Value, 1.0);

    // The raw text pins the file layout: section name, key with index appended, and numbers in
    // shortest form (1.0 written as "1").
    const std::string text = ReadText(s.JobFileName(4));
    EXPECT_NE(text.find("[MEASURING_SETTINGS_0]\nUpperTolerance0=12.5\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("DynamicParams00=1\n"), std::string::npos) << text;
}

// One job file mixes a key without '=', a duplicate key, a non-numeric float, a binary junk line
// and counts far out of range.
TEST(JobFile, BrokenLinesAndGarbageCountsGiveDefaultsWithoutCrashOrHang) {
    TempDir dir;
    S s(dir.path());
    WriteText(s.JobFileName(2), "[MEASURE_SETTINGS]\n"
                                "MinAreaToSayThatObjectDetected\n"
                                "MinAmountGoodCoordinates=12\n"
                                "MinAmountGoodCoordinates=99\n"
                                "EncoderResolution=fast\n"
                                "ComboBoxMeasuringMethods=0\n"
                                "\x01\x02\xff garbage ===\n"
                                "[PROGRAM_SETTINGS]\n"
                                "SizeOfPolygon=2000000000\n"
                                "SizeOfPolygonForMeasureWays=9\n"
                                "SizeOfPolygonForMeasureWaysCurrent_0=3\n"
                                "PolynomCoordinateXForMeasureWays00=1\n"
                                "PolynomCoordinateXForMeasureWays01=x\n"
                                "SizeOfPolygonForMeasureWaysCurrent_3=1\n"
                                "SizeOfPolygonForCalibration=-5\n"
                                "SizeOfPolygonForCalibrationCurrent_0=3\n");
    s.LoadSettings();
    ASSERT_TRUE(s.SelectJob(2));
    // The key without '=' is ignored, so the default 50 applies.
    EXPECT_EQ(s.MinAreaToSayThatObjectDetected, 50);
    // Of two identical keys the first one wins: 12, not 99.
    EXPECT_EQ(s.MinAmountGoodCoordinates, 12);
    // "fast" does not parse as a float, so the job default 0.5 applies.
    EXPECT_EQ(s.EncoderResolution, 0.5);
    // Stored selector position 0 selects calibration.
    EXPECT_EQ(s.GetCurrentMeasuringType(), MeasureTypeCalibration);
    const TSettingsRegions r = s.GetRegions();
    // A point count of two billion is capped at kMaxPolygonPoints instead of allocating that many
    // points.
    EXPECT_EQ(r.CurrentSelection.size(), std::size_t(kMaxPolygonPoints));
    // A measure-way count of 9 still reads area 0; its three points take x=1 from the file, 0 for
    // the unparseable "x" and 0 for the missing keys.
    EXPECT_EQ(r.MeasuringArea[0].Polygon, (TPolygon{{1, 0}, {0, 0}, {0, 0}}));
    // Area 3 is also read with its own count of 1, so the cap on the area count does not drop
    // valid areas.
    EXPECT_EQ(r.MeasuringArea[3].Polygon.size(), 1u);
    // A negative calibration-area count reads no calibration areas, even though area 0 names three
    // points.
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(r.CalibrationArea[i].Polygon.empty()) << i;
    }
}

// Every region count is huge; loading must cap each polygon at kMaxPolygonPoints, and saving and
// reloading the capped data must still work.
TEST(JobFile, HugeRegionCountsAreCappedAndTheJobStillSavesAndLoads) {
    TempDir dir;
    S s(dir.path());
    std::string text = "[PROGRAM_SETTINGS]\nSizeOfPolygon=2000000000\n"
                       "SizeOfPolygonForCalibration=4\nSizeOfPolygonForMeasureWays=4\n";
    for (int i = 0; i < 4; ++i) {
        text += "SizeOfPolygonForCalibrationCurrent_" + std::to_string(i) + "=99999999\n";
        text += "SizeOfPolygonForMeasureWaysCurrent_" + std::to_string(i) + "=99999999\n";
    }
    WriteText(s.JobFileName(0), text);
    s.LoadSettings();
    ASSERT_TRUE(s.SaveJob(0)); // tens of thousands of keys
    // Switching away and back forces a reload from the file just saved, because selecting the
    // current job does nothing.
    ASSERT_TRUE(s.SelectJob(1));
    ASSERT_TRUE(s.SelectJob(0));
    const TSettingsRegions r = s.GetRegions();
    EXPECT_EQ(r.CurrentSelection.size(), std::size_t(kMaxPolygonPoints));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(r.CalibrationArea[i].Polygon.size(), std::size_t(kMaxPolygonPoints));
        EXPECT_EQ(r.MeasuringArea[i].Polygon.size(), std::size_t(kMaxPolygonPoints));
    }
}

// Checks that SelectJob loads only a different job in 0..99, leaves the old job unsaved, and
// notifies registered handlers only on a real switch.
TEST(JobFile, TheSelectorSwitchesOnlyToAnotherValidJobAndTellsWhoListens) {
    TempDir dir;
    S s(dir.path());
    WriteText(s.JobFileName(1), "[INTERFACE_SETTINGS]\nZoomFactor=3\n");
    WriteText(s.JobFileName(2), "[INTERFACE_SETTINGS]\nZoomFactor=4\n"
                                "[PROGRAM_SETTINGS]\nSizeOfPolygonForMeasureWays=1\n"
                                "SizeOfPolygonForMeasureWaysCurrent_0=1\n");
    s.LoadSettings();
    std::vector<int> notified;
    // The returned id is what RemoveJobChangedHandler takes later.
    const int id = s.AddJobChangedHandler([&](int job) { notified.push_back(job); });

    // Job 1's file sets ZoomFactor to 3, which the switch applies.
    EXPECT_TRUE(s.SelectJob(1));
    EXPECT_EQ(s.ZoomFactor, 3.0);
    // The current job is not loaded again: an edit in memory survives.
    s.ZoomFactor = 9.0;
    EXPECT_FALSE(s.SelectJob(1));
    EXPECT_EQ(s.ZoomFactor, 9.0);
    // A PLC may send 0..255: numbers outside 0..99 keep the current job.
    for (int job : {-1, 100, 255}) {
        EXPECT_FALSE(s.SelectJob(job)) << job;
        EXPECT_FALSE(s.LoadJob(job)) << job;
        EXPECT_FALSE(s.SaveJob(job)) << job;
        EXPECT_EQ(s.GetCurrentJob(), 1);
        // A refused job number creates no file.
        EXPECT_FALSE(std::filesystem::exists(s.JobFileName(job))) << job;
    }
    // Only the one successful switch was reported; refused and repeated selections send no
    // notification.
    EXPECT_EQ(notified, std::vector<int>{1});

    // Switching does not save the old job; a change after the switch goes to the new job.
    s.WithRegions([](TSettingsRegions& r) { r.MeasuringArea[2].Polygon = {{1, 1}}; });
    EXPECT_TRUE(s.SelectJob(2));
    EXPECT_EQ(s.ZoomFactor, 4.0);
    // Job 2's file defines only area 0, so area 2 is empty: loading a job replaces the regions
    // instead of merging them.
    EXPECT_TRUE(s.GetMeasuringArea(2).Polygon.empty()) << "area of the previous job kept";
    s.ZoomFactor = 5.5;
    // Saving the current job writes to job 2's file only.
    ASSERT_TRUE(s.SaveJob(s.GetCurrentJob()));
    // Job 1's file still holds 3, not the 9 set in memory, because switching away did not save it.
    EXPECT_EQ(TIniFile(s.JobFileName(1)).ReadFloat("INTERFACE_SETTINGS", "ZoomFactor", 0), 3.0);
    EXPECT_EQ(TIniFile(s.JobFileName(2)).ReadFloat("INTERFACE_SETTINGS", "ZoomFactor", 0), 5.5);

    // After removal the switch to job 0 is no longer recorded.
    s.RemoveJobChangedHandler(id);
    EXPECT_TRUE(s.SelectJob(0));
    EXPECT_EQ(notified, (std::vector<int>{1, 2}));
}

// Each stored selector position maps to a method type, and only position 6 selects a
// single-measurement definition (0).
TEST(JobFile, StoredSelectorPositionChoosesTheMethod) {
    const std::tuple<const char*, int, int> cases[] = {
        {"0", MeasureTypeCalibration, -1}, {"2", MeasureTypeVirtualBottom, -1},
        {"5", MeasureTypeDiameter, -1},    {"6", MeasureTypeSingleMeasurement, 0},
        {"42", MeasureTypeNone, -1},       {"junk", MeasureTypeVolumeLinearClosed, -1},
    };
    // A separate directory per case, so no job file from one case leaks into the next.
    for (auto [position, type, definition] : cases) {
        TempDir dir;
        S s(dir.path());
        WriteText(s.JobFileName(0),
                  std::string("[MEASURE_SETTINGS]\nComboBoxMeasuringMethods=") + position);
        s.LoadSettings();
        EXPECT_EQ(s.GetCurrentMeasuringType(), type) << position;
        EXPECT_EQ(s.GetSelectedSingleMeasurement(), definition) << position;
    }
}

} // namespace
} // namespace tarvix
