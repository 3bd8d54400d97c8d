// The settings dialog's rules without a display: the pages each measuring
// method shows, the texts of the controls, OK's order with its messages, and
// the result file choice.
#include "config/SettingsDialogModel.h"
#include "platform/IniFile.h"

#include "tests/config/RecordingPresenter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace tarvix {
namespace {

using test_support::ReadText;
using test_support::RecordingPresenter;
using test_support::TempDir;
namespace fields = settings_fields;

// Visibility of a page array as "1"/"0" per page, for readable tables.
template <std::size_t N> std::string Pages(const std::array<bool, N>& visible) {
    // For example {false, false, true, false} gives "0010".
    std::string text;
    for (bool v : visible) {
        text += v ? '1' : '0';
    }
    return text;
}

// A settings object loaded from an empty config dir (job 0), its dialog rules
// and a presenter that records the messages.
class SettingsDialogTest : public ::testing::Test {
protected:
    // With an empty config dir, LoadSettings gives defaults for job 0. The handler is added after
    // loading, so notified records only the tests' job changes.
    SettingsDialogTest() {
        settings.LoadSettings();
        settings.AddJobChangedHandler([this](int job) { notified.push_back(job); });
    }

    // Finds a method's selector position by its text; a missing text fails the test and yields one
    // past the last item.
    int PositionOf(const std::string& name) const {
        const auto items = settings.GetMethodSelectorItems();
        const auto it = std::find(items.begin(), items.end(), name);
        EXPECT_NE(it, items.end()) << "the selector does not offer " << name;
        return static_cast<int>(it - items.begin());
    }

    // What the dialog would show now, with a new value in a field of each OK step.
    TSettingsDialogValues ChangedValues() const { return Changed(model.ShowCurrentSettings()); }

    // Shown values with a new value in a field of every step of OK, so a test
    // sees which of them were taken.
    static TSettingsDialogValues Changed(TSettingsDialogValues v) {
        // Each value differs from the value it replaces (CalibWidth 100 -> 123.5); Results[2] and
        // Results[3] belong to the third and fourth measuring ways.
        v.CalibWidth = "123.5";
        v.StepFor3D = 4;
        v.EncoderCoef = "0.25";
        v.EncoderResolution = "1.25";
        v.MinArea = "77";
        v.TimeResolution = "2.5";
        v.MeasureThreads = "4";
        v.HoleTolerance = "3.5";
        v.Diameter[BandOvality].UpperWarning = "0.75";
        v.Single[0].Bands.UpperTolerance = "9.5";
        v.Single[0].ParamChecked[0] = true;
        v.Results[2].FileName = "r3.txt";
        v.Results[2].SaveEachNMsec = "250";
        v.Results[3].FileName = "r4.txt";
        return v;
    }

    // The model keeps settings and presenter for its lifetime, so it is declared after both.
    TempDir dir;
    TDlgProgramSettings settings{dir.path()};
    RecordingPresenter presenter;
    TSettingsDialogModel model{settings, presenter};
    std::vector<int> notified;
};

// ----------------------------------------------------------- page rules

struct PagesCase {
    // The method's text in the selector.
    std::string method;
    // The measuring type the settings must take.
    int type;
    std::string settingsPages; // measuring, bottom, calibration, saving
    // The measure-settings page made current, or -1 when the whole tab widget is hidden.
    int activePage;
    std::string typePages; // volume, proof check, diameter, average/median, single
};

TEST_F(SettingsDialogTest, EachMethodShowsItsPagesAndTakesEffectAtOnce) {
    const PagesCase cases[] = {
        {"Calibration", MeasureTypeCalibration, "0010", PageCalibrationSettings, "00010"},
        {"Volume linear closed", MeasureTypeVolumeLinearClosed, "1100", PageMeasuringSettings,
         "10010"},
        {"Calibration virtual bottom", MeasureTypeVirtualBottom, "0000", -1, "00010"},
        {"Volume circular closed", MeasureTypeVolumeCircularClosed, "1100", PageMeasuringSettings,
         "10010"},
        {"Proof check", MeasureTypeProofCheck, "1001", PageMeasuringSettings, "01010"},
        {"Diameter", MeasureTypeDiameter, "1001", PageMeasuringSettings, "00110"},
        {"Width", MeasureTypeSingleMeasurement, "1001", PageMeasuringSettings, "00011"},
    };
    for (const PagesCase& c : cases) {
        SCOPED_TRACE(c.method);
        // Selecting a method sets the measuring type at once and returns the page layout for the
        // form to apply.
        const TMeasurePagesLayout layout =
            model.ComboBoxMeasuringMethodsChange(PositionOf(c.method));
        EXPECT_EQ(settings.GetCurrentMeasuringType(), c.type);
        EXPECT_EQ(Pages(layout.SettingsPageVisible), c.settingsPages);
        EXPECT_EQ(layout.ActiveSettingsPage, c.activePage);
        // The measure-settings tab widget shows exactly when there is a page to make current.
        EXPECT_EQ(layout.MeasureSettingsVisible, c.activePage >= 0);
        EXPECT_EQ(Pages(layout.TypePageVisible), c.typePages);
        // Each visible type page except average/median is captioned with the method's name, e.g.
        // "Diameter settings"; hidden pages and average/median get an empty caption.
        for (int page = 0; page < kMeasureTypePages; ++page) {
            const std::string expected = page != PageAverageMedian && layout.TypePageVisible[page]
                                             ? c.method + " settings"
                                             : "";
            EXPECT_EQ(layout.TypePageCaption[page], expected) << "type page " << page;
        }
    }
}

TEST(MeasurePagesLayoutTest, SingleMeasurementsGetASubPageEachAndPlacedParameters) {
    // A definition with two measurements, of which only the second has dynamic parameters, three
    // of them.
    structCoupleOfSingleMeasurements def;
    def.Name = "Gap";
    def.AmountOfMeasurements = 2;
    def.Measurements[0].Name = "Left";
    def.Measurements[1].Name = "Right";
    def.Measurements[1].AmountOfDynamicParams = 3;

    const TMeasurePagesLayout layout =
        LayoutMeasurePages(MeasureTypeSingleMeasurement, "Gap", &def);
    // One sub-page per measurement, captioned "<name> settings"; the unused sub-pages are hidden
    // and have empty captions.
    EXPECT_EQ(Pages(layout.SingleSubPageVisible), "1100");
    EXPECT_EQ(layout.SingleSubPageCaption[0], "Left settings");
    EXPECT_EQ(layout.SingleSubPageCaption[1], "Right settings");
    EXPECT_EQ(layout.SingleSubPageCaption[2], "");
    // Only the second measurement's three parameters are placed: at x 10 and y 110, 140 and 170,
    // 30 pixels apart.
    const std::vector<TDynamicParamPlacement> expected = {
        {1, 0, 10, 110}, {1, 1, 10, 140}, {1, 2, 10, 170}};
    EXPECT_EQ(layout.DynamicParams, expected);

    // Another method shows none of them, even with a definition at hand.
    const TMeasurePagesLayout other = LayoutMeasurePages(MeasureTypeDiameter, "Gap", &def);
    EXPECT_EQ(Pages(other.SingleSubPageVisible), "0000");
    EXPECT_TRUE(other.DynamicParams.empty());
}

// ------------------------------------------------------------ showing

TEST_F(SettingsDialogTest, ControlsShowTheValuesInTheirFormats) {
    // Each value picks a format: seven decimals for EncoderCoef, two for EncoderResolution and
    // BottomDistance, three for widths, times and tolerances, and plain integers for counts and
    // milliseconds; 12.3456 rounds to "12.346".
    settings.EncoderCoef = 0.0125;
    settings.EncoderResolution = 0.5;
    settings.BottomDistanceForFilter = 5.0;
    settings.TimeResolution = 1.0;
    settings.CalibWidth = 100.0;
    settings.HeightLowerTolerance = -1.0;
    settings.SmallestHoleTolerance = 2.0;
    settings.OvalityWarningUpperRange = 0.25;
    settings.MinDiamLowerTolerance = 12.3456;
    settings.MaxMeasureThreadsForNextStart = 3;
    settings.SaveEachNResult[1] = 1500;
    model.ComboBoxMeasuringMethodsChange(PositionOf("Width"));
    settings.SingleMeasurements[0].Measurements[0].UpperWarning = 7.0;

    const TSettingsDialogValues v = model.ShowCurrentSettings();
    EXPECT_EQ(v.EncoderCoef, "0.0125000");
    EXPECT_EQ(v.EncoderResolution, "0.50");
    EXPECT_EQ(v.BottomDistance, "5.00");
    EXPECT_EQ(v.TimeResolution, "1.000");
    EXPECT_EQ(v.CalibWidth, "100.000");
    EXPECT_EQ(v.HeightLowerTolerance, "-1.000");
    EXPECT_EQ(v.HoleTolerance, "2.000");
    EXPECT_EQ(v.Diameter[BandOvality].UpperWarning, "0.250");
    EXPECT_EQ(v.Diameter[BandMinDiameter].LowerTolerance, "12.346");
    EXPECT_EQ(v.Single[0].Bands.UpperWarning, "7.000");
    EXPECT_EQ(v.MeasureThreads, "3");
    EXPECT_EQ(v.Results[1].SaveEachNMsec, "1500");
    EXPECT_EQ(v.MethodPosition, PositionOf("Width"));
}

// ------------------------------------------------------------------ OK

TEST_F(SettingsDialogTest, OkTakesEverythingSavesJobAndSettingsAndNotifies) {
    // Width makes Single[0] the width measurement, so the band and flag values reach it.
    model.ComboBoxMeasuringMethodsChange(PositionOf("Width"));
    const TOkOutcome outcome = model.ButtonOkClick(ChangedValues());

    EXPECT_TRUE(outcome.Close);
    EXPECT_TRUE(presenter.Messages.empty()) << presenter.Texts().front();
    EXPECT_EQ(notified, std::vector<int>{0});
    EXPECT_EQ(settings.CalibWidth, 123.5);
    EXPECT_EQ(settings.StepFor3DDrawing, 4);
    EXPECT_EQ(settings.EncoderCoef, 0.25);
    // The count is stored for the next start and also written to the program file's SETTINGS
    // section.
    EXPECT_EQ(settings.MaxMeasureThreadsForNextStart, 4);
    EXPECT_EQ(settings.MAX_MEASURE_THREADS, 1) << "the count in force changes at the next start";
    EXPECT_EQ(settings.OvalityWarningUpperRange, 0.75);
    const structSingleMeasurement& width = settings.SingleMeasurements[0].Measurements[0];
    EXPECT_EQ(width.UpperTolerance, 9.5);
    // The checked flag is stored as the value 1.0.
    EXPECT_EQ(width.DynamicParams[0].Value, 1.0);
    EXPECT_EQ(settings.SaveEachNResult[2], 250);

    // The job file takes the job's values with zero-based indices in its keys: Results[3] is
    // written as FileNameForSavingResults3.
    const TMemIniFile job(settings.JobFileName(0));
    EXPECT_EQ(job.ReadFloat("MEASURE_SETTINGS", "EncoderResolution", 0), 1.25);
    EXPECT_EQ(job.ReadString("MEASURE_SETTINGS", "FileNameForSavingResults3", ""), "r4.txt");
    EXPECT_EQ(job.ReadFloat("MEASURING_SETTINGS_0", "UpperTolerance0", 0), 9.5);
    // The program file is written too, holding the coefficient and the next-start thread count 4.
    const TMemIniFile program(settings.SettingsFileName());
    EXPECT_EQ(program.ReadFloat("MEASURE_SETTINGS", "EncoderCoef", 0), 0.25);
    EXPECT_EQ(program.ReadInteger("SETTINGS", "MAX_MEASURE_THREADS", 0), 4);
}

TEST_F(SettingsDialogTest, AnEncoderFactorNotAboveZeroKeepsTheDialogOpenAndWritesNothing) {
    // The job file is saved once as a baseline. The program file is never written in this fixture,
    // so its absence shows that OK saved nothing.
    settings.SaveJob(0);
    const std::string jobBefore = ReadText(settings.JobFileName(0));
    // Zero in two spellings and a negative factor are all refused.
    for (const char* factor : {"0", "0.0000000", "-0.5"}) {
        SCOPED_TRACE(factor);
        presenter.Messages.clear();
        // Reset before each case so that step 1 being taken shows again.
        settings.CalibWidth = 100.0;
        TSettingsDialogValues v = ChangedValues();
        v.EncoderCoef = factor;

        const TOkOutcome outcome = model.ButtonOkClick(v);

        EXPECT_FALSE(outcome.Close);
        EXPECT_EQ(outcome.Field, fields::EncoderCoef);
        ASSERT_EQ(presenter.Messages.size(), 1u);
        EXPECT_EQ(presenter.Messages[0].Text, "Encoder coefficient must be bigger than 0");
        EXPECT_EQ(presenter.Messages[0].Caption, "Error");
        EXPECT_EQ(presenter.Messages[0].Icon, MessageIcon::Error);
        EXPECT_EQ(settings.CalibWidth, 123.5) << "step 1 is taken before the check";
        EXPECT_EQ(settings.StepFor3DDrawing, 4);
        // 1.0 and 0.5 are the defaults loaded from the empty directory; nothing after the check is
        // taken.
        EXPECT_EQ(settings.EncoderCoef, 1.0);
        EXPECT_EQ(settings.EncoderResolution, 0.5);
        EXPECT_EQ(settings.MaxMeasureThreadsForNextStart, 1);
        EXPECT_EQ(ReadText(settings.JobFileName(0)), jobBefore);
        EXPECT_FALSE(std::filesystem::exists(settings.SettingsFileName()));
        EXPECT_TRUE(notified.empty());
    }
}

// An out-of-range count gives a message but does not stop OK: the old count is kept and the later
// steps still run.
TEST_F(SettingsDialogTest, AThreadCountOutsideOneToTenKeepsTheOldCountAndCloses) {
    struct Case {
        const char* text;
        bool taken;
    };
    for (const Case c :
         {Case{"11", false}, Case{"0", false}, Case{"-3", false}, Case{"10", true}}) {
        SCOPED_TRACE(c.text);
        presenter.Messages.clear();
        // Reset each round so that both a kept count (3) and the later step's 250 show.
        settings.MaxMeasureThreadsForNextStart = 3;
        settings.SaveEachNResult[2] = 1000;
        TSettingsDialogValues v = ChangedValues();
        v.MeasureThreads = c.text;

        const TOkOutcome outcome = model.ButtonOkClick(v);

        EXPECT_TRUE(outcome.Close);
        EXPECT_EQ(presenter.Texts(), c.taken ? std::vector<std::string>{}
                                             : std::vector<std::string>{"Wrong amount of threads"});
        // 10 is the upper bound and is taken; the program file holds the count that was either
        // kept or taken.
        const int expected = c.taken ? 10 : 3;
        EXPECT_EQ(settings.MaxMeasureThreadsForNextStart, expected);
        EXPECT_EQ(settings.SaveEachNResult[2], 250) << "the steps after the count go on";
        const TMemIniFile program(settings.SettingsFileName());
        EXPECT_EQ(program.ReadInteger("SETTINGS", "MAX_MEASURE_THREADS", 0), expected);
    }
}

// A field that does not convert stops OK at that field: what came before it is
// taken, nothing after it, and nothing is saved.
TEST_F(SettingsDialogTest, AFieldThatDoesNotConvertStopsOkThere) {
    using Values = TSettingsDialogValues;
    using Probe = std::function<bool(const TDlgProgramSettings&)>;
    // Each case corrupts one field. It names a value from an earlier OK step that must be taken
    // and a value from a later step that must not be; the cases are listed in OK's order.
    struct Case {
        std::string field;
        std::string caption;
        std::function<void(Values&)> corrupt;
        Probe takenBefore; // a value of an earlier step: taken
        Probe takenAfter;  // a value of a later step: not taken
    };
    // Each probe checks the settings for the value Changed puts into one field.
    const auto calibWidth = [](const auto& s) { return s.CalibWidth == 123.5; };
    const auto resolution = [](const auto& s) { return s.EncoderResolution == 1.25; };
    const auto coef = [](const auto& s) { return s.EncoderCoef == 0.25; };
    const auto minArea = [](const auto& s) { return s.MinAreaToSayThatObjectDetected == 77; };
    const auto threads = [](const auto& s) { return s.MaxMeasureThreadsForNextStart == 4; };
    const auto hole = [](const auto& s) { return s.SmallestHoleTolerance == 3.5; };
    const auto ovality = [](const auto& s) { return s.OvalityWarningUpperRange == 0.75; };
    const auto single = [](const auto& s) {
        return s.SingleMeasurements[0].Measurements[0].UpperTolerance == 9.5;
    };
    const auto flag = [](const auto& s) {
        return s.SingleMeasurements[0].Measurements[0].DynamicParams[0].Value == 1.0;
    };
    const auto file3 = [](const auto& s) {
        return s.FileNameForSavingResults[2].load() == "r3.txt";
    };
    const auto file4 = [](const auto& s) {
        return s.FileNameForSavingResults[3].load() == "r4.txt";
    };
    // The EncoderCoef and EncoderResolution cases each find the other value untaken, so both must
    // convert before either is taken. "1e999" is beyond the double range, and "2.5" is not a whole
    // number of milliseconds.
    const Case cases[] = {
        {fields::CalibWidth, "\"Width of calibration object (mm)\"",
         [](Values& v) { v.CalibWidth = "abc"; }, nullptr, coef},
        {fields::EncoderCoef, "\"Encoder->mm factor\"", [](Values& v) { v.EncoderCoef = "1,2,3"; },
         calibWidth, resolution},
        {fields::EncoderResolution, "\"Distance between coss sections(mm)\"",
         [](Values& v) { v.EncoderResolution = ""; }, calibWidth, coef},
        {fields::TimeResolution, "\"Time resolution\"", [](Values& v) { v.TimeResolution = "1s"; },
         minArea, threads},
        {fields::MeasureThreads, "\"Amount of measuring threads 1-10 (needs a new start!!!)\"",
         [](Values& v) { v.MeasureThreads = "four"; }, minArea, hole},
        {fields::HoleTolerance, "\"Hole tolerance\"", [](Values& v) { v.HoleTolerance = "x"; },
         threads, ovality},
        {"EditDiameterUpperWarning3", "\"Upper warning\" of \"Ovality settings\"",
         [](Values& v) { v.Diameter[BandOvality].UpperWarning = "-"; }, hole, single},
        {"EditSingleUpperTolerance0", "\"Upper tolerance\" of \"Width settings\"",
         [](Values& v) { v.Single[0].Bands.UpperTolerance = "nan"; }, ovality, flag},
        {"EditDynamicParam01", "\"Offset\"", [](Values& v) { v.Single[0].ParamText[1] = "1e999"; },
         flag, file3},
        {"EditSaveEachNResult2", "\"Save result each n msec.\"",
         [](Values& v) { v.Results[2].SaveEachNMsec = "2.5"; }, file3, file4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        // A fresh directory and settings object per case, so values taken in one case cannot
        // satisfy another case's probes.
        TempDir fresh;
        TDlgProgramSettings s(fresh.path());
        s.LoadSettings();
        structSingleMeasurement& m = s.SingleMeasurements[0].Measurements[0];
        // A second parameter, a float named "Offset", gives the width measurement the edit
        // EditDynamicParam01. It holds the valid "0.5" unless its own case corrupts it.
        m.AmountOfDynamicParams = 2;
        m.DynamicParams[1].Name = "Offset";
        m.DynamicParams[1].Type = TDynamicParamType::Float;
        s.SetMethodSelectorPosition(PositionOf("Width"));
        RecordingPresenter messages;
        TSettingsDialogModel freshModel(s, messages);
        Values v = Changed(freshModel.ShowCurrentSettings());
        v.Single[0].ParamText[1] = "0.5";
        c.corrupt(v);

        const TOkOutcome outcome = freshModel.ButtonOkClick(v);

        EXPECT_FALSE(outcome.Close);
        EXPECT_EQ(outcome.Field, c.field);
        ASSERT_EQ(messages.Messages.size(), 1u);
        // The message quotes the field's caption, with the page name added for band fields, e.g.
        // "Upper tolerance" of "Width settings".
        EXPECT_NE(messages.Messages[0].Text.find(c.caption), std::string::npos)
            << messages.Messages[0].Text;
        EXPECT_NE(messages.Messages[0].Text.find("is not a valid"), std::string::npos);
        EXPECT_EQ(messages.Messages[0].Caption, "Error");
        if (c.takenBefore) {
            EXPECT_TRUE(c.takenBefore(s)) << "a value before the field is not taken";
        }
        EXPECT_FALSE(c.takenAfter(s)) << "a value after the field is taken";
        // Neither file exists in the fresh directory, so OK saved nothing.
        EXPECT_FALSE(std::filesystem::exists(s.JobFileName(0)));
        EXPECT_FALSE(std::filesystem::exists(s.SettingsFileName()));
    }
}

TEST_F(SettingsDialogTest, FieldsLeftAsShownKeepTheDigitsBeyondThoseShown) {
    // Text left exactly as shown keeps the stored value, although the shown text is rounded:
    // EncoderCoef shows "0.0123457" and stays 0.0123456789, and -0.0004 rounds to zero in three
    // decimals yet is kept.
    settings.EncoderCoef = 0.0123456789;
    settings.EncoderResolution = 0.123456;
    settings.TimeResolution = 1.23456;
    settings.OvalityLowerTolerance = -0.0004;
    TSettingsDialogValues v = model.ShowCurrentSettings();
    v.BottomDistance = "5.125"; // typed: taken as typed, beyond the two decimals shown

    EXPECT_TRUE(model.ButtonOkClick(v).Close);
    EXPECT_EQ(settings.EncoderCoef, 0.0123456789);
    EXPECT_EQ(settings.EncoderResolution, 0.123456);
    EXPECT_EQ(settings.TimeResolution, 1.23456);
    EXPECT_EQ(settings.OvalityLowerTolerance, -0.0004);
    EXPECT_EQ(settings.BottomDistanceForFilter, 5.125);
}

TEST_F(SettingsDialogTest, AConvertibleCommaDecimalIsTaken) {
    TSettingsDialogValues v = ChangedValues();
    // A decimal comma converts like a point, so "2,75" -> 2.75, whereas "1,2,3" in the previous
    // test is refused.
    v.TimeResolution = "2,75";
    EXPECT_TRUE(model.ButtonOkClick(v).Close);
    EXPECT_EQ(settings.TimeResolution, 2.75);
}

// ----------------------------------------------------- immediate handlers

TEST_F(SettingsDialogTest, AResultFileOfAnotherWayIsRefused) {
    // These are the texts the dialog holds for the four ways, not the settings; the way indices
    // are zero-based, so way 1 is the second way.
    std::array<TResultFileTexts, 4> results{};
    results[0].FileName = "/data/results.txt";
    results[2].FileName = "/data/way3.txt";
    struct Case {
        int way;
        std::string name;
        bool accepted;
    };
    // Paths are compared after normalising, so "/data/./results.txt" counts as way 1's file. A way
    // that chooses the file already in its own slot is accepted.
    const Case cases[] = {
        {1, "/data/results.txt", false},   // way 1's file chosen for way 2
        {1, "/data/./results.txt", false}, // the same file spelled another way
        {3, "/data/way3.txt", false},      {1, "/data/way2.txt", true},
        {0, "/data/results.txt", true}, // a way may choose its own file again
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        presenter.Messages.clear();
        // A refused name gives exactly one error message; an accepted one gives none.
        EXPECT_EQ(model.AcceptResultFile(c.way, c.name, results), c.accepted);
        EXPECT_EQ(presenter.Texts(),
                  c.accepted ? std::vector<std::string>{}
                             : std::vector<std::string>{
                                   "Such file name allready defined for another measuring way"});
        if (!c.accepted) {
            EXPECT_EQ(presenter.Messages[0].Caption, "Error");
            EXPECT_EQ(presenter.Messages[0].Icon, MessageIcon::Error);
        }
    }
}

} // namespace
} // namespace tarvix
