#pragma once
// The live profiles of the scanner settings dialog. While the dialog is shown,
// each scanner link hands every profile it writes into the profile store to a
// sink as well; the dialog's drawing reads the newest one. The hand-over takes
// no lock: each scanner has three buffers, the receive thread fills one and
// swaps it in, the main thread swaps out the newest. A profile is never torn,
// and neither side waits for the other.
#include "measure/Limits.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace tarvix {

// Receives the profiles of the scanner links. Called on the receive thread of
// scanner `scanner` with kProfilePoints points (snapshot convention: z
// negated, an inverted scanner already mirrored; (0, 0) = no point) and as
// many intensity bytes. Must not block.
class ILiveProfileSink {
public:
    virtual ~ILiveProfileSink() = default;
    virtual void LiveProfile(int scanner, const Point* points, const uint8_t* intensities) = 0;
};

// The dialog's `LivePoints` and `LiveIntensities`: one writer per scanner (its
// receive thread), one reader (the main thread). Allocated once, zeroed.
class CScannerLiveBuffers : public ILiveProfileSink {
public:
    CScannerLiveBuffers();

    void LiveProfile(int scanner, const Point* points, const uint8_t* intensities) override;

    // Main thread: makes the newest profile handed over for `scanner` the one
    // LivePoints() and LiveIntensities() show; keeps the shown one when no new
    // profile arrived. Returns whether a new one was taken.
    bool TakeNewest(int scanner);
    const Point* LivePoints(int scanner) const;
    const uint8_t* LiveIntensities(int scanner) const;

    // Zeroes every buffer. Only while no link hands profiles to this object.
    void Clear();

private:
    struct Profile {
        Point points[kProfilePoints];
        uint8_t intensities[kProfilePoints];
    };
    // Three profiles per scanner: the writer's, the reader's and the one in
    // between. `spare` holds the index of the one in between and kFresh when
    // the writer put it there after the reader last took one.
    struct Scanner {
        Profile profile[3];
        std::atomic<uint8_t> spare{2};
        uint8_t writing = 0; // receive thread only
        uint8_t reading = 1; // main thread only
    };
    static constexpr uint8_t kFresh = 4;
    static constexpr uint8_t kIndex = 3;

    std::unique_ptr<Scanner[]> scanners_;
};

} // namespace tarvix
