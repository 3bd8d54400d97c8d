#pragma once
#include <complex>
#include <cstdint>

namespace tarvix {

// Everything the measure manager asks of or tells the parts around it that
// are not plain stores: the live picture, the 3D view, the main window, the
// PLC command interpreters, the scanner links and the cross-section workers.
// Each call does nothing (or answers "not there") until the part that owns it
// fills it in; the manager calls them from its own thread unless noted.
class IMeasureManagerPeers {
public:
    virtual ~IMeasureManagerPeers() = default;

    // PLC command interpreter of server `way`: whether it exists, its
    // measure-enable signal and (server 0) the job number the PLC asks for.
    virtual bool PlcRuns(int way) const {
        (void)way;
        return false;
    }
    virtual bool PlcMeasureEnable(int way) const {
        (void)way;
        return false;
    }
    virtual int PlcRequestedJob() const { return -1; }

    // Main thread: start a calibration run (main window's DoCalibration).
    virtual void DoCalibration() {}
    // Sets the main window's four ClearDiagram flags (value-over-time diagrams).
    virtual void ClearDiagrams() {}

    // Field-of-view corners of scanner `scanner` in its own coordinates
    // (false while unknown).
    virtual bool ScannerRangeCorners(int scanner, std::complex<double> corners[4]) const {
        (void)scanner;
        (void)corners;
        return false;
    }
    // Live picture: the transformed corners of one scanner's measuring range,
    // then the merged profile (`count` points, point k of scanner s at s*1280+k).
    virtual void ShowScannerRange(int scanner, const std::complex<double> corners[4]) {
        (void)scanner;
        (void)corners;
    }
    virtual void ShowLiveProfile(const std::complex<double>* points, int count) {
        (void)points;
        (void)count;
    }

    // 3D view: whether it exists, whether it draws (exists and not paused),
    // adding one way's points of the current snapshot to the 3D collection,
    // handing the collection over with the travelled distance, and deleting
    // the model (after the conveyor went backwards).
    virtual bool View3DExists() const { return false; }
    virtual bool View3DDrawing() const { return false; }
    virtual void Append3D(int way, const std::complex<double>* points, const uint8_t* intensities,
                          int count) {
        (void)way;
        (void)points;
        (void)intensities;
        (void)count;
    }
    virtual void Hand3D(double travel) { (void)travel; }
    virtual void Delete3DModel() {}

    // The temperatures of scanners 0..3 of the latest live profile, for the
    // four ways' result buffers (sent in the object records).
    virtual void SetScannerTemperatures(const int32_t temperatures[4]) { (void)temperatures; }

    // Scanner links: how often a connected scanner link was lost since start,
    // all scanners together. Any change tells the manager that measuring was
    // interrupted.
    virtual uint32_t ScannerLinksLost() const { return 0; }

    // Cross-section workers: ask the first existing worker of `way` to teach
    // the virtual bottom from its next snapshot.
    virtual void RequestBottomTeach(int way) { (void)way; }

    // Replay: the file is about to be indexed / has been indexed ("Reading is
    // complete"). Must not block the manager.
    virtual void ReplayIndexing() {}
    virtual void ReplayReadingComplete() {}
};

} // namespace tarvix
