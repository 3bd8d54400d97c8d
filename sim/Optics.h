// The optics of one simulated scanner: its sensor type, the ray of every
// column in the laser plane, the row at which a distance is imaged, and the
// linearisation table ("LIN1DD") that maps (column, row) back onto the rays.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvix::sim {

// A sensor type: the camera matrix and the trapezoidal measuring field, which
// is xRangeAtStart wide at distance zRangeBegin and xRangeAtEnd wide at
// zRangeBegin + zRange (all mm).
struct SensorType {
    std::string name;
    int columns = 1280; // 1280 or 2048
    int rows = 1024;    // at most 2048
    double zRangeBegin = 300;
    double zRange = 400;
    double xRangeAtStart = 300;
    double xRangeAtEnd = 500;
};

// The built-in sensor types: "1280" and "2048".
std::optional<SensorType> FindSensorType(const std::string& name);

// A point in the sensor's own frame: x across the laser line, z the distance
// along the viewing direction (both mm).
struct SensorPoint {
    double x = 0;
    double z = 0;
};

// Ray geometry of a sensor. Column c looks along the ray x = t(c) * h(z), where
// t runs from -1 (column 0) to +1 (last column) and h(z) is the half width of
// the field at distance z. The field's depth is imaged onto rows 1..rows-2 with
// a depth resolution that coarsens with the distance, as in a triangulation
// sensor: z(r) = zRangeBegin + zRange * (a q + (1 - a) q^2), q = (r - 1) / (rows - 3).
class SensorGeometry {
public:
    explicit SensorGeometry(const SensorType& type);
    const SensorType& Type() const { return type_; }

    // The ray of a column as origin (at z = 0) plus z times direction.
    SensorPoint RayOrigin(double column) const;
    SensorPoint RayDirection(double column) const;
    // The point of column c imaged on row r (fractional rows allowed).
    SensorPoint PointAt(double column, double row) const;
    // The fractional row at which distance z is imaged, if z is in the field.
    std::optional<double> RowOf(double z) const;
    double HalfWidth(double z) const;
    double ZOfRow(double row) const;
    double FirstRow() const { return 1.0; }
    double LastRow() const { return type_.rows - 2.0; }

    // The linearisation table of this sensor: identifier, range block, the
    // forward x and z matrices (piecewise bicubic, exact for this geometry)
    // and an info and a register text.
    std::vector<uint8_t> BuildTable(uint64_t sensorId, int cellsU = 16, int cellsV = 16) const;

private:
    SensorType type_;
    double h0_, h1_;  // half width at zRangeBegin and its growth per mm
    double center_;   // middle column
    double halfSpan_; // columns from the middle to the edge
    double a_ = 0.7;  // linear share of the depth mapping
};

} // namespace tarvix::sim
