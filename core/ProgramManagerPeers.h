#pragma once
#include "measure/ManagerPeers.h"

namespace tarvix {

class Program;

// The measure manager's peers as the program wires them: the program's
// alignment run (on the main thread), the scanner links' fields of view and
// lost connections, the way's first cross-section worker for the bottom
// teach-in, and the replay notices.
class CProgramManagerPeers : public IMeasureManagerPeers {
public:
    explicit CProgramManagerPeers(Program& program) : program_(program) {}

    void DoCalibration() override;
    bool ScannerRangeCorners(int scanner, Point corners[4]) const override;
    uint32_t ScannerLinksLost() const override;
    void RequestBottomTeach(int way) override;
    void ReplayIndexing() override;
    void ReplayReadingComplete() override;

private:
    Program& program_;
};

} // namespace tarvix
