// Couple files: what the alignment reads of a taught-in body.
#include "calibration/CoupleFile.h"
#include "config/ProgramSettings.h"
#include "platform/MessagePresenter.h"
#include "tests/config/RecordingPresenter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace tarvix {
namespace {

using test_support::RecordingPresenter;
using test_support::TempDir;
using test_support::WriteText;

// Every field differs between the two vertices. The fractions 0.125, -49.5 and -0.25 are exact in
// binary, so comparing with exact equality after the text round trip is sound.
TEST(CoupleFile, EveryFieldOfEveryVertexSurvivesSavingAndLoading) {
    TempDir dir;
    const std::vector<structCalibTeachInProperty> scheme = {
        {{0.125, 50}, 90, 0, 30, 52, 60, 68, true},
        {{-49.5, -0.25}, 180, 4, 50, 110, 130, 83, false}};
    ASSERT_TRUE(WriteCoupleFile(dir.path() / "a.ccpl", scheme));
    EXPECT_EQ(ReadCoupleFile(dir.path() / "a.ccpl"), scheme);
}

// VERTEX1 names scanner 4, which lies outside 0..3, so no scanner takes its values, yet it still
// counts in the scheme's size of 2. Scanner 1's preset value of 7 survives because no vertex names
// scanner 1.
TEST(CoupleFile, LoadingSetsTheTeachInValuesOfTheAssignedScannersOnly) {
    TempDir dir;
    TDlgProgramSettings settings(dir.path());
    settings.XTeachInXOffset[1] = 7;
    WriteText(dir.path() / "b.ccpl", "[AMOUNT_OF_VERTEXES]\nSelectPolygonPointsSize=2\n"
                                     "[VERTEX0]\nrealXYPoint=12.5\nimagXYPoint=-3\nAngle=45\n"
                                     "ScannerIndex=2\n"
                                     "[VERTEX1]\nrealXYPoint=99\nimagXYPoint=99\nAngle=99\n"
                                     "ScannerIndex=4\n");
    std::vector<structCalibTeachInProperty> scheme;
    // The bare file name is found because the settings are rooted in dir.
    ASSERT_TRUE(LoadDrawingFile("b.ccpl", settings, nullptr, &scheme));
    EXPECT_EQ(scheme.size(), 2u);
    EXPECT_EQ(settings.XTeachInXOffset[2], 12.5);
    EXPECT_EQ(settings.YTeachInXOffset[2], -3.0);
    EXPECT_EQ(settings.TeachInAngle[2], 45.0);
    for (int s : {0, 1, 3})
        EXPECT_EQ(settings.TeachInAngle[s], 0.0) << s;
    EXPECT_EQ(settings.XTeachInXOffset[1], 7.0);
}

// The missing file and a file that declares zero vertices are each refused with one message, in
// that order, and neither changes any settings.
TEST(CoupleFile, MissingOrEmptyFilesAreRefusedWithTheirMessages) {
    TempDir dir;
    TDlgProgramSettings settings(dir.path());
    RecordingPresenter messages;
    EXPECT_FALSE(LoadDrawingFile(dir.path() / "none.ccpl", settings, &messages));
    // Because the count is 0, the file is refused even though a VERTEX0 section follows.
    WriteText(dir.path() / "empty.ccpl", "[AMOUNT_OF_VERTEXES]\nSelectPolygonPointsSize=0\n"
                                         "[VERTEX0]\nrealXYPoint=1\nScannerIndex=0\n");
    EXPECT_FALSE(LoadDrawingFile(dir.path() / "empty.ccpl", settings, &messages));
    EXPECT_EQ(messages.Texts(),
              (std::vector<std::string>{"Could not open ccpl file for calibration",
                                        "Error reading ccpl file for calibration"}));
    for (const auto& m : messages.Messages) {
        EXPECT_EQ(m.Caption, "Error");
        EXPECT_EQ(m.Icon, MessageIcon::Error);
    }
    EXPECT_EQ(settings.XTeachInXOffset[0], 0.0);
    // Without a presenter (a PLC is connected) the refusal is silent.
    EXPECT_FALSE(LoadDrawingFile(dir.path() / "none.ccpl", settings, nullptr));
}

} // namespace
} // namespace tarvix
