#pragma once
#include "measure/ManagerPeers.h"

namespace tarvix {

class Program;

// The measure manager's peers as the program wires them: the PLC command
// interpreters decide per way whether to measure, and server 0 the job; the
// way's first cross-section worker teaches the virtual bottom on request; the
// diagrams' clear requests and the 3D view (while it exists) get their calls.
// The live picture is left to its owner (the base class's defaults).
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

private:
    Program& program_;
};

} // namespace tarvix
