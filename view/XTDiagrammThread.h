#pragma once
#include "platform/Sync.h"
#include "platform/Thread.h"

#include <atomic>

namespace tarvix {

class Program;

// Collects the values that the cross-section workers report per measure way
// (area, diameter, single measurement) for the value-over-time diagrams.
class CXTDiagrammThread : public CThread {
public:
    explicit CXTDiagrammThread(Program& program) : program_(program) {}

    // One auto-reset event per measure way.
    AutoResetEventSet ValueEvents{4};

protected:
    std::string ThreadName() const override { return "tarvix-diag"; }
    // Waits for any of the four value events with a 100 ms time-out.
    void Execute() override;

    Program& program_;
};

} // namespace tarvix
