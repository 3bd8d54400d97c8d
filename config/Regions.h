#pragma once
// Areas of the merged profile: calibration areas (one per scanner), measuring
// areas (one per measure way) and the polygon being edited on the live picture.
#include <complex>
#include <vector>

namespace tarvix {

// A polygon vertex in millimetres: real part X (across the conveyor), imaginary part Z.
using TPolygon = std::vector<std::complex<double>>;

struct structROI_AndBoolSelection {
    TPolygon Polygon;
    bool Selected = false;

    bool operator==(const structROI_AndBoolSelection&) const = default;
};

// Everything the settings object keeps under its lock.
struct TSettingsRegions {
    TPolygon CurrentSelection;
    structROI_AndBoolSelection CalibrationArea[4];
    structROI_AndBoolSelection MeasuringArea[4];
    // Virtual conveyor bottom, constant term first (empty: none taught).
    std::vector<double> CoefsForBottomPolynom;

    bool operator==(const TSettingsRegions&) const = default;
};

} // namespace tarvix
