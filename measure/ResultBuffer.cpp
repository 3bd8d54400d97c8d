#include "measure/ResultBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "geometry/SafeMath.h"

namespace tarvix {

namespace {

constexpr double kHalfRange = 2147483647.0;
constexpr double kFullRange = 4294967296.0;

// Linear interpolation of the area at raster point p between entries b and j.
double Interpolate(const structAreaEncoderAndIndex& b, const structAreaEncoderAndIndex& j,
                   double posB, double posJ, double p) {
    return b.Area + (j.Area - b.Area) * (p - posB) / (posJ - posB);
}

} // namespace

double VolumeParameters::Scale() const {
    if (RadioGroupEncoderOderTime != 0)
        return 1.0;
    return EncoderCoef == 0.0 ? 1.0 : EncoderCoef;
}

CResultBuffer::CResultBuffer() {
    for (auto& t : Temperatures)
        t.store(0, std::memory_order_relaxed);
    ClearAll();
}

void CResultBuffer::ClearObject(unsigned k) {
    if (k >= kObjectsPerWay)
        return;
    std::memset(static_cast<void*>(&Objects[k]), 0, sizeof(Objects[k]));
}

void CResultBuffer::ClearAll() {
    for (unsigned k = 0; k < kObjectsPerWay; ++k)
        ClearObject(k);
}

int32_t CResultBuffer::CorrectRasterOfResultArray(int k, int first, int last,
                                                  const VolumeParameters& p) {
    if (k < 0 || k >= kObjectsPerWay || first < 0 || last >= kMaxEntriesPerObject || first > last)
        return 0;
    structObjectAccumulator& obj = Objects[k];
    const double s = p.Scale();
    const double step = p.EncoderResolution;
    // A step that is not a positive number would never advance along the raster.
    if (!(step > 0.0) || !std::isfinite(step))
        return 0;
    auto pos = [&](int i) { return obj.Entries[i].Position * s; };
    const double pStart = pos(first);
    const double pEnd = pos(last);
    if (!std::isfinite(pStart) || !std::isfinite(pEnd))
        return 0;

    std::vector<double> values;
    values.reserve(kMaxEntriesPerObject);
    int lower = first;
    const bool rising = pEnd > pStart;
    const double limit = rising ? pEnd + step : pEnd - step;
    const double endTolerance = step * 1e-6 + std::fabs(pEnd) * 1e-14;
    // Every raster point before the end finds a bracket, so the loop stops at
    // the latest once the raster is known to be too long.
    for (long m = 0; values.size() < static_cast<size_t>(kMaxEntriesPerObject); ++m) {
        const double x = rising ? pStart + m * step : pStart - m * step;
        if (rising ? x > limit : x < limit)
            break;
        int j = -1;
        for (int i = lower; i <= last; ++i) {
            if (rising ? pos(i) > x : pos(i) < x) {
                j = i;
                break;
            }
        }
        if (j < 0) {
            // No entry lies beyond the object's last position: a raster point
            // on it takes the last area instead of being lost. "On it" allows
            // for the rounding of the summed steps, which may put that point a
            // hair beyond the end, or else the count would depend on where the
            // encoder stood when the object came.
            if (std::fabs(x - pEnd) <= endTolerance)
                values.push_back(obj.Entries[last].Area);
            continue;
        }
        int b = -1;
        for (int i = j - 1; i >= lower; --i) {
            if (rising ? pos(i) <= x : pos(i) >= x) {
                b = i;
                break;
            }
        }
        if (b < 0 || pos(b) == pos(j))
            continue;
        values.push_back(Interpolate(obj.Entries[b], obj.Entries[j], pos(b), pos(j), x));
        lower = b;
    }
    if (values.size() >= static_cast<size_t>(kMaxEntriesPerObject))
        return 0;
    std::memset(static_cast<void*>(obj.Raster), 0, sizeof(obj.Raster));
    for (size_t m = 0; m < values.size(); ++m) {
        obj.Raster[m].Area = values[m];
        obj.Raster[m].Position = static_cast<double>(m);
    }
    return static_cast<int32_t>(values.size());
}

int32_t CResultBuffer::CalculateVolume(unsigned k, const VolumeParameters& p) {
    if (k >= kObjectsPerWay)
        return 0;
    structObjectAccumulator& obj = Objects[k];
    structAreaEncoderAndIndex* e = obj.Entries;
    std::sort(e, e + kMaxEntriesPerObject,
              [](const structAreaEncoderAndIndex& a, const structAreaEncoderAndIndex& b) {
                  return a.Sequence < b.Sequence;
              });

    int first = 0;
    while (first < kMaxEntriesPerObject && e[first].Sequence == 0)
        ++first;
    if (first == kMaxEntriesPerObject)
        first = 0;
    int last = 0;
    for (int i = kMaxEntriesPerObject - 1; i >= first; --i) {
        if (e[i].Sequence != 0) {
            last = i;
            break;
        }
    }
    if (last - first <= 19) {
        // What is left of a cut object still tells that it was cut.
        const bool incomplete = obj.Incomplete;
        ClearObject(k);
        obj.Empty = true;
        obj.Incomplete = incomplete;
        return 0;
    }

    // The encoder count is an unsigned 32-bit number: when it passes 0 within
    // the object, one pair of neighbours differs by almost the full range.
    for (int i = first; i < last; ++i) {
        const double d = e[i + 1].Position - e[i].Position;
        if (std::fabs(d) <= kHalfRange)
            continue;
        if (d > 0) {
            for (int m = i + 1; m <= last; ++m)
                e[m].Position -= kFullRange;
        } else {
            for (int m = first; m <= i; ++m)
                e[m].Position -= kFullRange;
        }
        break;
    }

    obj.StartPosition = e[first].Position;
    obj.EndPosition = e[last].Position;
    const int32_t n = CorrectRasterOfResultArray(static_cast<int>(k), first, last, p);

    // The intensities were written beside the entries at indexes 0 upwards.
    const int filled = kMaxEntriesPerObject - first;
    for (int s = 0; s < 4; ++s) {
        uint64_t sum = 0;
        for (int i = 0; i < filled; ++i)
            sum += obj.Intensities[s][i];
        obj.MeanIntensity[s] = static_cast<int32_t>(sum / static_cast<uint64_t>(filled));
    }

    const double h = p.EncoderResolution;
    double volume = 0.0;
    for (int m = 0; m + 1 < n; ++m) {
        const double a = obj.Raster[m].Area;
        const double b = obj.Raster[m + 1].Area;
        if (a * b < 0.0)
            continue;
        volume += (a + SafeSqrt(a * b) + b) * h / 3.0;
    }
    // Each of the n raster areas stands for one step of the object, as the
    // length counts them: the frustums between neighbours cover n - 1 steps,
    // half a step of the first and of the last area the rest. A prism of
    // area A thus gives A x length.
    if (n > 0)
        volume += (obj.Raster[0].Area + obj.Raster[n - 1].Area) * h / 2.0;
    obj.Volume = volume;
    obj.Length = n * p.EncoderResolution;
    obj.VolumeReady = true;
    return n;
}

void BuildObjectRecord(structObjectRecord& rec, int index, const structObjectAccumulator& obj,
                       int32_t n, const VolumeParameters& p, const int32_t temperatures[4],
                       int sizeOfMedian, const std::tm& now) {
    std::memset(static_cast<void*>(&rec), 0, sizeof(rec));
    std::memcpy(rec.StartMark, "STA", 3);
    rec.ObjectIndex = static_cast<uint8_t>(index);
    rec.Status = obj.Incomplete ? kRecordIncomplete : 0;
    rec.Hour = static_cast<uint8_t>(now.tm_hour);
    rec.Minute = static_cast<uint8_t>(now.tm_min);
    rec.Second = static_cast<uint8_t>(now.tm_sec);
    const int32_t count = std::clamp<int32_t>(n, 0, kRecordAreaCount);
    rec.AreaCount = static_cast<int16_t>(count);
    for (int32_t m = 0; m < count; ++m)
        rec.Areas[m] = static_cast<float>(obj.Raster[m].Area);
    rec.Distance = static_cast<float>(p.EncoderResolution);
    rec.Scale = p.Scale();
    rec.Volume = static_cast<float>(obj.Volume);
    rec.Length = static_cast<float>(obj.Length);
    for (int s = 0; s < 4; ++s) {
        rec.MeanIntensity[s] = static_cast<uint8_t>(obj.MeanIntensity[s] & 0xFF);
        rec.Temperature[s] = static_cast<uint8_t>(temperatures[s] & 0xFF);
    }
    rec.SizeOfMedian = static_cast<uint8_t>(sizeOfMedian);
    rec.StartPosition = obj.StartPosition;
    rec.EndPosition = obj.EndPosition;
    std::memcpy(rec.EndMark, "END", 3);
}

} // namespace tarvix
