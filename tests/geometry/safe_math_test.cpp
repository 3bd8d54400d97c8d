/*
 * Checks that each Safe wrapper returns 0 where the standard library reports a domain error and
 * returns the library's own result everywhere else, including NaN inputs, poles and signed zeros.
 */
#include "geometry/SafeMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace tarvix {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

struct UnaryCase {
    const char* name;
    std::function<double(double)> safe;
    std::function<double(double)> library;
    double outside; // an argument the library rejects with a domain error
    double inside;  // an argument it accepts
};

TEST(SafeMath, DomainErrorsGiveZeroAndEverythingElseIsTheLibraryValue) {
    const UnaryCase cases[] = {
        {"sqrt", SafeSqrt, [](double x) { return std::sqrt(x); }, -1e-300, 2.0},
        {"log", SafeLog, [](double x) { return std::log(x); }, -1.0, 10.0},
        {"log10", SafeLog10, [](double x) { return std::log10(x); }, -5.0, 1000.0},
        {"acos", SafeAcos, [](double x) { return std::acos(x); }, 1.0000000000000002, -0.5},
        {"asin", SafeAsin, [](double x) { return std::asin(x); }, -1.0000000000000002, 0.5},
    };
    for (const UnaryCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Confirms that the chosen argument really gives NaN from the library, so a zero from the
        // wrapper can only come from the domain error.
        ASSERT_TRUE(std::isnan(c.library(c.outside))) << "fixture argument is not outside";
        EXPECT_EQ(c.safe(c.outside), 0.0);
        EXPECT_EQ(c.safe(c.inside), c.library(c.inside));
        EXPECT_TRUE(std::isnan(c.safe(kNaN))) << "a NaN argument is no domain error";
    }
    // Pole errors are not domain errors.
    EXPECT_EQ(SafeLog(0.0), -kInf);
    // sqrt(−0.0) is not a domain error, so the wrapper keeps the library's result −0.0 with its
    // sign bit set.
    EXPECT_TRUE(std::signbit(SafeSqrt(-0.0)));
}

TEST(SafeMath, PowAtan2AndFmodFollowTheSameRule) {
    // A negative base with a non-integer exponent is a domain error, but the integer exponent 3 on
    // the next line is allowed.
    EXPECT_EQ(SafePow(-8.0, 1.0 / 3.0), 0.0);
    EXPECT_EQ(SafePow(-2.0, 3.0), -8.0);
    EXPECT_EQ(SafePow(2.0, 0.5), std::sqrt(2.0));
    EXPECT_EQ(SafePow(-kInf, 0.5), std::pow(-kInf, 0.5));

    // Both arguments zero count as a domain error here, so the result is 0 rather than the ±π the
    // library gives for a −0.0 second argument.
    EXPECT_EQ(SafeAtan2(0.0, -0.0), 0.0);
    EXPECT_EQ(SafeAtan2(-0.0, -0.0), 0.0);
    EXPECT_EQ(SafeAtan2(1.0, -1.0), std::atan2(1.0, -1.0));

    EXPECT_EQ(SafeFmod(5.0, 0.0), 0.0);
    // An infinite dividend is a domain error, just like a zero divisor.
    EXPECT_EQ(SafeFmod(kInf, 2.0), 0.0);
    EXPECT_EQ(SafeFmod(5.5, 2.0), 1.5);
    // NaN input wins over the zero divisor and stays NaN.
    EXPECT_TRUE(std::isnan(SafeFmod(kNaN, 0.0)));
}

} // namespace
} // namespace tarvix
