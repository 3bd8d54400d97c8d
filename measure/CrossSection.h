#pragma once
// The geometry of one volume cycle: from a way's snapshot to a closed contour
// and its cross-section area. Plain computation, no threads and no settings
// access: the worker passes a copy of the settings it needs.
#include <utility>
#include <vector>

#include "geometry/Point.h"
#include "measure/Limits.h"

namespace tarvix {

inline constexpr int kContourBinCount = 30;

struct CrossSectionSettings {
    bool MoveToCenter = false;
    bool FillHolesInContour = false;
    bool UseVirtualBottom = false;     // CheckBoxUseVirtualBottom
    std::vector<double> BottomPolynom; // CoefsForBottomPolynom, constant term first
    double BottomDistanceForFilter = 5.0;
};

// Shifts the non-zero points of `points` so that the sample's robust bounding
// box (ignoring the ten outermost points on each side) is centred on the
// origin. Returns the shift that was subtracted; (0, 0) when `moveToCenter` is
// off or the sample holds fewer than 31 usable points. `flat` tells whether the
// sample is more than twice as wide as high.
// `scratch`, if given, is used as working storage instead of a temporary.
Point MoveCoordinatesToCenter(Point* points, int count, const Point* sample, int sampleCount,
                              bool& flat, bool moveToCenter, std::vector<Point>* scratch = nullptr);

// Shoelace area of a contour (|sum| / 2). Unless `fillHoles` is set, segments of
// 50 mm or more are left out, so a gap in the contour is not bridged.
double CrossSectionArea(const std::vector<Point>& contour, bool fillHoles);

struct structContourBin {
    std::vector<Point> Points;
    double LowestZ = 0.0;
    double HighestZ = 0.0;
    bool HasPoints = false;
};

// Orders (key, index) pairs by key, ties by index, for keys in [0, 4] (the
// angle order keys of a contour): the pairs are dealt into buckets by key and
// each bucket is sorted on its own, which for keys spread round a contour is
// close to one pass. `scratch` and `counts` are work buffers.
void OrderAngleKeys(std::vector<std::pair<double, uint32_t>>& keys,
                    std::vector<std::pair<double, uint32_t>>& scratch,
                    std::vector<uint32_t>& counts);

// Work buffers of one cross-section worker; they keep their capacity between
// snapshots so that a cycle does not allocate once they have grown.
class CCrossSection {
public:
    CCrossSection();

    // Collects the snapshot's points (closing the contour along the virtual
    // bottom when it is in use), centres them, sorts them into 30 bins across
    // the conveyor and assembles the contour. `snapshot` holds 5120 points.
    void Build(const Point* snapshot, const CrossSectionSettings& s);

    int PointCount() const { return WorkCount; }
    bool Flat() const { return IsFlat; }
    Point Shift() const { return CenterShift; }
    // Whether the parts were joined into a closed contour.
    bool Closed() const { return IsClosed; }
    // The assembled, closed contour; when a part had fewer than 3 points, the
    // upper part alone.
    const std::vector<Point>& Contour() const { return Upper; }

    // The parts as built by the last call (exposed for the live picture and tests).
    std::vector<Point> Upper, LeftEdge, Lower, RightEdge;
    structContourBin Bins[kContourBinCount];

private:
    void Collect(const Point* snapshot, const CrossSectionSettings& s);
    void FillBins();
    void SplitBins();
    void Assemble();
    // Orders `part` by the polar angle of its points around `centre`, in
    // [0, 2 pi) or in (-pi, pi].
    void SortByAngle(std::vector<Point>& part, Point centre, bool fromZeroToTwoPi);

    std::vector<Point> Work; // the compacted points of the snapshot, capacity 5120
    int WorkCount = 0;
    double SmallestX = 0.0;
    double LargestX = 0.0;
    bool IsFlat = false;
    bool IsClosed = false;
    Point CenterShift{};
    std::vector<Point> Sample;                     // scratch for the centring
    std::vector<std::pair<double, Point>> Angles;  // scratch for the angle order
    std::vector<std::pair<double, uint32_t>> Keys; // scratch for the round contour's order
    std::vector<Point> Ordered;                    // the round contour in order, swapped in
    std::vector<std::pair<double, uint32_t>> KeyScratch;
    std::vector<uint32_t> KeyCounts;
};

} // namespace tarvix
