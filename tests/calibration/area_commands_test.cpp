// The operator's area commands on the settings, answered without a display.
#include "calibration/AreaCommands.h"
#include "config/ProgramSettings.h"
#include "platform/MessagePresenter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace tarvix {
namespace {

using test_support::TempDir;

// Records every message as "caption: text" along with its icon, and gives `answer` as the reply to
// each one, so a test can compare the whole sequence of messages a command showed.
class ScriptedPresenter : public IMessagePresenter {
public:
    MessageAnswer Show(const std::string& text, const std::string& caption, MessageIcon icon,
                       MessageButtons) override {
        shown.push_back(caption + ": " + text);
        icons.push_back(icon);
        return answer;
    }
    MessageAnswer answer = MessageAnswer::Ok;
    std::vector<std::string> shown;
    std::vector<MessageIcon> icons;
};

// Three points are enough for an area; the refusal cases below use two points or one to fall
// short.
const TPolygon kTriangle = {{-10, 0}, {10, 0}, {0, 20}};

class AreaCommands : public ::testing::Test {
protected:
    // The members are built in declaration order, so dir has its path before settings is built on
    // it. Loading job 3 makes every save go to job 3's file. AskNumber records the caption it was
    // asked with and returns `number`, where an empty optional plays the part of a cancelled
    // prompt.
    AreaCommands() : settings(dir.path()) {
        settings.LoadJob(3);
        settings.SetCurrentSelection(kTriangle);
        context.AskNumber = [this](const std::string& caption) {
            asked.push_back(caption);
            return number;
        };
        context.RepaintPicture = [this] { ++repaints; };
        context.SelectionChanged = [this] { ++selectionChanges; };
    }
    // The regions as the saved job file holds them.
    TSettingsRegions SavedJob() const {
        TDlgProgramSettings reader(dir.path());
        reader.LoadJob(3);
        return reader.GetRegions();
    }

    TempDir dir;
    TDlgProgramSettings settings;
    ScriptedPresenter messages;
    // The three callbacks start out empty and are filled in by the constructor.
    AreaCommandContext context{settings, messages, {}, {}, {}};
    std::optional<int> number;
    std::vector<std::string> asked;
    int repaints = 0;
    int selectionChanges = 0;
};

// The operator counts from 1, so the number 3 names table entry 2. Saving clears that entry's
// Selected flag and repaints the picture once.
TEST_F(AreaCommands, TheSelectionBecomesTheCalibrationAreaOfTheScannerNamed) {
    settings.WithRegions([](TSettingsRegions& r) { r.CalibrationArea[2].Selected = true; });
    number = 3;
    NewAreaForCalibration(context);
    EXPECT_EQ(asked, std::vector<std::string>{"Index of calibration area"});
    EXPECT_TRUE(messages.shown.empty());
    const auto area = settings.GetCalibrationArea(2);
    EXPECT_EQ(area.Polygon, kTriangle);
    EXPECT_FALSE(area.Selected);
    EXPECT_EQ(repaints, 1);
    EXPECT_EQ(SavedJob().CalibrationArea[2].Polygon, kTriangle);
}

// The number 1 names measuring area 0, and the change is saved to the job file as well.
TEST_F(AreaCommands, TheSelectionBecomesTheMeasuringAreaOfTheWayNamed) {
    number = 1;
    NewAreaForMeasurement(context);
    EXPECT_EQ(asked, std::vector<std::string>{"Index of measuring area"});
    EXPECT_EQ(settings.GetMeasuringArea(0).Polygon, kTriangle);
    EXPECT_EQ(SavedJob().MeasuringArea[0].Polygon, kTriangle);
}

// Refusals change no area and save nothing.
struct Refusal {
    // `name` names the test case, `measuring` picks the measuring command over the calibration
    // one, `number` is the operator's answer, and `messages` lists every message expected, in
    // order.
    const char* name;
    bool measuring;
    std::optional<int> number;
    TPolygon selection;
    std::vector<std::string> messages;
};

class AreaRefusals : public AreaCommands, public ::testing::WithParamInterface<Refusal> {};

// The regions are copied before the command runs, so any change to them, not only to the named
// entry, makes the comparison fail.
TEST_P(AreaRefusals, ChangeNothing) {
    const Refusal& c = GetParam();
    settings.SetCurrentSelection(c.selection);
    const TSettingsRegions before = settings.GetRegions();
    number = c.number;
    if (c.measuring)
        NewAreaForMeasurement(context);
    else
        NewAreaForCalibration(context);
    EXPECT_EQ(messages.shown, c.messages);
    for (MessageIcon icon : messages.icons)
        EXPECT_EQ(icon, MessageIcon::Error);
    EXPECT_EQ(settings.GetRegions(), before);
    EXPECT_EQ(repaints, 0);
    // The job file was never written, because only a successful command saves.
    EXPECT_FALSE(std::filesystem::exists(settings.JobFileName(3)));
}

// The indexes 0 and 5 lie outside 1..4, and both commands refuse them. A cancelled prompt shows
// nothing at all. Two points are too few, and for the measuring command they give two messages in
// turn.
INSTANTIATE_TEST_SUITE_P(
    Cases, AreaRefusals,
    ::testing::Values(
        Refusal{"Index0", false, 0, kTriangle, {"Error: Too many ROIs"}},
        Refusal{"Index5", false, 5, kTriangle, {"Error: Too many ROIs"}},
        Refusal{"MeasuringIndex5", true, 5, kTriangle, {"Error: Too many ROIs"}},
        Refusal{"Cancelled", false, std::nullopt, kTriangle, {}},
        Refusal{"TwoPoints", false, 1, {{0, 0}, {1, 1}}, {"Error: Not enough points for one ROI"}},
        Refusal{"MeasuringTwoPoints", true, 2, {{0, 0}, {1, 1}}, {"Error: 2", "Error: No ROI"}}),
    [](const auto& info) { return std::string(info.param.name); });

// With AmountOfScanners at 3, only areas 0..2 get the selection and area 3 stays empty. A
// one-point selection is then refused and leaves the areas already saved as they were.
TEST_F(AreaCommands, OneSelectionForTheCalibrationAreasOfAllConfiguredScanners) {
    settings.AmountOfScanners = 3;
    SameAreaForCalibrationForAllScanners(context);
    for (int s = 0; s < 3; ++s)
        EXPECT_EQ(SavedJob().CalibrationArea[s].Polygon, kTriangle) << s;
    EXPECT_TRUE(settings.GetCalibrationArea(3).Polygon.empty());

    settings.SetCurrentSelection({{1, 1}});
    SameAreaForCalibrationForAllScanners(context);
    EXPECT_EQ(messages.shown, std::vector<std::string>{"Error: Not enough points for one ROI"});
    EXPECT_EQ(settings.GetCalibrationArea(0).Polygon, kTriangle);
}

// Calibration entry 1 and measuring entry 2 are the only selected ones, so each delete command
// empties one entry, and only in its own table.
TEST_F(AreaCommands, DeletesEmptyTheSelectedAreasOfTheirTableOnly) {
    settings.WithRegions([](TSettingsRegions& r) {
        for (int i = 0; i < 4; ++i) {
            r.CalibrationArea[i] = {kTriangle, i == 1};
            r.MeasuringArea[i] = {kTriangle, i == 2};
        }
    });
    DeleteAreaForCalibration(context);
    const TSettingsRegions saved = SavedJob();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(saved.CalibrationArea[i].Polygon.empty(), i == 1) << i;
        EXPECT_FALSE(saved.MeasuringArea[i].Polygon.empty()) << i;
    }
    DeleteAreaForMeasurement(context);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(SavedJob().MeasuringArea[i].Polygon.empty(), i == 2) << i;
}

// Clearing the selection calls SelectionChanged exactly once.
TEST_F(AreaCommands, DeletingTheCurrentSelectionTellsThePictureAndTheManager) {
    DeleteCurrentSelection(context);
    EXPECT_TRUE(settings.GetCurrentSelection().empty());
    EXPECT_EQ(selectionChanges, 1);
}

// The answer No leaves every value in place, and the question shows the Question icon. The answer
// Yes sets both XTranslation and AdditionAngle to zero for all four scanners.
TEST_F(AreaCommands, TranslationParametersGoOnlyAfterAYes) {
    for (int s = 0; s < 4; ++s) {
        settings.XTranslation[s] = 1 + s;
        settings.AdditionAngle[s] = 10;
    }
    messages.answer = MessageAnswer::No;
    EXPECT_FALSE(DeleteTranslationParameters(settings, messages));
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0],
              "QEN: All translation parameters will be deleted\nAll scanners will be not in "
              "the same coordinate system anymore.\nUsing the program will be possible after new "
              "calibration.\nDo you want to continue?");
    EXPECT_EQ(messages.icons[0], MessageIcon::Question);
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(settings.XTranslation[s], 1.0 + s);

    messages.answer = MessageAnswer::Yes;
    EXPECT_TRUE(DeleteTranslationParameters(settings, messages));
    for (int s = 0; s < 4; ++s) {
        EXPECT_EQ(settings.XTranslation[s], 0.0);
        EXPECT_EQ(settings.AdditionAngle[s], 0.0);
    }
}

} // namespace
} // namespace tarvix
