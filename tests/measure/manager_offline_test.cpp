// Recording snapshots to the offline text file and replaying them.
#include "measure/OfflineSnapshotFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace tarvix {
namespace {

using P = std::complex<double>;

class OfflineFileTest : public ::testing::Test {
protected:
    std::filesystem::path dir;

    void SetUp() override {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "tarvix_offline_XXXXXX").string();
        // mkdtemp overwrites the trailing XXXXXX in place, so it needs the writable buffer from
        // tmpl.data(); it returns null on failure, and ASSERT then stops SetUp before dir is set.
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    // Snapshot n: point k of scanner s at (n + s * 1000 + k / 8, -(k % 50)) with
    // intensity (k + s) % 256; every tenth point has no data.
    static std::unique_ptr<MergedProfile> Make(int n, int scanners) {
        auto m = std::make_unique<MergedProfile>();
        for (int s = 0; s < scanners; ++s)
            for (int k = 0; k < kMergeScannerPoints; ++k) {
                // Scanners sit in consecutive blocks of kMergeScannerPoints entries, so scanner s,
                // point k lands at s * kMergeScannerPoints + k; for n = 2, s = 1, k = 9 the point
                // is (1003.125, -9.25).
                const int i = s * kMergeScannerPoints + k;
                // Every tenth point keeps its (0, 0) "no point" value, but its intensity is still
                // written below.
                if (k % 10 != 0)
                    m->Points[i] = {n + s * 1000 + k / 8.0, -(k % 50) - 0.25};
                m->Intensities[i] = static_cast<uint8_t>((k + s) % 256);
            }
        return m;
    }

    // Snapshot n is written with E value e0 + n, and tail is appended as raw text to build
    // truncated or damaged endings; "w+" empties any earlier file of the same name.
    std::filesystem::path Record(const char* name, int snapshots, int scanners, int32_t e0,
                                 const std::string& tail = "") {
        const auto path = dir / name;
        std::FILE* f = std::fopen(path.c_str(), "w+");
        // ASSERT_* only works in functions returning void, so this function can only record the
        // failure with EXPECT.
        EXPECT_NE(f, nullptr);
        for (int n = 0; n < snapshots; ++n) {
            const auto m = Make(n, scanners);
            WriteOfflineSnapshot(f, m->Points.data(), m->Intensities.data(), scanners, e0 + n);
        }
        std::fputs(tail.c_str(), f);
        std::fclose(f);
        return path;
    }
};

TEST(OfflineFileNameTest, DayMonthYearHourMinuteSecond) {
    std::tm t{};
    t.tm_mday = 5;
    // tm_mon counts from zero and tm_year from 1900, so the expected name shows the month plus one
    // and the full year, with every field padded to two digits.
    t.tm_mon = 11;
    t.tm_year = 126;
    t.tm_hour = 7;
    t.tm_min = 8;
    t.tm_sec = 9;
    EXPECT_EQ(OfflineFileName(t), "05_12_2026 07_08_09.txt");
}

TEST_F(OfflineFileTest, LinePattern) {
    const auto path = dir / "lines.txt";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    WriteOfflinePoint(f, 1.5, 12, -2.25, 7);
    WriteOfflinePoint(f, 0.0, -5, 0.0, 0);
    WriteOfflinePoint(f, -1234.56789, 123456, 0.00004, 255);
    std::fclose(f);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    // Each line holds a value with four decimals, an integer padded to four digits with the minus
    // sign taking one of them, another four-decimal value, and the intensity, separated by three
    // spaces; -1234.56789 rounds to -1234.5679, and 123456 is wider than the padding and is kept
    // whole.
    EXPECT_EQ(text.str(), "1.5000   0012   -2.2500   7\n"
                          "0.0000   -0005   0.0000   0\n"
                          "-1234.5679   123456   0.0000   255\n");
}

TEST_F(OfflineFileTest, RecordThenReplayGivesTheSameSnapshots) {
    const auto path = Record("two.txt", 3, 2, 400);
    COfflineSnapshotReader reader;
    ASSERT_TRUE(reader.Open(path, 2));
    // One start offset for each complete snapshot plus the end offset, so three snapshots give
    // four entries.
    EXPECT_EQ(reader.SnapshotPositions().size(), 4u); // three starts and the end
    EXPECT_EQ(reader.ReplayableSnapshots(), 3u);
    EXPECT_FALSE(reader.HitBadLine());
    EXPECT_EQ(reader.PartialLines(), 0);
    auto got = std::make_unique<OfflineSnapshot>();
    for (int n = 0; n < 3; ++n) {
        ASSERT_TRUE(reader.Step(*got)) << n;
        EXPECT_EQ(got->E, 400 + n);
        EXPECT_EQ(got->Lines, 2 * kMergeScannerPoints);
        const auto want = Make(n, 2);
        for (int i = 0; i < 2 * kMergeScannerPoints; ++i) {
            // The 5e-5 tolerance matches the four decimals written to the file.
            ASSERT_NEAR(got->Profile.Points[i].real(), want->Points[i].real(), 5e-5)
                << n << "/" << i;
            ASSERT_NEAR(got->Profile.Points[i].imag(), want->Points[i].imag(), 5e-5)
                << n << "/" << i;
            ASSERT_EQ(got->Profile.Intensities[i], want->Intensities[i]) << n << "/" << i;
        }
        EXPECT_EQ(got->Profile.Points[2 * kMergeScannerPoints], P(0, 0));
    }
    EXPECT_TRUE(reader.AtEnd());
    // Step past the end returns false, and ReplayIndex stays at the count of snapshots returned.
    EXPECT_FALSE(reader.Step(*got)); // stays at its end
    EXPECT_EQ(reader.ReplayIndex(), 3);
}

TEST_F(OfflineFileTest, TruncatedLastSnapshotIsNotReplayed) {
    std::string half;
    // The 700 extra lines do not fill another block, so they are only counted as partial lines.
    for (int k = 0; k < 700; ++k)
        half += "1.0000   0009   2.0000   3\n";
    const auto path = Record("short.txt", 2, 1, 0, half);
    COfflineSnapshotReader reader;
    ASSERT_TRUE(reader.Open(path, 1));
    EXPECT_EQ(reader.ReplayableSnapshots(), 2u);
    EXPECT_EQ(reader.PartialLines(), 700);
    EXPECT_FALSE(reader.HitBadLine());
    auto got = std::make_unique<OfflineSnapshot>();
    EXPECT_TRUE(reader.Step(*got));
    EXPECT_TRUE(reader.Step(*got));
    EXPECT_FALSE(reader.Step(*got));
}

TEST_F(OfflineFileTest, LineThatIsNotNumbersEndsTheUsableData) {
    std::string tail;
    for (int k = 0; k < 3; ++k)
        tail += "1.0000   0009   2.0000   3\n";
    tail += "1.0000   abc   2.0000   3\n";
    for (int k = 0; k < 2000; ++k)
        tail += "1.0000   0009   2.0000   3\n";
    const auto path = Record("bad.txt", 1, 1, 0, tail);
    COfflineSnapshotReader reader;
    ASSERT_TRUE(reader.Open(path, 1));
    EXPECT_EQ(reader.ReplayableSnapshots(), 1u);
    EXPECT_TRUE(reader.HitBadLine());
    // After one recorded block come three good lines, so the bad line is number
    // kMergeScannerPoints + 4; the good lines after it are not used.
    EXPECT_EQ(reader.BadLineNumber(), kMergeScannerPoints + 4);
}

TEST_F(OfflineFileTest, NonFiniteNumbersAreBadLines) {
    // "nan" is a number in form but not finite, so it counts as a bad line, and the snapshot
    // recorded before it stays replayable.
    const auto path = Record("nan.txt", 1, 1, 0, "nan   0001   2.0   3\n");
    COfflineSnapshotReader reader;
    ASSERT_TRUE(reader.Open(path, 1));
    EXPECT_TRUE(reader.HitBadLine());
    EXPECT_EQ(reader.ReplayableSnapshots(), 1u);
}

TEST_F(OfflineFileTest, MissingAndEmptyFiles) {
    COfflineSnapshotReader reader;
    EXPECT_FALSE(reader.Open(dir / "missing.txt", 1));
    EXPECT_FALSE(reader.IsOpen());
    const auto path = Record("empty.txt", 0, 1, 0);
    ASSERT_TRUE(reader.Open(path, 1));
    EXPECT_EQ(reader.ReplayableSnapshots(), 0u);
    auto got = std::make_unique<OfflineSnapshot>();
    EXPECT_FALSE(reader.Step(*got));
}

TEST_F(OfflineFileTest, ReadingWithMoreScannersShiftsTheBoundaries) {
    // With two scanners each read takes two recorded blocks: read 0 is recorded snapshots 0 and 1,
    // read 1 is recorded 2 and 3, and E comes from the first block of each read, 10 + 2 = 12.
    const auto path = Record("one.txt", 4, 1, 10);
    COfflineSnapshotReader reader;
    ASSERT_TRUE(reader.Open(path, 2));
    EXPECT_EQ(reader.ReplayableSnapshots(), 2u);
    auto got = std::make_unique<OfflineSnapshot>();
    ASSERT_TRUE(reader.Step(*got));
    ASSERT_TRUE(reader.Step(*got));
    EXPECT_EQ(got->E, 12); // recorded snapshot 2 opens the second read
    // Its second block is recorded snapshot 3.
    EXPECT_NEAR(got->Profile.Points[kMergeScannerPoints + 1].real(), Make(3, 1)->Points[1].real(),
                5e-5);
}

TEST_F(OfflineFileTest, ReopeningStartsFromTheBeginning) {
    const auto path = Record("again.txt", 2, 1, 0);
    COfflineSnapshotReader reader;
    ASSERT_TRUE(reader.Open(path, 1));
    auto got = std::make_unique<OfflineSnapshot>();
    ASSERT_TRUE(reader.Step(*got));
    // Opening again resets ReplayIndex to 0, so the next Step returns recorded snapshot 0 with E
    // 0.
    ASSERT_TRUE(reader.Open(path, 1));
    EXPECT_EQ(reader.ReplayIndex(), 0);
    ASSERT_TRUE(reader.Step(*got));
    EXPECT_EQ(got->E, 0);
}

} // namespace
} // namespace tarvix
