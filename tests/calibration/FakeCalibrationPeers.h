#pragma once
// A stand-in for what an alignment run talks to: the measure manager's
// capture, way 0's volume thread and loop server 0's interpreter.
#include "BodyViews.h"
#include "calibration/CalibrationRun.h"

#include <utility>
#include <vector>

namespace tarvix::test_bodies {

class FakePeers : public ICalibrationPeers {
public:
    bool ManagerExists() const override { return true; }
    void SetCaptureMode(bool on) override { captureMode = on; }
    bool TakeCaptureUpdated() override { return std::exchange(updated, false); }
    void CopyCaptureBuffer(int scanner, Point* out) const override {
        std::copy(capture[scanner].begin(), capture[scanner].end(), out);
    }
    bool VolumeThreadExists() const override { return volumeThread; }
    void MeasureAndSendToServer(int objectIndex) override { sent.push_back(objectIndex); }
    void SetSystemError(bool failed) override { systemError = failed ? 1 : 0; }
    bool AnyCommandInterpreter() const override { return plc; }

    // The manager's next snapshot: every scanner's capture.
    void Snapshot(const std::vector<Point> (&views)[4]) {
        for (int s = 0; s < 4; ++s)
            capture[s] = views[s];
        updated = true;
    }

    std::vector<Point> capture[4] = {
        std::vector<Point>(kProfilePoints), std::vector<Point>(kProfilePoints),
        std::vector<Point>(kProfilePoints), std::vector<Point>(kProfilePoints)};
    bool captureMode = false;
    bool updated = false;
    bool volumeThread = true;
    bool plc = true;
    int systemError = -1;
    std::vector<int> sent;
};

// The four scanners of a ring around the square body, each seeing its corner
// from a pose moved by (dx, dz): the views of one snapshot.
struct RingViews {
    std::vector<Point> views[4];
};
inline RingViews SquareViews(double dx = 0, double dz = 0) {
    RingViews r;
    for (int s = 0; s < 4; ++s)
        r.views[s] = SeenSquareCorner(RingPose(s, 500, 0.05 * s, dx, dz), s, 100);
    return r;
}

} // namespace tarvix::test_bodies
