#pragma once
#include "measure/ManagerPeers.h"

namespace tarvix {

class Program;

// The measure manager's peers as the program wires them: the PLC command
// interpreters decide per way whether to measure, and server 0 the job; the
// way's first cross-section worker teaches the virtual bottom on request; the
// diagrams' clear requests, the 3D view (while it exists) and the live picture
// get their calls; the scanner links count their lost connections.
class CProgramManagerPeers : public IMeasureManagerPeers {
public:
    explicit CProgramManagerPeers(Program& program) : program_(program) {}

    bool PlcRuns(int way) const override;
    bool PlcMeasureEnable(int way) const override;
    int PlcRequestedJob() const override;
    void RequestBottomTeach(int way) override;
    void ClearDiagrams() override;
    bool View3DExists() const override;
    bool View3DDrawing() const override;
    void Append3D(int way, const std::complex<double>* points, const uint8_t* intensities,
                  int count) override;
    void Hand3D(double travel) override;
    void Delete3DModel() override;

    // The live picture, through the program's sink.
    bool ScannerRangeCorners(int scanner, std::complex<double> corners[4]) const override;
    void ShowScannerRange(int scanner, const std::complex<double> corners[4]) override;
    void ShowLiveProfile(const std::complex<double>* points, int count) override;
    void DoCalibration() override;
    uint32_t ScannerLinksLost() const override;

private:
    Program& program_;
};

} // namespace tarvix
