#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "measure/ResultSmoothing.h"
#include "measure/ResultsFile.h"
#include "tests/support/LogCapture.h"

namespace tarvix {
namespace {

// Feeds snapshots 1, 2, 3, ... (all four values equal) and returns the numbers
// of the snapshots that produced an output.
std::vector<int> OutputsAt(int median, int average, int snaps) {
    CResultSmoother s;
    std::vector<int> at;
    for (int i = 1; i <= snaps; ++i) {
        const double v[4] = {double(i), double(i), double(i), double(i)};
        double out[4];
        if (s.Add(v, median, average, out))
            at.push_back(i);
    }
    return at;
}

TEST(ResultSmootherTest, WindowsFillBeforeTheFirstOutput) {
    EXPECT_EQ(OutputsAt(3, 2, 8), (std::vector<int>{6, 7, 8}));
    EXPECT_EQ(OutputsAt(1, 1, 5), (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(OutputsAt(0, 0, 5), (std::vector<int>{3, 4, 5}));
}

TEST(ResultSmootherTest, MedianRejectsOutliersAndAverageSmoothsMedians) {
    CResultSmoother s;
    double out[4] = {};
    // Median of 3, mean of 2; value 1 carries a single outlier of 500.
    const double snaps[][4] = {{100, 10, 5, 1}, {102, 12, 5, 500}, {101, 11, 5, 1},
                               {103, 13, 5, 1}, {105, 15, 5, 1},   {104, 14, 5, 1}};
    bool got = false;
    for (const auto& v : snaps)
        got = s.Add(v, 3, 2, out);
    ASSERT_TRUE(got);
    // Median windows now hold snapshots 4..6 (and 3..5 for the mean before).
    // Medians: after 5: {101,103,105} -> 103; after 6: {103,105,104} -> 104.
    EXPECT_DOUBLE_EQ(out[0], (103 + 104) / 2.0);
    EXPECT_DOUBLE_EQ(out[1], (13 + 14) / 2.0);
    EXPECT_DOUBLE_EQ(out[2], 5.0);
    EXPECT_DOUBLE_EQ(out[3], 1.0);

    s.Clear();
    EXPECT_FALSE(s.Add(snaps[0], 1, 1, out));
}

TEST(ResultSmootherTest, SizesRememberedPerTypeTellChanges) {
    CWindowSizes sizes;
    int m = 0, a = 0;
    EXPECT_TRUE(sizes.Changed(m, a));
    EXPECT_EQ(m, 1);
    EXPECT_EQ(a, 1);
    m = 1, a = 0;
    EXPECT_FALSE(sizes.Changed(m, a)); // 0 reads as 1: the same pair
    m = 3, a = 1;
    EXPECT_TRUE(sizes.Changed(m, a));
    EXPECT_FALSE(sizes.Changed(m, a));
}

class ResultsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("tarvix_results_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string Read(const std::string& name) {
        std::ifstream in(dir / name);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    std::filesystem::path dir;
};

TEST_F(ResultsFileTest, LineFormats) {
    EXPECT_EQ(DiameterHeader(), "Date and time        Diameter        Min diameter    Max diameter "
                                "   Ovality        \n");
    EXPECT_EQ(DiameterLine("24.12.26 08:05:09", 100.0, 99.456, 100.5, 1.044),
              "24.12.26 08:05:09    100.00          99.46           100.50          1.04           "
              "\n");
    EXPECT_EQ(SingleHeader({"Width", "Gap"}),
              "Date and time       Width          Gap            \n");
    const double v[2] = {12.345, -1.0};
    EXPECT_EQ(SingleLine("x", v, 2), "x                   12.35          -1.00          \n");
    std::tm t{};
    t.tm_mday = 4;
    t.tm_mon = 0;
    t.tm_year = 126;
    t.tm_hour = 7;
    t.tm_min = 3;
    t.tm_sec = 9;
    EXPECT_EQ(FormatResultTime(t), "04.01.26 07:03:09");
}

TEST_F(ResultsFileTest, FileFollowsTheSettingsAndWritesEveryNms) {
    CResultsFile f;
    f.Maintain(true, "", dir, "H\n", 0);
    EXPECT_FALSE(f.IsOpen()); // no name: nothing to create
    f.Maintain(true, "a.txt", dir, "H\n", 1000);
    ASSERT_TRUE(f.IsOpen());
    EXPECT_FALSE(f.WriteIfDue("early\n", 500, 1499));
    EXPECT_TRUE(f.WriteIfDue("one\n", 500, 1500));
    EXPECT_FALSE(f.WriteIfDue("two\n", 500, 1900));
    EXPECT_TRUE(f.WriteIfDue("three\n", 500, 2000));
    f.Maintain(true, "a.txt", dir, "H\n", 2100); // same name: stays open
    EXPECT_TRUE(f.WriteIfDue("four\n", 0, 2100));
    EXPECT_EQ(Read("a.txt"), "H\none\nthree\nfour\n");

    // Another name: a new file with its header; the old one keeps its lines.
    f.Maintain(true, "b.txt", dir, "H2\n", 3000);
    EXPECT_TRUE(f.WriteIfDue("five\n", 0, 3000));
    EXPECT_EQ(Read("b.txt"), "H2\nfive\n");
    EXPECT_EQ(Read("a.txt"), "H\none\nthree\nfour\n");

    // Saving switched off closes it; lines are no longer written.
    f.Maintain(false, "b.txt", dir, "H2\n", 3100);
    EXPECT_FALSE(f.IsOpen());
    EXPECT_FALSE(f.WriteIfDue("six\n", 0, 4000));

    // A file that cannot be created stays closed.
    f.Maintain(true, "no/such/dir/c.txt", dir, "H\n", 5000);
    EXPECT_FALSE(f.IsOpen());
}

TEST_F(ResultsFileTest, AFileThatCannotBeCreatedIsNamedOnceAndTriedAgain) {
    test_support::LogCapture log;
    CResultsFile f;
    for (uint32_t now = 0; now < 1000; now += 100)
        f.Maintain(true, "no such folder/r.txt", dir, "H\n", now);
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(log.Warnings("results file " + (dir / "no such folder/r.txt").string() +
                           " cannot be created"),
              1u)
        << log.Text();
    // Once the folder is there, the next cycle creates the file.
    std::filesystem::create_directory(dir / "no such folder");
    f.Maintain(true, "no such folder/r.txt", dir, "H\n", 1000);
    EXPECT_TRUE(f.IsOpen());
}

} // namespace
} // namespace tarvix
