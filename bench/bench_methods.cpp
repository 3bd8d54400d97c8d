// Speed of the diameter method per snapshot: a pipe seen all round, and the
// bare belt that the scanners see between two pipes (2000 points, a straight
// line with ±0.02 mm ripple), which the method must give up on quickly.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "measure/MeasureModules.h"

namespace tarvix {
namespace {

void Diameter(benchmark::State& state, const std::vector<Point>& points) {
    std::shared_ptr<TDlgProgramSettings> noSettings;
    CriticalSection csForVectors;
    CMeasureModules modules(noSettings, csForVectors);
    structMeasureDiameterResult r{};
    for (auto _ : state)
        benchmark::DoNotOptimize(
            modules.GetDiameterResult(r, points.data(), static_cast<int>(points.size())));
}

void BM_DiameterOfAPipe(benchmark::State& state) {
    std::vector<Point> points;
    for (int i = 0; i < 2000; ++i) {
        const double a = 2.0 * std::numbers::pi * i / 2000;
        points.emplace_back(300 + 60 * std::cos(a), 200 + 60 * std::sin(a));
    }
    Diameter(state, points);
}
BENCHMARK(BM_DiameterOfAPipe)->Unit(benchmark::kMillisecond);

void BM_DiameterOfTheBareBelt(benchmark::State& state) {
    std::vector<Point> points;
    for (int i = 0; i < 2000; ++i)
        points.emplace_back(-500.0 + i * 0.5, 10.0 + 0.02 * ((i * 7919) % 13 - 6) / 6.0);
    Diameter(state, points);
}
BENCHMARK(BM_DiameterOfTheBareBelt)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tarvix

BENCHMARK_MAIN();
