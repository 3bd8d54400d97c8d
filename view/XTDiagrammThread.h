#pragma once
#include "platform/Sync.h"
#include "platform/Thread.h"

#include <atomic>

namespace tarvix {

// Collects the values that the cross-section workers report per measure way
// (area, diameter, single measurement) for the value-over-time diagrams.
class CXTDiagrammThread : public CThread {
public:
    // One auto-reset event per measure way.
    AutoResetEventSet ValueEvents{4};

protected:
    // Waits for any of the four value events with a 100 ms time-out.
    void Execute() override;
};

} // namespace tarvix
