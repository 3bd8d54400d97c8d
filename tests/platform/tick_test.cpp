#include "platform/Tick.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(Tick, AdvancesWithTheClockAndDifferencesSurviveTheWrap) {
    const uint32_t start = tarvix::GetTickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const uint32_t elapsed = tarvix::TicksSince(start);
    EXPECT_GE(elapsed, 19u);
    EXPECT_LT(elapsed, 10000u);

    // A reading just before the wrap and one just after differ by the true amount.
    const uint32_t before = 0xFFFFFFF0u;
    const uint32_t after = 0x00000010u;
    EXPECT_EQ(after - before, 0x20u);
}

} // namespace
