#include "measure/MeasureModules.h"

#include "config/ProgramSettings.h"
#include "geometry/CircleFits.h"
#include "geometry/Comparators.h"
#include "geometry/MessTools.h"
#include "geometry/PolyReg.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace tarvix {

namespace {

void SortByX(std::vector<Point>& v) {
    std::sort(v.begin(), v.end(),
              [](const Point& a, const Point& b) { return LessNanLast(a.real(), b.real()); });
}

void SortByZ(std::vector<Point>& v) {
    std::sort(v.begin(), v.end(),
              [](const Point& a, const Point& b) { return LessNanLast(a.imag(), b.imag()); });
}

void ClearPolynomAndCircle(structProofCheckResult& r) {
    std::fill(std::begin(r.Polynom), std::end(r.Polynom), 0.0);
    r.CircleX = 0.0;
    r.CircleZ = 0.0;
    r.CircleRadius = 0.0;
}

void ClearLine(structProofCheckResult& r) {
    r.LineSlope = 0.0;
    r.LineOffset = 0.0;
    r.LineXOverZ = false;
}

// Keeps the highest and the lowest deviation with the points where they occur.
struct DeviationExtremes {
    double Highest = -10000.0;
    double Lowest = 10000.0;
    Point HighestPoint{-1.0, 0.0};
    Point LowestPoint{-1.0, 0.0};

    void Add(double deviation, const Point& p) {
        if (deviation > Highest) {
            Highest = deviation;
            HighestPoint = p;
        }
        if (deviation < Lowest) {
            Lowest = deviation;
            LowestPoint = p;
        }
    }
};

// Left edge of the width: among the points pts[from] down to pts[0], those
// lying between 0.5 mm and 10 mm below the surface line z = m·x + c form the
// flank; the edge is the flank point nearest in height to the middle of the
// flank's height range, at that middle height. Fewer than 4 flank points: the
// outermost point. The right edge walks pts[from] up to the last point.
Point FindEdge(const std::vector<Point>& pts, int from, int to, double m, double c) {
    std::vector<Point> flank;
    const int step = to >= from ? 1 : -1;
    for (int i = from;; i += step) {
        const Point& p = pts[static_cast<size_t>(i)];
        const double surface = c + m * p.real();
        if (p.imag() > surface - 10.0 && p.imag() < surface - 0.5)
            flank.push_back(p);
        if (i == to)
            break;
    }
    if (flank.size() < 4)
        return pts[static_cast<size_t>(to)];
    SortByZ(flank);
    const double middle = (flank.front().imag() + flank.back().imag()) * 0.5;
    const Point* nearest = &flank.front();
    for (const Point& p : flank) {
        if (std::abs(p.imag() - middle) < std::abs(nearest->imag() - middle))
            nearest = &p;
    }
    return {nearest->real(), middle};
}

// A profile flatter than an arc of about six degrees (the bare belt, a board)
// has no diameter. The iterative fit crawls through its whole iteration budget
// on such a profile, seconds per snapshot while the way's snapshots pile up,
// or stops at a radius far off the true one. The algebraic circle, which costs
// one pass over the points, decides first: none, or one more than ten times as
// large as the profile, means the profile does not curve enough.
bool CurvesEnoughForADiameter(const Point* points, int count) {
    constexpr double kMaxRadiusOverExtent = 10.0;
    const std::vector<Point> v(points, points + count);
    double cx = 0.0, cz = 0.0, r = 0.0;
    if (AlgCircle(v, count, &cx, &cz, &r) != 0)
        return false;
    double minX = v[0].real(), maxX = minX, minZ = v[0].imag(), maxZ = minZ;
    for (const Point& p : v) {
        minX = std::min(minX, p.real());
        maxX = std::max(maxX, p.real());
        minZ = std::min(minZ, p.imag());
        maxZ = std::max(maxZ, p.imag());
    }
    // Written so that a radius or an extent that is no number fails it too.
    return r <= kMaxRadiusOverExtent * std::hypot(maxX - minX, maxZ - minZ);
}

// Least-squares line through pts[first..last] (inclusive, either order).
std::pair<double, double> SurfaceLine(const std::vector<Point>& pts, int first, int last) {
    const int lo = std::min(first, last);
    const int n = std::abs(last - first) + 1;
    return MessTools.FitLine(pts.data() + lo, n);
}

} // namespace

CMeasureModules::CMeasureModules(const std::shared_ptr<TDlgProgramSettings>& settings,
                                 CriticalSection& csForVectors)
    : settings_(settings), cs_for_vectors(csForVectors) {}

void CMeasureModules::SetBottomPolynomSink(std::function<void(std::vector<double>)> sink) {
    std::lock_guard lock(sinkCS_);
    bottomSink_ = std::move(sink);
}

// ------------------------------------------------------------ virtual bottom

bool CMeasureModules::MeasureVirtualBottom(const Point* points, int count) {
    const std::shared_ptr<TDlgProgramSettings> settings = settings_;
    if (count < 10 || !settings)
        return false;
    std::vector<double> coefs;
    // A snapshot carrying non-numbers gives non-numbers for coefficients; such
    // a bottom would filter every later snapshot away, so it is not taught.
    if (!MessTools.DoPolynom(points, static_cast<unsigned>(count), 2, coefs) ||
        !std::all_of(coefs.begin(), coefs.end(), [](double c) { return std::isfinite(c); })) {
        spdlog::info("virtual bottom: no parabola fits the {} points; bottom unchanged", count);
        return false;
    }
    settings->SetCoefsForBottomPolynom(coefs);
    std::function<void(std::vector<double>)> sink;
    {
        std::lock_guard lock(sinkCS_);
        sink = bottomSink_;
    }
    if (sink)
        sink(coefs);
    // The settings object serialises every load and save of its files, so this
    // save from a worker never interleaves with one from the GUI thread.
    if (!settings->SaveSettings())
        spdlog::warn("virtual bottom: the taught bottom could not be saved");
    spdlog::info("virtual bottom taught: {:.6g} + {:.6g}x + {:.6g}x^2", coefs[0], coefs[1],
                 coefs[2]);
    return true;
}

// ------------------------------------------------------------- proof check

bool CMeasureModules::GetHeightAndOkNotOk(const structProofCheckParameters& params,
                                          const Point* points, int count,
                                          structProofCheckResult& result) {
    if (count < 10)
        return false;
    result.Hole = false;
    result.HighestPoint = {-1.0, result.HighestPoint.imag()};
    result.LowestPoint = {-1.0, result.LowestPoint.imag()};

    // The profile runs from its first to (not including) its last point that
    // carries both coordinates.
    int first = -1, last = -1;
    for (int i = 0; i < count; ++i) {
        if (HasBothCoordinates(points[i])) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    if (first < 0 || last - first <= 9) {
        ClearPolynomAndCircle(result);
        return false;
    }
    std::vector<Point> pts(points + first, points + last);

    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        const double gap = std::abs(pts[i + 1].real() - pts[i].real());
        if (gap > params.SmallestHoleTolerance) {
            result.Hole = true;
            result.HoleSize = gap;
            result.HolePosition = pts[i];
            break;
        }
    }

    DeviationExtremes ext;
    const int n = static_cast<int>(pts.size());
    switch (params.TypeOfProofCheckMeasurement) {
    case 0: { // line through both ends of the profile
        if (n < 11) {
            ClearLine(result);
            return false;
        }
        SortByX(pts);
        const int k = n / 7;
        if (pts[static_cast<size_t>(n - k)].real() - pts[static_cast<size_t>(k)].real() < 1.0)
            return false;
        if (2 * k <= 10)
            return false;
        std::vector<Point> ends(pts.begin(), pts.begin() + k);
        ends.insert(ends.end(), pts.end() - k, pts.end());
        const auto [slope, offset] = MessTools.FitLine(ends);
        result.LineSlope = slope;
        result.LineOffset = offset;
        result.LineXOverZ = false;
        for (int i = k; i <= n - k; ++i) {
            const Point& p = pts[static_cast<size_t>(i)];
            ext.Add(p.imag() - (slope * p.real() + offset), p);
        }
        break;
    }
    case 1: { // polynomial
        if (!PolynomReference(params, pts, result))
            return false;
        const int order = std::clamp(params.PolynomOrderForProofCheck, 2, 6);
        for (const Point& p : pts) {
            if (p.imag() != 0.0)
                ext.Add(p.imag() - MessTools.F(p.real(), result.Polynom, order + 1), p);
        }
        break;
    }
    case 2: { // circle
        double cx = 0.0, cz = 0.0, r = 0.0;
        // The Gauss-Newton fit needs a start: the algebraic circle, or the
        // centroid with the mean distance when that has no solution.
        if (AlgCircle(pts, n, &cx, &cz, &r) != 0) {
            Point centre{};
            for (const Point& p : pts)
                centre += p;
            centre /= static_cast<double>(n);
            r = 0.0;
            for (const Point& p : pts)
                r += std::abs(p - centre);
            r /= n;
            cx = centre.real();
            cz = centre.imag();
        }
        if (MessTools.CircleFitExact(pts, &cx, &cz, &r) < 0) {
            result.CircleX = result.CircleZ = result.CircleRadius = 0.0;
            return false;
        }
        result.CircleX = cx;
        result.CircleZ = cz;
        result.CircleRadius = r;
        for (const Point& p : pts)
            ext.Add(std::abs(p - Point{cx, cz}) - r, p);
        break;
    }
    default:
        return true;
    }

    result.HighestDeviation = ext.Highest;
    result.LowestDeviation = ext.Lowest;
    result.HighestPoint = ext.HighestPoint;
    result.LowestPoint = ext.LowestPoint;
    result.TooHigh = ext.Highest > params.HeightUpperTolerance;
    result.TooLow = ext.Lowest < params.HeightLowerTolerance;
    return true;
}

bool CMeasureModules::PolynomReference(const structProofCheckParameters& params,
                                       std::vector<Point>& pts, structProofCheckResult& result) {
    std::fill(std::begin(result.Polynom), std::end(result.Polynom), 0.0);
    const int order = std::clamp(params.PolynomOrderForProofCheck, 2, 6);
    if (static_cast<int>(pts.size()) <= 2 * order)
        return false;
    SortByX(pts);
    TPolyReg reg(order);
    for (const Point& p : pts) {
        if (p.imag() != 0.0)
            reg.Add(p.real(), p.imag());
    }
    // Without a polynomial there is nothing to measure the heights against;
    // deviations from a zero polynomial would be the raw heights.
    if (!reg.IsValid())
        return false;
    for (int i = 0; i <= order; ++i)
        result.Polynom[i] = reg.GetKoeff(i);
    if (params.UsePolynomBufferSize && params.PolynomBufferSize > 1)
        AverageCoefficients(params.PolynomBufferSize, order, result.Polynom);
    return true;
}

void CMeasureModules::AverageCoefficients(int size, int order, double* coefs) {
    std::lock_guard lock(cs_for_vectors);
    for (int i = 0; i <= order; ++i) {
        std::vector<double>& history = coefficientHistory_[i];
        while (static_cast<int>(history.size()) >= size)
            history.erase(history.begin());
        history.push_back(coefs[i]);
        double sum = 0.0;
        for (double c : history)
            sum += c;
        coefs[i] = sum / static_cast<double>(history.size());
    }
}

// ----------------------------------------------------------------- diameter

bool CMeasureModules::GetDiameterResult(structMeasureDiameterResult& result, const Point* points,
                                        int count) {
    // Fewer than 20 distances leave nothing after the outliers are left out.
    if (count <= 19)
        return false;
    if (!CurvesEnoughForADiameter(points, count))
        return false;
    double cx = 0.0, cz = 0.0, r = 0.0;
    if (ZorvelCircleFit(points, count, &cx, &cz, &r) < 0)
        return false;
    std::vector<double> dist(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        dist[static_cast<size_t>(i)] = std::abs(points[i] - Point{cx, cz});
    std::sort(dist.begin(), dist.end(), LessNanLast);
    // A fifteenth of the distances at each end are taken as outliers.
    const int m = count;
    result.MinDiameter = 2.0 * dist[static_cast<size_t>(m / 15)];
    result.MaxDiameter = 2.0 * dist[static_cast<size_t>(m - m / 15)];
    result.Diameter = 2.0 * r;
    result.CenterX = cx;
    result.CenterZ = cz;
    result.Ovality = result.MaxDiameter - result.MinDiameter;
    return true;
}

// -------------------------------------------------------- single measurement

bool CMeasureModules::GetSingleResult(structSingleMeasurementResults& result,
                                      structSingleMeasDataForDrawing& drawing, const Point* points,
                                      int count) {
    const std::shared_ptr<TDlgProgramSettings> settings = settings_;
    if (!settings)
        return false;
    const int definition = settings->GetSelectedSingleMeasurement();
    bool surfaceLength = false;
    if (definition == 0)
        surfaceLength =
            settings->SingleMeasurements[0].Measurements[0].DynamicParams[0].Value != 0.0;
    return SingleResultOf(definition, surfaceLength, result, drawing, points, count);
}

bool CMeasureModules::SingleResultOf(int definition, bool surfaceLength,
                                     structSingleMeasurementResults& result,
                                     structSingleMeasDataForDrawing& drawing, const Point* points,
                                     int count) {
    if (definition == 1) {
        result = {{4.0, 0.0, 0.0, 0.0}};
        return true;
    }
    if (definition != 0)
        return false;

    std::vector<Point> pts;
    pts.reserve(static_cast<size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        if (HasBothCoordinates(points[i]))
            pts.push_back(points[i]);
    }
    const int n = static_cast<int>(pts.size());
    if (n < 50)
        return false;
    SortByX(pts);
    auto X = [&](int i) { return pts[static_cast<size_t>(i)].real(); };
    const double w = std::abs(X(n - 5) - X(10));
    const double near = w / 30.0;
    const double span = w / 10.0;

    // Left: the surface starts a little inside the profile's left end.
    int a = 11;
    while (a < n && X(a) - X(10) <= near)
        ++a;
    if (a >= n)
        return false;
    int aEnd = a;
    while (aEnd + 1 < n && X(aEnd + 1) <= X(a) + span)
        ++aEnd;
    if (aEnd - a + 1 < 2)
        return false;
    const auto [ml, cl] = SurfaceLine(pts, a, aEnd);
    if (ml == 0.0 && cl == 0.0)
        return false;
    const Point left = FindEdge(pts, a, 0, ml, cl);

    // Right: the same from the profile's right end.
    int b = n - 6;
    while (b >= 0 && X(n - 5) - X(b) <= near)
        --b;
    if (b < 0)
        return false;
    int bEnd = b;
    while (bEnd - 1 >= 0 && X(bEnd - 1) >= X(b) - span)
        --bEnd;
    if (b - bEnd + 1 < 2)
        return false;
    const auto [mr, cr] = SurfaceLine(pts, b, bEnd);
    if (mr == 0.0 && cr == 0.0)
        return false;
    const Point right = FindEdge(pts, b, n - 1, mr, cr);

    double value = 0.0;
    if (!surfaceLength) {
        value = std::abs(right - left);
    } else {
        const int step = n / 10;
        int i = 0;
        for (; i + step < n; i += step)
            value += std::abs(pts[static_cast<size_t>(i + step)] - pts[static_cast<size_t>(i)]);
        value += std::abs(pts[static_cast<size_t>(n - 1)] - pts[static_cast<size_t>(i)]);
    }
    result = {{value, 0.0, 0.0, 0.0}};
    drawing.LeftEdge = left;
    drawing.RightEdge = right;
    drawing.Value = value;
    drawing.Valid = true;
    return true;
}

} // namespace tarvix
