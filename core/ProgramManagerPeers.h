#pragma once
#include "measure/ManagerPeers.h"

namespace tarvix {

class Program;

// The measure manager's peers as the program wires them: the PLC command
// interpreters decide per way whether to measure, and server 0 the job; the
// way's first cross-section worker teaches the virtual bottom on request; the
// scanner links count their lost connections. The
// views are left to their owners (the base class's defaults).
class CProgramManagerPeers : public IMeasureManagerPeers {
public:
    explicit CProgramManagerPeers(Program& program) : program_(program) {}

    bool PlcRuns(int way) const override;
    bool PlcMeasureEnable(int way) const override;
    int PlcRequestedJob() const override;
    void RequestBottomTeach(int way) override;
    uint32_t ScannerLinksLost() const override;

private:
    Program& program_;
};

} // namespace tarvix
