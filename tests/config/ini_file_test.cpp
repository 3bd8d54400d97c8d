/*
 * Exercises TIniFile, which reads and writes the file key by key, and TMemIniFile, which holds the
 * file in memory until UpdateFile. Typed values go out and back unchanged, and numbers parse only
 * as a whole string. Hand-edited files are read case-insensitively with the first duplicate
 * winning, and writes touch only their own line or append after a section's last key. CRLF, a byte
 * order mark and line breaks inside values are handled, each read sees the file as it is now,
 * failed writes return false, and concurrent writers lose no key.
 */
#include "platform/IniFile.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <thread>

namespace tarvix {
namespace {

using test_support::ReadText;
using test_support::TempDir;
using test_support::WriteText;

// Every double must read back equal, DBL_MAX and the smallest denormal included, so the text
// written has to carry enough digits; the file must use a dot as decimal point, never a comma.
TEST(IniFile, TypedValuesReadBackEqualAndFloatsUseADot) {
    TempDir dir;
    const auto path = dir.path() / "values.ini";
    TIniFile ini(path);
    const double floats[] = {0.1, -2.5, 1.0 / 3.0, 123456.789, 1e300, -4.9e-324, DBL_MAX, 0.0};
    for (std::size_t i = 0; i < std::size(floats); ++i) {
        ASSERT_TRUE(ini.WriteFloat("F", "v" + std::to_string(i), floats[i]));
    }
    ASSERT_TRUE(ini.WriteInteger("I", "min", INT_MIN));
    ASSERT_TRUE(ini.WriteInteger("I", "max", INT_MAX));
    ASSERT_TRUE(ini.WriteBool("B", "on", true));
    ASSERT_TRUE(ini.WriteBool("B", "off", false));
    // Leading spaces are trimmed on reading, and a ';' inside a value is kept as part of it.
    ASSERT_TRUE(ini.WriteString("S", "ip", "  192.168.100.1 ; not a comment"));

    TIniFile again(path);
    for (std::size_t i = 0; i < std::size(floats); ++i) {
        EXPECT_EQ(again.ReadFloat("F", "v" + std::to_string(i), 99.0), floats[i]) << i;
    }
    EXPECT_EQ(again.ReadInteger("I", "min", 0), INT_MIN);
    EXPECT_EQ(again.ReadInteger("I", "max", 0), INT_MAX);
    EXPECT_TRUE(again.ReadBool("B", "on", false));
    EXPECT_FALSE(again.ReadBool("B", "off", true));
    EXPECT_EQ(again.ReadString("S", "ip", ""), "192.168.100.1 ; not a comment");

    const std::string text = ReadText(path);
    // 0.1 is written in its shortest form, not as a long digit string.
    EXPECT_NE(text.find("v0=0.1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("on=1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("off=0\n"), std::string::npos) << text;
    EXPECT_EQ(text.find(','), std::string::npos) << text;
}

// Integers take optional spaces and sign, and hex as 0x or $; "$FFFFFFFF" wraps to -1 as 32 bits,
// and 99999999999 does not fit. Floats take a dot or one decimal comma and an exponent, and give
// nothing for an overflow, nan, inf or trailing letters.
TEST(IniFile, ParsesNumbersAsAWholeOrGivesTheDefault) {
    struct Case {
        const char* text;
        std::optional<int> integer;
        std::optional<double> real;
    };
    const Case cases[] = {
        {"42", 42, 42.0},
        {" -7 ", -7, -7.0},
        {"+3", 3, 3.0},
        {"0x1F", 31, std::nullopt},
        {"$FFFFFFFF", -1, std::nullopt},
        {"2.5", std::nullopt, 2.5},
        {"2,5", std::nullopt, 2.5}, // regional decimal comma
        {"1,000,5", std::nullopt, std::nullopt},
        {"1e3", std::nullopt, 1000.0},
        {"12abc", std::nullopt, std::nullopt},
        {"abc", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
        {"--5", std::nullopt, std::nullopt},
        {"99999999999", std::nullopt, 99999999999.0},
        {"1e999", std::nullopt, std::nullopt},
        {"nan", std::nullopt, std::nullopt},
        {"inf", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseIniInteger(c.text), c.integer) << '"' << c.text << '"';
        EXPECT_EQ(ParseIniFloat(c.text), c.real) << '"' << c.text << '"';
    }
}

// A hand-edited file with everything the parser must live with.
constexpr const char* kMessyFile = "; plant settings, edited by hand\n"
                                   "stray=before any section\n"
                                   "\n"
                                   "[Scanner]\n"
                                   "  Port = 32001  \n"
                                   "this line has no equals sign\n"
                                   "=no key\n"
                                   "[broken header\n"
                                   "Rate=abc\n"
                                   "Flag=2\n"
                                   "port=1\n"
                                   "# a hash comment\n"
                                   "\n"
                                   "[Other]\n"
                                   "Name=first\n"
                                   "[scanner]\n"
                                   "Late=9\n"
                                   "Port=77\n";

// PORT finds the first "Port = 32001"; the later "port=1" and "Port=77" are ignored. Late is found
// only in the second [scanner] section. Rate=abc is not an integer, so the default comes back;
// Flag=2 reads as true. "[broken header" starts no section, so the lines after it still belong to
// [Scanner].
TEST(IniFile, ReadsCaseInsensitivelySkipsBrokenLinesAndFirstDuplicateWins) {
    TempDir dir;
    const auto path = dir.path() / "messy.ini";
    WriteText(path, kMessyFile);
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("SCANNER", "PORT", 0), 32001);
    EXPECT_EQ(ini.ReadInteger("Scanner", "Rate", 5), 5);
    EXPECT_TRUE(ini.ReadBool("scanner", "flag", false));
    EXPECT_EQ(ini.ReadString("other", "name", ""), "first");
    EXPECT_EQ(ini.ReadInteger("Scanner", "Late", 0), 9); // from the second [scanner] header
    EXPECT_EQ(ini.ReadString("", "stray", "none"), "none");
    EXPECT_EQ(ini.ReadString("Scanner", "this line has no equals sign", "none"), "none");
    EXPECT_EQ(ini.ReadString("Missing", "Port", "none"), "none");
    EXPECT_TRUE(ini.SectionExists("OTHER"));
    EXPECT_FALSE(ini.SectionExists("broken header"));
}

// The changed line keeps its key and the spaces before "=" but loses the spaces around the old
// value. New keys go after "port=1", the last key line of the first [Scanner], ahead of the
// comment and blank line; a new section is appended after an empty line.
TEST(IniFile, WritesChangeOnlyTheirLineAndAppendMissingKeysAndSections) {
    TempDir dir;
    const auto path = dir.path() / "messy.ini";
    WriteText(path, kMessyFile);
    TIniFile ini(path);
    ASSERT_TRUE(ini.WriteInteger("scanner", "PORT", 5));      // first Port, spacing kept
    ASSERT_TRUE(ini.WriteString("Scanner", "Added", "x"));    // after the last key of the section
    ASSERT_TRUE(ini.WriteString("SCANNER", "Second", "y"));   // and the next one after that
    ASSERT_TRUE(ini.WriteString("Other", "Name", "changed")); // in place, in a later section
    ASSERT_TRUE(ini.WriteFloat("New Section", "Zoom", 1.25)); // appended section
    EXPECT_EQ(ReadText(path), "; plant settings, edited by hand\n"
                              "stray=before any section\n"
                              "\n"
                              "[Scanner]\n"
                              "  Port =5\n"
                              "this line has no equals sign\n"
                              "=no key\n"
                              "[broken header\n"
                              "Rate=abc\n"
                              "Flag=2\n"
                              "port=1\n"
                              "Added=x\n"
                              "Second=y\n"
                              "# a hash comment\n"
                              "\n"
                              "[Other]\n"
                              "Name=changed\n"
                              "[scanner]\n"
                              "Late=9\n"
                              "Port=77\n"
                              "\n"
                              "[New Section]\n"
                              "Zoom=1.25\n");
}

// The byte order mark and CRLF endings stay, and the new line ends in CRLF too. Each CR or LF in a
// value becomes a space, so "\r\n" gives two spaces, and "[B]" never starts a line.
TEST(IniFile, KeepsCrlfAndByteOrderMarkAndNeverLetsAValueBreakTheFile) {
    TempDir dir;
    const auto path = dir.path() / "win.ini";
    WriteText(path, "\xEF\xBB\xBF[A]\r\nKey=1\r\n");
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("A", "Key", 0), 1);
    ASSERT_TRUE(ini.WriteString("A", "Name", "two\nlines\r\n[B]\nInjected=1"));
    EXPECT_EQ(ReadText(path), "\xEF\xBB\xBF[A]\r\nKey=1\r\nName=two lines  [B] Injected=1\r\n");
    EXPECT_FALSE(ini.SectionExists("B"));
}

// Nothing is cached: a change made behind the object's back is read, and a later write of another
// key keeps it. Writes leave no temporary file in the directory.
TEST(IniFile, ReadsTheFileAsItIsNowAndLeavesNoTemporaryFiles) {
    TempDir dir;
    const auto path = dir.path() / "live.ini";
    TIniFile ini(path);
    EXPECT_EQ(ini.ReadInteger("A", "K", -1), -1); // no file yet
    ASSERT_TRUE(ini.WriteInteger("A", "K", 1));
    EXPECT_EQ(ini.ReadInteger("A", "K", -1), 1);
    WriteText(path, "[A]\nK=2\n"); // someone else edits the file
    EXPECT_EQ(ini.ReadInteger("A", "K", -1), 2);
    ASSERT_TRUE(ini.WriteInteger("A", "Other", 3));
    EXPECT_EQ(ini.ReadInteger("A", "K", -1), 2);
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_EQ(entry.path().filename(), "live.ini");
        ++files;
    }
    EXPECT_EQ(files, 1u);
}

// A file in a missing directory cannot be written; a directory at the file's path is neither
// replaced nor emptied.
TEST(IniFile, AFailedWriteReportsFalseAndLeavesTheOldFile) {
    TempDir dir;
    TIniFile nowhere(dir.path() / "no such dir" / "x.ini");
    EXPECT_FALSE(nowhere.WriteInteger("A", "K", 1));

    // A directory standing where the file should be cannot be replaced.
    const auto blocked = dir.path() / "blocked.ini";
    std::filesystem::create_directory(blocked);
    WriteText(blocked / "keep", "data");
    TIniFile ini(blocked);
    EXPECT_FALSE(ini.WriteInteger("A", "K", 1));
    EXPECT_EQ(ReadText(blocked / "keep"), "data");
}

// The same messy file read both ways must give the same strings and integers, including defaults
// for missing keys.
TEST(IniFile, BufferedAccessGivesTheSameResultsAsKeyByKey) {
    TempDir dir;
    const auto direct = dir.path() / "direct.ini";
    const auto buffered = dir.path() / "buffered.ini";
    WriteText(direct, kMessyFile);
    WriteText(buffered, kMessyFile);

    TIniFile a(direct);
    TMemIniFile b(buffered);
    const std::pair<const char*, const char*> keys[] = {
        {"Scanner", "Port"}, {"scanner", "rate"}, {"Scanner", "Flag"}, {"Scanner", "Late"},
        {"Other", "Name"},   {"Other", "Port"},   {"", "stray"},       {"Nope", "x"}};
    for (auto [s, k] : keys) {
        EXPECT_EQ(a.ReadString(s, k, "<none>"), b.ReadString(s, k, "<none>")) << s << '/' << k;
        EXPECT_EQ(a.ReadInteger(s, k, -5), b.ReadInteger(s, k, -5)) << s << '/' << k;
    }
    for (TCustomIniFile* ini :
         {static_cast<TCustomIniFile*>(&a), static_cast<TCustomIniFile*>(&b)}) {
        ini->WriteInteger("Scanner", "Port", 1);
        ini->WriteString("Scanner", "New", "n");
        ini->WriteFloat("Other", "F", 0.5);
        ini->WriteBool("Third", "B", true);
        ini->WriteInteger("scanner", "new", 2);
    }
    // The buffered object sees its own writes before anything reaches the disk.
    EXPECT_EQ(b.ReadInteger("Scanner", "New", 0), 2); // buffered reads see buffered writes
    ASSERT_TRUE(b.UpdateFile());
    // After UpdateFile both files must be byte for byte the same.
    EXPECT_EQ(ReadText(direct), ReadText(buffered));
}

// Two threads, each with its own TIniFile on the same file, write 40 keys into separate sections;
// all 80 must be there at the end, so no write may be based on a copy another thread has since
// replaced.
TEST(IniFile, ConcurrentKeyByKeyWritesLoseNoKey) {
    TempDir dir;
    const auto path = dir.path() / "shared.ini";
    constexpr int kKeys = 40;
    auto writer = [&](const char* section) {
        TIniFile ini(path);
        for (int i = 0; i < kKeys; ++i) {
            ini.WriteInteger(section, "K" + std::to_string(i), i);
        }
    };
    std::thread t1(writer, "One");
    std::thread t2(writer, "Two");
    t1.join();
    t2.join();
    TMemIniFile ini(path);
    for (int i = 0; i < kKeys; ++i) {
        EXPECT_EQ(ini.ReadInteger("One", "K" + std::to_string(i), -1), i);
        EXPECT_EQ(ini.ReadInteger("Two", "K" + std::to_string(i), -1), i);
    }
}

} // namespace
} // namespace tarvix
