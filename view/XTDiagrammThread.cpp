#include "view/XTDiagrammThread.h"

#include <bit>

namespace tarvix {

namespace {
// A NaN no computation produces (arithmetic gives the quiet default NaN).
constexpr uint64_t kNoNewValue = 0x7FF4DEAD00000000u;
} // namespace

CXTDiagrammThread::CXTDiagrammThread(TXTDiagrams& diagrams) : diagrams_(diagrams) {
    for (auto& v : NewValues)
        v.store(kNoNewValue);
}

void CXTDiagrammThread::SetResult(int way, double value) {
    if (way < 0 || way >= kXTDiagramWays)
        return;
    NewValues[way].store(std::bit_cast<uint64_t>(value));
    ValueEvents.Set(static_cast<unsigned>(way));
}

double CXTDiagrammThread::TakenValue(int way) const {
    return way >= 0 && way < kXTDiagramWays ? TakenValues[way].load() : 0.0;
}

void CXTDiagramSink::AddDiagramValue(int way, double value) {
    if (CXTDiagrammThread* collector = collector_.load())
        collector->SetResult(way, value);
}

void CXTDiagrammThread::Execute() {
    while (!Terminated()) {
        const int way = ValueEvents.WaitAny(100);
        if (way < 0)
            continue;
        // A value that an earlier event already took over is not taken again.
        const uint64_t bits = NewValues[way].exchange(kNoNewValue);
        if (bits == kNoNewValue)
            continue;
        const double value = std::bit_cast<double>(bits);
        TakenValues[way].store(value);
        diagrams_.TakeOver(way, value);
    }
}

} // namespace tarvix
