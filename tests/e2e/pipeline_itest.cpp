// The whole chain on loopback: simulated scanners -> tarvix -> result client.
// The simulator reports every object's true volume, length and encoder span
// as it leaves the laser plane; each object record the client receives is
// matched to the object whose encoder span it covers.
#include "E2eSession.h"
#include "SceneChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

namespace tarvix::e2e {
namespace {

struct SceneCase {
    const char* name;
    std::vector<std::string> simArgs;
    size_t objects; // objects of one pass of the scene
};

void PrintTo(const SceneCase& c, std::ostream* os) {
    *os << c.name;
}

class SceneRun : public ::testing::TestWithParam<SceneCase> {};

// One pass of each built-in scene: every object is reported exactly once,
// with its volume and length within the tolerances above.
TEST_P(SceneRun, EveryObjectIsReportedOnceWithItsVolumeAndLength) {
    const SceneCase& c = GetParam();
    Session session(c.simArgs);
    std::string why;
    ASSERT_TRUE(session.Start(why, {"--once"})) << why;

    // The last record comes a moment after the last object left the plane.
    // (A program that ends early ends the wait.)
    const bool complete = WaitUntil(
        [&] {
            return !session.AllRunning() ||
                   (session.Truths().size() >= c.objects && session.Records().size() >= c.objects);
        },
        180s);
    // A record that would follow the last one late would be a double count.
    if (complete)
        std::this_thread::sleep_for(1s);
    const bool running = session.AllRunning();
    const auto truths = session.Truths();
    const auto records = session.Records();
    const int exitCode = session.StopAll();
    const std::string seen = Describe(records, truths);
    ASSERT_TRUE(running) << "a program ended early\n" << seen << session.Logs();
    ASSERT_TRUE(complete) << seen << session.Logs();
    EXPECT_EQ(exitCode, 0) << session.Logs();

    ASSERT_EQ(truths.size(), c.objects) << seen;
    ASSERT_EQ(records.size(), c.objects) << seen << session.Logs();
    std::map<int, int> reported;
    for (const Record& r : records) {
        const Match m = MatchRecord(r, truths);
        ASSERT_TRUE(m.best) << "record matches no object\n" << seen;
        EXPECT_EQ(m.touched.size(), 1u) << "record spans several objects\n" << seen;
        ++reported[m.best->index];
        SCOPED_TRACE(fmt::format("{} {}", m.best->shape, m.best->index));
        EXPECT_LE(std::abs(ErrorPct(r.volume, m.best->volume)), kVolumeTolPct) << seen;
        EXPECT_LE(std::abs(r.length - m.best->length), kLengthTolMm) << seen;
        // The client's own integration of the areas in the record agrees with
        // the volume tarvix sent.
        EXPECT_NEAR(r.calcVolume, r.volume, 0.005 * r.volume) << seen;
    }
    for (const Truth& t : truths)
        EXPECT_EQ(reported[t.index], 1) << t.shape << " " << t.index << "\n" << seen;
}

INSTANTIATE_TEST_SUITE_P(BuiltInScenes, SceneRun,
                         ::testing::Values(
                             // Four scanners around the pass line; 500 mm/s at 250 Hz is one
                             // cross-section per 2 mm.
                             SceneCase{"ring4", {"--scene", "ring4", "--rate", "250"}, 6},
                             // One scanner above a belt.
                             SceneCase{"belt1", {"--scene", "belt1", "--rate", "250"}, 6}),
                         [](const ::testing::TestParamInfo<SceneCase>& info) {
                             return std::string(info.param.name);
                         });

// Scanner connections that drop every few seconds and come back, frames with
// wrong CRCs and frames sent in small chunks: tarvix keeps measuring after
// every reconnection, never reports an object twice (a part before and a
// part after a break would be two records on one object) and keeps running.
TEST(FaultyScanners, MeasuringResumesAfterReconnectsWithoutDoubleCounts) {
    Session session({"--scene", "ring4", "--rate", "250", "--corrupt-crc", "97", "--split",
                     "--disconnect-after", "6"});
    std::string why;
    ASSERT_TRUE(session.Start(why)) << why;

    // The simulator logs each accepted connection; four per round.
    auto connections = [&] {
        int n = 0;
        for (const auto& line : Lines(session.SimLog()))
            n += line.find(": connected on") != std::string::npos;
        return n;
    };
    // Two whole objects measured after the second round of connections.
    const bool reconnected =
        WaitUntil([&] { return !session.AllRunning() || connections() >= 8; }, 120s) &&
        connections() >= 8;
    const size_t before = session.Records().size();
    auto goodAfter = [&] {
        const auto truths = session.Truths();
        const auto records = session.Records();
        int good = 0;
        for (size_t i = before; i < records.size(); ++i) {
            const Match m = MatchRecord(records[i], truths);
            good += m.best &&
                    std::abs(ErrorPct(records[i].volume, m.best->volume)) <= kVolumeTolPct &&
                    std::abs(records[i].length - m.best->length) <= kLengthTolMm;
        }
        return good;
    };
    const bool resumed =
        reconnected && WaitUntil([&] { return !session.AllRunning() || goodAfter() >= 2; }, 120s) &&
        goodAfter() >= 2;
    const bool running = session.AllRunning();
    const auto truths = session.Truths();
    const auto records = session.Records();
    const int exitCode = session.StopAll();
    const std::string seen = Describe(records, truths);
    ASSERT_TRUE(reconnected) << session.Logs();
    EXPECT_TRUE(resumed) << seen << session.Logs();
    EXPECT_TRUE(running) << session.Logs();
    EXPECT_EQ(exitCode, 0) << session.Logs();

    std::map<int, int> touched;
    for (const Record& r : records)
        for (int index : MatchRecord(r, truths).touched)
            ++touched[index];
    for (const auto& [index, count] : touched)
        EXPECT_EQ(count, 1) << "object " << index << " is in " << count << " records\n" << seen;
}

// A scanner connection that drops while an object passes: that object's
// record says it is incomplete (and the log why); the objects before and
// after it are whole and clean.
TEST(FaultyScanners, AScannerLostInsideAnObjectMarksOnlyThatRecordIncomplete) {
    constexpr int kCut = 2; // truth index of the object the drop falls into
    Session session(
        {"--scene", "ring4", "--rate", "250", "--disconnect-in-object", std::to_string(kCut)});
    std::string why;
    ASSERT_TRUE(session.Start(why)) << why;

    auto recordOf = [&](int object) -> std::optional<Record> {
        const auto truths = session.Truths();
        for (const Record& r : session.Records()) {
            const Match m = MatchRecord(r, truths);
            if (std::find(m.touched.begin(), m.touched.end(), object) != m.touched.end())
                return r;
        }
        return std::nullopt;
    };
    const bool done =
        WaitUntil([&] { return !session.AllRunning() || recordOf(kCut + 1).has_value(); }, 180s);
    const bool running = session.AllRunning();
    const auto truths = session.Truths();
    const auto records = session.Records();
    const std::string log = session.TarvixLog();
    const int exitCode = session.StopAll();
    const std::string seen = Describe(records, truths);
    ASSERT_TRUE(done && running) << seen << session.Logs();
    EXPECT_EQ(exitCode, 0) << session.Logs();

    for (const Record& r : records) {
        const Match m = MatchRecord(r, truths);
        const bool cut = std::find(m.touched.begin(), m.touched.end(), kCut) != m.touched.end();
        EXPECT_EQ(r.incomplete, cut) << "record " << r.index << "\n" << seen;
        if (cut || !m.best)
            continue;
        EXPECT_LE(std::abs(ErrorPct(r.volume, m.best->volume)), kVolumeTolPct) << seen;
        EXPECT_LE(std::abs(r.length - m.best->length), kLengthTolMm) << seen;
    }
    EXPECT_TRUE(recordOf(kCut - 1).has_value()) << seen;
    EXPECT_NE(log.find("connection lost"), std::string::npos) << log;
    EXPECT_NE(log.find("is incomplete"), std::string::npos) << log;
}

} // namespace
} // namespace tarvix::e2e
