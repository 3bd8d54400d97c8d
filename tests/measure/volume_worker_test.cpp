// The cross-section worker and the volume thread on the real snapshot store:
// snapshots of known objects are put into a way's buffer as the measure
// manager does, and the threads measure them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

#include "config/ProgramSettings.h"
#include "core/Program.h"
#include "measure/MeasureThread.h"
#include "measure/ResultBuffer.h"
#include "measure/VolumeMeasureThread.h"
#include "tests/support/TestSupport.h"

namespace tarvix {
namespace {

using test_support::Eventually;

// The PLC side of the way and the diagrams as the worker and the volume
// thread see them: records what they are told.
class RecordingPeers : public IWayPlc, public IDiagramSink {
public:
    std::atomic<bool> ServerPair{false};
    std::atomic<bool> Busy{false};
    std::atomic<int> LastMeasuredObj{-1};
    std::atomic<int> Sent{0};
    std::atomic<int> ServerClears{0};
    std::unique_ptr<structObjectRecord[]> Records = std::make_unique<structObjectRecord[]>(10);
    std::mutex Lock;
    std::vector<structMeasurementRecord> Measurements;
    std::vector<double> DiagramValues;

    bool PlcRuns() const override { return ServerPair; }
    bool MeasureEnable() const override { return false; }
    int RequestedJob() const override { return -1; }
    bool ServerPairRuns() const override { return ServerPair; }
    void SetBusyAndMeasurementNotReady(bool busy) override { Busy = busy; }
    void SetLastMeasuredObj(int index) override { LastMeasuredObj = index; }
    structObjectRecord* ObjectRecordSlot(int index) override { return &Records[index]; }
    void PublishObjectRecord(int) override {}
    void ClearObjectRecords() override { ++ServerClears; }
    void SendMeasurementRecord(bool, const structMeasurementRecord& r) override {
        std::lock_guard lock(Lock);
        Measurements.push_back(r);
        ++Sent;
    }
    void AddDiagramValue(int, double v) override {
        std::lock_guard lock(Lock);
        DiagramValues.push_back(v);
    }
    void ClearDiagram(int) override {}
    void ClearDiagrams() override {}
};

// Methods that return fixed results, counting their calls.
class FixedMethods : public IMeasuringMethods {
public:
    std::atomic<int> BottomCalls{0};
    std::atomic<int> BottomPoints{0};
    bool MeasureVirtualBottom(const std::complex<double>*, int count) override {
        BottomPoints = count;
        ++BottomCalls;
        return true;
    }
    bool GetDiameterResult(structMeasureDiameterResult& r, const std::complex<double>*,
                           int count) override {
        if (count < 10)
            return false;
        r = {100.0, 98.0, 103.0, 1.0, 2.0, 5.0};
        return true;
    }
};

// The perimeter of a 100 x 50 mm rectangle centred at (300, 200), seen from
// all round, every 0.5 mm.
std::vector<Point> BoxSection() {
    std::vector<Point> v(kSnapshotPoints);
    int i = 0;
    for (double x = -50; x < 50; x += 0.5)
        v[i++] = Point(300 + x, 175);
    for (double z = -25; z < 25; z += 0.5)
        v[i++] = Point(350, 200 + z);
    for (double x = 50; x > -50; x -= 0.5)
        v[i++] = Point(300 + x, 225);
    for (double z = 25; z > -25; z -= 0.5)
        v[i++] = Point(250, 200 + z);
    return v;
}

// An empty belt: a flat line.
std::vector<Point> Belt() {
    std::vector<Point> v(kSnapshotPoints);
    for (int i = 0; i < 400; ++i)
        v[i] = Point(100 + i, 150);
    return v;
}

class WorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("tarvix_worker_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
        program = std::make_unique<Program>(dir.string());
        settings = std::make_shared<TDlgProgramSettings>(dir);
        settings->LoadSettings();
        Select("Volume linear closed");
        settings->MoveToCenter = true;
        settings->MinAreaToSayThatObjectDetected = 50;
        settings->MinAmountGoodCoordinates = 10;
        settings->MinAmountOfGoodSnapsToSayThatObjectDetected = 10;
        settings->EncoderResolution = 1.0;
        settings->EncoderCoef = 1.0;
        settings->RadioGroupEncoderOderTime = 0;
        program->DlgProgramSettings = settings;
        program->Switches.WayActive[kWay] = true;
    }
    void TearDown() override {
        for (auto* t : workers) {
            t->StopRequest = true;
            t->Terminate();
            t->WaitFor();
        }
        if (volume) {
            volume->Terminate();
            volume->WaitFor();
            program->VolumeMeasureThread[kWay] = nullptr;
        }
        // The threads are this test's own: the program must not stop them again.
        for (auto& entry : program->MeasureThreads)
            entry = nullptr;
        for (auto* t : workers)
            delete t;
        delete volume;
        program.reset();
        std::filesystem::remove_all(dir);
    }

    void Select(const std::string& method) {
        const auto items = settings->GetMethodSelectorItems();
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i] == method)
                settings->SetMethodSelectorPosition(static_cast<int>(i));
        ASSERT_EQ(settings->GetMeasurementName(), method);
    }

    // `startVolume` false leaves the volume thread created but not started.
    void StartThreads(IMeasuringMethods* workerMethods = nullptr, bool startVolume = true) {
        volume = new CVolumeMeasureThread(*program, peers);
        volume->Way = kWay;
        program->VolumeMeasureThread[kWay] = volume;
        if (startVolume)
            volume->Start();
        auto* w = new CMeasureThread(*program, peers, DisplaySinks{noPicture, no3D, peers});
        w->Way = kWay;
        w->Index = 0;
        w->Volume = volume;
        w->cs_for_measure_thread = &program->cs_for_measure_thread[kWay];
        w->cs_for_fill_results_measure_thread = &program->cs_for_fill_results_measure_thread[kWay];
        w->cs_for_saving_in_meas_thread = &program->cs_for_saving_in_meas_thread[kWay];
        w->Methods = workerMethods ? workerMethods : &methods;
        program->MeasureThreads[kWay * kMaxWorkersPerWay] = w;
        workers.push_back(w);
        w->Start();
    }

    // Puts snapshots at encoder counts first, first + 1, ...: the box while
    // `box(i)` holds, the belt otherwise.
    void Put(int count, int first, const std::function<bool(int)>& box) {
        const auto boxPts = BoxSection();
        const auto beltPts = Belt();
        const uint32_t intensities[4] = {120, 80, 0, 0};
        const SnapshotHandOff handOff = program->SnapshotHandOffOf(kWay);
        for (int i = 0; i < count; ++i) {
            const auto& pts = box(i) ? boxPts : beltPts;
            ASSERT_LT(handOff.PutSnapshot(sequence, pts.data(), first + i, intensities),
                      kSnapshotSlots);
        }
    }

    // The volume of the way's last object, as the main window shows it.
    double Shown() const { return program->Display.ResultsForShowing[kWay].load(); }
    // The rest of an object cut by an interruption, from encoder count `at`,
    // then the belt, then a whole object: only the cut one is incomplete.
    void ExpectOnlyTheCutObjectIncomplete(int at) {
        Put(10, at, [](int) { return true; });
        Put(40, at + 10, [](int) { return false; });
        ASSERT_TRUE(Eventually([&] { return peers.LastMeasuredObj.load() == 0; }));
        EXPECT_EQ(peers.Records[0].Status, kRecordIncomplete);
        EXPECT_GT(peers.Records[0].AreaCount, 20);
        // Interrupted again between objects: the next object is clean.
        program->MeasureBuffer[kWay].MarkInterrupted();
        Put(45, at + 1000, [](int i) { return i >= 5 && i < 30; });
        ASSERT_TRUE(Eventually([&] { return peers.LastMeasuredObj.load() == 1; }));
        EXPECT_EQ(peers.Records[1].Status, 0);
        EXPECT_EQ(peers.Records[1].AreaCount, 25);
    }

    static constexpr int kWay = 1;
    std::filesystem::path dir;
    std::unique_ptr<Program> program;
    std::shared_ptr<TDlgProgramSettings> settings;
    RecordingPeers peers;
    CNoLivePicture noPicture;
    CNo3DView no3D;
    FixedMethods methods;
    IMeasuringMethods failingMethods; // every method reports failure
    CVolumeMeasureThread* volume = nullptr;
    std::vector<CMeasureThread*> workers;
    int64_t sequence = 0;
};

TEST_F(WorkerTest, BoxPassingGivesOneObjectWithItsVolumeAndLength) {
    StartThreads();
    // 20 mm belt, 200 mm box, 40 mm belt; encoder counts start near the top
    // of the 32-bit range and pass 0 inside the object.
    const int first = -100;
    Put(260, first, [](int i) { return i >= 20 && i < 220; });
    CResultBuffer& rb = program->ResultBuffer[kWay];
    ASSERT_TRUE(Eventually([&] { return Shown() > 0.0; }));
    const structObjectAccumulator& obj = rb.Objects[0];
    EXPECT_TRUE(obj.VolumeReady);
    const double truth = 100.0 * 50.0 * 200.0;
    EXPECT_NEAR(Shown(), truth, truth * 0.01);
    EXPECT_NEAR(obj.Length, 200.0, 1.0);
    EXPECT_EQ(obj.MeanIntensity[0], 120);
    EXPECT_EQ(obj.MeanIntensity[1], 80);
    EXPECT_EQ(obj.StartPosition, first + 20.0);
    EXPECT_FALSE(program->Switches.ObjectInProgress.load());
    EXPECT_EQ(rb.Detection.ObjectIndex, 1u);
    // Every snapshot was taken once.
    EXPECT_TRUE(Eventually(
        [&] { return program->IsMeasureThreadActive[kWay * kMaxWorkersPerWay].load() == 260; }));
    // Without a server pair the record slots stay untouched.
    EXPECT_EQ(peers.LastMeasuredObj.load(), -1);
    EXPECT_EQ(peers.Records[0].StartMark[0], 0);
}

TEST_F(WorkerTest, ServerPairGetsTheObjectRecordBeforeTheIndex) {
    peers.ServerPair = true;
    StartThreads();
    Put(45, 1000, [](int i) { return i >= 5 && i < 30; });
    ASSERT_TRUE(Eventually([&] { return peers.LastMeasuredObj.load() == 0; }));
    const structObjectRecord& rec = peers.Records[0];
    EXPECT_EQ(std::string(rec.StartMark, 3), "STA");
    EXPECT_EQ(std::string(rec.EndMark, 3), "END");
    EXPECT_EQ(rec.ObjectIndex, 0);
    EXPECT_EQ(rec.AreaCount, 25);
    EXPECT_NEAR(rec.Areas[0], 5000.0f, 50.0f);
    // 25 cross-sections of a prism: area x length.
    EXPECT_NEAR(rec.Volume, 5000.0f * 25, 5000.0f * 25 * 0.01f);
    EXPECT_EQ(rec.Length, 25.0f);
    EXPECT_EQ(rec.StartPosition, 1005.0);
    EXPECT_EQ(rec.EndPosition, 1029.0);
    EXPECT_FALSE(peers.Busy.load());

    // The next object goes into record 1.
    Put(45, 2000, [](int i) { return i >= 5 && i < 30; });
    ASSERT_TRUE(Eventually([&] { return peers.LastMeasuredObj.load() == 1; }));
    EXPECT_EQ(peers.Records[1].ObjectIndex, 1);
    EXPECT_EQ(peers.Records[1].StartPosition, 2005.0);
}

// Measuring interrupted while an object passes (a scanner link lost, a
// snapshot dropped for a full buffer): that object's record says it is
// incomplete; an interruption between objects marks nothing.
TEST_F(WorkerTest, AScannerLinkLostInsideAnObjectMarksOnlyItsRecordIncomplete) {
    peers.ServerPair = true;
    StartThreads();
    Put(20, 1000, [](int i) { return i >= 5; });
    ASSERT_TRUE(Eventually(
        [&] { return program->IsMeasureThreadActive[kWay * kMaxWorkersPerWay].load() == 20; }));
    // What the manager does when a link is lost; the idle worker marks the
    // object in progress at once.
    program->MeasureBuffer[kWay].MarkInterrupted();
    ExpectOnlyTheCutObjectIncomplete(1020);
}

TEST_F(WorkerTest, ASnapshotDroppedForAFullBufferMarksOnlyItsObjectIncomplete) {
    peers.ServerPair = true;
    // The workers fall behind: the buffer fills with the front of the object,
    // and the next cross-section is dropped.
    Put(5, 1000, [](int) { return false; });
    Put(kSnapshotSlots - 5, 1005, [](int) { return true; });
    const auto box = BoxSection();
    const uint32_t intensities[4] = {};
    ASSERT_EQ(program->SnapshotHandOffOf(kWay).PutSnapshot(sequence, box.data(), 2000, intensities),
              kSnapshotSlots);
    StartThreads();
    ASSERT_TRUE(Eventually(
        [&] {
            return program->IsMeasureThreadActive[kWay * kMaxWorkersPerWay].load() ==
                   kSnapshotSlots;
        },
        std::chrono::seconds(30)));
    ExpectOnlyTheCutObjectIncomplete(2001);
}

TEST_F(WorkerTest, ObjectsThatEndBeforeTheVolumeThreadWakesAreAllSent) {
    // Two objects end while the volume thread is not yet running (as when it
    // is still busy with an earlier one): both records reach the server.
    peers.ServerPair = true;
    StartThreads(nullptr, /*startVolume=*/false);
    Put(45, 1000, [](int i) { return i >= 5 && i < 30; });
    Put(45, 2000, [](int i) { return i >= 5 && i < 30; });
    CResultBuffer& rb = program->ResultBuffer[kWay];
    // The workers move the object index on under the way's result lock.
    ASSERT_TRUE(Eventually([&] {
        std::lock_guard lock(program->cs_for_fill_results_measure_thread[kWay]);
        return rb.Detection.ObjectIndex == 2u;
    }));
    volume->Start();
    ASSERT_TRUE(Eventually([&] { return peers.LastMeasuredObj.load() == 1; }));
    EXPECT_EQ(std::string(peers.Records[0].StartMark, 3), "STA");
    EXPECT_EQ(peers.Records[0].StartPosition, 1005.0);
    EXPECT_EQ(peers.Records[1].StartPosition, 2005.0);
}

TEST_F(WorkerTest, ShortRunIsNoObjectAndSwitchingOffEndsAnObject) {
    StartThreads();
    CResultBuffer& rb = program->ResultBuffer[kWay];
    // Five box snapshots are fewer than the minimum of ten: discarded.
    Put(20, 0, [](int i) { return i >= 5 && i < 10; });
    ASSERT_TRUE(Eventually(
        [&] { return program->IsMeasureThreadActive[kWay * kMaxWorkersPerWay].load() == 20; }));
    EXPECT_EQ(rb.Detection.ObjectIndex, 0u);
    EXPECT_EQ(Shown(), 0.0);

    // The box is still under the scanner when the way is switched off.
    Put(40, 100, [](int i) { return i >= 5; });
    ASSERT_TRUE(Eventually(
        [&] { return program->IsMeasureThreadActive[kWay * kMaxWorkersPerWay].load() == 60; }));
    EXPECT_EQ(rb.Detection.ObjectIndex, 0u);
    program->Switches.WayActive[kWay] = false;
    ASSERT_TRUE(Eventually([&] { return Shown() > 0.0; }));
    EXPECT_EQ(rb.Detection.ObjectIndex, 1u);
    EXPECT_NEAR(rb.Objects[0].Length, 35.0, 1.0);
}

TEST_F(WorkerTest, BufferResetClearsTheWay) {
    peers.ServerPair = true;
    StartThreads();
    Put(45, 0, [](int i) { return i >= 5 && i < 30; });
    CResultBuffer& rb = program->ResultBuffer[kWay];
    ASSERT_TRUE(Eventually([&] { return peers.LastMeasuredObj.load() == 0; }));
    ASSERT_EQ(rb.Detection.ObjectIndex, 1u);
    program->MeasureBuffer[kWay].RequestReset();
    ASSERT_TRUE(Eventually([&] { return peers.LastMeasuredObj.load() == 255; }));
    EXPECT_EQ(peers.ServerClears.load(), 1);
    EXPECT_EQ(rb.Detection.ObjectIndex, 0u);
    EXPECT_FALSE(rb.Objects[0].VolumeReady);
    EXPECT_EQ(rb.Objects[0].Entries[0].Sequence, 0u);
}

TEST_F(WorkerTest, DiameterResultsAreSmoothedSentAndSaved) {
    Select("Diameter");
    settings->SizeOfMedian = 1;
    settings->SizeOfAverage = 1;
    settings->MaxDiamLowerTolerance = 100;
    settings->MaxDiamUpperTolerance = 104;
    settings->MinDiamLowerTolerance = 99; // 98 lies outside
    settings->MinDiamUpperTolerance = 101;
    settings->AverageDiamWarningLowerRange = 100; // bounds included
    settings->AverageDiamWarningUpperRange = 100;
    settings->SaveMeasuringResult[kWay] = true;
    settings->FileNameForSavingResults[kWay] = std::string("diam.txt");
    settings->SaveEachNResult[kWay] = 0;
    StartThreads();
    Put(5, 0, [](int) { return true; });
    // The first two snapshots fill the windows; three outputs follow.
    ASSERT_TRUE(Eventually([&] { return peers.Sent.load() == 3; }));
    std::lock_guard lock(peers.Lock);
    const structMeasurementRecord& r = peers.Measurements.back();
    EXPECT_EQ(r.Values[0], 103.0); // max
    EXPECT_EQ(r.Values[1], 98.0);  // min
    EXPECT_EQ(r.Values[2], 100.0); // average
    EXPECT_EQ(r.Values[3], 5.0);   // ovality
    EXPECT_EQ(r.InTolerance[0], 1);
    EXPECT_EQ(r.InTolerance[1], 0);
    EXPECT_EQ(r.InWarning[2], 1);
    EXPECT_EQ(r.InWarning[3], 0); // the default band [0, 0] does not hold 5
    EXPECT_EQ(peers.DiagramValues.size(), 3u);

    std::ifstream in(dir / "diam.txt");
    std::stringstream text;
    text << in.rdbuf();
    const std::string file = text.str();
    EXPECT_EQ(file.rfind(DiameterHeader(), 0), 0u) << file;
    EXPECT_NE(file.find("100.00          98.00           103.00          5.00"), std::string::npos)
        << file;
}

TEST_F(WorkerTest, MethodsWithoutResultProduceNothing) {
    Select("Diameter");
    StartThreads(&failingMethods);
    Put(5, 0, [](int) { return true; });
    ASSERT_TRUE(Eventually(
        [&] { return program->IsMeasureThreadActive[kWay * kMaxWorkersPerWay].load() == 5; }));
    EXPECT_EQ(peers.Sent.load(), 0);
}

TEST_F(WorkerTest, VirtualBottomIsTaughtOnceWhenArmed) {
    Select("Calibration virtual bottom");
    StartThreads();
    Put(3, 0, [](int) { return false; });
    ASSERT_TRUE(Eventually(
        [&] { return program->IsMeasureThreadActive[kWay * kMaxWorkersPerWay].load() == 3; }));
    EXPECT_EQ(methods.BottomCalls.load(), 0);
    workers[0]->BottomTeachRequest = true;
    Put(3, 3, [](int) { return false; });
    ASSERT_TRUE(Eventually(
        [&] { return program->IsMeasureThreadActive[kWay * kMaxWorkersPerWay].load() == 6; }));
    EXPECT_EQ(methods.BottomCalls.load(), 1);
    EXPECT_EQ(methods.BottomPoints.load(), 400); // the belt's non-zero points
}

} // namespace
} // namespace tarvix
