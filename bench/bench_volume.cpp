// Speed of the volume path: one cross-section cycle on a full snapshot and the
// volume calculation of an object with the maximum number of entries.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "measure/CrossSection.h"
#include "measure/ResultBuffer.h"

namespace tarvix {
namespace {

// 5120 points: a round log of radius 150 mm seen all round by four scanners,
// 1280 points each, as the manager hands it to a worker.
std::vector<Point> FullSnapshot() {
    std::vector<Point> snap(kSnapshotPoints);
    for (int s = 0; s < 4; ++s) {
        for (int k = 0; k < 1280; ++k) {
            const double a = (s * 90.0 - 45.0 + k * 90.0 / 1280.0) * M_PI / 180.0;
            const double r = 150.0 + 0.3 * std::sin(k * 0.7);
            snap[s * 1280 + k] = Point(400 + r * std::cos(a), 250 + r * std::sin(a));
        }
    }
    return snap;
}

void BM_VolumeCycleRound(benchmark::State& state) {
    const auto snap = FullSnapshot();
    CrossSectionSettings s;
    s.MoveToCenter = true;
    CCrossSection cs;
    for (auto _ : state) {
        cs.Build(snap.data(), s);
        benchmark::DoNotOptimize(CrossSectionArea(cs.Contour(), s.FillHolesInContour));
    }
}
BENCHMARK(BM_VolumeCycleRound)->Unit(benchmark::kMicrosecond);

// A flat pile seen from above, closed along the taught bottom.
void BM_VolumeCycleVirtualBottom(benchmark::State& state) {
    std::vector<Point> snap(kSnapshotPoints);
    for (int k = 0; k < kSnapshotPoints; ++k) {
        const double x = -640.0 + k * 0.25;
        const double top = 200.0 - x * x / 1000.0;
        snap[k] = Point(x, std::max(top, 0.0));
    }
    CrossSectionSettings s;
    s.MoveToCenter = true;
    s.UseVirtualBottom = true;
    s.BottomPolynom = {0.0, 0.0, 0.0, 0.0};
    CCrossSection cs;
    for (auto _ : state) {
        cs.Build(snap.data(), s);
        benchmark::DoNotOptimize(CrossSectionArea(cs.Contour(), s.FillHolesInContour));
    }
}
BENCHMARK(BM_VolumeCycleVirtualBottom)->Unit(benchmark::kMicrosecond);

void BM_CalculateVolume2400(benchmark::State& state) {
    auto rb = std::make_unique<CResultBuffer>();
    VolumeParameters p;
    p.RadioGroupEncoderOderTime = 0;
    p.EncoderCoef = 0.5;
    p.EncoderResolution = 1.0;
    for (auto _ : state) {
        state.PauseTiming();
        // Entries written by several workers, slightly out of order.
        auto& obj = rb->Objects[0];
        for (int i = 0; i < kMaxEntriesPerObject; ++i) {
            const int j = i ^ 1;
            obj.Entries[j] = {1000.0 + i, 2.0 * i, static_cast<uint64_t>(i + 1), 1000};
            obj.Intensities[0][j] = 100;
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(rb->CalculateVolume(0, p));
    }
}
BENCHMARK(BM_CalculateVolume2400)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace tarvix

BENCHMARK_MAIN();
