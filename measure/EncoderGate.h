#pragma once
#include <atomic>
#include <cstdint>

namespace tarvix {

// The conveyor axis settings that decide which scan indexes become snapshots.
struct GateSettings {
    double EncoderResolution = 0.5; // minimum travel between snapshots, mm
    double EncoderCoef = 1.0;       // mm per encoder count; 0 is read as 1.0
    double TimeResolution = 1.0;    // time value added per snapshot in time mode
    bool MoveInBothDirections = false;
};

// What the gate made of one scan index.
struct GateResult {
    bool Accepted = false;
    int32_t E = 0;        // encoder count (or time value) of the snapshot
    double D = 0.0;       // travel since the start of the current object
    bool Clear3D = false; // the conveyor went backwards earlier: reset the 3D model
};

// Accepts or drops scan indexes by encoder travel or by a time base. It keeps
// the start reference of the current object, the two time accumulators (live
// and replay) and the pending 3D reset between calls; LastEncoder lives in
// the manager because the scanner control thread resets it after a
// synchronised start.
class CEncoderGate {
public:
    explicit CEncoderGate(std::atomic<int32_t>& lastEncoder) : lastEncoder_(lastEncoder) {}

    // Encoder mode. `objectRunning`: some way is active and an object is in
    // progress. `checkTravel` is false in replay, where the recorded
    // snapshots were already spaced when they were taken. A pending
    // `resetRequest` is consumed when the count drops.
    GateResult Encoder(int32_t e, bool objectRunning, std::atomic<bool>& resetRequest,
                       const GateSettings& s, bool checkTravel);

    // Time mode, live: every index is taken, the accumulator grows by
    // TimeResolution per snapshot.
    GateResult Time(bool objectRunning, const GateSettings& s);

    // Time mode, replay: its own accumulator, restarted at 0 while no object
    // runs; e and d are the value before the increase.
    GateResult ReplayTime(bool objectRunning, const GateSettings& s);

private:
    std::atomic<int32_t>& lastEncoder_;
    double startReference_ = 0.0;
    double timeAccumulator_ = 0.0;
    double replayAccumulator_ = 0.0;
    bool reset3DPending_ = false;
};

// A time value as a 32-bit count: truncated toward zero and wrapped modulo
// 2^32 like an encoder counter, so that a time base running for weeks keeps
// advancing the snapshot positions (which are read as unsigned counts).
// Values that are not finite give 0.
int32_t WrapToInt32(double v);

} // namespace tarvix
