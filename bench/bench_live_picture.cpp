// The live 2D picture: one full frame on a 1600 x 900 image (4 x 1280 profile
// points, 4 ways of 5120 contour points with their hatched areas, scanner
// ranges, calibration and measuring regions, the edited region, the virtual
// bottom, 4 circles and 20 dimensions per way), and the measuring threads'
// hand-overs. At 20 frames per second a frame of 5 ms costs a tenth of a core.
#include "config/ProgramSettings.h"
#include "view/ui/DrawingThread.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numbers>
#include <vector>

namespace {

using namespace tarvix;

constexpr int kWidth = 1600;
constexpr int kHeight = 900;

Point OnCircle(double cx, double cz, double r, double angle) {
    return {cx + r * std::cos(angle), cz + r * std::sin(angle)};
}

// A round object of 300 mm seen by four scanners, each a quarter of it.
std::vector<Point> Profile() {
    std::vector<Point> points(kSnapshotPoints);
    for (int s = 0; s < kMaxScanners; ++s)
        for (int k = 0; k < kProfilePoints; ++k) {
            const double a = std::numbers::pi / 2 * (s + static_cast<double>(k) / kProfilePoints);
            points[s * kProfilePoints + k] = OnCircle(0, 300, 150 + 0.01 * (k % 7), a);
        }
    return points;
}

// A closed contour of a full snapshot for way `way`.
std::vector<Point> Contour(int way) {
    std::vector<Point> points(kSnapshotPoints);
    for (int k = 0; k < kSnapshotPoints; ++k)
        points[k] = OnCircle(-300 + 200 * way, 250, 80, 2 * std::numbers::pi * k / kSnapshotPoints);
    points.push_back(points.front());
    return points;
}

TPolygon Rectangle(double x0, double z0, double x1, double z1) {
    return {{x0, z0}, {x1, z0}, {x1, z1}, {x0, z1}};
}

struct BenchSettings {
    BenchSettings() {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "tarvix_bench_XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr)
            std::abort();
        dir = tmpl;
        settings = std::make_shared<TDlgProgramSettings>(dir);
        settings->LoadSettings();
        const auto items = settings->GetMethodSelectorItems();
        for (size_t i = 0; i < items.size(); ++i)
            if (settings->MeasuringTypeOfName(items[i]) == MeasureTypeVolumeLinearClosed)
                settings->SetMethodSelectorPosition(static_cast<int>(i));
        settings->CheckBoxUseVirtualBottom = true;
        settings->WithRegions([](TSettingsRegions& r) {
            for (int i = 0; i < 4; ++i) {
                r.CalibrationArea[i] = {Rectangle(-500 + 250 * i, 420, -320 + 250 * i, 500),
                                        i == 1};
                r.MeasuringArea[i] = {Rectangle(-420 + 200 * i, 100, -220 + 200 * i, 400), i == 2};
            }
        });
        for (int i = 0; i < 4; ++i) {
            settings->ShowScannerRanges[i] = true;
            settings->ColorsForMeasureWays[i] = 0x0000FF >> (4 * i);
        }
    }
    ~BenchSettings() {
        settings.reset();
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir;
    std::shared_ptr<TDlgProgramSettings> settings;
};

// Everything the measuring threads and the main window hand to the picture.
void Feed(CDrawingThread& picture) {
    picture.Zoom = 1.5;
    picture.OffsetY = -kHeight / 2;
    const std::vector<Point> profile = Profile();
    picture.ShowLiveProfile(profile.data(), kSnapshotPoints);
    for (int s = 0; s < kMaxScanners; ++s) {
        const Point corners[4] = {{-60.0 + 40 * s, 600},
                                  {60.0 + 40 * s, 600},
                                  {-120.0 + 40 * s, 450},
                                  {120.0 + 40 * s, 450}};
        picture.ShowScannerRange(s, corners);
    }
    for (int w = 0; w < kMaxWays; ++w) {
        picture.ShowContour(w, Contour(w), false);
        const double circle[5] = {160, 158, 162, -300.0 + 200 * w, 250};
        picture.ShowDiameterCircle(w, circle);
    }
    picture.SetRoiPolygon({{-450, 50}, {450, 50}, {450, 550}, {-450, 550}});
    picture.SetPolynomCoefsForBottom({40, 0.01, 0.0002});
}

// The frame as the drawing thread renders it, with 20 dimensions on each way.
void BM_LivePictureFrame(benchmark::State& state) {
    BenchSettings s;
    CDrawingThread picture(s.settings);
    Feed(picture);
    auto frame = std::make_unique<TLivePictureFrame>();
    picture.TakeFrame(*frame);
    for (int w = 0; w < kMaxWays; ++w)
        for (int d = 0; d < kDimensionsPerWay; ++d)
            frame->WayDimensions[w][d] = {
                true, -400.0 + 40 * d, 30.0 + 20 * w, -370.0 + 40 * d, 60.0 + 20 * w, 42.5};
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        CDrawingThread::RenderFrame(image, *frame);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_LivePictureFrame)->Unit(benchmark::kMillisecond);

// One pass of the frame loop: copying the frame out of the picture, drawing
// it and publishing the image.
void BM_LivePictureStep(benchmark::State& state) {
    BenchSettings s;
    CDrawingThread picture(s.settings);
    Feed(picture);
    picture.SetDestinationSize({kWidth, kHeight});
    for (auto _ : state)
        benchmark::DoNotOptimize(picture.Step());
}
BENCHMARK(BM_LivePictureStep)->Unit(benchmark::kMillisecond);

// What a measure manager and a cross-section worker pay per hand-over.
void BM_LivePictureHandOver(benchmark::State& state) {
    CLivePicture picture(nullptr);
    const std::vector<Point> profile = Profile();
    const std::vector<Point> contour = Contour(0);
    for (auto _ : state) {
        picture.ShowLiveProfile(profile.data(), kSnapshotPoints);
        picture.ShowContour(0, contour, false);
    }
}
BENCHMARK(BM_LivePictureHandOver)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
