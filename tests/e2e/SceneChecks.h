// What the end-to-end tests hold a measured object to, and how they match
// the records the client receives to the objects the simulator reports.
#pragma once

#include "E2eSession.h"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <vector>

namespace tarvix::e2e {

// The configs the simulator writes put the cross-sections this far apart.
constexpr double kStepMm = 2.0;

// Volume: the contours are polygons through the scanner points, whose chords
// cut off a little of every round cross-section, and on a belt the bottom
// filter takes a few millimetres off the foot; one pass measures 0.2..0.5 %
// too little on the ring and 0.2..1.2 % on the belt (see the README's
// accuracy table). 2 % leaves room for a missed line on a loaded machine and
// still catches a wrong scale, a lost scanner or an object cut in two.
constexpr double kVolumeTolPct = 2.0;
// Length: the raster runs from the first to the last cross-section with an
// area; a round end (a sphere's pole) has none, so up to one step is missed
// at each end, and a missed line costs another step. A wrong encoder scale
// of 1 % is 6 mm on a 600 mm object.
constexpr double kLengthTolMm = 2 * kStepMm;

// For each record, the objects whose span it overlaps at all, and the one it
// covers best (more than half of the union of both spans), if any.
struct Match {
    std::vector<int> touched;
    std::optional<Truth> best;
};

inline Match MatchRecord(const Record& r, const std::vector<Truth>& truths) {
    Match m;
    double bestOverlap = 0.5;
    for (const Truth& t : truths) {
        const double o = Overlap(r, t);
        if (o > 0)
            m.touched.push_back(t.index);
        if (o > bestOverlap) {
            bestOverlap = o;
            m.best = t;
        }
    }
    return m;
}

inline std::string Describe(const std::vector<Record>& records, const std::vector<Truth>& truths) {
    std::string text;
    for (const Truth& t : truths)
        text += fmt::format("object {} {}: volume {:.0f} length {:.1f} counts {:.0f}..{:.0f}\n",
                            t.index, t.shape, t.volume, t.length, t.first, t.last);
    for (const Record& r : records)
        text +=
            fmt::format("record {}: {} areas, volume {:.0f} length {:.1f} counts {:.0f}..{:.0f}\n",
                        r.index, r.areas, r.volume, r.length, r.start, r.end);
    return text;
}

} // namespace tarvix::e2e
