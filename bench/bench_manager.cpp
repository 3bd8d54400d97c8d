// One measure manager cycle on the live path: 4 scanners x 1280 points,
// calibration transform and mirroring, 4 measure ways, hand-off into the
// snapshot buffers. Reported per snapshot and per point ("per_point": the
// time per point of the 5120 of a snapshot, "12n" = 12 ns).
#include "config/ProgramSettings.h"
#include "core/Program.h"
#include "core/ProgramManagerPeers.h"
#include "measure/MeasureManager.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

using namespace tarvix;

void BM_ManagerCycle(benchmark::State& state) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tarvix_bench_XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) {
        state.SkipWithError("mkdtemp failed");
        return;
    }
    const std::filesystem::path dir = tmpl;
    {
        Program program(dir.string());
        auto settings = program.DlgProgramSettings;
        settings->LoadSettings();
        settings->AmountOfScanners = kMaxScanners;
        settings->RadioGroupEncoderOderTime = 0;
        settings->EncoderResolution = 0.5;
        settings->MirrorX = true;
        settings->UseOldCalibration = false;
        const auto items = settings->GetMethodSelectorItems();
        for (size_t i = 0; i < items.size(); ++i)
            if (settings->MeasuringTypeOfName(items[i]) == MeasureTypeVolumeLinearClosed)
                settings->SetMethodSelectorPosition(static_cast<int>(i));
        settings->WithRegions([](TSettingsRegions& r) {
            for (int w = 0; w < kMaxWays; ++w) {
                const double x0 = -2000.0 + 1000.0 * w;
                r.MeasuringArea[w].Polygon = {
                    {x0, -500}, {x0 + 1000, -500}, {x0 + 1000, 500}, {x0, 500}};
            }
        });
        for (int s = 0; s < kMaxScanners; ++s) {
            settings->XOffset[s] = -1500.0 + 1000.0 * s;
            settings->SensorAngle[s] = 0.01 * s;
        }
        // The profiles of every scan index, written once. Like a 2048-column
        // sensor (1024 points of 1280) seeing the object on part of its
        // field: points 200 to 899 have data, the others are (0, 0).
        for (int s = 0; s < kMaxScanners; ++s)
            for (uint32_t r = 0; r < kProfileRecords; ++r) {
                ProfileRecord& rec = program.BufferClassContainer.Record(s, r);
                for (int k = 0; k < kProfilePoints; ++k) {
                    rec.points[k] = k >= 200 && k < 900
                                        ? Point(k * 0.5 - 320.0, 100.0 + (k + r) % 50)
                                        : Point(0, 0);
                    rec.intensities[k] = static_cast<uint8_t>(k % 256);
                }
            }
        // Wired as the program wires it, with the displays of a station
        // without a screen.
        CProgramManagerPeers peers(program);
        CNoDisplays none;
        WayPlcTable plc{};
        for (int w = 0; w < kMaxWays; ++w)
            plc[static_cast<size_t>(w)] = &program.PlcLinks[w];
        CMeasureManager manager(program, plc, peers,
                                DisplaySinks{none.LivePicture, none.View3D, none.Diagrams});
        manager.Measuring = true;
        const ProfileHandOff handOff = program.ProfileHandOffView();
        std::atomic<bool> resync{false};
        uint32_t r = 0;
        int32_t encoder = 0;
        for (auto _ : state) {
            // The scanner link's part: announce the next index.
            encoder += 10;
            for (int s = 0; s < kMaxScanners; ++s) {
                program.BufferClassContainer.Record(s, r).encoder = encoder;
                handOff.PublishProfile(s, r, kMaxScanners, false, resync);
            }
            r = (r + 1) % kProfileRecords;
            benchmark::DoNotOptimize(manager.RunCycle());
            // The workers' part: take the snapshot and free its slot again.
            for (int w = 0; w < kMaxWays; ++w) {
                const SnapshotHandOff way = program.SnapshotHandOffOf(w);
                way.FreeSlot(way.TakeOldestPrepared());
            }
        }
        state.SetItemsProcessed(state.iterations());
        state.counters["per_point"] =
            benchmark::Counter(kSnapshotPoints, benchmark::Counter::kIsIterationInvariantRate |
                                                    benchmark::Counter::kInvert);
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ManagerCycle)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
