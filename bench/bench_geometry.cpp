// Speed of the contour fits and filters on 1000-point contours (a pipe of
// radius 60 mm seen all around, ±0.1 mm noise), and of the Landau fits on a
// half circle, where they need many more passes.
#include "geometry/CircleFits.h"
#include "geometry/EllipseFits.h"
#include "geometry/MessTools.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

using tarvix::Point;

// The fixed seed gives every run the same noise. Point i sits at angle 0.05 + span·i/count, so the
// last point with span 2π falls one step short of the first. The x and z radii differ: 60 and 55.
std::vector<Point> Contour(double span, int count = 1000) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> noise(-0.1, 0.1);
    std::vector<Point> points;
    for (int i = 0; i < count; ++i) {
        const double a = 0.05 + span * i / count;
        points.emplace_back(120 + 60 * std::cos(a) + noise(rng),
                            80 + 55 * std::sin(a) + noise(rng));
    }
    return points;
}

const std::vector<Point>& FullContour() {
    // The static is built on first use and shared by every benchmark, so building the contour is
    // never timed.
    static const std::vector<Point> points = Contour(2 * std::numbers::pi);
    return points;
}

const std::vector<Point>& HalfContour() {
    static const std::vector<Point> points = Contour(std::numbers::pi);
    return points;
}

void CircleFit(benchmark::State& state, const std::vector<Point>& points) {
    double cx, cz, r;
    for (auto _ : state) {
        // Passing the result to DoNotOptimize keeps the call from being dropped even though cx, cz
        // and r are never read.
        benchmark::DoNotOptimize(tarvix::MessTools.CircleFit(
            points.data(), static_cast<int>(points.size()), &cx, &cz, &r));
    }
}

void ZorvelCircleFit(benchmark::State& state, const std::vector<Point>& points) {
    double cx, cz, r;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            tarvix::ZorvelCircleFit(points.data(), static_cast<int>(points.size()), &cx, &cz, &r));
    }
}

void BM_CircleFit(benchmark::State& state) {
    CircleFit(state, FullContour());
}
void BM_CircleFit_HalfCircle(benchmark::State& state) {
    CircleFit(state, HalfContour());
}
void BM_ZorvelCircleFit(benchmark::State& state) {
    ZorvelCircleFit(state, FullContour());
}
void BM_ZorvelCircleFit_HalfCircle(benchmark::State& state) {
    ZorvelCircleFit(state, HalfContour());
}

void BM_CircleFitExact(benchmark::State& state) {
    const std::vector<Point>& points = FullContour();
    for (auto _ : state) {
        // These are set inside the loop, so every pass starts from the same values whatever the
        // previous call wrote through the pointers.
        double cx = 118, cz = 82, r = 57; // a start as a rough prior fit would give
        benchmark::DoNotOptimize(tarvix::MessTools.CircleFitExact(points, &cx, &cz, &r));
    }
}

void BM_DoCircleMedian(benchmark::State& state) {
    // Around the origin, as the worker calls it after centring the contour.
    std::vector<Point> centred = FullContour();
    for (Point& p : centred) {
        // Subtracting the generator's centre is done once, outside the timed loop.
        p -= Point(120, 80);
    }
    const int h = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // DoCircleMedian gets a non-const vector, so each pass works on a fresh copy. The copy of
        // 1000 points is part of the time.
        std::vector<Point> v = centred;
        tarvix::MessTools.DoCircleMedian(v, h);
        benchmark::DoNotOptimize(v.data());
    }
}

void BM_LinAlgeElli(benchmark::State& state) {
    const std::vector<Point>& points = FullContour();
    tarvix::ELLIPSE_PARAMS ellipse;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            tarvix::LinAlgeElli(points.data(), static_cast<int>(points.size()), &ellipse));
    }
}

BENCHMARK(BM_CircleFit);
BENCHMARK(BM_CircleFit_HalfCircle);
BENCHMARK(BM_ZorvelCircleFit);
BENCHMARK(BM_ZorvelCircleFit_HalfCircle);
BENCHMARK(BM_CircleFitExact);
// This runs twice, with h = 2 and with h = 10.
BENCHMARK(BM_DoCircleMedian)->Arg(2)->Arg(10);
BENCHMARK(BM_LinAlgeElli);

} // namespace

// This supplies main, which parses the benchmark flags and runs every registered benchmark.
BENCHMARK_MAIN();
