// The 3D view with a full ring (2400 snapshots of 5120 points) at the steps
// 1, 2, 5 and 10:
//  - BM_BuildFrame: the 3D thread's part of a frame (range and colour passes);
//  - BM_Frame: a whole frame as the operator sees it while snapshots arrive:
//    one new snapshot, the 3D thread builds, the GL widget uploads and draws
//    (Mesa's software renderer under Xvfb; left out without a GL display);
//  - BM_HandOver: what a snapshot costs the measure manager (Append3D for four
//    ways, Hand3D), with the 3D thread idle and while it builds frames at step 1.
#include "config/ProgramSettings.h"
#include "geometry/GradientSpace.h"
#include "view/View3DScene.h"
#include "view/View3DThread.h"
#include "view/ui/View3DWidget.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QOpenGLContext>

#include <sys/resource.h>

#include <GL/gl.h>

#include <complex>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

using namespace tarvix;

// Everything the benchmarks share: settings in a temporary folder and one 3D
// view whose ring is full of a rolling surface.
struct Fixture {
    Fixture() {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "tarvix_bench_XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr)
            std::abort();
        dir = tmpl;
        settings = std::make_unique<TDlgProgramSettings>(dir);
        settings->LoadSettings();
        view = std::make_unique<TOpenGLThread>(dir, *settings);
        view->SetGradient(TGradientSpace::CreateGradient());
        for (int slot = 0; slot < k3DSlots; ++slot)
            StoreSnapshot(slot);
    }
    ~Fixture() {
        view.reset();
        std::filesystem::remove_all(dir);
    }
    void StoreSnapshot(int n) {
        for (int k = 0; k < k3DSlotPoints; ++k)
            points[static_cast<size_t>(k)] = {k * 0.25 - 640.0, 50.0 + (k + n) % 200};
        view->SetComplexVector(points.data(), n * 2.0, intensity.data());
    }

    std::filesystem::path dir;
    std::unique_ptr<TDlgProgramSettings> settings;
    std::unique_ptr<TOpenGLThread> view;
    std::vector<std::complex<double>> points = std::vector<std::complex<double>>(k3DSlotPoints);
    std::vector<uint8_t> intensity = std::vector<uint8_t>(k3DSlotPoints, 128);
};

// User and system time of every thread of the process.
double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

void BM_BuildFrame(benchmark::State& state) {
    Fixture& f = Shared();
    const TProgramColors colors = TGradientSpace::CreateGradient();
    T3DPointCloud cloud;
    const auto step = static_cast<int>(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(
            Draw3DScenceUsingNormals(f.view->Ring, step, false, colors, nullptr, cloud));
    state.counters["points"] = static_cast<double>(cloud.Count());
}
BENCHMARK(BM_BuildFrame)->Arg(1)->Arg(2)->Arg(5)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_Frame(benchmark::State& state) {
    Fixture& f = Shared();
    f.settings->StepFor3DDrawingInUse = static_cast<int>(state.range(0));
    TView3DWidget widget;
    widget.SetView(f.view.get());
    f.view->SetTranslation(0, -100, -2000);
    f.view->SetRotation(-20, -30);
    widget.resize(1024, 768);
    widget.show();
    f.view->Paused = false;
    f.view->Start();
    // Not timed: the window appears, OpenGL starts and draws the first frame.
    int n = k3DSlots;
    int points = 0;
    while (widget.FramesUploaded() == 0)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double cpuBefore = ProcessCpuSeconds();
    for (auto _ : state) {
        const uint64_t before = widget.FramesUploaded();
        f.StoreSnapshot(n++);
        while (widget.FramesUploaded() == before)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        widget.makeCurrent();
        glFinish();
        widget.doneCurrent();
        points = widget.DrawnPoints();
    }
    state.counters["points"] = points;
    // The 3D thread runs at the lowest priority, so on a busy machine the
    // time per frame is mostly waiting: the CPU of all threads tells the cost.
    state.counters["cpu_ms_all_threads"] = benchmark::Counter(
        (ProcessCpuSeconds() - cpuBefore) * 1000.0, benchmark::Counter::kAvgIterations);
    f.view->StopRequest = true;
    f.view->Terminate();
    f.view->WaitFor();
    widget.SetView(nullptr);
    // A fresh view for the next run (a thread starts once).
    f.view = std::make_unique<TOpenGLThread>(f.dir, *f.settings);
    f.view->SetGradient(TGradientSpace::CreateGradient());
    for (int slot = 0; slot < k3DSlots; ++slot)
        f.StoreSnapshot(slot);
}

void BM_HandOver(benchmark::State& state) {
    Fixture& f = Shared();
    const bool drawing = state.range(0) != 0;
    f.settings->StepFor3DDrawingInUse = 1;
    std::atomic<bool> stop{false};
    std::thread reader;
    if (drawing)
        reader = std::thread([&] {
            T3DPointCloud cloud;
            const TProgramColors colors = TGradientSpace::CreateGradient();
            while (!stop)
                Draw3DScenceUsingNormals(f.view->Ring, 1, false, colors, nullptr, cloud);
        });
    std::vector<std::complex<double>> way(k3DSlotPoints);
    double position = 1e6;
    for (auto _ : state) {
        for (int w = 0; w < 4; ++w) {
            for (int k = w * 1280; k < (w + 1) * 1280; ++k)
                way[static_cast<size_t>(k)] = {k * 0.25, 40.0 + w};
            f.view->Append3D(w, way.data(), f.intensity.data(), k3DSlotPoints);
            std::fill(way.begin() + w * 1280, way.begin() + (w + 1) * 1280, std::complex<double>());
        }
        f.view->Hand3D(position += 2.0);
    }
    stop = true;
    if (reader.joinable())
        reader.join();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HandOver)
    ->ArgName("frames_built_meanwhile")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // Without a display the frames are left out; the rest runs offscreen.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (View3DOpenGLUsable())
        BENCHMARK(BM_Frame)
            ->Arg(1)
            ->Arg(2)
            ->Arg(5)
            ->Arg(10)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3)
            ->UseRealTime();
    else
        std::fprintf(stderr, "no OpenGL widget on this platform: BM_Frame left out\n");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
