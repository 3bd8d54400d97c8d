// What start-up says about settings and job files it cannot use: one warning
// that names the file and what the program assumes instead.
#include "config/ProgramSettings.h"

#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tarvix {
namespace {

using test_support::LogCapture;
using test_support::TempDir;
using test_support::WriteText;

// A minimal job file that loads cleanly, so any warning in the settings cases comes only from
// ProgramSettings.ini.
const std::string kGoodJob = "[MEASURE_SETTINGS]\nMinAreaToSayThatObjectDetected=50\n";

TEST(StartupWarnings, SettingsFilesThatCannotBeReadAreNamedWithWhatIsAssumed) {
    struct Case {
        const char* name;
        std::string settings; // content of ProgramSettings.ini
        const char* says;     // what the warning says about it
    };
    // A little-endian byte-order mark followed by a UTF-16 section header; the next case drops the
    // first two bytes, so detection must work without the mark.
    const std::string utf16 =
        std::string("\xFF\xFE", 2) + std::string("[\0S\0E\0T\0T\0I\0N\0G\0S\0]\0\r\0\n\0", 24);
    // Each case names a different reason the file is unusable, but every one must end in the same
    // fallback to defaults.
    const std::vector<Case> cases = {
        {"empty", "", "is empty"},
        {"blank lines", "\n\r\n  \n", "is empty"},
        {"binary",
         std::string("\x7F"
                     "ELF\x02\x01\x01\0\0\0\0\0",
                     12) +
             "[x]\ny=1\n",
         "holds binary data"},
        {"UTF-16", utf16, "is UTF-16 text"},
        {"UTF-16 without mark", utf16.substr(2), "is UTF-16 text"},
        {"text without keys", "This is not a settings file.\nIt has no keys.\n",
         "holds no [section] with key=value lines"},
    };
    // Each case gets its own directory, so no file carries over from the previous case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        TDlgProgramSettings s(dir.path());
        WriteText(s.SettingsFileName(), c.settings);
        WriteText(s.JobFileName(0), kGoodJob);
        LogCapture log;
        s.LoadSettings();
        // Exactly one warning names the file, one names the reason and one names the fallback; a
        // second line about the same file would fail these counts.
        EXPECT_EQ(log.Warnings(s.SettingsFileName().string()), 1u) << log.Text();
        EXPECT_EQ(log.Warnings(c.says), 1u) << log.Text();
        EXPECT_EQ(log.Warnings("every setting takes its default"), 1u) << log.Text();
        // The defaults seen here are 4 scanners and loop port 5000 for server 0.
        EXPECT_EQ(s.AmountOfScanners, 4); // the defaults are in force
        EXPECT_EQ(s.ServerLoopPort[0], 5000);
    }
}

TEST(StartupWarnings, MissingOrGarbageJobFileSaysNothingWillBeMeasured) {
    struct Case {
        const char* name;
        bool write;
        std::string job;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"missing", false, "", "does not exist"},
        {"garbage", true, std::string("\x01\x02\x03\x04\x05\x06\0\0", 8), "holds binary data"},
        {"text without keys", true, "job three\n", "holds no [section] with key=value lines"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        TDlgProgramSettings s(dir.path());
        // The settings file is valid and selects job 3, so any warning must come from job 3's
        // file.
        WriteText(s.SettingsFileName(), "[PROGRAM_SETTINGS]\nUpDownSelectJob=3\n");
        if (c.write)
            WriteText(s.JobFileName(3), c.job);
        LogCapture log;
        s.LoadSettings();
        // A bad job file does not change which job is selected.
        EXPECT_EQ(s.GetCurrentJob(), 3);
        EXPECT_EQ(log.Warnings(s.JobFileName(3).string() + " " + c.says), 1u) << log.Text();
        EXPECT_EQ(log.Warnings("job 3 takes the job defaults, which have no measuring region"), 1u)
            << log.Text();
        // A good settings file is never named in a warning.
        EXPECT_EQ(log.Warnings("ProgramSettings.ini"), 0u) << log.Text();
    }
}

TEST(StartupWarnings, GoodFilesGiveNoWarning) {
    TempDir dir;
    TDlgProgramSettings s(dir.path());
    // Both files are valid, and the one key written is read back as 5100.
    WriteText(s.SettingsFileName(), "[PROGRAM_SETTINGS]\nServerLoopPort0=5100\n");
    WriteText(s.JobFileName(0), kGoodJob);
    LogCapture log;
    s.LoadSettings();
    EXPECT_EQ(log.Count(spdlog::level::warn, ""), 0u) << log.Text();
    EXPECT_EQ(s.ServerLoopPort[0], 5100);
}

TEST(StartupWarnings, PortsOutsideTheTcpRangeTakeTheirDefaultWithAWarning) {
    TempDir dir;
    TDlgProgramSettings s(dir.path());
    // 70000 is above the range, 0 and -6001 are below it, and 65535 is the upper bound, which is
    // accepted as is.
    WriteText(s.SettingsFileName(), "[PROGRAM_SETTINGS]\nServerLoopPort0=70000\n"
                                    "ServerResultPort2=0\nServerLoopPort3=65535\n"
                                    "ServerResultPort3=-6001\n");
    WriteText(s.JobFileName(0), kGoodJob);
    LogCapture log;
    s.LoadSettings();
    // Each rejected port takes its own default: 5000 for loop server 0, and 6000 plus the index
    // for result ports 2 and 3.
    EXPECT_EQ(s.ServerLoopPort[0], 5000);
    EXPECT_EQ(s.ServerResultPort[2], 6002);
    EXPECT_EQ(s.ServerLoopPort[3], 65535);
    EXPECT_EQ(s.ServerResultPort[3], 6003);
    const std::string file = s.SettingsFileName().string();
    EXPECT_EQ(log.Warnings(file + ": ServerLoopPort0=70000 is outside 1..65535; using 5000"), 1u)
        << log.Text();
    EXPECT_EQ(log.Warnings(file + ": ServerResultPort2=0 is outside 1..65535; using 6002"), 1u)
        << log.Text();
    EXPECT_EQ(log.Warnings(file + ": ServerResultPort3=-6001 is outside 1..65535; using 6003"), 1u)
        << log.Text();
    // The port accepted at the bound gives no warning.
    EXPECT_EQ(log.Warnings("ServerLoopPort3"), 0u) << log.Text();
}

TEST(StartupWarnings, AFloodOfJobNumbersOutOfRangeIsOneLineWithACount) {
    TempDir dir;
    TDlgProgramSettings s(dir.path());
    WriteText(s.JobFileName(0), kGoodJob);
    // Loading happens before the capture starts, so only SelectJob's warnings are counted.
    s.LoadSettings();
    LogCapture log;
    // i % 150 gives jobs 100 to 249, so every one of the 500 calls is out of range and must return
    // false.
    for (int i = 0; i < 500; ++i)
        EXPECT_FALSE(s.SelectJob(100 + i % 150));
    // All 500 rejections are logged as one warning line, not one per call.
    EXPECT_EQ(log.Warnings("is outside 0..99; keeping job 0"), 1u) << log.Text();
    EXPECT_EQ(s.GetCurrentJob(), 0);
}

} // namespace
} // namespace tarvix
