#pragma once
// The shared stores with settings in a temporary config dir and helpers that
// play the scanner link's part, for driving the measure manager cycle by cycle.
#include "config/ProgramSettings.h"
#include "measure/MeasureManager.h"
#include "measure/MeasureStores.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tarvix::testing {

// Peers that record what the manager asked for and answer for a fake PLC.
struct RecordingPeers : IMeasureManagerPeers {
    std::atomic<bool> plcRuns[4] = {};
    std::atomic<bool> plcEnable[4] = {};
    std::atomic<int> plcJob{-1};
    std::atomic<int> calibrations{0};
    std::atomic<int> clearDiagrams{0};
    std::atomic<int> liveProfiles{0};
    std::atomic<int> bottomTeach[4] = {};
    std::atomic<int> readingComplete{0};
    std::atomic<uint32_t> linksLost{0};

    bool PlcRuns(int way) const override { return plcRuns[way]; }
    bool PlcMeasureEnable(int way) const override { return plcEnable[way]; }
    int PlcRequestedJob() const override { return plcJob; }
    void DoCalibration() override { ++calibrations; }
    void ClearDiagrams() override { ++clearDiagrams; }
    void ShowLiveProfile(const std::complex<double>*, int) override { ++liveProfiles; }
    void RequestBottomTeach(int way) override { ++bottomTeach[way]; }
    void ReplayReadingComplete() override { ++readingComplete; }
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
        manager = std::make_unique<CMeasureManager>(*program);
        manager->SetPeers(&peers);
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
    std::unique_ptr<CMeasureManager> manager;
};

} // namespace tarvix::testing
