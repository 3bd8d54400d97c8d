#pragma once
#include "measure/WorkerPeers.h"

namespace tarvix {

class Program;

// The peers of the workers and volume threads as the program wires them: the
// measure manager's switches and display fields, and the way's PLC server pair
// (output block elements and result records, through the way's PLC link), the
// value-over-time diagrams and the 3D view (while it exists). The live picture
// is left to its owner (the base class's defaults).
class CProgramWorkerPeers : public IMeasureWorkerPeers {
public:
    explicit CProgramWorkerPeers(Program& program) : program_(program) {}

    bool WayActive(int way) const override;
    bool ObjectInProgress() const override;
    void SetObjectInProgress(bool inProgress) override;
    void ShowWayArea(int way, double area) override;
    void ShowWayPointCount(int way, int count) override;
    void ShowDiameter(int way, const structMeasureDiameterResult& r) override;
    void ShowSingle(int way, const double values[4]) override;
    bool ServerPairRuns(int way) const override;
    void SetBusyAndMeasurementNotReady(int way, bool busy) override;
    void SetLastMeasuredObj(int way, int index) override;
    structObjectRecord* ObjectRecordSlot(int way, int index) override;
    void PublishObjectRecord(int way, int index) override;
    void SendMeasurementRecord(int way, bool diameter, const structMeasurementRecord& r) override;
    void ClearResultServerData(int way) override;
    void ClearDiagram(int way) override;
    void AddDiagramValue(int way, double value) override;
    void Delete3DModel() override;

    // The live picture, through the program's sink.
    void ShowContour(int way, const std::vector<std::complex<double>>& contour,
                     bool flat) override;
    void ClearResultDisplay(int way) override;
    void ShowProofCheck(int way, const structProofCheckResult& r) override;
    void ShowDiameterCircle(int way, const double* values5) override;
    void ShowSingleMeasurement(int way, const structSingleMeasDataForDrawing* d) override;

private:
    Program& program_;
};

} // namespace tarvix
