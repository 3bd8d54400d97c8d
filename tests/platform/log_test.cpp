/*
 * Checks that SetupLogging sets spdlog's global level for known names, returns false and leaves
 * the level alone for an unknown one, and that LogLevelNames lists the names.
 */
#include "platform/Log.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

namespace tarvix {
namespace {

TEST(Logging, KnownLevelsAreSetAndUnknownOnesRefused) {
    ASSERT_TRUE(SetupLogging("debug"));
    EXPECT_EQ(spdlog::get_level(), spdlog::level::debug);
    EXPECT_TRUE(SetupLogging("off"));
    EXPECT_EQ(spdlog::get_level(), spdlog::level::off);
    EXPECT_FALSE(SetupLogging("verbose"));
    EXPECT_EQ(spdlog::get_level(), spdlog::level::off);
    EXPECT_NE(LogLevelNames().find("warn"), std::string::npos);
    // Restores info so later tests in the same process do not run with logging off.
    SetupLogging("info");
}

} // namespace
} // namespace tarvix
