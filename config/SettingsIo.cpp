/*
 * Reads and writes the polygons of the selection, calibration and measuring regions as INI keys in
 * the PROGRAM_SETTINGS section. Each polygon is a count key plus one x key and one z key per
 * point, indexed by point. When prefix is 0 or more, the region number is placed between the base
 * name and the point index. The region functions build on the single-polygon functions.
 */
#include "config/SettingsIo.h"

#include "config/ProgramSettings.h"

#include <spdlog/spdlog.h>

#include <algorithm>

namespace tarvix::settings_io {

namespace {

constexpr std::string_view kSection = "PROGRAM_SETTINGS";

// A missing key reads as 0. A negative count becomes 0 without a warning. A count above the limit
// is cut to the limit, and a warning is logged.
int ReadCount(const TCustomIniFile& ini, const std::string& key, int limit) {
    const int stored = ini.ReadInteger(kSection, key, 0);
    if (stored > limit) {
        spdlog::warn("{}: {}={} is more than {}; only {} are read", ini.FileName().string(), key,
                     stored, limit, limit);
    }
    return std::clamp(stored, 0, limit);
}

std::string PrefixedKey(std::string_view base, int prefix, int index) {
    // The digits are joined with no separator: prefix 2 and index 5 give
    // "PolynomCoordinateXForMeasureWays25".
    return prefix < 0 ? Key(base, index) : Key(base, prefix, index);
}

} // namespace

TPolygon ReadPolygon(const TCustomIniFile& ini, std::string_view countKey, std::string_view xBase,
                     std::string_view zBase, int prefix) {
    // The count key takes the prefix alone, e.g. "SizeOfPolygonForMeasureWaysCurrent_2".
    const std::string count = prefix < 0 ? std::string(countKey) : Key(countKey, prefix);
    const int n = ReadCount(ini, count, kMaxPolygonPoints);
    TPolygon polygon;
    polygon.reserve(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
        // A missing coordinate reads as 0.0.
        const double x = ini.ReadFloat(kSection, PrefixedKey(xBase, prefix, k), 0.0);
        const double z = ini.ReadFloat(kSection, PrefixedKey(zBase, prefix, k), 0.0);
        // x is stored as the real part and z as the imaginary part, matching what WritePolygon
        // writes.
        polygon.emplace_back(x, z);
    }
    return polygon;
}

void WritePolygon(TCustomIniFile& ini, const TPolygon& polygon, std::string_view countKey,
                  std::string_view xBase, std::string_view zBase, int prefix) {
    const std::string count = prefix < 0 ? std::string(countKey) : Key(countKey, prefix);
    // The point count is written without a limit, but reading caps it at kMaxPolygonPoints. A
    // longer polygon is therefore cut short when it is loaded again.
    ini.WriteInteger(kSection, count, static_cast<int>(polygon.size()));
    for (std::size_t k = 0; k < polygon.size(); ++k) {
        const int i = static_cast<int>(k);
        ini.WriteFloat(kSection, PrefixedKey(xBase, prefix, i), polygon[k].real());
        ini.WriteFloat(kSection, PrefixedKey(zBase, prefix, i), polygon[k].imag());
    }
}

void ReadRegions(const TCustomIniFile& ini, TSettingsRegions& regions) {
    regions.CurrentSelection =
        ReadPolygon(ini, "SizeOfPolygon", "PolynomCoordinateX", "PolynomCoordinateY");
    const int calibCount = ReadCount(ini, "SizeOfPolygonForCalibration", 4);
    for (int s = 0; s < 4; ++s) {
        // Each area is reset first, so areas beyond the stored count, or after a cut count, end up
        // empty.
        regions.CalibrationArea[s] = {};
        if (s < calibCount) {
            regions.CalibrationArea[s].Polygon = ReadPolygon(
                ini, "SizeOfPolygonForCalibrationCurrent_", "PolynomCoordinateXForCalibration",
                "PolynomCoordinateYForCalibration", s);
        }
    }
    const int wayCount = ReadCount(ini, "SizeOfPolygonForMeasureWays", 4);
    for (int w = 0; w < 4; ++w) {
        regions.MeasuringArea[w] = {};
        if (w < wayCount) {
            regions.MeasuringArea[w].Polygon = ReadPolygon(
                ini, "SizeOfPolygonForMeasureWaysCurrent_", "PolynomCoordinateXForMeasureWays",
                "PolynomCoordinateYForMeasureWays", w);
        }
    }
}

void WriteRegions(TCustomIniFile& ini, const TSettingsRegions& regions) {
    WritePolygon(ini, regions.CurrentSelection, "SizeOfPolygon", "PolynomCoordinateX",
                 "PolynomCoordinateY");
    // Four is always written, so all four areas are stored, including empty ones (count 0). A
    // later ReadRegions therefore reads all four.
    ini.WriteInteger(kSection, "SizeOfPolygonForMeasureWays", 4);
    for (int w = 0; w < 4; ++w) {
        WritePolygon(ini, regions.MeasuringArea[w].Polygon, "SizeOfPolygonForMeasureWaysCurrent_",
                     "PolynomCoordinateXForMeasureWays", "PolynomCoordinateYForMeasureWays", w);
    }
    ini.WriteInteger(kSection, "SizeOfPolygonForCalibration", 4);
    for (int s = 0; s < 4; ++s) {
        WritePolygon(ini, regions.CalibrationArea[s].Polygon, "SizeOfPolygonForCalibrationCurrent_",
                     "PolynomCoordinateXForCalibration", "PolynomCoordinateYForCalibration", s);
    }
}

} // namespace tarvix::settings_io
