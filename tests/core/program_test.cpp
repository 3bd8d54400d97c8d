/*
 * Exercises a Program built on a temporary config directory: the fixture loads its settings and
 * connects no-op display sinks, and each test then drives the public calls and inspects the
 * program's atomically held thread pointers. FormShow creates the threads and FormClose stops
 * them. Each create and stop is appended to LifeCycleLog, so comparing that log against built-up
 * expectations checks the order. Other tests feed the Timer1Timer tick through the published
 * display values and check the Supervision view, swap the scanner control thread under a running
 * command interpreter, and start and stop TCP and Modbus front ends. The last tests read
 * /proc/self/task to count threads and wake-ups and check how much of the stores is resident.
 */
#include "core/Program.h"
#include "tests/support/NoDisplays.h"
#include "tests/support/TestSupport.h"

#include "config/ProgramSettings.h"
#include "core/Supervision.h"
#include "measure/MeasureManager.h"
#include "measure/MeasureThread.h"
#include "measure/VolumeMeasureThread.h"
#include "platform/Socket.h"
#include "plc/CommandInterpreter.h"
#include "plc/ModbusServer.h"
#include "plc/TcpServerLoopThread.h"
#include "plc/TcpServerResultThread.h"
#include "scanner/Q3LNFormScanner.h"
#include "scanner/ScannerThread.h"
#include "view/View3DThread.h"
#include "view/XTDiagrammThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tarvix {
namespace {

using namespace std::chrono_literals;

using test_support::Eventually;

using test_support::VmRssKb;

// An isolated program object on a fresh config dir, settings loaded.
class ProgramTest : public ::testing::Test {
protected:
    // mkdtemp rewrites the XXXXXX in place, so the template must be a writable array. The display
    // sinks are connected here because FormShow throws without them, as
    // FormShowRefusesWithoutDisplaySinks shows.
    void SetUp() override {
        char tmpl[] = "/tmp/tarvix-program-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        program_ = std::make_unique<Program>(dir_);
        program_->DlgProgramSettings->LoadSettings();
        test_support::ConnectNoDisplays(*program_);
    }
    // The program is destroyed before its directory is removed, so its threads are gone before the
    // files go.
    void TearDown() override {
        program_.reset();
        std::filesystem::remove_all(dir_);
    }
    // Returns the live settings object, so values set here take effect at the next FormShow.
    TDlgProgramSettings& Settings() { return *program_->DlgProgramSettings; }

    std::string dir_;
    std::unique_ptr<Program> program_;
};

// Builds one log line per index in the form "verb name[i]"; for example, ("stop", {0, 10},
// "MeasureThreads") gives "stop MeasureThreads[0]" and "stop MeasureThreads[10]".
std::vector<std::string> Entries(const std::string& verb, const std::vector<int>& indexes,
                                 const std::string& name) {
    std::vector<std::string> out;
    for (int i : indexes)
        out.push_back(verb + " " + name + "[" + std::to_string(i) + "]");
    return out;
}

void Append(std::vector<std::string>& to, const std::vector<std::string>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

TEST_F(ProgramTest, ThreadsStartProducersLastAndStopProducersFirst) {
    // With two workers per way, worker slots are way * 10 + j, which gives the indexes 0, 1, 10,
    // 11, 20, 21, 30, 31 used below.
    Settings().MAX_MEASURE_THREADS = 2;
    Settings().StartServerAutomaticaly[1] = true;
    Settings().ServerLoopPort[1] = 0; // any free port
    Settings().ServerResultPort[1] = 0;

    program_->FormShow();
    // Only way 1 has an automatic server pair, so no other server pair appears. The manager is
    // created after every worker and volume thread it feeds.
    std::vector<std::string> expected = {
        "create ScannerControlThread", "create TcpServerLoopThreads[1]",
        "create TcpServerResultThreads[1]", "create XTDiagrammThread"};
    Append(expected, Entries("create", {0, 1, 2, 3}, "VolumeMeasureThread"));
    Append(expected, Entries("create", {0, 1, 10, 11, 20, 21, 30, 31}, "MeasureThreads"));
    expected.push_back("create MeasureManagerThread");
    EXPECT_EQ(program_->LifeCycleLog(), expected);

    program_->FormClose();
    // Shutdown reverses the dependency: the server pairs and the scanner control stop first, then
    // the manager, then the workers, the diagram thread and the volume threads, and the scanners
    // are freed last.
    Append(expected, {"stop TcpServerLoopThreads[1]", "stop TcpServerResultThreads[1]",
                      "stop ScannerControlThread", "stop MeasureManagerThread"});
    Append(expected, Entries("stop", {0, 1, 10, 11, 20, 21, 30, 31}, "MeasureThreads"));
    expected.push_back("stop XTDiagrammThread");
    Append(expected, Entries("stop", {0, 1, 2, 3}, "VolumeMeasureThread"));
    Append(expected, Entries("free", {0, 1, 2, 3}, "pQ3LNFormScanner"));
    EXPECT_EQ(program_->LifeCycleLog(), expected);

    // Nothing is left behind.
    EXPECT_EQ(program_->MeasureManagerThread.load(), nullptr);
    EXPECT_EQ(program_->ScannerControlThread.load(), nullptr);
    EXPECT_EQ(program_->XTDiagrammThread.load(), nullptr);
    for (const auto& t : program_->MeasureThreads)
        EXPECT_EQ(t.load(), nullptr);
    // Every per-way slot must be empty and no PLC link may still report a running interpreter.
    for (int i = 0; i < kMaxWays; ++i) {
        EXPECT_EQ(program_->VolumeMeasureThread[i].load(), nullptr);
        EXPECT_EQ(program_->TcpServerLoopThreads[i].load(), nullptr);
        EXPECT_FALSE(program_->PlcLinks[i].PlcRuns());
        EXPECT_EQ(program_->pQ3LNFormScanner[i].load(), nullptr);
    }
}

// Requests below 1 become 1 and requests above 10 become 10; for example, -3 gives one worker per
// way and 11 gives ten.
TEST_F(ProgramTest, WorkerCountIsClampedToTheTableAndFillsEntriesPerWay) {
    struct Case {
        int requested, perWay;
    } cases[] = {{1, 1}, {10, 10}, {0, 1}, {-3, 1}, {11, 10}};
    for (const Case& c : cases) {
        // A fresh program per case, because one program's thread table is filled only once per
        // FormShow.
        Program program(dir_);
        program.DlgProgramSettings->LoadSettings();
        program.DlgProgramSettings->MAX_MEASURE_THREADS = c.requested;
        test_support::ConnectNoDisplays(program);
        program.FormShow();
        EXPECT_EQ(program.MaxMeasureThreads(), c.perWay) << c.requested;
        for (int way = 0; way < kMaxWays; ++way) {
            for (int j = 0; j < kMaxWorkersPerWay; ++j) {
                // Slots are laid out ten per way, so way 2 with j = 3 is slot 23. Slots at or
                // beyond perWay must stay null.
                CMeasureThread* worker = program.MeasureThreads[way * 10 + j].load();
                ASSERT_EQ(worker != nullptr, j < c.perWay)
                    << c.requested << " way " << way << " j " << j;
                if (!worker)
                    continue;
                EXPECT_EQ(worker->Way, way);
                EXPECT_EQ(worker->Index, j);
                // Each worker shares its own way's three critical sections with the program, never
                // another way's.
                EXPECT_EQ(worker->cs_for_measure_thread, &program.cs_for_measure_thread[way]);
                EXPECT_EQ(worker->cs_for_fill_results_measure_thread,
                          &program.cs_for_fill_results_measure_thread[way]);
                EXPECT_EQ(worker->cs_for_saving_in_meas_thread,
                          &program.cs_for_saving_in_meas_thread[way]);
            }
        }
        CMeasureManager* manager = program.MeasureManagerThread.load();
        ASSERT_NE(manager, nullptr);
        // The manager holds a pointer to each way's measuring section; way 3 is checked as a
        // sample.
        EXPECT_EQ(manager->cs_for_measure_thread[3], &program.cs_for_measure_thread[3]);
        EXPECT_EQ(program.VolumeMeasureThread[2].load()->Way, 2);
        program.FormClose();
    }
}

// Nobody connected the displays: nothing starts, and the message says why.
TEST(ProgramDisplays, FormShowRefusesWithoutDisplaySinks) {
    test_support::TempDir dir;
    Program program(dir.str());
    program.DlgProgramSettings->LoadSettings();
    try {
        program.FormShow();
        ADD_FAILURE() << "FormShow started without display sinks";
    } catch (const std::logic_error& e) {
        EXPECT_NE(std::string(e.what()).find("SetDisplaySinks"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(program.LifeCycleLog().empty());
    EXPECT_EQ(program.MeasureManagerThread.load(), nullptr);
}

// The sinks given to the program are the ones its measuring threads call.
TEST(ProgramDisplays, TheMeasureManagerTalksToTheConnectedDiagrams) {
    // Only ClearDiagrams is counted; the other calls are ignored.
    struct CountingDiagrams : IDiagramSink {
        std::atomic<int> clears{0};
        void AddDiagramValue(int, double) override {}
        void ClearDiagram(int) override {}
        void ClearDiagrams() override { ++clears; }
    } diagrams;
    CNoLivePicture picture;
    CNo3DView view3D;
    test_support::TempDir dir;
    Program program(dir.str());
    program.DlgProgramSettings->LoadSettings();
    // Scanners are not started, so the test depends only on the manager and the sinks.
    program.DlgProgramSettings->StartScannersAutomaticaly = false;
    program.SetDisplaySinks(picture, view3D, diagrams);
    program.FormShow();
    // Starting a measurement clears the connected diagrams exactly once.
    program.MeasureManagerThread.load()->StartMeasurement();
    EXPECT_EQ(diagrams.clears.load(), 1);
    program.FormClose();
}

// The tick shows what the measuring threads published into the program's
// display values and switch board; no measuring thread needs to exist.
TEST_F(ProgramTest, TheTickShowsThePublishedDisplayValues) {
    // With a coefficient of 0.5, the encoder count -7 is shown as -3.50 mm.
    Settings().EncoderCoef = 0.5;
    CStationDisplay& shown = program_->Display;
    // Before the manager is published as existing, the tick marks the manager as unknown.
    program_->Timer1Timer();
    EXPECT_FALSE(program_->Supervision().View().ManagerKnown);

    shown.ManagerExists = true;
    shown.ReadPosition = 17;
    shown.SnapsPerSecond = 250;
    shown.CurrentEncoder = -7;
    shown.MeanIntensity[1] = 88;
    shown.WayArea[1] = 1234.56;
    shown.WayPointCount[1] = 900;
    shown.ResultsForShowing[2] = 5000.04;
    // The first three entries are shown in the order 0, 2, 1: 100.00, then 103.25, then 98.50. The
    // last three are not part of the string.
    const double diameter[6] = {100.0, 98.5, 103.25, 1.0, 2.0, 0.05};
    for (int i = 0; i < 6; ++i)
        shown.DiameterDisplay[3][i] = diameter[i];
    program_->Switches.WayActive[3] = true;
    program_->Timer1Timer();

    const SupervisionView& v = program_->Supervision().View();
    EXPECT_TRUE(v.ManagerKnown);
    EXPECT_EQ(v.ManagerReadPos, 17);
    EXPECT_EQ(v.SnapsPerSecond, 250u);
    EXPECT_EQ(v.Encoder, "-7");
    EXPECT_EQ(v.EncoderMm, "-3.50");
    EXPECT_EQ(v.Intensity[1], "88");
    // Areas and volumes are shown with one decimal, so 1234.56 becomes "1234.6" and 5000.04
    // becomes "5000.0".
    EXPECT_EQ(v.CurrentResult[1], "1234.6");
    EXPECT_EQ(v.AmountOfPoints[1], "900");
    EXPECT_EQ(v.Volume[2], "5000.0");
    EXPECT_EQ(v.DiamMeas[3], "100.00/103.25/98.50"); // diameter, largest, smallest
    EXPECT_EQ(v.WayActive, (std::array<bool, 4>{false, false, false, true}));
}

// The command interpreters read the scanner control state the program keeps,
// never the control thread itself: replacing that thread while an
// interpreter cycles touches nothing freed (the sanitizer builds would see
// it), and SystemReady follows whichever control thread exists.
TEST_F(ProgramTest, ReplacingTheScannerControlThreadUnderACyclingInterpreter) {
    // The interpreter is given the link, the buffer and the program's ScannerControl state, not a
    // thread pointer, so a thread can be swapped underneath it.
    CCommandInterpreter plc(program_->PlcLinks[0], program_->MeasureBuffer[0],
                            program_->ScannerControl);
    // With no control thread, a cycle leaves SystemReady as it was set.
    plc.OutputBlock[SystemReady] = 1;
    plc.Cycle(0);
    EXPECT_EQ(plc.OutputBlock[SystemReady], 1) << "changed without a control thread";

    std::atomic<bool> stop{false};
    std::atomic<uint32_t> cycles{0};
    // Cycles without pause on its own thread while the main thread replaces the control thread.
    std::thread interpreter([&] {
        while (!stop) {
            plc.Cycle(0);
            ++cycles;
        }
    });
    // Fifty replacements, each followed by at least two further cycles, so at least one whole
    // cycle begins after every swap.
    for (int i = 0; i < 50; ++i) {
        program_->CreateScannerThread();
        const uint32_t seen = cycles;
        ASSERT_TRUE(Eventually([&] { return cycles.load() > seen + 1; }));
    }
    stop = true;
    interpreter.join();
    // No scanner is connected: no control thread ever had them running.
    EXPECT_EQ(plc.OutputBlock[SystemReady], 0);

    // With the control thread gone, the cycle again leaves SystemReady untouched.
    program_->DeleteScannerThread();
    plc.OutputBlock[SystemReady] = 1;
    plc.Cycle(0);
    EXPECT_EQ(plc.OutputBlock[SystemReady], 1) << "changed after the control thread went";
}

// Only server 2 is started automatically; port 0 lets the system pick a free port.
TEST_F(ProgramTest, ServerPairsRunOnlyWhereStartedAutomaticallyAndListen) {
    Settings().StartServerAutomaticaly[2] = true;
    Settings().ServerLoopPort[2] = 0;
    Settings().ServerResultPort[2] = 0;
    program_->FormShow();
    for (int i : {0, 1, 3}) {
        EXPECT_EQ(program_->TcpServerLoopThreads[i].load(), nullptr);
        EXPECT_EQ(program_->TcpServerResultThreads[i].load(), nullptr);
    }
    CTcpServerLoopThread* loop = program_->TcpServerLoopThreads[2].load();
    CTcpServerResultThread* result = program_->TcpServerResultThreads[2].load();
    ASSERT_NE(loop, nullptr);
    ASSERT_NE(result, nullptr);
    // The result server knows its own index.
    EXPECT_EQ(result->ServerIndex, 2);
    // The loop server's command interpreter is attached to its way's link while it runs.
    ASSERT_TRUE(Eventually([&] { return program_->PlcLinks[2].PlcRuns(); }));
    for (int i : {0, 1, 3})
        EXPECT_FALSE(program_->PlcLinks[i].PlcRuns());

    // BoundPort stays 0 until the socket is bound. A client connecting to each bound port proves
    // that both servers listen.
    for (auto* port : {&loop->BoundPort, &result->BoundPort}) {
        ASSERT_TRUE(Eventually([&] { return port->load() != 0; }));
        Socket client = Socket::CreateTcp();
        EXPECT_EQ(client.ConnectStart("127.0.0.1", port->load()), ConnectState::Connected);
    }
    // A second create for a running pair changes nothing.
    program_->CreateTCPThreads(1, 1, 2);
    EXPECT_EQ(program_->TcpServerLoopThreads[2].load(), loop);

    // Deleting the pair detaches the way's link from both the interpreter and the result server.
    program_->DeleteTCPThreads(2);
    EXPECT_EQ(program_->TcpServerLoopThreads[2].load(), nullptr);
    EXPECT_FALSE(program_->PlcLinks[2].PlcRuns());
    EXPECT_FALSE(program_->PlcLinks[2].ResultServerRuns());
    program_->FormClose();
}

// One front end per way: the Modbus server drives the ways with a unit id
// whose server pair does not run, hands a way to a pair created later and
// takes it back when the pair goes; it stops before the pairs.
TEST_F(ProgramTest, TheModbusServerDrivesTheWaysNoServerPairDrives) {
    // Modbus gets any free port, way 2 gets unit id 0 and way 1 has its own server pair.
    Settings().ModbusEnabled = true;
    Settings().ModbusPort = 0;
    Settings().ModbusUnitId[2] = 0;
    Settings().StartServerAutomaticaly[1] = true;
    Settings().ServerLoopPort[1] = 0;
    Settings().ServerResultPort[1] = 0;
    program_->FormShow();
    CModbusServer* modbus = program_->ModbusServerThread.load();
    ASSERT_NE(modbus, nullptr);
    // Ways 0 and 3 have a unit id and no pair, so Modbus drives them.
    EXPECT_TRUE(modbus->Drives(0));
    EXPECT_FALSE(modbus->Drives(1)) << "its server pair runs";
    EXPECT_FALSE(modbus->Drives(2)) << "no unit id";
    EXPECT_TRUE(modbus->Drives(3));
    // A Modbus-driven way is PLC-driven and keeps its result records.
    EXPECT_TRUE(program_->PlcLinks[0].PlcRuns());
    EXPECT_TRUE(program_->PlcLinks[0].ServerPairRuns());
    EXPECT_FALSE(program_->PlcLinks[2].PlcRuns());
    program_->Timer1Timer();
    // While the PLC drives a way, the tick disables manual start and stop.
    EXPECT_FALSE(program_->StartStopEnabled()) << "the PLC alone starts and stops measuring";
    ASSERT_TRUE(Eventually([&] { return modbus->BoundPort.load() != 0; }));

    // Removing pair 1 hands way 1 to Modbus; creating pair 0 takes way 0 away from it.
    program_->DeleteTCPThreads(1);
    EXPECT_TRUE(modbus->Drives(1));
    EXPECT_TRUE(program_->PlcLinks[1].PlcRuns());
    program_->CreateTCPThreads(0, 0, 0);
    EXPECT_FALSE(modbus->Drives(0));
    ASSERT_TRUE(Eventually([&] { return program_->PlcLinks[0].PlcRuns(); }));

    program_->FormClose();
    const auto& log = program_->LifeCycleLog();
    // Gives the position of an entry in the log, or the log's size if the entry is absent.
    const auto at = [&](const std::string& e) {
        return std::find(log.begin(), log.end(), e) - log.begin();
    };
    // The server pairs are created before the Modbus server, and the Modbus server stops before
    // any pair.
    EXPECT_LT(at("create TcpServerLoopThreads[1]"), at("create ModbusServerThread"));
    EXPECT_LT(at("stop ModbusServerThread"), at("stop TcpServerLoopThreads[0]"));
    // Fails if "stop ModbusServerThread" was never logged, because `at` then returns the log's
    // size.
    EXPECT_LT(at("stop ModbusServerThread"), ptrdiff_t(log.size()));
    for (const CPlcLink& link : program_->PlcLinks)
        EXPECT_FALSE(link.PlcRuns());
}

// A second create stops the running control thread before it creates the new one, as the log
// shows.
TEST_F(ProgramTest, CreatingTheScannerThreadAgainReplacesTheRunningOne) {
    program_->CreateScannerThread();
    ASSERT_NE(program_->ScannerControlThread.load(), nullptr);
    program_->CreateScannerThread();
    EXPECT_NE(program_->ScannerControlThread.load(), nullptr);
    EXPECT_EQ(program_->LifeCycleLog(),
              (std::vector<std::string>{"create ScannerControlThread", "stop ScannerControlThread",
                                        "create ScannerControlThread"}));
    program_->DeleteScannerThread();
    // Deleting when no thread exists changes nothing.
    program_->DeleteScannerThread(); // no-op on null
    EXPECT_EQ(program_->ScannerControlThread.load(), nullptr);
}

TEST_F(ProgramTest, ClosingReleasesPausedWorkersAndSavesSettingsAndJob) {
    // The value for the next start is what gets saved as MAX_MEASURE_THREADS.
    Settings().MaxMeasureThreadsForNextStart = 3;
    program_->FormShow();
    // Workers in slots 0 and 30 are suspended; FormClose has to release them or it would wait
    // forever.
    program_->MeasureThreads[0].load()->Suspend();
    program_->MeasureThreads[30].load()->Suspend();
    CMeasureThread* worker = program_->MeasureThreads[10].load();
    // No stop was requested before closing.
    EXPECT_FALSE(worker->StopRequest.load());

    program_->FormClose(); // would hang on a paused worker
    EXPECT_TRUE(program_->Closing.load());
    EXPECT_EQ(program_->MeasureThreads[0].load(), nullptr);

    // Closing writes the settings file and the job file for job 0.
    std::ifstream ini(dir_ + "/ProgramSettings.ini");
    const std::string text((std::istreambuf_iterator<char>(ini)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("MAX_MEASURE_THREADS=3"), std::string::npos) << text.substr(0, 300);
    EXPECT_TRUE(std::filesystem::exists(dir_ + "/JobNr0.ini"));
}

TEST_F(ProgramTest, SynchronisedStartResetAlsoRewindsTheMeasureManager) {
    program_->FormShow();
    CMeasureManager* manager = program_->MeasureManagerThread.load();
    std::atomic<bool> resync{false};
    // The manager takes what the scanner link announces.
    ProfileHandOff handOff = program_->ProfileHandOffView();
    for (uint32_t r = 0; r < 5; ++r)
        handOff.PublishProfile(0, r, 1, false, resync);
    ASSERT_TRUE(Eventually([&] { return manager->ReadPosition.load() == 5; }));
    // A nonzero value, so the reset has something to clear.
    manager->LastEncoder = 77;

    // The reset zeroes the buffer counter and LastEncoder at once. The manager's ReadPosition
    // returns to 0 asynchronously, hence Eventually.
    program_->ResetForSynchronisedStart();
    EXPECT_EQ(program_->ManagerBufferCounterForBuffer.load(), 0);
    EXPECT_EQ(manager->LastEncoder.load(), 0);
    EXPECT_TRUE(Eventually([&] { return manager->ReadPosition.load() == 0; }));
    program_->FormClose();
}

// Each entry under /proc/self/task is one thread of this process (Linux only).
size_t ThreadCount() {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                             std::filesystem::directory_iterator()));
}

// Voluntary context switches of this process's threads, by thread name.
std::map<std::string, long> SwitchesByThreadName() {
    std::map<std::string, long> out;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        std::ifstream status(task.path() / "status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                out[name] += std::stol(line.substr(line.find(':') + 1));
    }
    return out;
}

TEST_F(ProgramTest, WithoutScannersTheManagerAndTheWorkersSleep) {
    // They wait for scan indexes and snapshots, looking round only every 100
    // and 500 ms; polling every millisecond would give about a thousand
    // wake-ups a second each.
    Settings().MAX_MEASURE_THREADS = 2;
    program_->FormShow();
    // Startup settles first, so creation does not count as wake-ups.
    std::this_thread::sleep_for(300ms);
    const auto before = SwitchesByThreadName();
    std::this_thread::sleep_for(1s);
    const auto after = SwitchesByThreadName();
    int workers = 0;
    for (const auto& [name, switches] : after) {
        // A thread absent from the first sample counts from zero.
        const long woken = switches - (before.count(name) ? before.at(name) : 0);
        if (name == "tarvix-mgr") {
            // Limits allow about four wake-ups per 100 ms wait for the manager and well above two
            // per second for a worker.
            EXPECT_LT(woken, 40) << name;
        }
        if (name.rfind("tarvix-w", 0) == 0) {
            ++workers;
            EXPECT_LT(woken, 20) << name;
        }
    }
    EXPECT_EQ(workers, 8);
    program_->FormClose();
}

TEST_F(ProgramTest, DestroyingARunningProgramStopsItsThreadsFirst) {
    // A sanitizer runtime starts a helper thread of its own with the first
    // thread of the process; let that happen before counting.
    std::thread([] {}).join();
    // The count is taken after the sanitizer helper thread, if any, has started.
    const size_t before = ThreadCount();
    Settings().MAX_MEASURE_THREADS = 3;
    program_->FormShow();
    // 12 is three workers on each of four ways and 4 is one volume thread per way; at least three
    // more threads are required on top.
    EXPECT_GE(ThreadCount(), before + 12 + 4 + 3);
    // Destroying the program must stop and join its threads itself.
    program_.reset(); // without FormClose, as after an error
    EXPECT_TRUE(Eventually([&] { return ThreadCount() == before; }))
        << ThreadCount() << " vs " << before;
}

// The program's own diagram and 3D sinks: the workers' diagram values reach
// the histories, and the manager's 3D calls the 3D view, exactly while those
// threads run.
TEST_F(ProgramTest, DiagramThreadAndThreeDViewAreTheDisplaySinksWhileTheyRun) {
    CNoLivePicture noLivePicture;
    // The program's own 3D and diagram sinks are used in place of no-op ones.
    program_->SetDisplaySinks(noLivePicture, program_->View3DSink, program_->XTDiagramSink);
    EXPECT_FALSE(program_->View3DSink.View3DExists());
    program_->FormShow();
    // Once the diagram thread runs, a value for channel 2 updates that history once.
    program_->XTDiagramSink.AddDiagramValue(2, 12.5);
    EXPECT_TRUE(Eventually([&] { return program_->XTDiagrams.UpdateCounter(2) == 1; }));

    program_->CreateOpenGLThread();
    TOpenGLThread* view = program_->OpenGLThread.load();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(program_->View3DSink.View3DExists());
    // A new OpenGL thread exists but does not draw until Paused is cleared.
    EXPECT_FALSE(program_->View3DSink.View3DDrawing()) << "created paused";
    view->Paused = false;
    EXPECT_TRUE(program_->View3DSink.View3DDrawing());
    program_->DeleteOpenGLThread();
    EXPECT_FALSE(program_->View3DSink.View3DExists());
    EXPECT_EQ(program_->LifeCycleLog().back(), "stop OpenGLThread");

    program_->FormClose();
    // After FormClose there is no diagram thread, so the value is dropped and the counter stays at
    // 1.
    program_->XTDiagramSink.AddDiagramValue(2, 1.0); // no diagram thread: dropped
    EXPECT_EQ(program_->XTDiagrams.UpdateCounter(2), 1u);
}

// The tick shows the failed start attempts from the control status, which
// outlives the control threads; a new control thread counts from zero.
TEST_F(ProgramTest, TheTickShowsSyncFailuresOfTheControlThreadInForce) {
    // A reference, so every later read sees the latest tick.
    const SupervisionView& view = program_->Supervision().View();
    program_->Timer1Timer();
    EXPECT_FALSE(view.SyncKnown) << "no control thread yet";
    program_->CreateScannerThread(); // no scanner connects: it waits for them
    // The count lives in ScannerControl, which outlives any control thread; the next tick shows 3.
    program_->ScannerControl.SyncFailures = 3;
    program_->Timer1Timer();
    EXPECT_TRUE(view.SyncKnown);
    EXPECT_EQ(view.SyncFailures, 3);
    // A new control thread restarts the count at 0.
    program_->CreateScannerThread();
    program_->Timer1Timer();
    EXPECT_EQ(view.SyncFailures, 0);
    program_->DeleteScannerThread();
    EXPECT_FALSE(program_->ScannerControl.ControlThreadExists());
}

TEST(ProgramMemory, TheStoresAreNotTouchedAtStart) {
    char tmpl[] = "/tmp/tarvix-program-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    // Used only in builds without a sanitizer.
    [[maybe_unused]] const long before = VmRssKb();
    {
        Program program(tmpl);
        // Several hundred MB of stores exist ...
        EXPECT_GT(sizeof(CMeasureBuffer) * kMaxWays +
                      sizeof(ProfileRecord) * kMaxScanners * kProfileRecords,
                  size_t{600} << 20);
        // ... but only what is written is resident (sanitizer shadow memory
        // would blur the figure).
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        EXPECT_LT(VmRssKb() - before, 16 * 1024);
#endif
        // A zeroed snapshot, written into way 3 at position 999.
        const std::vector<Point> points(kSnapshotPoints);
        const uint32_t intensities[kMaxScanners] = {};
        program.MeasureBuffer[3].ActivateSnap(999, points.data(), 0, 1, false, intensities);
        EXPECT_EQ(program.MeasureBuffer[3].GetLoadingFactor(), 0.1);
        // The entries of ConstXArray hold their own index as a double.
        EXPECT_EQ(program.ConstXArray[999], 999.0);
    }
    std::filesystem::remove_all(tmpl);
}

} // namespace
} // namespace tarvix
