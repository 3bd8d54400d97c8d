/*
 * Moves the values that worker threads report per way into the diagram histories on a collector
 * thread. SetResult appends under a per-way lock and signals an event on the first pending value.
 * Execute wakes, waits kGatherMs, and TakeOverPending swaps each list out and passes its values to
 * TXTDiagrams::TakeOver.
 */
#include "view/XTDiagrammThread.h"

#include <utility>

namespace tarvix {

CXTDiagrammThread::CXTDiagrammThread(TXTDiagrams& diagrams) : diagrams_(diagrams) {
    // Reserved up front, like spare_, so the swaps trade lists that keep their capacity.
    for (auto& p : pending_)
        p.values.reserve(kMaxPending);
    spare_.reserve(kMaxPending);
}

void CXTDiagrammThread::SetResult(int way, double value) {
    if (way < 0 || way >= kXTDiagramWays)
        return;
    Pending& p = pending_[static_cast<size_t>(way)];
    bool first = false;
    {
        std::lock_guard guard(p.lock);
        first = p.values.empty();
        if (p.values.size() >= kMaxPending)
            p.values.erase(p.values.begin());
        p.values.push_back(value);
    }
    // Only the first value signals; later ones join that hand-over.
    if (first)
        valueArrived_.Set();
}

double CXTDiagrammThread::TakenValue(int way) const {
    return way >= 0 && way < kXTDiagramWays ? TakenValues[way].load() : 0.0;
}

void CXTDiagrammThread::Terminate() {
    CThread::Terminate();
    valueArrived_.Set();
}

void CXTDiagrammThread::TakeOverPending() {
    std::vector<double>& taken = spare_;
    for (int way = 0; way < kXTDiagramWays; ++way) {
        Pending& p = pending_[static_cast<size_t>(way)];
        {
            std::lock_guard guard(p.lock);
            // Swapped under the lock and handed over outside it, so workers wait only for the
            // swap.
            taken.swap(p.values);
        }
        for (const double v : taken)
            diagrams_.TakeOver(way, v);
        if (!taken.empty())
            TakenValues[way].store(taken.back());
        taken.clear(); // keeps its capacity for the next way's swap
    }
}

void CXTDiagrammThread::Execute() {
    while (!Terminated()) {
        if (valueArrived_.Wait(1000) != WaitResult::Signaled)
            continue;
        // Let the values of one interval gather, then hand them all over.
        SleepFor(kGatherMs);
        TakeOverPending();
    }
    // Drains the values left at termination.
    TakeOverPending();
}

void CXTDiagramSink::AddDiagramValue(int way, double value) {
    if (CXTDiagrammThread* collector = collector_.load())
        collector->SetResult(way, value);
}

} // namespace tarvix
