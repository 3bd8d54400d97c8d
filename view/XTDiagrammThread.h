#pragma once
#include "measure/DisplaySinks.h"
#include "platform/Sync.h"
#include "platform/Thread.h"
#include "view/XTDiagrams.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace tarvix {

// Collects the values that the cross-section workers report per measure way
// (area, diameter, single measurement) into the diagrams' histories, one value
// per measured snapshot, in the order the workers reported them. A worker only
// appends its value to the way's pending list and, when that list was empty,
// sets the collector's event: it never waits for the collector. The collector
// wakes on that event, lets the values of one gathering interval pile up and
// hands them over in one go, so at high snapshot rates it wakes a few dozen
// times a second, not once per value, and not at all while nothing measures.
class CXTDiagrammThread : public CThread {
public:
    explicit CXTDiagrammThread(TXTDiagrams& diagrams);

    // Worker threads: the next value of `way` (0..3; others are ignored).
    void SetResult(int way, double value);

    // The value last taken over of `way`.
    double TakenValue(int way) const;

    // Values that pile up between two hand-overs are kept up to this many per
    // way; beyond that the oldest go (a history holds no more anyway).
    static constexpr size_t kMaxPending = size_t(kXTHistoryLength);
    // How long the collector lets values pile up after the first one arrived.
    static constexpr uint32_t kGatherMs = 20;

    void Terminate() override;

protected:
    std::string ThreadName() const override { return "tarvix-diag"; }
    void Execute() override;

private:
    // Hands every pending value over to the histories.
    void TakeOverPending();

    struct Pending {
        std::mutex lock;
        std::vector<double> values; // oldest first
    };
    TXTDiagrams& diagrams_;
    std::array<Pending, kXTDiagramWays> pending_;
    // Swapped with each way's list at a hand-over, so the workers find an
    // empty list with room and never allocate. The collector's own.
    std::vector<double> spare_;
    AutoResetEvent valueArrived_;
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
