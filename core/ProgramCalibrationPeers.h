#pragma once
#include "calibration/CalibrationRun.h"

namespace tarvix {

class Program;

// The alignment run's peers as the program wires them: the measure manager's
// capture, way 0's volume thread and loop server 0's command interpreter.
class CProgramCalibrationPeers : public ICalibrationPeers {
public:
    explicit CProgramCalibrationPeers(Program& program) : program_(program) {}

    bool ManagerExists() const override;
    void SetCaptureMode(bool on) override;
    bool TakeCaptureUpdated() override;
    void CopyCaptureBuffer(int scanner, Point* out) const override;
    bool VolumeThreadExists() const override;
    void MeasureAndSendToServer(int objectIndex) override;
    void SetSystemError(bool failed) override;
    bool AnyCommandInterpreter() const override;

private:
    Program& program_;
};

} // namespace tarvix
