/*
 * Decides for each scan index whether it becomes a snapshot, and which position and travel it
 * carries. Encoder works on the master scanner's counts, while Time and ReplayTime work on
 * accumulators that grow by one TimeResolution per snapshot. Each of them can write the shared
 * last-encoder atomic, and Encoder reads that atomic as the reference for the next count.
 */
#include "measure/EncoderGate.h"

#include <cmath>

namespace tarvix {

namespace {
// A larger difference between two counts is an encoder jump (power cycle,
// overflow), not conveyor travel: re-reference instead of measuring it.
constexpr double kEncoderJump = 99999999.0;
} // namespace

// Example: -1 truncates to -1 and fmod keeps it at -1; adding 2^32 gives 4294967295, which casts
// back to -1. Likewise 3e9 gives the int32 value -1294967296.
int32_t WrapToInt32(double v) {
    if (!std::isfinite(v))
        return 0;
    constexpr double kRange = 4294967296.0;
    double m = std::fmod(std::trunc(v), kRange);
    if (m < 0.0)
        m += kRange;
    return static_cast<int32_t>(static_cast<uint32_t>(m));
}

GateResult CEncoderGate::Encoder(int32_t e, bool objectRunning, std::atomic<bool>& resetRequest,
                                 const GateSettings& s, bool checkTravel) {
    const double coef = s.EncoderCoef == 0.0 ? 1.0 : s.EncoderCoef;
    // In double so that counts at both ends of the 32-bit range cannot overflow.
    const double last = lastEncoder_.load(std::memory_order_relaxed);
    const double counts = std::fabs(last - static_cast<double>(e));
    GateResult r;
    r.E = e;
    // A jump only re-references: nothing is accepted, D stays 0 and the start reference is kept.
    if (counts > kEncoderJump) {
        lastEncoder_.store(e, std::memory_order_relaxed);
        return r;
    }
    if (objectRunning) {
        r.D = (static_cast<double>(e) - startReference_) * coef;
    } else {
        startReference_ = e;
    }
    // Too little travel drops the index before the direction test, so a small backward step sets
    // no pending 3D reset. Example: with resolution 0.5 mm and coef 0.1, 4 counts give 0.4 and are
    // dropped, while 5 counts give 0.5 and pass.
    if (checkTravel && s.EncoderResolution > counts * coef)
        return r;
    // A falling count is never accepted. Without MoveInBothDirections the reference stays at the
    // higher count (or at 0 after a reset request), so snapshots resume only once the count rises
    // past it.
    if (static_cast<double>(e) < last) {
        if (resetRequest.exchange(false))
            lastEncoder_.store(0, std::memory_order_relaxed);
        reset3DPending_ = true;
        if (s.MoveInBothDirections) {
            lastEncoder_.store(e, std::memory_order_relaxed);
            startReference_ = e;
        }
        return r;
    }
    r.Clear3D = reset3DPending_;
    reset3DPending_ = false;
    lastEncoder_.store(e, std::memory_order_relaxed);
    r.Accepted = true;
    return r;
}

GateResult CEncoderGate::Time(bool objectRunning, const GateSettings& s) {
    if (!objectRunning)
        startReference_ = timeAccumulator_;
    const double before = timeAccumulator_;
    timeAccumulator_ += s.TimeResolution;
    GateResult r;
    r.Accepted = true;
    r.E = WrapToInt32(timeAccumulator_);
    // D counts from the value before the increase, so the first snapshot after an idle call has a
    // D of exactly one TimeResolution.
    r.D = before - startReference_;
    lastEncoder_.store(r.E, std::memory_order_relaxed);
    return r;
}

GateResult CEncoderGate::ReplayTime(bool objectRunning, const GateSettings& s) {
    if (!objectRunning)
        replayAccumulator_ = 0.0;
    GateResult r;
    r.Accepted = true;
    r.E = WrapToInt32(replayAccumulator_);
    r.D = r.E;
    replayAccumulator_ += s.TimeResolution;
    lastEncoder_.store(r.E, std::memory_order_relaxed);
    return r;
}

} // namespace tarvix
