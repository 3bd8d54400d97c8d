// The scanner simulator writes settings files for the measuring program; they
// must load into the values it meant, and survive a save by the program.
#include "config/ProgramSettings.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace tarvix {
namespace {

using test_support::TempDir;

// Runs the simulator binary from the build's bin directory through the shell, so the config path
// is put in single quotes to keep it one argument even if it holds spaces.
void WriteSimConfig(const std::filesystem::path& dir, const std::string& scene) {
    const std::string command = std::string(TARVIX_BIN_DIR) +
                                "/tarvix_scanner_sim --log-level off --scene " + scene +
                                " --port-base 40000 --loop-port 41000 --result-port 42000"
                                " --write-config '" +
                                dir.string() + "'";
    // A nonzero exit status fails this helper only; callers go on and then fail on the values that
    // could not be loaded.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Checks what the simulator's command line and scene should have produced: the three port bases
// passed in WriteSimConfig, plus the job and detection values it writes.
void ExpectSimValues(const TDlgProgramSettings& s, int scanners, bool belt) {
    EXPECT_EQ(s.AmountOfScanners, scanners);
    EXPECT_EQ(s.MAX_MEASURE_THREADS, 2);
    EXPECT_EQ(s.ServerLoopPort[0], 41000);
    EXPECT_EQ(s.ServerResultPort[0], 42000);
    EXPECT_TRUE(s.StartServerAutomaticaly[0]);
    EXPECT_EQ(s.RadioGroupEncoderOderTime, 0);
    EXPECT_GT(s.EncoderCoef, 0.0);
    // Scanner ports count up from the port base, so with base 40000 scanner 3 listens on 40003.
    for (int n = 0; n < scanners; ++n) {
        EXPECT_EQ(s.PortScanner[n], 40000 + n) << n;
    }
    EXPECT_EQ(s.GetCurrentJob(), 0);
    EXPECT_EQ(s.GetCurrentMeasuringType(), MeasureTypeVolumeLinearClosed);
    EXPECT_EQ(s.MinAreaToSayThatObjectDetected, 100);
    EXPECT_EQ(s.MinAmountOfGoodSnapsToSayThatObjectDetected, 3);
    // Only the first measuring area gets a polygon of at least three points; the second stays
    // empty.
    EXPECT_GE(s.GetMeasuringArea(0).Polygon.size(), 3u);
    EXPECT_TRUE(s.GetMeasuringArea(1).Polygon.empty());
    EXPECT_EQ(s.CheckBoxUseVirtualBottom, belt);
    // The belt scene uses a virtual bottom with three polynomial coefficients; the ring scene has
    // none.
    EXPECT_EQ(s.GetCoefsForBottomPolynom().size(), belt ? 3u : 0u);
}

TEST(SimConfig, FilesWrittenByTheSimulatorLoadAndSurviveASave) {
    // Each tuple holds scene name, scanner count and whether it has a belt.
    const std::tuple<const char*, int, bool> scenes[] = {{"ring4", 4, false}, {"belt1", 1, true}};
    for (auto [scene, scanners, belt] : scenes) {
        SCOPED_TRACE(scene);
        TempDir dir;
        WriteSimConfig(dir.path(), scene);
        TDlgProgramSettings s(dir.path());
        s.LoadSettings();
        ExpectSimValues(s, scanners, belt);

        // Saving both the settings and the current job file, then loading them into a fresh
        // object, shows that the program's own save keeps every value the simulator wrote.
        ASSERT_TRUE(s.SaveSettings());
        ASSERT_TRUE(s.SaveJob(s.GetCurrentJob()));
        TDlgProgramSettings again(dir.path());
        again.LoadSettings();
        ExpectSimValues(again, scanners, belt);
        // The regions are compared as a whole, so areas not covered by ExpectSimValues must also
        // survive.
        EXPECT_EQ(again.GetRegions(), s.GetRegions());
    }
}

} // namespace
} // namespace tarvix
