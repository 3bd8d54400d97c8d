// Scanner link: linearisation of one peak, and reassembly + decoding +
// linearisation of one full frame (2048 columns, one peak each).
#include "scanner/FrameStream.h"
#include "scanner/LinDat.h"
#include "tests/scanner/ScannerTestFrames.h"

#include <benchmark/benchmark.h>

namespace {

using namespace tarvix;
using namespace tarvix::testing;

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
    for (int c = 0; c < 2048; ++c) {
        std::array<Peak, 4> col{};
        col[0] = Peak{uint16_t(32 * (100 + (c * 7) % 800) + c % 32), uint16_t(c % 1024), 5, 0};
        s.columns.push_back(col);
    }
    return s;
}

void BM_LinearizePerPeak(benchmark::State& state) {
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
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LinearizePerPeak);

struct CountingSink : IFrameSink {
    double sum = 0;
    void ProfileDecoded(const _DECODEDSCAN& s) override { sum += s.Column[2047].peak[0].x; }
};

void DecodeFrames(benchmark::State& state, const Bytes& frame) {
    CountingSink sink;
    CFrameStream stream(sink);
    const Bytes table = LegacyFrame(7, BenchTable());
    stream.Feed(table.data(), table.size());
    for (auto _ : state) {
        stream.Feed(frame.data(), frame.size());
        benchmark::DoNotOptimize(sink.sum);
    }
    state.SetItemsProcessed(state.iterations()); // items = frames
    state.SetBytesProcessed(int64_t(state.iterations() * frame.size()));
}

void BM_DecodeLegacyFrame2048(benchmark::State& state) {
    DecodeFrames(state, LegacyProfileFrame(FullProfile()));
}
BENCHMARK(BM_DecodeLegacyFrame2048);

void BM_DecodeContainer2048(benchmark::State& state) {
    DecodeFrames(state, ProfileContainer(FullProfile()));
}
BENCHMARK(BM_DecodeContainer2048);

} // namespace

BENCHMARK_MAIN();
