#pragma once
#include "measure/ManagerPeers.h"

namespace tarvix {

class Program;

// The measure manager's peers as the program wires them: the scanner links'
// fields of view, the way's first cross-section worker for the bottom
// teach-in, and the calibration run and replay notices of the main thread.
class CProgramManagerPeers : public IMeasureManagerPeers {
public:
    explicit CProgramManagerPeers(Program& program) : program_(program) {}

    void DoCalibration() override;
    bool ScannerRangeCorners(int scanner, Point corners[4]) const override;
    void RequestBottomTeach(int way) override;
    void ReplayIndexing() override;
    void ReplayReadingComplete() override;

private:
    Program& program_;
};

} // namespace tarvix
