// Renders the profile a scanner of the scene measures at a given belt travel.
#pragma once

#include "sim/Optics.h"
#include "sim/Scene.h"
#include "sim/Wire.h"

#include <optional>
#include <random>
#include <vector>

namespace tarvix::sim {

// Intensity (10 bit) and width of every simulated peak.
constexpr uint16_t kPeakIntensity = 600;
constexpr uint8_t kPeakWidth = 10;

class ScannerRenderer {
public:
    ScannerRenderer(const Scene& scene, size_t scannerIndex);

    const SensorGeometry& Geometry() const { return geometry_; }
    int Columns() const { return geometry_.Type().columns; }

    // The true hit of a column as the scanner link reports it: (x, -distance)
    // in the scanner's frame; nothing when the first hit of the ray is not in
    // the measuring field.
    std::optional<SensorPoint> TruePoint(int column, double travel) const;

    // Absolute peak rows (row * 32, rounded; 0 = no peak) of every column at
    // the given travel, with the scene's noise and dropouts drawn from rng.
    void RenderRows(double travel, std::mt19937_64& rng, std::vector<uint16_t>& rows) const;

    // Converts absolute rows into the peaks of a frame read with the row
    // window [startZ, startZ + lines); rows outside it and a laser that is
    // off give no peak.
    static void ApplyWindow(const std::vector<uint16_t>& rows, uint16_t startZ, uint16_t lines,
                            bool laserOn, std::vector<ColumnPeak>& peaks);

private:
    std::optional<double> HitDistance(int column, const std::vector<ObjectInPlane>& objects) const;

    const Scene& scene_;
    SensorGeometry geometry_;
    // Ray of every column in the common frame: origin + s * direction, where s
    // is the distance along the viewing direction.
    std::vector<double> ox_, oz_, dx_, dz_;
};

} // namespace tarvix::sim
