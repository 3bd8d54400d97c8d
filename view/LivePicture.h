#pragma once
// The live 2D picture's data: what the measure manager and the cross-section
// workers hand over (through ILivePictureSink), what the main window sets (view
// values, the region being edited, the virtual bottom) and, for the teach-in
// dialog, the teach-in polygon. A drawing thread copies all of it, together
// with the regions and switches of the settings, into a TLivePictureFrame once
// per frame and draws from that copy.
//
// Hand-over: every store is allocated once. A producer copies its data under
// a short lock of its own (the profile, or its way) into that storage; the
// frame copy takes the same locks one after the other, never two at once, and
// the settings' lock last and alone. Nothing here waits for the main thread.
#include "calibration/CalibTeachInProperty.h"
#include "config/Regions.h"
#include "geometry/Point.h"
#include "measure/DisplaySinks.h"
#include "measure/Limits.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace tarvix {

class TDlgProgramSettings;

inline constexpr int kDimensionsPerWay = 20;
// A way's points: a closed contour of a full snapshot (the first point again).
inline constexpr int kWayPointCapacity = kSnapshotPoints + 1;

// One dimension arrow of a single measurement, millimetres.
struct structDimensionRecord {
    bool Show = false;
    double X1 = 0.0, Z1 = 0.0, X2 = 0.0, Z2 = 0.0;
    double Value = 0.0;
};

// The latest diameter result of a way (all 0: none).
struct structWayCircle {
    double Diameter = 0.0;
    double MinDiameter = 0.0;
    double MaxDiameter = 0.0;
    double CenterX = 0.0;
    double CenterZ = 0.0;
};

// Everything one frame shows. Construct once: it reserves room for the largest
// data, so copying into it does not allocate.
struct TLivePictureFrame {
    TLivePictureFrame();

    // --- view
    bool LiveMode = true;
    double Zoom = 1.0;
    int OffsetX = 0;
    int OffsetY = 0;

    // --- handed over by the measure manager and the workers
    std::vector<Point> SensorProfiles;      // kSnapshotPoints: point k of scanner s at s*1280+k
    std::vector<Point> WayPoints[kMaxWays]; // contour of the way's latest cross-section
    Point ScannerRanges[kMaxScanners][4] = {};
    bool ScannerRangeKnown[kMaxScanners] = {};
    structWayCircle WayCircles[kMaxWays];
    structDimensionRecord WayDimensions[kMaxWays][kDimensionsPerWay];

    // --- set by the main window or the teach-in dialog
    TPolygon RoiPolygon;
    std::vector<double> BottomPolynom; // constant term first
    std::vector<structCalibTeachInProperty> TeachInPolygon;

    // --- from the settings
    int MeasuringType = 0;
    int AmountOfScanners = 0;
    bool ShowScannerRanges[kMaxScanners] = {};
    bool UseVirtualBottom = false;
    structROI_AndBoolSelection CalibrationArea[kMaxScanners];
    structROI_AndBoolSelection MeasuringArea[kMaxWays];
    uint32_t ColorsForMeasureWays[kMaxWays] = {}; // 0x00BBGGRR
};

class CLivePicture : public ILivePictureSink {
public:
    // `settings` may be null (nothing of the settings is drawn then).
    explicit CLivePicture(std::shared_ptr<TDlgProgramSettings> settings);
    CLivePicture(const CLivePicture&) = delete;
    CLivePicture& operator=(const CLivePicture&) = delete;

    // --- ILivePictureSink (measure manager and workers, any thread). While
    // Paused the profile and the contours are not copied.
    void ShowScannerRange(int scanner, const std::complex<double> corners[4]) override;
    void ShowLiveProfile(const std::complex<double>* points, int count) override;
    void ShowContour(int way, const std::vector<std::complex<double>>& contour, bool flat) override;
    void ClearResultDisplay(int way) override;
    void ShowProofCheck(int way, const structProofCheckResult& r) override;
    void ShowDiameterCircle(int way, const double* values5) override;
    void ShowSingleMeasurement(int way, const structSingleMeasDataForDrawing* d) override;

    // --- view values (main window or teach-in dialog, read once per frame)
    std::atomic<double> Zoom{1.0}; // pixels per millimetre
    std::atomic<int32_t> OffsetX{0};
    std::atomic<int32_t> OffsetY{0};
    // No frames while set (the 3D page is shown).
    std::atomic<bool> Paused{false};
    // true: the measuring picture; false: the teach-in picture.
    std::atomic<bool> LiveMode{true};
    // Empties the region being edited at the next frame.
    std::atomic<bool> ClearRoi{false};

    // The region being edited on the picture.
    void SetRoiPolygon(const TPolygon& polygon);
    // The virtual bottom, constant term first (empty: none).
    void SetPolynomCoefsForBottom(const std::vector<double>& coefs);
    // The teach-in dialog's polygon with its scanner assignments.
    void SetTeachInPolygon(const std::vector<structCalibTeachInProperty>& vertices);
    // Forgets the profiles and the diameter circles.
    void ClearCoordinates();

    // Copies everything the next frame shows into `frame`.
    void TakeFrame(TLivePictureFrame& frame);

private:
    struct WayData {
        std::mutex lock;
        std::vector<Point> points;
        structWayCircle circle;
        structDimensionRecord dimensions[kDimensionsPerWay];
    };
    static bool ValidWay(int way) { return way >= 0 && way < kMaxWays; }
    void TakeSettings(TLivePictureFrame& frame);

    std::shared_ptr<TDlgProgramSettings> settings_;

    std::mutex profileLock_; // profiles_, ranges_, rangeKnown_
    std::vector<Point> profiles_;
    Point ranges_[kMaxScanners][4] = {};
    bool rangeKnown_[kMaxScanners] = {};

    std::unique_ptr<WayData[]> ways_;

    std::mutex sceneLock_; // roi_, bottom_, teachIn_
    TPolygon roi_;
    std::vector<double> bottom_;
    std::vector<structCalibTeachInProperty> teachIn_;
};

} // namespace tarvix
