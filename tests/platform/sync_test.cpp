/*
 * Tests the auto-reset event, which one successful Wait consumes, and the event set, whose WaitAny
 * returns and resets the lowest signalled index, or -1 on timeout. Both are also shown waking a
 * waiter on another thread.
 */
#include "platform/Sync.h"

#include <gtest/gtest.h>

#include <thread>

namespace tarvix {
namespace {

TEST(AutoResetEvent, ReleasesOneWaitThenResetsItself) {
    AutoResetEvent event;
    EXPECT_EQ(event.Wait(0), WaitResult::Timeout);
    event.Set();
    event.Set(); // a second Set while set does not count twice
    EXPECT_EQ(event.Wait(0), WaitResult::Signaled);
    // The Wait(0) above consumed the signal, so even a short wait now times out.
    EXPECT_EQ(event.Wait(10), WaitResult::Timeout);

    event.Set();
    event.Reset();
    EXPECT_EQ(event.Wait(0), WaitResult::Timeout);
}

TEST(AutoResetEvent, WakesAWaiterOnAnotherThread) {
    AutoResetEvent event;
    WaitResult seen = WaitResult::Timeout;
    std::thread waiter([&] { seen = event.Wait(10000); });
    event.Set();
    waiter.join();
    EXPECT_EQ(seen, WaitResult::Signaled);
}

TEST(AutoResetEventSet, LowestSignalledIndexWinsAndOnlyItIsReset) {
    AutoResetEventSet events(4);
    EXPECT_EQ(events.WaitAny(0), -1);
    events.Set(3);
    events.Set(1);
    events.Set(4); // outside the set: ignored
    EXPECT_EQ(events.WaitAny(0), 1);
    // Index 3 stayed set while 1 was returned, so the next WaitAny finds it.
    EXPECT_EQ(events.WaitAny(0), 3);
    EXPECT_EQ(events.WaitAny(5), -1);

    int seen = -1;
    std::thread waiter([&] { seen = events.WaitAny(10000); });
    events.Set(2);
    waiter.join();
    EXPECT_EQ(seen, 2);
}

} // namespace
} // namespace tarvix
