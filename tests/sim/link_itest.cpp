// The simulator's frames read by tarvix's own scanner link: reassembly, CRC,
// decoding and linearisation must give back the scene's true profile points.
#include "scanner/FrameStream.h"
#include "sim/Renderer.h"
#include "sim/Simulator.h"
#include "tests/scanner/ReferencePaths.h"

#include "SimTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <map>

using namespace std::chrono_literals;
namespace sim = tarvix::sim;

namespace {

// One decoded profile: its header values, and for each column the first peak's validity and
// coordinates.
struct Profile {
    uint32_t counter = 0;
    uint32_t encoder = 0;
    uint32_t rowOffset = 0;
    std::vector<uint8_t> valid;
    std::vector<double> x, z;
};

// A sink that keeps every decoded profile and checks two ways of getting the stored points from
// the same frame against each other.
class Collect : public tarvix::IFrameSink {
public:
    void ProfileDecoded(const tarvix::_DECODEDSCAN& scan, const tarvix::LinDat& table) override {
        Profile p;
        p.counter = scan.ProfileCounter;
        p.encoder = scan.EncoderValue;
        p.rowOffset = scan.RowOffset;
        for (uint32_t c = 0; c < scan.ColumnCount; ++c) {
            // Only peak 0 of each column is kept.
            const tarvix::DecodedPeak peak = tarvix::DecodeColumn(scan, c, table).peak[0];
            p.valid.push_back(peak.valid);
            p.x.push_back(peak.x);
            p.z.push_back(peak.z);
        }
        profiles.push_back(std::move(p));
        ComparePaths(scan, table);
    }
    std::vector<Profile> profiles;
    // Frames whose profile-store points, read straight from the frame, differ
    // in any bit from those of fully decoded columns linearised by bisection.
    int differingFrames = 0;

private:
    void ComparePaths(const tarvix::_DECODEDSCAN& scan, const tarvix::LinDat& table) {
        // The reference path uses a copy of the table restricted to bisection. For steps 1 and 2,
        // with the flag set only for step 2, both outputs must match byte for byte. A frame is
        // counted at most once, since the first difference returns.
        const tarvix::LinDat plain = tarvix::testing::BisectionOnly(table);
        for (uint32_t step : {1u, 2u}) {
            std::complex<double> fast[1280], old[1280];
            uint8_t fastI[1280], oldI[1280];
            tarvix::ProfilePoints(scan, table, step, step == 2, fast, fastI, 1280);
            tarvix::testing::PointsFromDecodedColumns(scan, plain, step, step == 2, old, oldI,
                                                      1280);
            if (std::memcmp(fast, old, sizeof fast) != 0 ||
                std::memcmp(fastI, oldI, sizeof fastI) != 0) {
                ++differingFrames;
                return;
            }
        }
    }
};

// Runs one simulated scanner, feeds everything it sends into a CFrameStream
// until `count` profiles are decoded, and returns them.
std::vector<Profile> Receive(sim::Simulator& s, size_t count, const std::string& setup,
                             std::unique_ptr<tarvix::CFrameStream>& stream, Collect& sink) {
    // The stream is handed back through the reference, so the caller can read its counters after
    // the profiles are returned.
    stream = std::make_unique<tarvix::CFrameStream>(sink);
    simtest::FrameClient c(s.Port(0));
    EXPECT_TRUE(c.Connected());
    stream->LoseSync();
    c.Greet();
    // The table first, on its own, as a scanner answers the greeting.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Whole table frames are fed until the stream reports the table loaded. Acquisition starts
    // only after that, so every profile can be linearised.
    while (!stream->LinDataIsLoaded() && std::chrono::steady_clock::now() < deadline) {
        auto table = c.Next(1s);
        if (table)
            stream->Feed(table->data(), table->size());
    }
    EXPECT_TRUE(stream->LinDataIsLoaded());
    // The setup commands, each ending in '\r', go out ahead of the start command in a single send.
    c.Send(setup + "SetAcquisitionStart\r");
    // Raw bytes arrive in chunks of up to 64 KiB, and the stream reassembles frames across chunk
    // boundaries. One chunk can complete several profiles, so more than `count` may come back. A
    // negative read ends the loop.
    while (sink.profiles.size() < count && std::chrono::steady_clock::now() < deadline) {
        uint8_t buf[65536];
        const ssize_t got = c.Recv(buf, sizeof buf, 200ms);
        if (got > 0)
            stream->Feed(buf, static_cast<size_t>(got));
        if (got < 0)
            break;
    }
    return sink.profiles;
}

// Compares every column with the scene's truth; counts the points checked.
void CompareWithTruth(const sim::Scene& scene, const std::vector<Profile>& profiles,
                      double mmPerLine, size_t& checked) {
    const sim::ScannerRenderer r(scene, 0);
    checked = 0;
    double worst = 0;
    for (const Profile& p : profiles) {
        // Travel follows from the line counter: counter 30 at 10 mm per line is 300 mm, and the
        // expected encoder is llround(300 × countsPerMm).
        const double travel = p.counter * mmPerLine;
        EXPECT_EQ(p.encoder, static_cast<uint32_t>(std::llround(travel * scene.countsPerMm)));
        EXPECT_EQ(p.valid.size(), static_cast<size_t>(r.Columns()));
        for (size_t col = 0; col < p.valid.size(); ++col) {
            const auto truth = r.TruePoint(static_cast<int>(col), travel);
            // Validity must match the truth in both directions: no missed points and no extra
            // points.
            ASSERT_EQ(p.valid[col] != 0, truth.has_value())
                << "counter " << p.counter << " column " << col;
            if (!truth)
                continue;
            ++checked;
            // The link reports the distance as z; the true point is (x, -distance).
            const double err = std::hypot(p.x[col] - truth->x, p.z[col] + truth->z);
            worst = std::max(worst, err);
            ASSERT_LT(err, 0.01) << "counter " << p.counter << " column " << col;
        }
    }
    ::testing::Test::RecordProperty("worst_error_nm", static_cast<int>(worst * 1e6));
}

sim::SimOptions FreePorts() {
    sim::SimOptions opt;
    opt.portBase = 0;
    return opt;
}

} // namespace

TEST(SimWithScannerLink, LegacyFramesGiveTheTrueProfilePoints) {
    sim::Scene scene = *sim::BuiltinScene("ring4");
    scene.scanners.resize(1);
    scene.speed = 5000; // 10 mm per line at 2000 us: the first objects pass within 150 lines
    sim::Simulator s(scene, FreePorts());
    std::string error;
    ASSERT_TRUE(s.Start(error)) << error;
    std::unique_ptr<tarvix::CFrameStream> stream;
    Collect sink;
    const auto profiles = Receive(s, 150, "SetAcquisitionLineTime=2000\r", stream, sink);
    ASSERT_GE(profiles.size(), 150u);
    size_t checked = 0;
    // The 10.0 mm per line must agree with the scene speed and the line time sent in setup: 5000 ×
    // 0.002 s = 10 mm.
    CompareWithTruth(scene, profiles, 10.0, checked);
    EXPECT_GT(checked, 20000u) << "the cylinder and the frustum pass the plane";
    // The fast point path must equal the bisection reference, bit for bit, in every frame.
    EXPECT_EQ(sink.differingFrames, 0);
}

TEST(SimWithScannerLink, ContainerFramesOfA2048SensorWithRowWindow) {
    sim::Scene scene = *sim::BuiltinScene("belt1");
    scene.speed = 5000;
    sim::SimOptions opt = FreePorts();
    opt.format = sim::FrameFormat::Container;
    sim::Simulator s(scene, opt);
    std::string error;
    ASSERT_TRUE(s.Start(error)) << error;
    std::unique_ptr<tarvix::CFrameStream> stream;
    Collect sink;
    // Rows 500..1999: the belt and the objects on it stay in the window.
    const std::string window = {
        0, 0, 0, 0, 0, 0x03, 0, char(500 & 0xFF),  0, 0, 0, 0, 0, 0x04, 0, char(500 >> 8),
        0, 0, 0, 0, 0, 0x01, 0, char(1500 & 0xFF), 0, 0, 0, 0, 0, 0x02, 0, char(1500 >> 8)};
    // The row-window bytes are sent ahead of the line-time and start commands, in the same setup
    // string.
    const auto profiles = Receive(s, 120, window + "SetAcquisitionLineTime=2000\r", stream, sink);
    ASSERT_GE(profiles.size(), 120u);
    // The row offset in the last profile shows that the window took effect.
    EXPECT_EQ(profiles.back().rowOffset, 500u);
    size_t checked = 0;
    CompareWithTruth(scene, profiles, 10.0, checked);
    EXPECT_GT(checked, 100000u);
    EXPECT_EQ(sink.differingFrames, 0);
}

TEST(SimWithScannerLink, SplitAndGarbageStreamsStillDecodeCorrectly) {
    sim::Scene scene = *sim::BuiltinScene("ring4");
    scene.scanners.resize(1);
    scene.speed = 5000;
    sim::SimOptions opt = FreePorts();
    // Garbage and split delivery are turned on, and the profiles must still match the truth
    // exactly.
    opt.garbage = 5;
    opt.split = true;
    sim::Simulator s(scene, opt);
    std::string error;
    ASSERT_TRUE(s.Start(error)) << error;
    std::unique_ptr<tarvix::CFrameStream> stream;
    Collect sink;
    const auto profiles = Receive(s, 60, "SetAcquisitionLineTime=2000\r", stream, sink);
    ASSERT_GE(profiles.size(), 60u);
    size_t checked = 0;
    CompareWithTruth(scene, profiles, 10.0, checked);
    // The stream's frame-start counter must have advanced more than once.
    EXPECT_GT(stream->FrameStartCount.load(), 1u);
}
