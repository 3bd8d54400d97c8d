#include "core/Program.h"
#include "tests/support/TestSupport.h"

#include "config/ProgramSettings.h"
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
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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
    void SetUp() override {
        char tmpl[] = "/tmp/tarvix-program-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        program_ = std::make_unique<Program>(dir_);
        program_->DlgProgramSettings->LoadSettings();
    }
    void TearDown() override {
        program_.reset();
        std::filesystem::remove_all(dir_);
    }
    TDlgProgramSettings& Settings() { return *program_->DlgProgramSettings; }

    std::string dir_;
    std::unique_ptr<Program> program_;
};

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
    Settings().MAX_MEASURE_THREADS = 2;
    Settings().StartServerAutomaticaly[1] = true;
    Settings().ServerLoopPort[1] = 0; // any free port
    Settings().ServerResultPort[1] = 0;

    program_->FormShow();
    std::vector<std::string> expected = {
        "create ScannerControlThread", "create TcpServerLoopThreads[1]",
        "create TcpServerResultThreads[1]", "create XTDiagrammThread"};
    Append(expected, Entries("create", {0, 1, 2, 3}, "VolumeMeasureThread"));
    Append(expected, Entries("create", {0, 1, 10, 11, 20, 21, 30, 31}, "MeasureThreads"));
    expected.push_back("create MeasureManagerThread");
    EXPECT_EQ(program_->LifeCycleLog(), expected);

    program_->FormClose();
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
    for (int i = 0; i < kMaxWays; ++i) {
        EXPECT_EQ(program_->VolumeMeasureThread[i].load(), nullptr);
        EXPECT_EQ(program_->TcpServerLoopThreads[i].load(), nullptr);
        EXPECT_FALSE(program_->PlcLinks[i].PlcRuns());
        EXPECT_EQ(program_->pQ3LNFormScanner[i].load(), nullptr);
    }
}

TEST_F(ProgramTest, WorkerCountIsClampedToTheTableAndFillsEntriesPerWay) {
    struct Case {
        int requested, perWay;
    } cases[] = {{1, 1}, {10, 10}, {0, 1}, {-3, 1}, {11, 10}};
    for (const Case& c : cases) {
        Program program(dir_);
        program.DlgProgramSettings->LoadSettings();
        program.DlgProgramSettings->MAX_MEASURE_THREADS = c.requested;
        program.FormShow();
        EXPECT_EQ(program.MaxMeasureThreads(), c.perWay) << c.requested;
        for (int way = 0; way < kMaxWays; ++way) {
            for (int j = 0; j < kMaxWorkersPerWay; ++j) {
                CMeasureThread* worker = program.MeasureThreads[way * 10 + j].load();
                ASSERT_EQ(worker != nullptr, j < c.perWay)
                    << c.requested << " way " << way << " j " << j;
                if (!worker)
                    continue;
                EXPECT_EQ(worker->Way, way);
                EXPECT_EQ(worker->Index, j);
                EXPECT_EQ(worker->cs_for_measure_thread, &program.cs_for_measure_thread[way]);
                EXPECT_EQ(worker->cs_for_fill_results_measure_thread,
                          &program.cs_for_fill_results_measure_thread[way]);
                EXPECT_EQ(worker->cs_for_saving_in_meas_thread,
                          &program.cs_for_saving_in_meas_thread[way]);
            }
        }
        CMeasureManager* manager = program.MeasureManagerThread.load();
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(manager->cs_for_measure_thread[3], &program.cs_for_measure_thread[3]);
        EXPECT_EQ(program.VolumeMeasureThread[2].load()->Way, 2);
        program.FormClose();
    }
}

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
    EXPECT_EQ(result->ServerIndex, 2);
    // The loop server's command interpreter is attached to its way's link while it runs.
    ASSERT_TRUE(Eventually([&] { return program_->PlcLinks[2].PlcRuns(); }));
    for (int i : {0, 1, 3})
        EXPECT_FALSE(program_->PlcLinks[i].PlcRuns());

    for (auto* port : {&loop->BoundPort, &result->BoundPort}) {
        ASSERT_TRUE(Eventually([&] { return port->load() != 0; }));
        Socket client = Socket::CreateTcp();
        EXPECT_EQ(client.ConnectStart("127.0.0.1", port->load()), ConnectState::Connected);
    }
    // A second create for a running pair changes nothing.
    program_->CreateTCPThreads(1, 1, 2);
    EXPECT_EQ(program_->TcpServerLoopThreads[2].load(), loop);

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
    Settings().ModbusEnabled = true;
    Settings().ModbusPort = 0;
    Settings().ModbusUnitId[2] = 0;
    Settings().StartServerAutomaticaly[1] = true;
    Settings().ServerLoopPort[1] = 0;
    Settings().ServerResultPort[1] = 0;
    program_->FormShow();
    CModbusServer* modbus = program_->ModbusServerThread.load();
    ASSERT_NE(modbus, nullptr);
    EXPECT_TRUE(modbus->Drives(0));
    EXPECT_FALSE(modbus->Drives(1)) << "its server pair runs";
    EXPECT_FALSE(modbus->Drives(2)) << "no unit id";
    EXPECT_TRUE(modbus->Drives(3));
    // A Modbus-driven way is PLC-driven and keeps its result records.
    EXPECT_TRUE(program_->PlcLinks[0].PlcRuns());
    EXPECT_TRUE(program_->PlcLinks[0].ServerPairRuns());
    EXPECT_FALSE(program_->PlcLinks[2].PlcRuns());
    program_->Timer1Timer();
    EXPECT_FALSE(program_->StartStopEnabled()) << "the PLC alone starts and stops measuring";
    ASSERT_TRUE(Eventually([&] { return modbus->BoundPort.load() != 0; }));

    program_->DeleteTCPThreads(1);
    EXPECT_TRUE(modbus->Drives(1));
    EXPECT_TRUE(program_->PlcLinks[1].PlcRuns());
    program_->CreateTCPThreads(0, 0, 0);
    EXPECT_FALSE(modbus->Drives(0));
    ASSERT_TRUE(Eventually([&] { return program_->PlcLinks[0].PlcRuns(); }));

    program_->FormClose();
    const auto& log = program_->LifeCycleLog();
    const auto at = [&](const std::string& e) {
        return std::find(log.begin(), log.end(), e) - log.begin();
    };
    EXPECT_LT(at("create TcpServerLoopThreads[1]"), at("create ModbusServerThread"));
    EXPECT_LT(at("stop ModbusServerThread"), at("stop TcpServerLoopThreads[0]"));
    EXPECT_LT(at("stop ModbusServerThread"), ptrdiff_t(log.size()));
    for (const CPlcLink& link : program_->PlcLinks)
        EXPECT_FALSE(link.PlcRuns());
}

TEST_F(ProgramTest, CreatingTheScannerThreadAgainReplacesTheRunningOne) {
    program_->CreateScannerThread();
    ASSERT_NE(program_->ScannerControlThread.load(), nullptr);
    program_->CreateScannerThread();
    EXPECT_NE(program_->ScannerControlThread.load(), nullptr);
    EXPECT_EQ(program_->LifeCycleLog(),
              (std::vector<std::string>{"create ScannerControlThread", "stop ScannerControlThread",
                                        "create ScannerControlThread"}));
    program_->DeleteScannerThread();
    program_->DeleteScannerThread(); // no-op on null
    EXPECT_EQ(program_->ScannerControlThread.load(), nullptr);
}

TEST_F(ProgramTest, ClosingReleasesPausedWorkersAndSavesSettingsAndJob) {
    Settings().MaxMeasureThreadsForNextStart = 3;
    program_->FormShow();
    program_->MeasureThreads[0].load()->Suspend();
    program_->MeasureThreads[30].load()->Suspend();
    CMeasureThread* worker = program_->MeasureThreads[10].load();
    EXPECT_FALSE(worker->StopRequest.load());

    program_->FormClose(); // would hang on a paused worker
    EXPECT_TRUE(program_->Closing.load());
    EXPECT_EQ(program_->MeasureThreads[0].load(), nullptr);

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
    manager->LastEncoder = 77;

    program_->ResetForSynchronisedStart();
    EXPECT_EQ(program_->ManagerBufferCounterForBuffer.load(), 0);
    EXPECT_EQ(manager->LastEncoder.load(), 0);
    EXPECT_TRUE(Eventually([&] { return manager->ReadPosition.load() == 0; }));
    program_->FormClose();
}

size_t ThreadCount() {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                             std::filesystem::directory_iterator()));
}

TEST_F(ProgramTest, DestroyingARunningProgramStopsItsThreadsFirst) {
    // A sanitizer runtime starts a helper thread of its own with the first
    // thread of the process; let that happen before counting.
    std::thread([] {}).join();
    const size_t before = ThreadCount();
    Settings().MAX_MEASURE_THREADS = 3;
    program_->FormShow();
    EXPECT_GE(ThreadCount(), before + 12 + 4 + 3);
    program_.reset(); // without FormClose, as after an error
    EXPECT_TRUE(Eventually([&] { return ThreadCount() == before; }))
        << ThreadCount() << " vs " << before;
}

// The workers' diagram values reach the histories, and the manager's 3D calls
// the 3D view, exactly while those threads run.
TEST_F(ProgramTest, DiagramThreadAndThreeDViewAreTheDisplaySinksWhileTheyRun) {
    EXPECT_FALSE(program_->View3D().View3DExists());
    program_->FormShow();
    program_->Diagrams().AddDiagramValue(2, 12.5);
    EXPECT_TRUE(Eventually([&] { return program_->XTDiagrams.UpdateCounter(2) == 1; }));

    program_->CreateOpenGLThread();
    TOpenGLThread* view = program_->OpenGLThread.load();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(program_->View3D().View3DExists());
    EXPECT_FALSE(program_->View3D().View3DDrawing()) << "created paused";
    view->Paused = false;
    EXPECT_TRUE(program_->View3D().View3DDrawing());
    program_->DeleteOpenGLThread();
    EXPECT_FALSE(program_->View3D().View3DExists());
    EXPECT_EQ(program_->LifeCycleLog().back(), "stop OpenGLThread");

    program_->FormClose();
    program_->Diagrams().AddDiagramValue(2, 1.0); // the null sink takes it
    EXPECT_EQ(program_->XTDiagrams.UpdateCounter(2), 1u);
}

TEST(ProgramMemory, TheStoresAreNotTouchedAtStart) {
    char tmpl[] = "/tmp/tarvix-program-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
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
        program.MeasureBuffer[3].Slots[999].SetState(SnapPrepared);
        EXPECT_EQ(program.MeasureBuffer[3].GetLoadingFactor(), 0.1);
        EXPECT_EQ(program.ConstXArray[999], 999.0);
    }
    std::filesystem::remove_all(tmpl);
}

} // namespace
} // namespace tarvix
