/*
 * Integration tests that run the real scanner links of a Program against a ScannerPeer over
 * loopback and check what reaches the program's ready ring and profile records. Each test builds
 * its own Program in a temporary folder and tears it down afterwards. StartStreaming connects one
 * link and sets the flags the control thread would otherwise set. Announced reads the ring under
 * the same lock the publishers take, and Record reads one scanner's stored profile for a slot.
 * Tests then wait with WaitUntil for the ring or the peer to reach a state before asserting.
 */
#include "config/ProgramSettings.h"
#include "core/Program.h"
#include "scanner/Q3LNFormScanner.h"
#include "scanner/ScannerHardware.h"
#include "scanner/ScannerThread.h"
#include "tests/scanner/ScannerPeer.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tarvix {
namespace {

using namespace tarvix::testing;

// A program object of its own, with default settings in a temporary folder.
struct LinkTest : ::testing::Test {
    std::filesystem::path dir;
    std::unique_ptr<Program> program;

    void SetUp() override {
        // Process id and test name make the folder unique, so concurrent test runs never share
        // settings files.
        dir = std::filesystem::temp_directory_path() /
              ("tarvix_link_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        program = std::make_unique<Program>(dir.string());
        // One scanner unless a test raises it; slots are then published from scanner 0 alone.
        Settings().AmountOfScanners = 1;
    }
    void TearDown() override {
        // The program is torn down before its folder is removed.
        program.reset();
        std::filesystem::remove_all(dir);
    }
    TDlgProgramSettings& Settings() { return *program->DlgProgramSettings; }
    // The link pointers are held as atomics and read with load().
    TpQ3LNFormScanner& Link(int i) { return *program->pQ3LNFormScanner[i].load(); }

    // Connects link `i` to `peer` and lets frames through without the control
    // thread; the peer is told to start its acquisition unless `script` is set.
    void StartStreaming(int i, ScannerPeer& peer, bool script = false) {
        // Connects to the peer on the loopback address with this link's index.
        Link(i).SwitchOn("127.0.0.1", peer.Port(), i);
        ASSERT_TRUE(WaitUntil([&] { return Link(i).IsConnected() && peer.Connected(); }));
        Link(i).AcquisitionActive = true;
        Link(i).HoldPublication = false;
        if (!script)
            Link(i).SendSomeCommand("SetAcquisitionStart\r");
    }

    // Scan indexes announced in the ready ring so far, in ring order.
    std::vector<uint32_t> Announced() {
        std::vector<uint32_t> out;
        // The same mutex guards the counter and the ring, so counter and entries are read as one
        // consistent view.
        std::lock_guard lock(program->PutDataInManagerBufferCS);
        // The counter is the number of filled ring entries; entries are read from 0 up to it.
        const int32_t end = program->ManagerBufferCounterForBuffer;
        for (int32_t k = 0; k < end; ++k)
            out.push_back(program->BufferOfArrayIdexesWithReadyData[size_t(k)].scanIndex);
        return out;
    }
    const ProfileRecord& Record(int scanner, uint32_t index) {
        return program->BufferClassContainer.Record(scanner, index);
    }
};

TEST_F(LinkTest, GreetsTheScannerAndPublishesEveryProfileOfASingleScanner) {
    ScannerPeer::Options o;
    // On connection the peer sends a frame carrying the table for a 1280-column sensor.
    o.onConnect = LegacyFrame(7, StandardTable(1280));
    ScannerPeer peer(o);
    // Reversed direction makes slot 3's encoder -15 instead of 3 * 5 = 15.
    Settings().CheckBoxChangeEncoderDirection = true;
    StartStreaming(0, peer);
    ASSERT_TRUE(WaitUntil([&] { return Announced().size() >= 5; }));
    const auto commands = peer.Commands();
    ASSERT_FALSE(commands.empty());
    // The first command the link sends after connecting is this greeting.
    EXPECT_EQ(commands.front(), "B:0200000300000002");
    EXPECT_TRUE(Link(0).LinDataLoaded());
    EXPECT_EQ(Link(0).GetTypeOfScanner(), 1280);

    const auto announced = Announced();
    for (size_t k = 0; k < announced.size(); ++k)
        EXPECT_EQ(announced[k], uint32_t(k)) << k;
    const ProfileRecord& r = Record(0, 3);
    EXPECT_EQ(r.scanIndex, 3u);
    EXPECT_EQ(r.encoder, -15); // counter * 5, direction reversed
    EXPECT_EQ(r.temperature, 0);
    // 1280-column table: every column; point = (x, -z) of peak 0.
    EXPECT_NEAR(r.points[0].real(), kTableX(0), 1e-9);
    EXPECT_NEAR(r.points[0].imag(), -kTableZ(100 / 32.0), 1e-9);
    EXPECT_NEAR(r.points[3].real(), kTableX(3), 1e-9);
    EXPECT_EQ(r.points[4], Point(0, 0));
    EXPECT_EQ(r.intensities[1], (200 * 4 % 1024) / 4);
    // With one scanner nothing is left waiting once a slot is announced, unlike the two-scanner
    // case below.
    EXPECT_EQ(Record(0, 3).Ready(), 0);
}

// The scanner settings dialog's live view: a profile reaches the sink only
// while it is attached; once detaching returned, none does any more.
TEST_F(LinkTest, HandsProfilesToTheLiveViewOnlyWhileOneIsAttached) {
    // The counters are atomic because the link calls LiveProfile from its receive thread while the
    // test reads them.
    struct CountingSink : ILiveProfileSink {
        std::atomic<int> calls{0};
        std::atomic<int> scanner{-1};
        std::array<Point, kProfilePoints> last{};
        std::array<uint8_t, kProfilePoints> lastIntensities{};
        void LiveProfile(int s, const Point* p, const uint8_t* in) override {
            std::copy(p, p + kProfilePoints, last.begin());
            std::copy(in, in + kProfilePoints, lastIntensities.begin());
            scanner = s;
            ++calls;
        }
    } sink;
    ScannerPeer::Options o;
    o.onConnect = LegacyFrame(7, StandardTable(1280));
    ScannerPeer peer(o);
    StartStreaming(0, peer);
    ASSERT_TRUE(WaitUntil([&] { return Announced().size() >= 3; }));
    // No sink is attached until the dialog attaches one, even while frames stream.
    EXPECT_FALSE(Link(0).LiveViewAttached());

    Link(0).AttachLiveView(&sink);
    ASSERT_TRUE(WaitUntil([&] { return sink.calls >= 3; }));
    // Once this returns, no further call may reach the sink, which the count check below relies
    // on.
    Link(0).AttachLiveView(nullptr);
    const int calls = sink.calls;
    EXPECT_EQ(sink.scanner, 0);
    // Every frame carries the same profile: the sink got the stored one.
    const ProfileRecord& r = Record(0, 2);
    for (int k : {0, 1, 3, 4, 1279}) {
        EXPECT_EQ(sink.last[size_t(k)], r.points[k]) << "point " << k;
        EXPECT_EQ(sink.lastIntensities[size_t(k)], r.intensities[k]) << "point " << k;
    }
    // A nonzero point shows the comparison is not merely of two empty profiles.
    EXPECT_NE(sink.last[0], Point(0, 0));

    const size_t before = Announced().size();
    ASSERT_TRUE(WaitUntil([&] { return Announced().size() >= before + 10; }));
    // Ten more announced slots after detaching, and the sink's count has not moved.
    EXPECT_EQ(sink.calls, calls);
}

// The dialogs' view of the links: commands reach the connected scanner as
// bytes, a link that is not connected sends nothing, and the requests land on
// the control thread.
TEST_F(LinkTest, TheDialogsHardwareSendsToConnectedScannersAndRequestsTheControlThread) {
    ScannerPeer::Options o;
    o.onConnect = LegacyFrame(7, StandardTable(2048));
    ScannerPeer peer(o);
    StartStreaming(0, peer);
    // Waits for the table and the streaming so type and range are loaded before they are read.
    ASSERT_TRUE(WaitUntil([&] { return Link(0).LinDataLoaded() && peer.Streaming(); }));
    CScannerControlStatus status;
    // Built but never started, so its request flags can be read directly with nothing clearing
    // them.
    CScannerThread control(*program, program->pQ3LNFormScanner, status, [] {}); // never started
    // The links are reached through these two getters: one for each scanner's link, one for the
    // control thread.
    CScannerLinks hardware([&](int s) { return program->pQ3LNFormScanner[s].load(); },
                           [&] { return &control; });
    EXPECT_TRUE(hardware.IsConnected(0));
    EXPECT_FALSE(hardware.IsConnected(1));
    EXPECT_EQ(hardware.GetTypeOfScanner(0), 2048);
    EXPECT_GT(hardware.Range(0).XRangeAtEnd, 0);
    // Drops the greeting and start commands so only the dialog's commands are compared.
    peer.ClearCommands();
    hardware.TurnLaserOff(0);
    hardware.SetMaxPeakMethod(0, 1);
    hardware.SendCommand(0, RegisterCommand(0x99, 2));
    hardware.TurnLaserOff(1); // not connected
    // Link 1 is not connected, so neither of its commands may reach any peer; only three commands
    // are expected.
    hardware.SendCommand(1, RegisterCommand(0x99, 2));
    const std::vector<std::string> want{"B:0100000000040000", "SetSignalSelection=1\r",
                                        "B:0000000000990002"};
    EXPECT_TRUE(WaitUntil([&] { return peer.Commands().size() >= want.size(); }));
    EXPECT_EQ(peer.Commands(), want);
    // The laser state follows the command sent, not a reply from the peer.
    EXPECT_FALSE(hardware.LaserIsOn(0));

    // None of the three requests may be set before the dialog asks for them.
    EXPECT_FALSE(control.RestartRequest || control.ApplyMatrixSettingsRequest ||
                 control.SettingsChanged);
    hardware.RequestRestart();
    hardware.RequestApplyMatrixSettings();
    hardware.RequestSettingsChanged();
    EXPECT_TRUE(control.RestartRequest && control.ApplyMatrixSettingsRequest &&
                control.SettingsChanged);
}

TEST_F(LinkTest, InvertedScannerWith2048ColumnTableMirrorsEverySecondColumn) {
    ScannerPeer::Options o;
    o.onConnect = LegacyFrame(7, StandardTable(2048));
    // Positions for the first five columns; later columns carry none and stay (0, 0).
    o.positions = {100, 200, 300, 400, 500};
    ScannerPeer peer(o);
    Settings().ScannerInverted[0] = true;
    StartStreaming(0, peer);
    ASSERT_TRUE(WaitUntil([&] { return Announced().size() >= 3; }));
    const ProfileRecord& r = Record(0, 2);
    // Columns 0, 2, 4 become points 1279, 1278, 1277, mirrored in x.
    EXPECT_NEAR(r.points[1279].real(), -kTableX(0), 1e-9);
    EXPECT_NEAR(r.points[1279].imag(), -kTableZ(100 / 32.0), 1e-9);
    EXPECT_NEAR(r.points[1278].real(), -kTableX(2), 1e-9);
    EXPECT_NEAR(r.points[1277].imag(), -kTableZ(500 / 32.0), 1e-9);
    EXPECT_EQ(r.points[1276], Point(0, 0));
    EXPECT_EQ(r.points[0], Point(0, 0));
    // Point 1278 is column 2, whose position is 300.
    EXPECT_EQ(r.intensities[1278], (300 * 4 % 1024) / 4);
    // Without the reversed direction, slot 2's encoder is 2 * 5 = 10.
    EXPECT_EQ(Record(0, 2).encoder, 10);
}

TEST_F(LinkTest, TwoScannersPublishOnlySlotsBothDeliveredAndLoseTheMissingOne) {
    Settings().AmountOfScanners = 2;
    ScannerPeer first;
    ScannerPeer::Options o;
    // The second peer never sends slot 5, so that slot can never be complete.
    o.skip = {5};
    ScannerPeer second(o);
    StartStreaming(0, first);
    StartStreaming(1, second);
    // Slot 9 is announced only when both scanners delivered it; waiting for it makes slots 4 to 6
    // settled.
    ASSERT_TRUE(WaitUntil([&] {
        const auto a = Announced();
        return std::count(a.begin(), a.end(), 9u) == 1;
    }));
    const auto a = Announced();
    EXPECT_EQ(std::count(a.begin(), a.end(), 4u), 1);
    EXPECT_EQ(std::count(a.begin(), a.end(), 5u), 0);
    EXPECT_EQ(std::count(a.begin(), a.end(), 6u), 1);
    // Scanner 0's profile of slot 5 waits for scanner 1.
    EXPECT_EQ(Record(0, 5).Ready(), 1);
}

TEST_F(LinkTest, HeldPublicationStoresButDoesNotAnnounceAndTheFirstAnnouncementClearsOlderSlots) {
    ScannerPeer peer;
    StartStreaming(0, peer);
    // Set after streaming started, so some slots may already be announced; before records that
    // count.
    Link(0).HoldPublication = true;
    // Twenty slots stored gives room to read a stored slot below the current one.
    ASSERT_TRUE(WaitUntil([&] { return Link(0).CurrentSlot >= 20; }));
    EXPECT_TRUE(Link(0).PublicationHeld);
    const size_t before = Announced().size();
    // Frames keep being stored while held, none announced.
    const uint32_t heldSlot = Link(0).CurrentSlot;
    EXPECT_EQ(Record(0, heldSlot - 1).scanIndex, heldSlot - 1);
    EXPECT_EQ(Announced().size(), before);

    Link(0).HoldPublication = false;
    ASSERT_TRUE(WaitUntil([&] { return Announced().size() > before; }));
    const uint32_t first = Announced()[before];
    // The first slot announced after the release is newer than every slot stored while held.
    EXPECT_GT(first, heldSlot - 1);
    // Everything below the first announced slot was cleared.
    EXPECT_EQ(Record(0, heldSlot - 1).scanIndex, 0u);
    EXPECT_EQ(Record(0, heldSlot - 1).points[0], Point(0, 0));
    // The release leaves no resynchronisation pending.
    EXPECT_FALSE(Link(0).ResyncPending);
}

TEST_F(LinkTest, FramesOutsideAcquisitionAreNotHandedOffAndSwitchingOffDisconnects) {
    ScannerPeer peer;
    StartStreaming(0, peer);
    ASSERT_TRUE(WaitUntil([&] { return Announced().size() >= 3; }));
    // From here frames still arrive but must not be handed off.
    Link(0).AcquisitionActive = false;
    // A frame being handed off at this moment may still count; once two more
    // chunks have arrived it is done, and no later frame counts.
    Link(0).ChunkCounter() = 0;
    ASSERT_TRUE(WaitUntil([&] { return Link(0).ChunkCounter() >= 2; }));
    const uint32_t handed = Link(0).HandedOffFrames;
    Link(0).ChunkCounter() = 0;
    // Six more chunks with the hand-off count unchanged shows no frame outside acquisition counts.
    ASSERT_TRUE(WaitUntil([&] { return Link(0).ChunkCounter() >= 6; }));
    EXPECT_EQ(Link(0).HandedOffFrames, handed);
    // The link reports disconnected as soon as SwitchOff returns; the peer sees the close only
    // later, hence the wait.
    Link(0).SwitchOff();
    EXPECT_FALSE(Link(0).IsConnected());
    ASSERT_TRUE(WaitUntil([&] { return !peer.Connected(); }));
}

TEST_F(LinkTest, StreamOverLoopbackSurvivesFragmentsJoinedFramesABadCrcAndAReconnect) {
    const auto frame = [](uint16_t counter) {
        return LegacyProfileFrame(SimpleProfile(counter, counter, {100, 200, 300}));
    };
    ScannerPeer::Options o;
    const Bytes first = frame(1);
    // Frame 1 arrives in 37-byte pieces, so the decoder must join fragments.
    for (size_t at = 0; at < first.size(); at += 37)
        o.script.push_back(
            Bytes(first.begin() + long(at), first.begin() + long(std::min(at + 37, first.size()))));
    // Frames 2 and 3 arrive in one chunk, so one read must yield two frames.
    o.script.push_back(Concat({frame(2), frame(3)}));
    Bytes bad = frame(4);
    // One flipped bit in frame 4 must drop that frame only; frame 5 in the same chunk still
    // counts.
    bad[100] ^= 0x01;
    o.script.push_back(Concat({bad, frame(5)}));
    o.script.push_back(frame(6));
    o.script.push_back(frame(7));
    ScannerPeer peer(o);
    // In script mode no start command is sent, so the peer sends only its script.
    StartStreaming(0, peer, true);
    ASSERT_TRUE(WaitUntil([&] {
        const auto a = Announced();
        return std::count(a.begin(), a.end(), 7u) == 1;
    }));
    const auto a = Announced();
    EXPECT_EQ(peer.FramesSent(), 0u); // only the script
    for (uint32_t slot : {1u, 2u, 3u})
        EXPECT_EQ(std::count(a.begin(), a.end(), slot), 1) << slot;
    // The corrupted frame's slot is never announced.
    EXPECT_EQ(std::count(a.begin(), a.end(), 4u), 0);

    // The scanner closes the connection: the link reconnects, greets again and
    // decodes the script once more (slots 1..7 a second time).
    ASSERT_TRUE(WaitUntil([&] { return peer.CountOf("B:0200000300000002") == 1; }));
    peer.DropConnection();
    ASSERT_TRUE(WaitUntil([&] { return peer.Connections() == 2; }));
    ASSERT_TRUE(WaitUntil([&] {
        const auto again = Announced();
        // Slot 7 announced twice shows the script was decoded in full after the reconnect.
        return std::count(again.begin(), again.end(), 7u) == 2;
    }));
    EXPECT_TRUE(WaitUntil([&] { return peer.CountOf("B:0200000300000002") == 2; }));
}

} // namespace
} // namespace tarvix
