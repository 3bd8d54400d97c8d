#pragma once
// The shared stores with settings in a temporary config dir and helpers that
// play the scanner link's part, for driving the measure manager cycle by cycle.
#include "config/ProgramSettings.h"
#include "measure/MeasureManager.h"
#include "measure/MeasureStores.h"
#include "plc/PlcLink.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tarvix::testing {

// The program's side and the live picture and diagrams as the manager sees
// them: records what the manager asked for and showed. Scanner s has the
// field of view `corners[s]` while `cornersKnown[s]` is set.
struct RecordingPeers : IMeasureManagerPeers, ILivePictureSink, IDiagramSink {
    std::atomic<int> calibrations{0};
    std::atomic<int> clearDiagrams{0};
    std::atomic<int> liveProfiles{0};
    std::atomic<int> bottomTeach[4] = {};
    std::atomic<int> readingComplete{0};
    bool cornersKnown[4] = {};
    Point corners[4][4] = {};
    // Scanner ranges shown in the last cycle (manager thread only).
    std::vector<std::pair<int, std::array<Point, 4>>> shownRanges;
    std::atomic<uint32_t> linksLost{0};

    void DoCalibration() override { ++calibrations; }
    bool ScannerRangeCorners(int scanner, Point out[4]) const override {
        std::copy(corners[scanner], corners[scanner] + 4, out);
        return cornersKnown[scanner];
    }
    void RequestBottomTeach(int way) override { ++bottomTeach[way]; }
    void ReplayIndexing() override {}
    void ReplayReadingComplete() override { ++readingComplete; }

    void ShowScannerRange(int scanner, const Point c[4]) override {
        shownRanges.push_back({scanner, {c[0], c[1], c[2], c[3]}});
    }
    void ShowLiveProfile(const Point*, int) override { ++liveProfiles; }
    void ShowContour(int, const std::vector<Point>&, bool) override {}
    void ClearResultDisplay(int) override {}
    void ShowProofCheck(int, const structProofCheckResult&) override {}
    void ShowDiameterCircle(int, const double*) override {}
    void ShowSingleMeasurement(int, const structSingleMeasDataForDrawing*) override {}

    void AddDiagramValue(int, double) override {}
    void ClearDiagram(int) override {}
    void ClearDiagrams() override { ++clearDiagrams; }
    uint32_t ScannerLinksLost() const override { return linksLost; }
};

class ManagerRig {
public:
    explicit ManagerRig(int scanners) {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "tarvix_manager_XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        dir = tmpl;
        program = std::make_unique<CMeasureStores>(dir.string());
        settings = program->DlgProgramSettings;
        settings->LoadSettings(); // no file: the defaults and job 0
        settings->AmountOfScanners = scanners;
        settings->RadioGroupEncoderOderTime = 1;
        SetMeasuringType(MeasureTypeVolumeLinearClosed);
        WayPlcTable links{};
        for (int w = 0; w < kMaxWays; ++w)
            links[static_cast<size_t>(w)] = &plc[w];
        manager = std::make_unique<CMeasureManager>(*program, links, peers,
                                                    DisplaySinks{peers, no3D, peers});
    }
    ~ManagerRig() {
        manager.reset();
        program.reset();
        std::filesystem::remove_all(dir);
    }

    // The method selector offers "Calibration", "Volume linear closed" and
    // "Calibration virtual bottom".
    void SetMeasuringType(int type) {
        const auto items = settings->GetMethodSelectorItems();
        for (size_t i = 0; i < items.size(); ++i)
            if (settings->MeasuringTypeOfName(items[i]) == type)
                settings->SetMethodSelectorPosition(static_cast<int>(i));
        ASSERT_EQ(settings->GetCurrentMeasuringType(), type);
    }

    void SetWayPolygon(int way, std::vector<Point> polygon) {
        settings->WithRegions(
            [&](TSettingsRegions& r) { r.MeasuringArea[way].Polygon = std::move(polygon); });
    }
    void SetCalibrationPolygon(int scanner, std::vector<Point> polygon) {
        settings->WithRegions(
            [&](TSettingsRegions& r) { r.CalibrationArea[scanner].Polygon = std::move(polygon); });
    }

    // Writes one profile per configured scanner at `scanIndex` and announces it.
    // `fill(scanner, record)` sets points and intensities.
    template <class Fill> void Announce(uint32_t scanIndex, int32_t encoder, Fill fill) {
        const ProfileHandOff handOff = program->ProfileHandOffView();
        std::atomic<bool> resync{false};
        const int scanners = settings->AmountOfScanners;
        for (int s = 0; s < scanners; ++s) {
            ProfileRecord& rec = handOff.BeginProfile(s, scanIndex);
            fill(s, rec);
            rec.encoder = encoder;
            rec.scanIndex = scanIndex;
            rec.temperature = 20 + s;
            handOff.PublishProfile(s, scanIndex, scanners, false, resync);
        }
    }

    // Profile with one point per scanner: point 10 of scanner s at (x0 + s, 50), intensity 40 + s.
    void AnnounceSimple(uint32_t scanIndex, int32_t encoder, double x0 = -100.0) {
        Announce(scanIndex, encoder, [x0](int s, ProfileRecord& rec) {
            rec.points[10] = {x0 + s, 50.0};
            rec.intensities[10] = static_cast<uint8_t>(40 + s);
        });
    }

    // A PLC connects on loop server `way` (its command interpreter starts),
    // with its measure-enable signal and job number.
    void PlcConnects(int way, bool enable = false, int job = 0) {
        plc[way].AttachInterpreter();
        plc[way].InputBlock[StartStopMeasure] = enable ? 1 : 0;
        plc[way].InputBlock[JobIndex] = static_cast<uint8_t>(job);
    }

    CMeasureBuffer& Buffer(int way) { return program->MeasureBuffer[static_cast<size_t>(way)]; }
    int Prepared(int way) {
        int n = 0;
        for (const SnapshotSlot& slot : Buffer(way).Slots)
            n += slot.State() == SnapPrepared;
        return n;
    }

    std::filesystem::path dir;
    std::unique_ptr<CMeasureStores> program;
    std::shared_ptr<TDlgProgramSettings> settings;
    RecordingPeers peers;
    CNo3DView no3D;
    CPlcLink plc[kMaxWays];
    std::unique_ptr<CMeasureManager> manager;
};

} // namespace tarvix::testing
