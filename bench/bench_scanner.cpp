// Scanner link: the CRC of a frame, the linearisation of one peak, the points a
// frame gives the profile store, and the whole receive path of one frame
// (reassembly, CRC, decoding, linearisation). Frames have 2048 columns with one
// peak each and all four fields, as a 2048-column scanner streams them; the
// "per_column" and "per_point" counters are the time per sensor column and per
// point taken into the profile store (every second column of such a sensor).
#include "scanner/Crc32.h"
#include "scanner/FrameStream.h"
#include "scanner/LinDat.h"
#include "tests/scanner/ScannerTestFrames.h"

#include <benchmark/benchmark.h>

#include <complex>

namespace {

using namespace tarvix;
using namespace tarvix::testing;

constexpr int kColumns = 2048;
constexpr uint32_t kPoints = 1280;

// A table with 32 x 32 cells over the sensor, as a scanner would send.
Bytes BenchTable() {
    std::vector<double> grid;
    for (int k = 0; k <= 32; ++k)
        grid.push_back(64.0 * k);
    Bytes t = LinMagic();
    AppendBlock(t, 2, RangeBlock(100, 100, 80, 120, 2048));
    AppendBlock(t, 3,
                Concat({LinearMatrix(grid, grid, 0.1, 0.001, -50),
                        LinearMatrix(grid, grid, 0.0005, 0.05, 100)}));
    return t;
}

ProfileSpec FullProfile() {
    ProfileSpec s;
    for (int c = 0; c < kColumns; ++c) {
        std::array<Peak, 4> col{};
        col[0] = Peak{uint16_t(32 * (100 + (c * 7) % 800) + c % 32), uint16_t(c % 1024), 5, 0};
        s.columns.push_back(col);
    }
    return s;
}

// Time per item, shown with its SI prefix ("12n" = 12 ns).
benchmark::Counter PerItem(double itemsPerIteration) {
    return benchmark::Counter(itemsPerIteration, benchmark::Counter::kIsIterationInvariantRate |
                                                     benchmark::Counter::kInvert);
}

void BM_CrcOfFrame(benchmark::State& state) {
    const Bytes frame = LegacyProfileFrame(FullProfile());
    for (auto _ : state)
        benchmark::DoNotOptimize(CalculateCRC(kCrcStartValue, frame.data(), frame.size() - 4));
    state.SetBytesProcessed(int64_t(state.iterations() * (frame.size() - 4)));
    state.counters["per_column"] = PerItem(kColumns);
}
BENCHMARK(BM_CrcOfFrame);

void BM_LinearizePerPoint(benchmark::State& state) {
    const Bytes b = BenchTable();
    LinDat table;
    ReadLinDatBuffer(b.data(), b.size(), table);
    double column = 0;
    double x = 0, z = 0;
    for (auto _ : state) {
        column = column >= 2047 ? 0 : column + 1.37;
        benchmark::DoNotOptimize(Linearize(column, 500.25 + column * 0.3, x, z, table));
        benchmark::DoNotOptimize(x + z);
    }
    state.counters["per_point"] = PerItem(1);
}
BENCHMARK(BM_LinearizePerPoint);

// Decoding and linearisation of a checked frame into a profile record.
void BM_ProfilePointsOfFrame(benchmark::State& state) {
    const Bytes b = BenchTable();
    LinDat table;
    ReadLinDatBuffer(b.data(), b.size(), table);
    const Bytes frame = LegacyProfileFrame(FullProfile());
    auto scan = std::make_unique<_DECODEDSCAN>();
    FieldOfView fov;
    DecodeScan(frame.data(), frame.size(), *scan, table, fov);
    std::vector<std::complex<double>> points(kPoints);
    std::vector<uint8_t> intensities(kPoints);
    for (auto _ : state) {
        ProfilePoints(*scan, table, 2, false, points.data(), intensities.data(), kPoints);
        benchmark::DoNotOptimize(points.data());
    }
    state.counters["per_point"] = PerItem(kColumns / 2);
}
BENCHMARK(BM_ProfilePointsOfFrame);

struct RecordSink : IFrameSink {
    void ProfileDecoded(const _DECODEDSCAN& s, const LinDat& table) override {
        ProfilePoints(s, table, 2, false, points, intensities, kPoints);
    }
    std::complex<double> points[kPoints];
    uint8_t intensities[kPoints];
};

// The receive path of one frame, from the received bytes to the record.
void ReceiveFrames(benchmark::State& state, const Bytes& frame) {
    auto sink = std::make_unique<RecordSink>();
    CFrameStream stream(*sink);
    const Bytes table = LegacyFrame(7, BenchTable());
    stream.Feed(table.data(), table.size());
    for (auto _ : state) {
        stream.Feed(frame.data(), frame.size());
        benchmark::DoNotOptimize(sink->points[1023]);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * frame.size()));
    state.counters["per_column"] = PerItem(kColumns);
}

void BM_ReceiveLegacyFrame2048(benchmark::State& state) {
    ReceiveFrames(state, LegacyProfileFrame(FullProfile()));
}
BENCHMARK(BM_ReceiveLegacyFrame2048);

void BM_ReceiveContainer2048(benchmark::State& state) {
    ReceiveFrames(state, ProfileContainer(FullProfile()));
}
BENCHMARK(BM_ReceiveContainer2048);

} // namespace

BENCHMARK_MAIN();
