/*
 * Tests the value-over-time diagrams. TXTDiagrams keeps a history per way, fed by TakeOver, and
 * each TimerDrawXTTimer pass turns it into a chart update saying whether to redraw or clear, which
 * values to draw, and the title and colour. CXTDiagrammThread takes values from worker threads
 * through SetResult and passes them on in arrival order. CXTDiagramSink forwards values only while
 * a collector is registered, but forwards clear requests at any time. Each test starts with
 * settings loaded from a temporary dir and the linear closed volume method selected.
 */
#include "config/ProgramSettings.h"
#include "view/XTDiagrammThread.h"
#include "view/XTDiagrams.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <thread>
#include <vector>

namespace tarvix {
namespace {

using test_support::Eventually;
using test_support::TempDir;

class XTDiagrams : public ::testing::Test {
protected:
    void SetUp() override {
        settings_.LoadSettings();
        SelectMethod(MeasureTypeVolumeLinearClosed);
    }
    // Finds the selector entry whose name maps to the type and selects it. The test fails if no
    // entry offers the method.
    void SelectMethod(int type) {
        const auto items = settings_.GetMethodSelectorItems();
        for (size_t i = 0; i < items.size(); ++i)
            if (settings_.MeasuringTypeOfName(items[i]) == type) {
                settings_.SetMethodSelectorPosition(static_cast<int>(i));
                return;
            }
        FAIL() << "no method " << type << " on offer";
    }
    // Hands the values first..last, inclusive, to one way in order.
    void Feed(int way, int first, int last) {
        for (int v = first; v <= last; ++v)
            diagrams_.TakeOver(way, v);
    }
    // One timer pass refills updates_ with one entry per way.
    std::array<TXTChartUpdate, kXTDiagramWays>& Tick() {
        diagrams_.TimerDrawXTTimer(settings_, updates_);
        return updates_;
    }
    // Range(2, 1001) holds 1000 values, 2 through 1001.
    static std::vector<double> Range(int first, int last) {
        std::vector<double> v(static_cast<size_t>(last - first + 1));
        std::iota(v.begin(), v.end(), first);
        return v;
    }

    TempDir dir_;
    TDlgProgramSettings settings_{dir_.path()};
    TXTDiagrams diagrams_;
    std::array<TXTChartUpdate, kXTDiagramWays> updates_;
};

TEST_F(XTDiagrams, TheThousandAndFirstValueDropsTheFirst) {
    settings_.ColorsForMeasureWays[2] = 0x00FF8000;
    Feed(2, 1, 1000);
    // 1000 values fill the history exactly.
    EXPECT_EQ(Tick()[2].Values, Range(1, 1000));
    Feed(2, 1001, 1001);
    const TXTChartUpdate& u = Tick()[2];
    ASSERT_TRUE(u.Redraw);
    EXPECT_EQ(u.Values, Range(2, 1001)) << "the latest 1000, newest last";
    EXPECT_EQ(u.Colour, 0x00FF8000) << "drawn in the way's colour";
    Feed(2, 1002, 2500);
    // Of the values 1..2500, only the last 1000 remain: 1501..2500.
    EXPECT_EQ(Tick()[2].Values, Range(1501, 2500));
    EXPECT_FALSE(updates_[0].Redraw) << "other ways got nothing";
}

TEST_F(XTDiagrams, DrawsFromThreeValuesOnAndOnlyWhenNewOnesArrived) {
    EXPECT_FALSE(Tick()[1].Redraw);
    Feed(1, 1, 2);
    // A way is drawn only once it holds at least three values.
    EXPECT_FALSE(Tick()[1].Redraw) << "two values show nothing";
    Feed(1, 3, 3);
    ASSERT_TRUE(Tick()[1].Redraw);
    EXPECT_EQ(updates_[1].Values, Range(1, 3));
    EXPECT_FALSE(Tick()[1].Redraw) << "nothing new since the last redraw";
}

TEST_F(XTDiagrams, ClearStartsANewHistory) {
    Feed(0, 1, 5);
    Feed(3, 1, 5);
    ASSERT_TRUE(Tick()[0].Redraw);
    diagrams_.RequestClear(0);
    // Way 7 does not exist, and the request changes nothing.
    diagrams_.RequestClear(7); // no such way
    EXPECT_TRUE(Tick()[0].Clear);
    EXPECT_FALSE(updates_[3].Clear);
    EXPECT_FALSE(Tick()[0].Clear) << "the request is served once";
    Feed(0, 6, 8);
    ASSERT_TRUE(Tick()[0].Redraw);
    // After a clear, the history restarts with only the values fed since.
    EXPECT_EQ(updates_[0].Values, Range(6, 8)) << "from the left of the chart";

    diagrams_.RequestClearAll();
    Tick();
    for (const auto& u : updates_)
        EXPECT_TRUE(u.Clear);
    std::vector<double> history;
    diagrams_.CopyHistory(3, history);
    // Clearing all also empties the stored histories.
    EXPECT_TRUE(history.empty());
}

TEST_F(XTDiagrams, UpdateCounterWrapsWithoutStoppingTheRedraws) {
    // The counter counts taken-over values modulo 65536: 65535 values give 65535, the next one
    // gives 0 and the one after gives 1. Redraws continue across the wrap.
    Feed(0, 1, 65535);
    EXPECT_EQ(diagrams_.UpdateCounter(0), 65535u);
    ASSERT_TRUE(Tick()[0].Redraw);
    Feed(0, 65536, 65536);
    EXPECT_EQ(diagrams_.UpdateCounter(0), 0u);
    ASSERT_TRUE(Tick()[0].Redraw);
    EXPECT_EQ(updates_[0].Values.back(), 65536.0);
    Feed(0, 65537, 65537);
    EXPECT_EQ(diagrams_.UpdateCounter(0), 1u);
    EXPECT_TRUE(Tick()[0].Redraw);
}

TEST_F(XTDiagrams, TitlesFollowTheMeasuringMethod) {
    // Calibration and virtual bottom give no title at all.
    const std::pair<int, std::optional<std::string>> cases[] = {
        {MeasureTypeVolumeLinearClosed, "Cross sections (mm²)"},
        {MeasureTypeVolumeCircularClosed, "Cross sections (mm²)"},
        {MeasureTypeProofCheck, "Dents (mm)"},
        {MeasureTypeDiameter, "Diameters (mm)"},
        {MeasureTypeSingleMeasurement, "Width"},
        {MeasureTypeCalibration, std::nullopt},
        {MeasureTypeVirtualBottom, std::nullopt},
    };
    for (const auto& [type, title] : cases) {
        SelectMethod(type);
        Tick();
        for (const auto& u : updates_)
            EXPECT_EQ(u.Title, title) << type;
    }
}

TEST_F(XTDiagrams, ProofCheckChartsAreTitledDentsAndStayEmpty) {
    SelectMethod(MeasureTypeProofCheck);
    std::atomic<CXTDiagrammThread*> none{nullptr};
    // No collector runs, yet the sink's clear still reaches the diagrams.
    CXTDiagramSink sink(diagrams_, none);
    // The proof check reports no values; the manager starts a new object.
    sink.ClearDiagrams();
    Tick();
    for (const auto& u : updates_) {
        EXPECT_EQ(u.Title, "Dents (mm)");
        EXPECT_FALSE(u.Redraw);
        EXPECT_TRUE(u.Values.empty());
    }
}

TEST_F(XTDiagrams, CollectorTakesOverEveryWorkerValueInOrder) {
    CXTDiagrammThread collector(diagrams_);
    collector.Start();
    std::vector<std::thread> workers;
    // Each way gets 200 values, way × 1000 + 1 through way × 1000 + 200, from its own thread.
    for (int way = 0; way < kXTDiagramWays; ++way)
        workers.emplace_back([&collector, way] {
            for (int i = 1; i <= 200; ++i) {
                collector.SetResult(way, way * 1000 + i);
                std::this_thread::yield();
            }
        });
    for (auto& w : workers)
        w.join();
    for (int way = 0; way < kXTDiagramWays; ++way) {
        ASSERT_TRUE(Eventually([&] { return collector.TakenValue(way) == way * 1000 + 200; }))
            << "the latest value of way " << way << " survives";
        std::vector<double> history;
        diagrams_.CopyHistory(way, history);
        EXPECT_EQ(history, Range(way * 1000 + 1, way * 1000 + 200))
            << "every value, in arrival order, way " << way;
        // For fewer than 1000 values, the counter equals the history length.
        EXPECT_EQ(history.size(), diagrams_.UpdateCounter(way));
    }
    collector.SetResult(4, 1.0);
    collector.SetResult(-1, 1.0);
    collector.Terminate();
    collector.WaitFor();
}

// A collector that falls behind keeps the newest values a history can hold.
TEST_F(XTDiagrams, ValuesPiledUpBeyondAHistoryKeepTheNewest) {
    CXTDiagrammThread collector(diagrams_);
    // 1500 values are queued before the collector starts. Only the newest 1000, 501..1500, fit in
    // the history, and the counter also stops at 1000.
    for (int i = 1; i <= 1500; ++i)
        collector.SetResult(2, i);
    collector.Start();
    ASSERT_TRUE(Eventually([&] { return collector.TakenValue(2) == 1500; }));
    std::vector<double> history;
    diagrams_.CopyHistory(2, history);
    EXPECT_EQ(history, Range(501, 1500));
    EXPECT_EQ(diagrams_.UpdateCounter(2), 1000u);
    collector.Terminate();
    collector.WaitFor();
}

// The program's diagram sink outlives the collector thread: values reach the
// histories while a collector runs and are dropped while none does; clear
// requests need no collector.
TEST_F(XTDiagrams, SinkHandsValuesToTheCollectorWhileOneRuns) {
    std::atomic<CXTDiagrammThread*> running{nullptr};
    CXTDiagramSink sink(diagrams_, running);
    // No collector is registered yet, so 5.0 is dropped.
    sink.AddDiagramValue(1, 5.0);
    CXTDiagrammThread collector(diagrams_);
    running = &collector;
    collector.Start();
    sink.AddDiagramValue(1, 7.0);
    ASSERT_TRUE(Eventually([&] { return diagrams_.UpdateCounter(1) == 1; }));
    std::vector<double> history;
    diagrams_.CopyHistory(1, history);
    EXPECT_EQ(history, std::vector<double>{7.0}) << "5 came before the collector";
    collector.Terminate();
    collector.WaitFor();
    running = nullptr;

    // The collector has been unregistered, so 9.0 is dropped, while the clear requests still reach
    // the diagrams.
    sink.AddDiagramValue(1, 9.0);
    sink.ClearDiagram(1);
    EXPECT_TRUE(Tick()[1].Clear);
    EXPECT_FALSE(updates_[0].Clear);
    sink.ClearDiagrams();
    Tick();
    for (const auto& u : updates_)
        EXPECT_TRUE(u.Clear);
}

TEST_F(XTDiagrams, NothingHappensOnceTheWindowCloses) {
    Feed(0, 1, 5);
    diagrams_.RequestClear(1);
    // Once Closing is set, a tick produces no redraw, no clear and no title, even with values and
    // a clear request pending.
    diagrams_.Closing = true;
    Tick();
    for (const auto& u : updates_) {
        EXPECT_FALSE(u.Redraw);
        EXPECT_FALSE(u.Clear);
        EXPECT_FALSE(u.Title);
    }
}

} // namespace
} // namespace tarvix
