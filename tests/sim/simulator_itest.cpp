// The simulated scanners over real loopback sockets.
#include "sim/Optics.h"
#include "sim/Renderer.h"
#include "sim/Simulator.h"

#include "SimTestSupport.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace tarvix::sim;
using namespace std::chrono_literals;
using simtest::FrameClient;
using simtest::U16;
using simtest::U32;

namespace {

// A running simulator on free ports.
struct Running {
    // Port base 0 lets the simulator pick free ports, so tests can run side by side. The truth
    // callback parses each line as JSON under mu, because tests read truth while the simulator is
    // still running. A failed start is reported through EXPECT_TRUE and left in started, so each
    // test asserts on started before using the simulator.
    explicit Running(Scene scene, SimOptions opt = {}) {
        opt.portBase = 0;
        opt.truth = [this](const std::string& line) {
            std::lock_guard lock(mu);
            truth.push_back(nlohmann::json::parse(line));
        };
        sim = std::make_unique<Simulator>(std::move(scene), std::move(opt));
        std::string error;
        started = sim->Start(error);
        EXPECT_TRUE(started) << error;
    }
    std::unique_ptr<Simulator> sim;
    bool started = false;
    std::mutex mu;
    std::vector<nlohmann::json> truth;
};

Scene Ring(size_t scanners) {
    // This keeps all the other settings of the ring4 scene; resize cuts scanners off the end or
    // pads them with default-constructed ones.
    Scene s = *BuiltinScene("ring4");
    s.scanners.resize(scanners);
    return s;
}

// The commands the measuring program sends to bring scanners into step:
// everyone on the external trigger, counters reset, scanner 0 the master.
void SynchronisedStart(std::vector<std::unique_ptr<FrameClient>>& clients, int lineTimeUs) {
    for (auto& c : clients) {
        // Heartbeat off and acquisition stopped first, so each scanner is reconfigured while idle;
        // register 0x9A set to 2 is the counter reset.
        c->Send("SetHeartBeat=0\rSetAcquisitionStop\rSetTriggerSource=1\r");
        c->Register(0x9A, 2);
    }
    for (size_t i = 0; i < clients.size(); ++i) {
        // Only scanner 0 gets internal trigger source 0, EA3 function 2 and the line time. The
        // others get EA3 function 3, which ScannerWithoutTriggerInputGetsNoLines shows they need
        // before external triggers reach them.
        if (i == 0)
            clients[i]->Send("SetEA3Function=2\rSetEA4Function=1\rSetTriggerSource=0\r"
                             "SetAcquisitionLineTime=" +
                             std::to_string(lineTimeUs) + "\r");
        else
            clients[i]->Send("SetEA3Function=3\rSetEA4Function=1\r");
        clients[i]->Send("SetExposureTime=600\rSetTriggerDelay=0\r");
    }
    // The trigger inputs first: this test is about the wiring, not about how
    // late a scanner may start after the master.
    for (size_t i = clients.size(); i-- > 0;)
        clients[i]->Send("SetAcquisitionStart\r");
}

// One client per scanner, in scanner order. A failed connection is only an EXPECT, so the client
// stays in the vector and later reads on it fail instead.
std::vector<std::unique_ptr<FrameClient>> Connect(Simulator& sim) {
    std::vector<std::unique_ptr<FrameClient>> clients;
    for (size_t i = 0; i < sim.ScannerCount(); ++i) {
        clients.push_back(std::make_unique<FrameClient>(sim.Port(i)));
        EXPECT_TRUE(clients.back()->Connected());
    }
    return clients;
}

} // namespace

TEST(SimServer, GreetingBringsTheTableAndNothingElseWhileStopped) {
    Running r(Ring(1));
    ASSERT_TRUE(r.started);
    FrameClient c(r.sim->Port(0));
    ASSERT_TRUE(c.Connected());
    c.Greet();
    const auto f = c.Next(3s);
    ASSERT_TRUE(f);
    ASSERT_EQ((*f)[0], 7);
    EXPECT_TRUE(simtest::CrcOk(*f));
    // The table lies between the 6-byte frame head and the 4-byte CRC, hence offset 6 and size -
    // 10.
    const auto t = simtest::ReadRefTable(f->data() + 6, f->size() - 10);
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.sensorWidth, 1280);
    // Stopped: no profile frames.
    EXPECT_FALSE(c.Next(300ms));
    // A second greeting on the same connection brings the table again.
    c.Greet();
    const auto again = c.Next(3s);
    ASSERT_TRUE(again);
    // The repeated table must match the first frame byte for byte, CRC included.
    EXPECT_EQ(*again, *f);
}

TEST(SimServer, RunningScannerStreamsCountedFramesWithTheConveyorEncoder) {
    Running r(Ring(1));
    ASSERT_TRUE(r.started);
    FrameClient c(r.sim->Port(0));
    // 10000 µs line time gives 100 Hz.
    c.Send("SetAcquisitionLineTime=10000\rSetAcquisitionStart\r");
    std::vector<std::vector<uint8_t>> frames;
    for (int k = 0; k < 30; ++k) {
        auto f = c.NextProfile(3s);
        ASSERT_TRUE(f) << "frame " << k;
        frames.push_back(*f);
    }
    for (size_t k = 0; k < frames.size(); ++k) {
        const auto& f = frames[k];
        EXPECT_TRUE(simtest::CrcOk(f));
        // The counter at offset 6 starts at 0 and rises by one per line.
        EXPECT_EQ(U16(&f[6]), k);
        // 500 mm/s at 100 Hz: 5 mm per line, 10 counts per mm.
        EXPECT_EQ(static_cast<int32_t>(U32(&f[12])), static_cast<int32_t>(50 * k));
        // Offset 65 is the column count (1280, the sensorWidth the greeting reported) and offset
        // 290 is the row count.
        EXPECT_EQ(U16(&f[65]), 1280);
        EXPECT_EQ(U16(&f[290]), 1024);
    }
    c.Send("SetAcquisitionStop\r");
    // Frames already on the way may still come; then the scanner is silent.
    while (c.Next(300ms)) {
    }
    EXPECT_FALSE(c.Closed());
    // The connection stays open after stop, and the simulator's own status agrees that acquisition
    // ended.
    EXPECT_FALSE(r.sim->Status(0).acquiring);
}

TEST(SimServer, MasterTriggersTheOthersWithEqualCountersAndEncoders) {
    for (size_t n : {2u, 4u}) {
        SCOPED_TRACE(n);
        Running r(Ring(n));
        ASSERT_TRUE(r.started);
        auto clients = Connect(*r.sim);
        SynchronisedStart(clients, 20000);
        // One profile is taken from every scanner before comparing, so each comparison is for the
        // same line k: equal counters, and encoders equal to scanner 0's.
        for (int k = 0; k < 20; ++k) {
            std::vector<std::vector<uint8_t>> line;
            for (auto& c : clients) {
                auto f = c->NextProfile(3s);
                ASSERT_TRUE(f) << "line " << k;
                line.push_back(*f);
            }
            for (size_t i = 0; i < n; ++i) {
                EXPECT_EQ(U16(&line[i][6]), k) << "scanner " << i;
                EXPECT_EQ(U32(&line[i][12]), U32(&line[0][12])) << "scanner " << i;
            }
        }
        // The line time sent only to the master is the one the status reports.
        EXPECT_EQ(r.sim->Status(0).lineTimeUs, 20000);
    }
}

TEST(SimServer, ScannerWithoutTriggerInputGetsNoLines) {
    Running r(Ring(2));
    ASSERT_TRUE(r.started);
    auto clients = Connect(*r.sim);
    // Scanner 0 runs on internal trigger source 0 and drives EA3 as the master, so it produces
    // lines on its own.
    clients[0]->Send("SetEA3Function=2\rSetTriggerSource=0\rSetAcquisitionStart\r");
    clients[1]->Send("SetTriggerSource=1\rSetAcquisitionStart\r"); // EA3 not set to input
    // Two frames from the master show lines are being produced; within 200 ms scanner 1 must still
    // have received none.
    ASSERT_TRUE(clients[0]->NextProfile(3s));
    ASSERT_TRUE(clients[0]->NextProfile(3s));
    EXPECT_FALSE(clients[1]->NextProfile(200ms));
}

TEST(SimServer, CounterResetLaserAndRowWindow) {
    Running r(*BuiltinScene("belt1")); // the belt is always in view
    ASSERT_TRUE(r.started);
    FrameClient c(r.sim->Port(0));
    c.Send("SetAcquisitionStart\r");
    for (int k = 0; k < 5; ++k)
        ASSERT_TRUE(c.NextProfile(3s));
    c.Send("SetAcquisitionStop\r");
    while (c.Next(300ms)) {
    }
    // Counter reset, laser off, row window 1000..1999.
    c.Register(0x9A, 2);
    // The last byte of this 8-byte command is 0 here (laser off) and 1 at the later send (laser
    // on).
    c.SendBytes({0x01, 0, 0, 0, 0, 0x04, 0, 0x00});
    c.Register(0x01, 1000 & 0xFF);
    c.Register(0x02, 1000 >> 8);
    c.Register(0x03, 1000 & 0xFF);
    c.Register(0x04, 1000 >> 8);
    c.Send("SetAcquisitionLineTime=20000\rSetAcquisitionStart\r");
    auto dark = c.NextProfile(3s);
    ASSERT_TRUE(dark);
    // The counter restarts at 0 even though five lines were sent before the reset.
    EXPECT_EQ(U16(&(*dark)[6]), 0);
    const auto darkPos = simtest::LegacyPositions(*dark);
    // With the laser off there are no peaks, so all 2048 columns report position 0.
    EXPECT_EQ(std::count(darkPos.begin(), darkPos.end(), 0), 2048);
    EXPECT_EQ(U16(&(*dark)[290]), 1000);
    EXPECT_EQ(U16(&(*dark)[292]), 1000);

    c.SendBytes({0x01, 0, 0, 0, 0, 0x04, 0, 0x01});
    // The belt at 1200 mm lies beyond row 1000 of the 2048-row sensor; its
    // peaks arrive relative to the window start and linearise to the belt.
    const SensorGeometry g(r.sim->GetScene().scanners[0].type);
    const double beltRow = *g.RowOf(1200.0);
    ASSERT_GT(beltRow, 1000.0);
    ASSERT_LT(beltRow, 2000.0);
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        auto f = c.NextProfile(3s);
        ASSERT_TRUE(f);
        const auto pos = simtest::LegacyPositions(*f);
        if (pos[1024] == 0)
            continue; // laser not yet on for this line
        // Positions count 1/32 of a row from the window start. For a belt at row 1500.5 the frame
        // holds 500.5 * 32 = 16016, and 16016 / 32 + 1000 gives 1500.5 again; the tolerance is
        // half of one 1/32 step.
        EXPECT_NEAR(pos[1024] / 32.0 + 1000.0, beltRow, 1.0 / 64 + 1e-9);
        return;
    }
    FAIL() << "the laser did not come back on";
}

TEST(SimServer, FaultsCorruptDropPrefixAndSplitFrames) {
    SimOptions opt;
    // corruptCrc 3 spoils every third frame, drop 2 loses every second line, and garbage 2 with
    // split puts junk bytes before frames and sends them in pieces.
    opt.corruptCrc = 3;
    Running corrupt(Ring(1), opt);
    opt = {};
    opt.drop = 2;
    Running drop(Ring(1), opt);
    opt = {};
    opt.garbage = 2;
    opt.split = true;
    Running garbage(Ring(1), opt);
    ASSERT_TRUE(corrupt.started && drop.started && garbage.started);

    FrameClient a(corrupt.sim->Port(0)), b(drop.sim->Port(0)), c(garbage.sim->Port(0));
    for (FrameClient* x : {&a, &b, &c})
        x->Send("SetAcquisitionLineTime=10000\rSetAcquisitionStart\r");
    for (int k = 1; k <= 9; ++k) {
        auto f = a.NextProfile(3s);
        ASSERT_TRUE(f);
        // k counts from 1, so frames 3, 6 and 9 must fail the CRC and all the others pass.
        EXPECT_EQ(simtest::CrcOk(*f), k % 3 != 0) << "frame " << k;
    }
    for (int k = 0; k < 5; ++k) {
        auto f = b.NextProfile(3s);
        ASSERT_TRUE(f);
        // With every second line dropped, the counters seen are 0, 2, 4, 6, 8.
        EXPECT_EQ(U16(&(*f)[6]), 2 * k) << "every second line is missing";
    }
    uint16_t expected = 0;
    for (int k = 0; k < 10; ++k) {
        // resync lets the client skip junk bytes until a frame starts, so the counters stay
        // consecutive.
        auto f = c.Next(3s, /*resync=*/true);
        ASSERT_TRUE(f);
        EXPECT_EQ(U16(&(*f)[6]), expected++) << "garbage and chunks lose no frame";
    }
}

TEST(SimServer, DisconnectAfterClosesAndANewClientIsAccepted) {
    SimOptions opt;
    opt.disconnectAfter = 0.3;
    Running r(Ring(1), opt);
    ASSERT_TRUE(r.started);
    {
        FrameClient c(r.sim->Port(0));
        c.Greet();
        // The table arrives after the greeting, and then the server closes the connection without
        // sending anything more.
        ASSERT_TRUE(c.Next(3s));
        EXPECT_FALSE(c.Next(3s));
        EXPECT_TRUE(c.Closed());
    }
    // The listening socket survives the forced close, so a fresh client is greeted normally.
    FrameClient again(r.sim->Port(0));
    again.Greet();
    EXPECT_TRUE(again.Next(3s));
}

TEST(SimServer, NewConnectionReplacesTheOldOne) {
    Running r(Ring(1));
    ASSERT_TRUE(r.started);
    FrameClient first(r.sim->Port(0));
    first.Greet();
    ASSERT_TRUE(first.Next(3s));
    FrameClient second(r.sim->Port(0));
    second.Greet();
    EXPECT_TRUE(second.Next(3s));
    // Connecting a second client closes the first one, which then gets no more frames.
    EXPECT_FALSE(first.Next(2s));
    EXPECT_TRUE(first.Closed());
}

TEST(SimServer, ContainerFramesCarryTheSameProfile) {
    SimOptions opt;
    opt.format = FrameFormat::Container;
    Running r(*BuiltinScene("belt1"), opt);
    ASSERT_TRUE(r.started);
    FrameClient c(r.sim->Port(0));
    c.Send("SetAcquisitionLineTime=10000\rSetAcquisitionStart\r");
    for (int k = 0; k < 3; ++k) {
        auto f = c.NextProfile(3s);
        ASSERT_TRUE(f);
        ASSERT_EQ(U32(f->data()), 0x021A01FFu);
        EXPECT_TRUE(simtest::CrcOk(*f));
        // 8 bytes of container head, then the header block's 8-byte id and length, then its
        // counter.
        EXPECT_EQ(U16(f->data() + 8 + 8), k); // header block: counter
    }
}

TEST(SimServer, TruthLineWhenAnObjectHasPassed) {
    Scene scene = Ring(1);
    // At 10 encoder counts per mm, the cylinder spans 200 mm to 800 mm, i.e. counts 2000 to 8000;
    // 600 mm at 20000 mm/s takes 30 ms.
    scene.speed = 20000; // the first cylinder (at 200 mm, 600 mm long) passes in 40 ms
    Running r(scene);
    ASSERT_TRUE(r.started);
    FrameClient c(r.sim->Port(0));
    c.Send("SetAcquisitionStart\r");
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        ASSERT_TRUE(c.NextProfile(3s));
        // The lock is held only for one loop pass, so the truth callback can append between reads.
        std::lock_guard lock(r.mu);
        if (!r.truth.empty())
            break;
    }
    std::lock_guard lock(r.mu);
    ASSERT_FALSE(r.truth.empty());
    const auto& t = r.truth.front();
    EXPECT_EQ(t["index"], 0);
    EXPECT_EQ(t["shape"], "cylinder");
    EXPECT_EQ(t["encoder_first"], 2000);
    EXPECT_EQ(t["encoder_last"], 8000);
    // A cylinder of radius 100 mm and length 600 mm has volume pi * 100 * 100 * 600, about 18.85
    // million mm3.
    EXPECT_NEAR(t["volume_mm3"].get<double>(), 3.14159265 * 100 * 100 * 600, 1.0);
    EXPECT_EQ(t["length_mm"], 600);
}

TEST(SimServer, PrerenderedFramesMatchLiveRenderingAtAFixedRate) {
    Scene scene = *BuiltinScene("belt1");
    scene.speed = 5000;
    SimOptions opt;
    opt.prerender = true;
    // At 5000 mm/s and 100 lines/s the belt moves 50 mm per line, which is 500 encoder counts at
    // 10 per mm.
    opt.rate = 100; // 50 mm per line whatever line time the client asks for
    Running r(scene, opt);
    ASSERT_TRUE(r.started);
    FrameClient c(r.sim->Port(0));
    c.Send("SetAcquisitionLineTime=1000000\rSetAcquisitionStart\r");
    const ScannerRenderer renderer(r.sim->GetScene(), 0);
    // A local renderer seeded with 1 is expected to reproduce the prerendered lines exactly, so
    // every position is compared for equality, not within a tolerance.
    std::mt19937_64 rng(1);
    std::vector<uint16_t> rows;
    std::vector<ColumnPeak> peaks;
    for (int k = 0; k < 60; ++k) {
        auto f = c.NextProfile(3s);
        ASSERT_TRUE(f) << "line " << k;
        ASSERT_EQ(U16(&(*f)[6]), k);
        EXPECT_EQ(U32(&(*f)[12]), static_cast<uint32_t>(500 * k));
        renderer.RenderRows(50.0 * k, rng, rows);
        // The window covers all 2048 rows from row 0, matching the default window of the frames
        // being compared.
        ScannerRenderer::ApplyWindow(rows, 0, 2048, true, peaks);
        const auto pos = simtest::LegacyPositions(*f);
        ASSERT_EQ(pos.size(), peaks.size());
        for (size_t col = 0; col < pos.size(); ++col)
            ASSERT_EQ(pos[col], peaks[col].position) << "line " << k << " column " << col;
    }
}

TEST(SimServer, DistinctLoopbackAddressesOnOnePort) {
    SimOptions opt;
    opt.distinctAddresses = true;
    Running r(Ring(2), opt);
    ASSERT_TRUE(r.started);
    EXPECT_EQ(r.sim->Address(0), "127.0.0.1");
    EXPECT_EQ(r.sim->Address(1), "127.0.0.2");
    FrameClient c(r.sim->Port(1), "127.0.0.2");
    ASSERT_TRUE(c.Connected());
    c.Greet();
    const auto f = c.Next(3s);
    ASSERT_TRUE(f);
    EXPECT_EQ((*f)[0], 7);
    EXPECT_TRUE(r.sim->Status(1).connected);
    EXPECT_FALSE(r.sim->Status(0).connected);
}
