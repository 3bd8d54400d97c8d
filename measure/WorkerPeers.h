#pragma once
// Everything a cross-section worker and a volume thread tell or ask the parts
// around them that are not plain stores: the measure manager's display fields
// and object flag, the main window's diagrams, the live picture and the 3D
// view, and the way's PLC server pair. Each call does nothing (or answers
// "not there") until the part that owns it fills it in. Called from the
// worker and volume threads.
#include <complex>
#include <vector>

#include "measure/MeasuringMethods.h"
#include "measure/ResultRecords.h"

namespace tarvix {

class IMeasureWorkerPeers {
public:
    virtual ~IMeasureWorkerPeers() = default;

    // --- measure manager
    // Whether measuring is switched on for the way (PLC signal or operator).
    virtual bool WayActive(int way) const {
        (void)way;
        return false;
    }
    // The manager's flag that an object passes on some way.
    virtual bool ObjectInProgress() const { return false; }
    virtual void SetObjectInProgress(bool inProgress) { (void)inProgress; }
    // Display values of the way: latest area (or first value) and point count,
    // current object record and entry count, cross-sections per second.
    virtual void ShowWayArea(int way, double area) {
        (void)way;
        (void)area;
    }
    virtual void ShowWayPointCount(int way, int count) {
        (void)way;
        (void)count;
    }
    virtual void ShowObjectProgress(int way, unsigned objectIndex, unsigned goodSnaps) {
        (void)way;
        (void)objectIndex;
        (void)goodSnaps;
    }
    virtual void ShowCrossSectionsPerSecond(int way, unsigned rate) {
        (void)way;
        (void)rate;
    }
    // Smoothed diameter (field order of structMeasureDiameterResult) and single values.
    virtual void ShowDiameter(int way, const structMeasureDiameterResult& r) {
        (void)way;
        (void)r;
    }
    virtual void ShowSingle(int way, const double values[4]) {
        (void)way;
        (void)values;
    }

    // --- main window: value-over-time diagrams and 3D model
    virtual void ClearDiagram(int way) { (void)way; }
    virtual void AddDiagramValue(int way, double value) {
        (void)way;
        (void)value;
    }
    virtual void Delete3DModel() {}

    // --- live picture (only while the drawing thread exists and draws)
    virtual void ShowContour(int way, const std::vector<std::complex<double>>& contour, bool flat) {
        (void)way;
        (void)contour;
        (void)flat;
    }
    virtual void ClearResultDisplay(int way) { (void)way; }
    virtual void ShowProofCheck(int way, const structProofCheckResult& r) {
        (void)way;
        (void)r;
    }
    // Diameter, smallest and largest diameter, centre X and Z; null clears.
    virtual void ShowDiameterCircle(int way, const double* values5) {
        (void)way;
        (void)values5;
    }
    // Drawing data of a single measurement; null clears.
    virtual void ShowSingleMeasurement(int way, const structSingleMeasDataForDrawing* d) {
        (void)way;
        (void)d;
    }

    // --- the way's PLC server pair
    // Both the command interpreter and the result server of the way exist.
    virtual bool ServerPairRuns(int way) const {
        (void)way;
        return false;
    }
    virtual void SetBusyAndMeasurementNotReady(int way, bool busy) {
        (void)way;
        (void)busy;
    }
    virtual void SetLastMeasuredObj(int way, int index) {
        (void)way;
        (void)index;
    }
    // A record to build object record `index` (0..9) in; null without server.
    // Only the way's volume thread writes it; PublishObjectRecord then hands
    // the finished record to the result server in one piece.
    virtual structObjectRecord* ObjectRecordSlot(int way, int index) {
        (void)way;
        (void)index;
        return nullptr;
    }
    virtual void PublishObjectRecord(int way, int index) {
        (void)way;
        (void)index;
    }
    // Hands a diameter (or single-measurement) record to the result server
    // and asks it to send.
    virtual void SendMeasurementRecord(int way, bool diameter, const structMeasurementRecord& r) {
        (void)way;
        (void)diameter;
        (void)r;
    }
    // Buffer reset of the way: clears the result server's records.
    virtual void ClearResultServerData(int way) { (void)way; }
};

} // namespace tarvix
