#include "measure/CrossSection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "geometry/Comparators.h"
#include "geometry/MessTools.h"

namespace tarvix {

namespace {

constexpr double kBigGap = 50.0;

} // namespace

Point MoveCoordinatesToCenter(Point* points, int count, const Point* sample, int sampleCount,
                              bool& flat, bool moveToCenter, std::vector<Point>* scratch) {
    flat = false;
    if (!moveToCenter)
        return {};
    std::vector<Point> local;
    std::vector<Point>& c = scratch ? *scratch : local;
    c.clear();
    const int stride = sampleCount <= 599 ? 1 : 5;
    for (int i = 0; i < sampleCount; i += stride)
        if (!IsNoPoint(sample[i]))
            c.push_back(sample[i]);
    const int n = static_cast<int>(c.size());
    if (n < 31)
        return {};
    // Positions 10 and n - 10 of the sorted order; nth_element finds the same values.
    auto byX = [](const Point& a, const Point& b) { return a.real() < b.real(); };
    auto byZ = [](const Point& a, const Point& b) { return a.imag() < b.imag(); };
    std::nth_element(c.begin(), c.begin() + 10, c.end(), byX);
    const double xlo = c[10].real();
    std::nth_element(c.begin(), c.begin() + (n - 10), c.end(), byX);
    const double xhi = c[n - 10].real();
    std::nth_element(c.begin(), c.begin() + 10, c.end(), byZ);
    const double zlo = c[10].imag();
    std::nth_element(c.begin(), c.begin() + (n - 10), c.end(), byZ);
    const double zhi = c[n - 10].imag();

    const Point shift((xlo + xhi) * 0.5, (zlo + zhi) * 0.5);
    for (int i = 0; i < count; ++i)
        if (!IsNoPoint(points[i]))
            points[i] -= shift;
    flat = 2.0 * (zhi - zlo) < (xhi - xlo);
    return shift;
}

double CrossSectionArea(const std::vector<Point>& contour, bool fillHoles) {
    double sum = 0.0;
    for (size_t i = 0; i + 1 < contour.size(); ++i) {
        const Point& a = contour[i];
        const Point& b = contour[i + 1];
        if (!fillHoles && std::abs(b - a) >= kBigGap)
            continue;
        sum += a.real() * b.imag() - a.imag() * b.real();
    }
    return std::fabs(sum) * 0.5;
}

void OrderAngleKeys(std::vector<std::pair<double, uint32_t>>& keys,
                    std::vector<std::pair<double, uint32_t>>& scratch,
                    std::vector<uint32_t>& counts) {
    using Key = std::pair<double, uint32_t>;
    const auto less = [](const Key& a, const Key& b) {
        return a.first < b.first || (a.first == b.first && a.second < b.second);
    };
    const size_t n = keys.size();
    constexpr size_t kSmall = 32;
    if (n <= kSmall) {
        std::sort(keys.begin(), keys.end(), less);
        return;
    }
    // About two keys per bucket; a key outside [0, 4] (none for a finite
    // point) goes to the first or last bucket and is still ordered.
    const size_t buckets = n / 2;
    const double scale = static_cast<double>(buckets) / 4.0;
    const auto bucketOf = [&](double key) {
        const double b = key * scale;
        return b >= 0.0 ? std::min(buckets - 1, static_cast<size_t>(std::min(b, 1e18))) : size_t{0};
    };
    counts.assign(buckets + 1, 0);
    for (const Key& k : keys)
        ++counts[bucketOf(k.first) + 1];
    for (size_t b = 1; b <= buckets; ++b)
        counts[b] += counts[b - 1];
    scratch.resize(n);
    for (const Key& k : keys)
        scratch[counts[bucketOf(k.first)]++] = k;
    // counts[b] is now the end of bucket b, and the start of bucket b + 1.
    size_t begin = 0;
    for (size_t b = 0; b < buckets; ++b) {
        const size_t end = counts[b];
        if (end - begin > kSmall) {
            std::sort(scratch.begin() + long(begin), scratch.begin() + long(end), less);
        } else {
            for (size_t i = begin + 1; i < end; ++i) {
                const Key k = scratch[i];
                size_t j = i;
                for (; j > begin && less(k, scratch[j - 1]); --j)
                    scratch[j] = scratch[j - 1];
                scratch[j] = k;
            }
        }
        begin = end;
    }
    keys.swap(scratch);
}

CCrossSection::CCrossSection() {
    Work.reserve(kSnapshotPoints);
    Sample.reserve(kSnapshotPoints);
    Angles.reserve(kSnapshotPoints);
    Keys.reserve(kSnapshotPoints);
    KeyScratch.reserve(kSnapshotPoints);
    KeyCounts.reserve(kSnapshotPoints / 2 + 2);
    Ordered.reserve(kSnapshotPoints + 1);
    for (auto* v : {&Upper, &LeftEdge, &Lower, &RightEdge})
        v->reserve(kSnapshotPoints + 1);
}

void CCrossSection::Collect(const Point* snapshot, const CrossSectionSettings& s) {
    Work.clear();
    // The extent is gathered in locals: kept in the members it would go
    // through memory with every point.
    double smallest = std::numeric_limits<double>::max();
    double largest = std::numeric_limits<double>::lowest();
    if (!s.UseVirtualBottom) {
        for (int i = 0; i < kSnapshotPoints; ++i) {
            const Point& p = snapshot[i];
            if (IsNoPoint(p))
                continue;
            Work.push_back(p);
            smallest = std::min(smallest, p.real());
            largest = std::max(largest, p.real());
        }
        SmallestX = smallest;
        LargestX = largest;
        return;
    }

    // The extent of the kept points, wherever the way lies across the
    // conveyor (a way more than a metre from the origin included).
    SmallestX = smallest;
    LargestX = largest;
    bool any = false;
    for (int i = 0; i < kSnapshotPoints && !any; i += 5)
        any = !IsNoPoint(snapshot[i]);
    if (!any)
        return;
    const std::vector<double>& bottom = s.BottomPolynom;
    auto height = [&](const Point& p) { return p.imag() - MessTools.F(p.real(), bottom); };
    for (int i = 0; i < kSnapshotPoints; ++i) {
        const Point& p = snapshot[i];
        if (IsNoPoint(p) || !(height(p) > s.BottomDistanceForFilter))
            continue;
        Work.push_back(p);
        smallest = std::min(smallest, p.real());
        largest = std::max(largest, p.real());
    }
    SmallestX = smallest;
    LargestX = largest;
    if (!(LargestX > SmallestX))
        return;

    // The feet of the object: its lowest points near either side. The contour
    // is closed along the bottom between them. Heights within a millimetre of
    // the least count as equally low and the outermost of them is the foot:
    // on a level top every height ties up to rounding and noise, and a foot
    // picked by those would land anywhere in the 10 mm and cut a wedge off.
    constexpr double kNearEdge = 10.0;
    constexpr double kEquallyLow = 1.0;
    double leftLow = std::numeric_limits<double>::max();
    double rightLow = std::numeric_limits<double>::max();
    for (const Point& p : Work) {
        if (p.real() < SmallestX + kNearEdge)
            leftLow = std::min(leftLow, height(p));
        if (p.real() > LargestX - kNearEdge)
            rightLow = std::min(rightLow, height(p));
    }
    double from = std::numeric_limits<double>::max();
    double to = std::numeric_limits<double>::lowest();
    for (const Point& p : Work) {
        if (p.real() < SmallestX + kNearEdge && height(p) <= leftLow + kEquallyLow)
            from = std::min(from, p.real());
        if (p.real() > LargestX - kNearEdge && height(p) <= rightLow + kEquallyLow)
            to = std::max(to, p.real());
    }
    if (!(from <= to))
        return;
    // Whole millimetres from the left foot, and the right foot itself: the
    // closing ends where the object does, not up to a millimetre before.
    const size_t kept = Work.size();
    for (size_t m = 0; kept + m < static_cast<size_t>(kSnapshotPoints); ++m) {
        const double x = from + static_cast<double>(m);
        if (!(x < to)) {
            Work.push_back(Point(to, MessTools.F(to, bottom)));
            break;
        }
        Work.push_back(Point(x, MessTools.F(x, bottom)));
    }
}

void CCrossSection::FillBins() {
    for (auto& b : Bins) {
        b.Points.clear();
        b.LowestZ = 0.0;
        b.HighestZ = 0.0;
        b.HasPoints = false;
    }
    if (!(SmallestX < LargestX) || Work.empty())
        return;
    const double width = LargestX - SmallestX;
    for (const Point& p : Work) {
        double k = std::trunc((p.real() - SmallestX) * kContourBinCount / width);
        // The points at the largest X close the last bin instead of falling
        // out of the range: they may be a whole wall of the object.
        if (k == kContourBinCount)
            k = kContourBinCount - 1;
        if (!(k >= 0.0 && k <= kContourBinCount - 1))
            continue;
        structContourBin& b = Bins[static_cast<int>(k)];
        if (!b.HasPoints) {
            b.LowestZ = b.HighestZ = p.imag();
            b.HasPoints = true;
        } else {
            b.LowestZ = std::min(b.LowestZ, p.imag());
            b.HighestZ = std::max(b.HighestZ, p.imag());
        }
        b.Points.push_back(p);
    }
}

void CCrossSection::SplitBins() {
    Upper.clear();
    LeftEdge.clear();
    Lower.clear();
    RightEdge.clear();
    for (int k = 0; k < kContourBinCount; ++k) {
        const structContourBin& b = Bins[k];
        if (b.Points.size() < 2 || !(b.HighestZ - b.LowestZ > 1.0))
            continue;
        if (k == kContourBinCount - 1) {
            RightEdge.insert(RightEdge.end(), b.Points.begin(), b.Points.end());
        } else if (k == 0) {
            LeftEdge.insert(LeftEdge.end(), b.Points.begin(), b.Points.end());
        } else {
            const double middle = (b.HighestZ + b.LowestZ) * 0.5;
            for (const Point& p : b.Points)
                (p.imag() > middle ? Upper : Lower).push_back(p);
        }
    }
}

void CCrossSection::SortByAngle(std::vector<Point>& part, Point centre, bool fromZeroToTwoPi) {
    Angles.clear();
    for (const Point& p : part) {
        double angle = std::arg(p - centre);
        if (fromZeroToTwoPi && angle < 0.0)
            angle += 2.0 * std::numbers::pi;
        Angles.emplace_back(angle, p);
    }
    std::sort(Angles.begin(), Angles.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < Angles.size(); ++i)
        part[i] = Angles[i].second;
}

void CCrossSection::Assemble() {
    IsClosed = false;
    if (Upper.size() < 3 || Lower.size() < 3)
        return;
    if (IsFlat) {
        // An edge bin holds the wall and a stretch of the top and of the
        // bottom beside it. Its points are walked around the middle of the
        // bin's inner boundary: top to bottom along the left edge, bottom to
        // top along the right one. On a wall that is the order of the
        // heights; along a level top or bottom, whose heights tie up to
        // rounding and noise, it is the order along the surface, so the
        // contour does not cut across the bin.
        const double width = (LargestX - SmallestX) / kContourBinCount;
        const Point leftCentre(SmallestX + width, (Bins[0].HighestZ + Bins[0].LowestZ) * 0.5);
        const Point rightCentre(
            LargestX - width,
            (Bins[kContourBinCount - 1].HighestZ + Bins[kContourBinCount - 1].LowestZ) * 0.5);
        // Angles in [0, 2 pi) from the left centre run from its top over its
        // left to its bottom; in (-pi, pi] from the right centre from its
        // bottom over its right to its top.
        SortByAngle(LeftEdge, leftCentre, true);
        SortByAngle(RightEdge, rightCentre, false);
        std::sort(Upper.begin(), Upper.end(),
                  [](const Point& a, const Point& b) { return a.real() > b.real(); });
        std::sort(Lower.begin(), Lower.end(),
                  [](const Point& a, const Point& b) { return a.real() < b.real(); });
    }
    Upper.insert(Upper.end(), LeftEdge.begin(), LeftEdge.end());
    Upper.insert(Upper.end(), Lower.begin(), Lower.end());
    Upper.insert(Upper.end(), RightEdge.begin(), RightEdge.end());
    if (!IsFlat) {
        // Each key is computed once, not once per comparison; the key orders
        // by GetAngle without an arc tangent per point.
        // The sort moves a key and an index, not the point beside its key.
        Keys.clear();
        for (size_t i = 0; i < Upper.size(); ++i) {
            const double key = AngleOrderKey(Upper[i]);
            // A point that is not a number (a bottom polynomial gone out of
            // range) goes last instead of spoiling the order.
            Keys.emplace_back(std::isnan(key) ? 4.0 : key, static_cast<uint32_t>(i));
        }
        OrderAngleKeys(Keys, KeyScratch, KeyCounts);
        Ordered.clear();
        for (const auto& k : Keys)
            Ordered.push_back(Upper[k.second]);
        Upper.swap(Ordered);
    }
    Upper.push_back(Upper.front());
    IsClosed = true;
}

void CCrossSection::Build(const Point* snapshot, const CrossSectionSettings& s) {
    Collect(snapshot, s);
    WorkCount = static_cast<int>(Work.size());
    // The shift is applied here to every collected point: a bottom point may
    // lie exactly at (0, 0) and must move with the others.
    CenterShift = MoveCoordinatesToCenter(nullptr, 0, Work.data(), WorkCount, IsFlat,
                                          s.MoveToCenter, &Sample);
    for (Point& p : Work)
        p -= CenterShift;
    SmallestX -= CenterShift.real();
    LargestX -= CenterShift.real();
    FillBins();
    SplitBins();
    Assemble();
}

} // namespace tarvix
