#include "platform/RateLimitedLog.h"

#include <gtest/gtest.h>

namespace tarvix {
namespace {

TEST(RateLimitedLog, OneLinePerIntervalAndTheNextOneCountsWhatWasHeldBack) {
    CRateLimitedLog log(1000);
    uint32_t held = 99;
    ASSERT_TRUE(log.Due(5000, held));
    EXPECT_EQ(held, 0u);
    for (uint32_t t = 5001; t < 6000; t += 100)
        EXPECT_FALSE(log.Due(t, held)) << t;
    ASSERT_TRUE(log.Due(6000, held));
    EXPECT_EQ(held, 10u);
    // A quiet spell: the next line comes at once and holds nothing back.
    ASSERT_TRUE(log.Due(20000, held));
    EXPECT_EQ(held, 0u);
    // Across the wrap of the tick counter.
    CRateLimitedLog wrapping(1000);
    ASSERT_TRUE(wrapping.Due(0xFFFFFF00u, held));
    EXPECT_FALSE(wrapping.Due(0x00000010u, held));
    EXPECT_TRUE(wrapping.Due(0x00000400u, held));
    EXPECT_EQ(held, 1u);
}

} // namespace
} // namespace tarvix
