// Point-in-polygon test, the calibration transform and mirroring.
#include "measure/CalibrationTransform.h"
#include "measure/InsidePolygon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace tarvix {
namespace {

using P = std::complex<double>;

// The U shape's notch checks a concave polygon: (5, 8) lies in the gap, while (5, 1) below it is
// inside. The last case sits just inside a corner of the square.
TEST(InsidePolygonTest, CrossingNumberCases) {
    const std::vector<P> square{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    // A U shape open to the top: the notch between x 4..6 above z 3 is outside.
    const std::vector<P> u{{0, 0}, {10, 0}, {10, 10}, {6, 10}, {6, 3}, {4, 3}, {4, 10}, {0, 10}};
    const std::vector<P> triangle{{0, 0}, {10, 0}, {5, 10}};
    struct Case {
        const std::vector<P>* polygon;
        P point;
        bool inside;
    };
    const Case cases[] = {
        {&square, {5, 5}, true},
        {&square, {15, 5}, false},
        {&square, {-1, 5}, false},
        {&square, {5, 15}, false},
        {&square, {5, -1}, false},
        {&u, {2, 8}, true},
        {&u, {5, 8}, false},
        {&u, {5, 1}, true},
        {&u, {8, 8}, true},
        {&triangle, {5, 9}, true},
        {&triangle, {1, 9}, false},
        {&triangle, {9, 1}, true},
        {&square, {0.0001, 9.9999}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InsidePolygon(*c.polygon, c.point), c.inside)
            << "point (" << c.point.real() << ", " << c.point.imag() << ")";
}

// An empty list, a lone vertex or a segment has no area, so even a point on it is outside.
TEST(InsidePolygonTest, FewerThanThreeVerticesContainNothing) {
    EXPECT_FALSE(InsidePolygon(std::vector<P>{}, {0, 0}));
    EXPECT_FALSE(InsidePolygon(std::vector<P>{{0, 0}}, {0, 0}));
    EXPECT_FALSE(InsidePolygon(std::vector<P>{{-10, -10}, {10, 10}}, {0, 0}));
}

TEST(InsidePolygonTest, DegenerateHorizontalPolygonContainsNothing) {
    // All vertices at one height: every edge is horizontal and skipped.
    EXPECT_FALSE(InsidePolygon(std::vector<P>{{0, 5}, {10, 5}, {5, 5}}, {5, 5}));
}

// The 1e-9 tolerance absorbs rounding in the sine and cosine of the angles.
void ExpectNear(P got, P want) {
    EXPECT_NEAR(got.real(), want.real(), 1e-9)
        << "x of (" << got.real() << ", " << got.imag() << ")";
    EXPECT_NEAR(got.imag(), want.imag(), 1e-9)
        << "z of (" << got.real() << ", " << got.imag() << ")";
}

TEST(CalibrationTransformTest, NewMethodTranslatesRotatesAndOffsets) {
    CalibrationParameters c;
    c.XTranslation = 1;
    c.YTranslation = 2;
    c.SensorAngle = std::numbers::pi / 2;
    c.XOffset = 10;
    c.YOffset = 20;
    CCalibrationTransform t;
    // Here (3, 2) minus the translation is (2, 0). A 90-degree turn makes it (0, 2), and the
    // offsets give (10, 22). The added 90 degrees then turns that to (−22, 10).
    t.Set(c, false);
    // (3, 2) is 2 mm right of the corner; turned by 90 degrees it points up.
    ExpectNear(t.Apply({3, 2}), {10, 22});
    c.AdditionAngle = 90; // degrees: the whole system turns once more
    t.Set(c, false);
    ExpectNear(t.Apply({3, 2}), {-22, 10});
}

TEST(CalibrationTransformTest, OldMethodUsesYOffsetBeforeRotationAndIgnoresXOffset) {
    CalibrationParameters c;
    c.XTranslation = 1;
    c.YTranslation = 2;
    c.SensorAngle = std::numbers::pi / 2;
    c.YOffset = 5;
    c.XOffset = 100;
    CCalibrationTransform t;
    // In the old method (2, 0) gets YOffset 5 in z, giving (2, 5), which a 90-degree turn makes
    // (−5, 2). XOffset plays no part. An AdditionAngle of 90 degrees with a zero sensor angle
    // gives the same result.
    t.Set(c, true);
    ExpectNear(t.Apply({3, 2}), {-5, 2});
    c.SensorAngle = 0;
    c.AdditionAngle = 90; // added to the sensor angle, in degrees
    t.Set(c, true);
    ExpectNear(t.Apply({3, 2}), {-5, 2});
}

// The rotation is by −OwnAngle/2 in both methods, so −π turns (1, 0) to (0, 1).
TEST(CalibrationTransformTest, OwnAngleTurnsByMinusHalf) {
    CalibrationParameters c;
    c.OwnAngle = -std::numbers::pi; // a = +90 degrees
    for (bool old : {true, false}) {
        CCalibrationTransform t;
        t.Set(c, old);
        ExpectNear(t.Apply({1, 0}), {0, 1});
    }
}

// Default parameters leave a point unchanged, and the origin stays the origin even with
// translation, offset and angle set.
TEST(CalibrationTransformTest, DefaultsAreIdentityAndNoPointStaysNoPoint) {
    CCalibrationTransform t;
    t.Set(CalibrationParameters{}, true);
    ExpectNear(t.Apply({12.5, -300}), {12.5, -300});
    CalibrationParameters c;
    c.XTranslation = 50;
    c.YOffset = 7;
    c.SensorAngle = 1;
    t.Set(c, false);
    EXPECT_EQ(t.Apply({0, 0}), P(0, 0));
}

// Mirroring the origin keeps both coordinates free of the sign bit, so it still equals kNone byte
// for byte, as the one-pass test's byte comparison needs.
TEST(MirrorTest, NegatesTheChosenAxesAndKeepsNoPointPositive) {
    EXPECT_EQ(Mirror({3, 4}, false, false), P(3, 4));
    EXPECT_EQ(Mirror({3, 4}, true, false), P(-3, 4));
    EXPECT_EQ(Mirror({3, 4}, false, true), P(3, -4));
    EXPECT_EQ(Mirror({3, 4}, true, true), P(-3, -4));
    const P none = Mirror({0, 0}, true, true);
    EXPECT_FALSE(std::signbit(none.real()));
    EXPECT_FALSE(std::signbit(none.imag()));
}

} // namespace
} // namespace tarvix
