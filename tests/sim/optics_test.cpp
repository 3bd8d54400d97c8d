/*
 * Checks the simulator's sensor optics for the 1280 and 2048 sensor types. The table that a
 * SensorGeometry builds is read back with the test reader; its header must echo the id and the
 * type's ranges, and its x and z grids must reproduce the geometry's own points. The geometry
 * itself must put every row on its column's ray across the z-range and fail outside it. A 1/64-row
 * change must move a point by less than 0.01 mm along its ray.
 */
#include "sim/Optics.h"

#include "SimTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tarvix::sim;

namespace {

class SimOptics : public ::testing::TestWithParam<const char*> {
protected:
    // GetParam is a sensor type name; the result of FindSensorType is dereferenced unchecked, so
    // only known names may be instantiated.
    SensorType Type() const { return *FindSensorType(GetParam()); }
};

} // namespace

TEST_P(SimOptics, TableReproducesTheRayGeometry) {
    const SensorGeometry g(Type());
    // The id passed in is an arbitrary test value; the reader must return it unchanged in the
    // table header.
    const auto bytes = g.BuildTable(0x1122334455667788ull);
    const simtest::RefTable t = simtest::ReadRefTable(bytes.data(), bytes.size());
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.id, 0x1122334455667788ull);
    ASSERT_TRUE(t.rangeValid);
    EXPECT_EQ(t.zBegin, static_cast<float>(Type().zRangeBegin));
    EXPECT_EQ(t.zRange, static_cast<float>(Type().zRange));
    EXPECT_EQ(t.xStart, static_cast<float>(Type().xRangeAtStart));
    EXPECT_EQ(t.xEnd, static_cast<float>(Type().xRangeAtEnd));
    EXPECT_EQ(t.sensorWidth, Type().columns);
    EXPECT_EQ(t.info, std::string("tarvix_scanner_sim sensor ") + GetParam());
    // The grids cover every column and row of the sensor.
    EXPECT_EQ(t.x.gu.front(), 0.0);
    EXPECT_EQ(t.x.gu.back(), Type().columns - 1.0);
    EXPECT_EQ(t.x.gv.back(), Type().rows - 1.0);

    const double lastCol = Type().columns - 1, lastRow = Type().rows - 1;
    // Samples both grid ends, fractional rows and the geometry's first and last field rows. Eval
    // must return 0 at each sample and agree with PointAt to 1e-7 in both x and z.
    for (double c : {0.0, 1.0, 333.0, 640.0, 1000.0, lastCol})
        for (double r : {0.0, g.FirstRow(), 17.03125, 300.5, 511.0, 640.0, g.LastRow(), lastRow}) {
            double x = 0, z = 0;
            ASSERT_EQ(t.x.Eval(c, r, x), 0) << c << ", " << r;
            ASSERT_EQ(t.z.Eval(c, r, z), 0);
            const SensorPoint p = g.PointAt(c, r);
            EXPECT_NEAR(x, p.x, 1e-7) << "column " << c << " row " << r;
            EXPECT_NEAR(z, p.z, 1e-7) << "column " << c << " row " << r;
        }
    double v;
    // A hundredth past the last column or the last row is outside the grid, and Eval reports that
    // with 1.
    EXPECT_EQ(t.x.Eval(lastCol + 0.01, 10, v), 1);
    EXPECT_EQ(t.z.Eval(10, lastRow + 0.01, v), 1);
}

TEST_P(SimOptics, RowsLieOnTheColumnRaysAndSpanTheField) {
    const SensorType type = Type();
    const SensorGeometry g(type);
    for (double c : {0.0, 200.0, type.columns - 1.0})
        for (double z = type.zRangeBegin; z <= type.zRangeBegin + type.zRange; z += 37.3) {
            const auto row = g.RowOf(z);
            ASSERT_TRUE(row) << z;
            const SensorPoint p = g.PointAt(c, *row);
            const SensorPoint o = g.RayOrigin(c), d = g.RayDirection(c);
            EXPECT_NEAR(p.z, z, 1e-9);
            EXPECT_NEAR(p.x, o.x + z * d.x, 1e-9);
        }
    // A hundredth outside either end of the z-range gives no row.
    EXPECT_FALSE(g.RowOf(type.zRangeBegin - 0.01));
    EXPECT_FALSE(g.RowOf(type.zRangeBegin + type.zRange + 0.01));
    // The outer columns run along the edges of the trapezoid.
    EXPECT_NEAR(g.PointAt(0, g.FirstRow()).x, -type.xRangeAtStart / 2, 1e-9);
    EXPECT_NEAR(g.PointAt(type.columns - 1, g.LastRow()).x, type.xRangeAtEnd / 2, 1e-9);
    EXPECT_NEAR(g.PointAt(type.columns - 1, g.LastRow()).z, type.zRangeBegin + type.zRange, 1e-9);
}

TEST_P(SimOptics, SubPixelRowsResolveBetterThanOneHundredthMillimetre) {
    // Peaks are sent in 1/32 pixel; rounding moves a point by at most half a
    // step along its ray.
    const SensorType type = Type();
    const SensorGeometry g(type);
    // The slope is dx/dz of the outer edge rays: half the field's widening per unit of z. sqrt(1 +
    // slope²) turns a z step into a length along that ray. For example, x ranges 500 and 900 over
    // a z range of 900 give slope 400/1800 ≈ 0.222 and a factor ≈ 1.024.
    const double slope = (type.xRangeAtEnd - type.xRangeAtStart) / (2 * type.zRange);
    for (double r = g.FirstRow(); r < g.LastRow(); r += 1.0) {
        // 1/64 row is half of the 1/32-pixel step in which peaks are sent, so this is the largest
        // shift that rounding can cause.
        const double dz = g.ZOfRow(r + 1.0 / 64) - g.ZOfRow(r);
        EXPECT_LT(dz * std::sqrt(1 + slope * slope), 0.01) << "row " << r;
    }
}

// Every test in the suite runs once per sensor type name.
INSTANTIATE_TEST_SUITE_P(Types, SimOptics, ::testing::Values("1280", "2048"));
