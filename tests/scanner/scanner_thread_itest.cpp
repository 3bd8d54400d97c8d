/*
 * Runs the scanner control thread against loopback ScannerPeer servers, each of which records
 * every command it receives. The fixture builds a Program in its own temporary directory and sets
 * it up for one scanner. Each test connects links to peers and then starts a CScannerThread whose
 * reset callback calls ResetForSynchronisedStart. Tests poll atomic state (ScannersRunning,
 * SyncFailures, the manager's buffer counter) with WaitUntil and compare the commands the peers
 * logged. TearDown stops and joins the thread before it destroys the program, because the thread
 * is built from the program and its members.
 */
#include "config/ProgramSettings.h"
#include "core/Program.h"
#include "scanner/Q3LNFormScanner.h"
#include "scanner/ScannerThread.h"
#include "tests/scanner/ScannerPeer.h"
#include "tests/support/NoDisplays.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tarvix {
namespace {

using namespace tarvix::testing;

struct ControlTest : ::testing::Test {
    std::filesystem::path dir;
    std::unique_ptr<Program> program;
    std::unique_ptr<CScannerThread> control;

    void SetUp() override {
        // The process id and the test name together give each test its own directory, so parallel
        // runs and different tests never share files.
        dir = std::filesystem::temp_directory_path() /
              ("tarvix_control_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        program = std::make_unique<Program>(dir.string());
        // Each test starts with one scanner; tests that need two raise AmountOfScanners before
        // StartControl.
        Settings().AmountOfScanners = 1;
        Settings().UpDownMasterScanner = 1;
    }
    void TearDown() override {
        // control is null when a test never called StartControl, as in the headless test, which
        // starts through FormShow instead.
        if (control) {
            control->Terminate();
            control->WaitFor();
        }
        control.reset(); // it is attached to the program's control status
        program.reset();
        std::filesystem::remove_all(dir);
    }
    TDlgProgramSettings& Settings() { return *program->DlgProgramSettings; }
    // The slot holds an atomic pointer and must already be set, because the result is dereferenced
    // without a check.
    TpQ3LNFormScanner& Link(int i) { return *program->pQ3LNFormScanner[i].load(); }
    void Connect(int i, ScannerPeer& peer) { Link(i).SwitchOn("127.0.0.1", peer.Port(), i); }
    void StartControl() {
        control = std::make_unique<CScannerThread>(
            *program, program->pQ3LNFormScanner, program->ScannerControl,
            [this] { program->ResetForSynchronisedStart(); });
        control->Start();
    }
    // Tests read this counter to see that snapshots are being written; it stays 0 while the start
    // has not succeeded.
    int32_t Written() { return program->ManagerBufferCounterForBuffer.load(); }
};

TEST_F(ControlTest, StartSequenceSendsEveryCommandInOrderAndRunsInStep) {
    ScannerPeer peer;
    Connect(0, peer);
    StartControl();
    // The whole start sequence must finish within 10 s for ScannersRunning to become true.
    ASSERT_TRUE(WaitUntil([&] { return control->ScannersRunning.load(); }, 10000));
    const std::vector<std::string> expected = {
        "B:0200000300000002",            // greeting
        "SetTriggerSource=0\r",          // settings changed: internal trigger,
        "SetExposureTime=600\r",         // exposure
        "SetTriggerDelay=0\r",           // and delay (the only scanner is the master)
        "SetHeartBeat=0\r",              // stop
        "SetAcquisitionStop\r",          //
        "SetTriggerSource=1\r",          // external trigger
        "B:00000000009A0002",            // counters back to the start
        "B:0000000000910064",            // master registers
        "B:0000000000920000",            //
        "B:0000000000930000",            //
        "SetEA3Function=2\r",            //
        "SetEA4Function=1\r",            //
        "SetTriggerSource=0\r",          //
        "SetAcquisitionLineTime=5617\r", // 178 Hz
        "B:0000000000950001",            // after the start
        "B:0100000000040001",            // laser on
        "SetExposureTime=600\r",         //
        "B:0000000000E60000",            //
        "B:0000000000E70000",            //
        "B:0000000000010000",            // 2048 lines, low byte
        "B:0000000000020008",            // high byte
        "B:0000000000030000",            // start z
        "B:0000000000040000",            //
        "SetSignalSelection=1\r",        //
        "B:0000000000BD0078",            // sensitivity 120
        "SetAcquisitionStart\r",
    };
    // An exact vector comparison, so any added, dropped or reordered command fails the test.
    EXPECT_EQ(peer.Commands(), expected);
    EXPECT_TRUE(Link(0).LaserIsOn);
    EXPECT_EQ(control->SyncFailures.load(), 0);

    // Snapshots flow; the first frame (held during the synchronisation) is not
    // among them.
    ASSERT_TRUE(WaitUntil([&] { return Written() >= 10; }));
    // The first scan index that was announced must lie beyond the slot the link reported, which
    // shows that the frame held during synchronisation was not written.
    const uint32_t firstAnnounced = program->BufferOfArrayIdexesWithReadyData[0].scanIndex;
    EXPECT_GT(firstAnnounced, Link(0).ReportedSlot.load());
    ASSERT_TRUE(WaitUntil([&] { return Link(0).FramesPerSecond > 0; }, 3000));
}

TEST_F(ControlTest, TwoScannersFollowTheMasterWithStaggeredExposure) {
    Settings().AmountOfScanners = 2;
    Settings().ShutterTime[0] = 100;
    Settings().ShutterTime[1] = 200;
    Settings().Sensibility[1] = 300;
    ScannerPeer master;
    ScannerPeer follower;
    Connect(0, master);
    Connect(1, follower);
    StartControl();
    ASSERT_TRUE(WaitUntil([&] { return control->ScannersRunning.load(); }, 10000));
    // The follower gets EA3 function 3 and no line time of its own, while only the master gets
    // function 2 and the 178 Hz line time.
    EXPECT_EQ(follower.CountOf("SetEA3Function=3\r"), 1u);
    EXPECT_EQ(follower.CountOf("SetEA3Function=2\r"), 0u);
    EXPECT_EQ(master.CountOf("SetEA3Function=2\r"), 1u);
    EXPECT_EQ(follower.CountOf("SetAcquisitionLineTime=5617\r"), 0u);
    EXPECT_EQ(master.CountOf("SetTriggerDelay=0\r"), 2u); // once per scanner updated
    EXPECT_EQ(follower.CountOf("SetTriggerDelay=110\r"), 2u);
    // 0xFF is 255, so the requested sensitivity of 300 is sent clamped to 255, and the clamp is
    // also stored back into the settings.
    EXPECT_EQ(follower.CountOf("B:0000000000BD00FF"), 1u);
    EXPECT_EQ(Settings().Sensibility[1], 255);
    ASSERT_TRUE(WaitUntil([&] { return Written() >= 10; }));
    EXPECT_EQ(control->SyncFailures.load(), 0);
}

// A silent peer accepts the commands but sends no frames, so the start must end in a sync failure
// without running and without writing anything.
TEST_F(ControlTest, ScannerThatNeverDeliversAFrameCountsAsSyncFailure) {
    ScannerPeer::Options o;
    o.silent = true;
    ScannerPeer peer(o);
    Connect(0, peer);
    StartControl();
    ASSERT_TRUE(WaitUntil([&] { return control->SyncFailures.load() >= 1; }, 12000));
    EXPECT_FALSE(control->ScannersRunning.load());
    EXPECT_EQ(Written(), 0);
}

TEST_F(ControlTest, DifferentFirstSlotsMakeTheStartFailAndRepeat) {
    Settings().AmountOfScanners = 2;
    ScannerPeer first;
    ScannerPeer::Options o;
    // Starting the second peer's counter at 7 gives the two scanners different first slots, so
    // every attempt fails; at least two failures show that the start is retried.
    o.firstCounter = 7;
    ScannerPeer second(o);
    Connect(0, first);
    Connect(1, second);
    StartControl();
    ASSERT_TRUE(WaitUntil([&] { return control->SyncFailures.load() >= 2; }, 15000));
    EXPECT_FALSE(control->ScannersRunning.load());
    EXPECT_EQ(Written(), 0);
}

TEST_F(ControlTest, SwitchingAScannerOffRestartsAndWaitsForIt) {
    ScannerPeer peer;
    Connect(0, peer);
    StartControl();
    ASSERT_TRUE(WaitUntil([&] { return control->ScannersRunning.load(); }, 10000));
    // Switching the link off must take the system out of running and stop acquisition;
    // reconnecting the same peer must run the full start again, so SetAcquisitionStart is counted
    // twice.
    Link(0).SwitchOff();
    ASSERT_TRUE(WaitUntil([&] { return !control->ScannersRunning.load(); }));
    EXPECT_FALSE(Link(0).AcquisitionActive);
    Connect(0, peer);
    ASSERT_TRUE(WaitUntil([&] { return control->ScannersRunning.load(); }, 10000));
    EXPECT_EQ(peer.CountOf("SetAcquisitionStart\r"), 2u);
}

TEST_F(ControlTest, AScannerThatKeepsStreamingAfterTheStopRestartsTheSequence) {
    ScannerPeer::Options o;
    o.ignoreStop = true;
    ScannerPeer peer(o);
    Connect(0, peer);
    ASSERT_TRUE(WaitUntil([&] { return Link(0).IsConnected(); }));
    // Acquisition is started by hand before the control exists, so the peer is already streaming
    // when the control sends its stop.
    Link(0).SendSomeCommand("SetAcquisitionStart\r");
    StartControl();
    ASSERT_TRUE(WaitUntil([&] { return peer.CountOf("SetAcquisitionStop\r") >= 2; }, 10000));
    EXPECT_EQ(peer.CountOf("SetTriggerSource=1\r"), 0u); // never got past the stop
    EXPECT_FALSE(control->ScannersRunning.load());
    // A peer that ignores the stop makes the sequence start again from the stop, but this is not
    // counted as a sync failure.
    EXPECT_EQ(control->SyncFailures.load(), 0);
}

TEST_F(ControlTest, AScannerThatStopsDeliveringRestartsTheSequence) {
    ScannerPeer peer;
    Connect(0, peer);
    StartControl();
    ASSERT_TRUE(WaitUntil([&] { return control->ScannersRunning.load(); }, 10000));
    // Silencing the peer while it is running must drop ScannersRunning; unsilencing it must lead
    // to exactly one more SetAcquisitionStart.
    peer.SetSilent(true);
    ASSERT_TRUE(WaitUntil([&] { return !control->ScannersRunning.load(); }, 5000));
    peer.SetSilent(false);
    ASSERT_TRUE(WaitUntil([&] { return peer.CountOf("SetAcquisitionStart\r") == 2; }, 10000));
}

TEST_F(ControlTest, HeadlessStartConnectsTheConfiguredScannersAndCloseStopsThem) {
    ScannerPeer peer;
    Settings().StartScannersAutomaticaly = true;
    Settings().IPScanner[0] = std::string("127.0.0.1");
    Settings().PortScanner[0] = int(peer.Port());
    // With StartScannersAutomaticaly set, FormShow connects scanner 0 from the IP and port
    // settings and starts the control thread itself, with no call to StartControl.
    test_support::ConnectNoDisplays(*program);
    program->FormShow();
    ASSERT_TRUE(WaitUntil([&] { return peer.CountOf("SetAcquisitionStart\r") == 1; }, 10000));
    ASSERT_TRUE(WaitUntil([&] { return Written() >= 10; }));
    EXPECT_TRUE(Link(0).IsSwitchedOn());
    // FormClose must disconnect the peer and clear both the scanner slot and the control thread
    // pointer.
    program->FormClose();
    EXPECT_TRUE(WaitUntil([&] { return !peer.Connected(); }));
    EXPECT_EQ(program->pQ3LNFormScanner[0].load(), nullptr);
    EXPECT_EQ(program->ScannerControlThread.load(), nullptr);
}

} // namespace
} // namespace tarvix
