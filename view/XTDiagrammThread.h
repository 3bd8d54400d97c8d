#pragma once
#include "measure/DisplaySinks.h"
#include "platform/Sync.h"
#include "platform/Thread.h"
#include "view/XTDiagrams.h"

#include <atomic>
#include <cstdint>

namespace tarvix {

// Collects the values that the cross-section workers report per measure way
// (area, diameter, single measurement) into the diagrams' histories. A worker
// only stores its value and sets the way's event: it never waits. A value
// reported before the previous one of the same way was taken over replaces it;
// each value is taken over at most once, even when its event comes late.
class CXTDiagrammThread : public CThread, public IDiagramSink {
public:
    explicit CXTDiagrammThread(TXTDiagrams& diagrams);

    // Worker threads: the latest value of `way` (0..3; others are ignored).
    void SetResult(int way, double value);

    // The display sink of the workers and the measure manager.
    void AddDiagramValue(int way, double value) override { SetResult(way, value); }
    void ClearDiagram(int way) override { diagrams_.RequestClear(way); }
    void ClearDiagrams() override { diagrams_.RequestClearAll(); }

    // The value last taken over of `way`.
    double TakenValue(int way) const;

    // One auto-reset event per measure way.
    AutoResetEventSet ValueEvents{kXTDiagramWays};

protected:
    // Waits for any of the four value events with a 100 ms time-out and hands
    // the way's latest value to the histories.
    void Execute() override;

private:
    TXTDiagrams& diagrams_;
    // The latest value per way as its bits; kNoNewValue once taken over.
    std::atomic<uint64_t> NewValues[kXTDiagramWays] = {};
    std::atomic<double> TakenValues[kXTDiagramWays] = {};
};

// The diagrams as the measuring threads see them, for the whole life of the
// program: a value goes to the collector thread while one runs (the program
// stops it only after the measuring threads), a clear request straight to the
// histories.
class CXTDiagramSink final : public IDiagramSink {
public:
    CXTDiagramSink(TXTDiagrams& diagrams, const std::atomic<CXTDiagrammThread*>& collector)
        : diagrams_(diagrams), collector_(collector) {}

    void AddDiagramValue(int way, double value) override;
    void ClearDiagram(int way) override { diagrams_.RequestClear(way); }
    void ClearDiagrams() override { diagrams_.RequestClearAll(); }

private:
    TXTDiagrams& diagrams_;
    const std::atomic<CXTDiagrammThread*>& collector_;
};

} // namespace tarvix
