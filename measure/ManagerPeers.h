#pragma once
// What the measure manager asks of the program around it, besides the PLC
// sides of the ways (IWayPlc), the switch board and display values of the
// stores and the display sinks: the calibration run, the scanners' fields of
// view and lost links, the cross-section workers' bottom teach-in and the
// replay notices. The program implements every call; a test fake must too.
#include "geometry/Point.h"

#include <cstdint>

namespace tarvix {

class IMeasureManagerPeers {
public:
    virtual ~IMeasureManagerPeers() = default;

    // Main thread, posted by the manager and never awaited: start a
    // calibration run.
    virtual void DoCalibration() = 0;

    // Field-of-view corners of scanner `scanner` in its own coordinates;
    // false while unknown.
    virtual bool ScannerRangeCorners(int scanner, Point corners[4]) const = 0;

    // Scanner links: how often a connected scanner link was lost since start,
    // all scanners together. Any change tells the manager that measuring was
    // interrupted.
    virtual uint32_t ScannerLinksLost() const = 0;

    // The first existing cross-section worker of `way` teaches the virtual
    // bottom from its next snapshot.
    virtual void RequestBottomTeach(int way) = 0;

    // Replay: the file is about to be indexed / has been indexed ("Reading is
    // complete"). Called from the manager's thread; must not block it.
    virtual void ReplayIndexing() = 0;
    virtual void ReplayReadingComplete() = 0;
};

} // namespace tarvix
