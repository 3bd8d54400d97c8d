/*
 * Routes the workers' and volume threads' calls to the measure manager, the PLC links, the
 * diagrams, the 3D view and the live picture. Each call loads the atomic thread pointer once and
 * drops its work when the thread is null, because the main thread may free it at any time. The way
 * is checked by ValidWay before it indexes an array of kMaxWays, so an out-of-range way is ignored
 * or answered with false or null.
 */
#include "core/ProgramWorkerPeers.h"

#include "core/Program.h"
#include "measure/MeasureManager.h"
#include "view/View3DThread.h"
#include "view/XTDiagrammThread.h"

namespace tarvix {

namespace {
bool ValidWay(int way) {
    return way >= 0 && way < kMaxWays;
}
} // namespace

bool CProgramWorkerPeers::WayActive(int way) const {
    const CMeasureManager* manager = program_.MeasureManagerThread.load();
    // False without a manager or for a way outside 0..kMaxWays-1.
    return manager && ValidWay(way) && manager->WayActive[way].load();
}

bool CProgramWorkerPeers::ObjectInProgress() const {
    const CMeasureManager* manager = program_.MeasureManagerThread.load();
    return manager && manager->ObjectInProgress.load();
}

void CProgramWorkerPeers::SetObjectInProgress(bool inProgress) {
    if (CMeasureManager* manager = program_.MeasureManagerThread.load())
        manager->ObjectInProgress = inProgress;
}

void CProgramWorkerPeers::ShowWayArea(int way, double area) {
    CMeasureManager* manager = program_.MeasureManagerThread.load();
    if (manager && ValidWay(way))
        manager->WayArea[way] = area;
}

void CProgramWorkerPeers::ShowWayPointCount(int way, int count) {
    CMeasureManager* manager = program_.MeasureManagerThread.load();
    if (manager && ValidWay(way))
        manager->WayPointCount[way] = count;
}

void CProgramWorkerPeers::ShowDiameter(int way, const structMeasureDiameterResult& r) {
    CMeasureManager* manager = program_.MeasureManagerThread.load();
    if (!manager || !ValidWay(way))
        return;
    // The display keeps this order: diameter, minimum, maximum, centre X, centre Z, ovality.
    const double values[6] = {r.Diameter, r.MinDiameter, r.MaxDiameter,
                              r.CenterX,  r.CenterZ,     r.Ovality};
    for (int i = 0; i < 6; ++i)
        manager->DiameterDisplay[way][i] = values[i];
}

void CProgramWorkerPeers::ShowSingle(int way, const double values[4]) {
    CMeasureManager* manager = program_.MeasureManagerThread.load();
    if (!manager || !ValidWay(way))
        return;
    for (int i = 0; i < 4; ++i)
        manager->SingleDisplay[way][i] = values[i];
}

bool CProgramWorkerPeers::ServerPairRuns(int way) const {
    return ValidWay(way) && program_.PlcLinks[way].ServerPairRuns();
}

void CProgramWorkerPeers::SetBusyAndMeasurementNotReady(int way, bool busy) {
    // The output block is written only while the way's PLC side runs; otherwise the busy state is
    // dropped.
    if (ValidWay(way) && program_.PlcLinks[way].PlcRuns())
        program_.PlcLinks[way].OutputBlock[IsBusyAndMeasurementNotReady] = busy ? 1 : 0;
}

void CProgramWorkerPeers::SetLastMeasuredObj(int way, int index) {
    // The cast keeps the low 8 bits, so index 300 is sent as 44.
    if (ValidWay(way) && program_.PlcLinks[way].PlcRuns())
        program_.PlcLinks[way].OutputBlock[LastMeasuredObj] = static_cast<uint8_t>(index);
}

structObjectRecord* CProgramWorkerPeers::ObjectRecordSlot(int way, int index) {
    // Null for an invalid way; the PLC link decides for an invalid index.
    return ValidWay(way) ? program_.PlcLinks[way].ObjectRecordSlot(index) : nullptr;
}

void CProgramWorkerPeers::PublishObjectRecord(int way, int index) {
    if (ValidWay(way) && program_.PlcLinks[way].ResultServerRuns())
        program_.PlcLinks[way].PublishObjectRecord(index);
}

void CProgramWorkerPeers::SendMeasurementRecord(int way, bool diameter,
                                                const structMeasurementRecord& r) {
    if (!ValidWay(way) || !program_.PlcLinks[way].ResultServerRuns())
        return;
    // The record is stored before clients are told they may send, so a client never finds the slot
    // empty.
    program_.PlcLinks[way].StoreMeasurementRecord(diameter, r);
    program_.PlcLinks[way].CanSendToClients(0);
}

void CProgramWorkerPeers::ClearResultServerData(int way) {
    if (ValidWay(way))
        program_.PlcLinks[way].ClearObjectRecords();
}

void CProgramWorkerPeers::ClearDiagram(int way) {
    // XTDiagrams lives as long as the program, so the clear is requested even while the diagram
    // thread does not run.
    program_.XTDiagrams.RequestClear(way);
}

void CProgramWorkerPeers::AddDiagramValue(int way, double value) {
    if (CXTDiagrammThread* diagrams = program_.XTDiagrammThread.load())
        diagrams->SetResult(way, value);
}

void CProgramWorkerPeers::Delete3DModel() {
    if (TOpenGLThread* view = program_.OpenGLThread.load())
        view->Delete3DModel();
}

void CProgramWorkerPeers::ShowContour(int way, const std::vector<std::complex<double>>& contour,
                                      bool flat) {
    // No null check: the sinks are set before FormShow starts any worker, and they outlive
    // FormClose.
    program_.LivePicture().ShowContour(way, contour, flat);
}

void CProgramWorkerPeers::ClearResultDisplay(int way) {
    program_.LivePicture().ClearResultDisplay(way);
}

void CProgramWorkerPeers::ShowProofCheck(int way, const structProofCheckResult& r) {
    program_.LivePicture().ShowProofCheck(way, r);
}

void CProgramWorkerPeers::ShowDiameterCircle(int way, const double* values5) {
    program_.LivePicture().ShowDiameterCircle(way, values5);
}

void CProgramWorkerPeers::ShowSingleMeasurement(int way, const structSingleMeasDataForDrawing* d) {
    program_.LivePicture().ShowSingleMeasurement(way, d);
}

} // namespace tarvix
