/*
 * Provides a futex sleep on a bare 32-bit word and two condition-variable events: a single one,
 * and a set of up to 32 that share one mutex and condition variable.
 */
#include "platform/Sync.h"

#include <bit>
#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tarvix {

void SleepWhileWordIs(int32_t* word, int32_t expected, uint32_t timeoutMs) {
    // The split into seconds and nanoseconds turns e.g. 2500 ms into 2 s and 500000000 ns.
    const timespec timeout{static_cast<time_t>(timeoutMs / 1000),
                           static_cast<long>(timeoutMs % 1000) * 1000000L};
    // Returns at once when the word no longer holds `expected`; EINTR, EAGAIN
    // and ETIMEDOUT all mean "look again".
    syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, expected, &timeout, nullptr, 0);
}

void WakeWordSleepers(int32_t* word, int count) {
    // A count of zero or less wakes every sleeper.
    syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, count > 0 ? count : INT_MAX, nullptr, nullptr, 0);
}

void AutoResetEvent::Set() {
    {
        std::lock_guard lock(mutex_);
        signaled_ = true;
    }
    // Notifying after unlocking keeps the woken waiter from blocking on the mutex at once.
    cv_.notify_one();
}

void AutoResetEvent::Reset() {
    std::lock_guard lock(mutex_);
    signaled_ = false;
}

WaitResult AutoResetEvent::Wait(uint32_t timeoutMs) {
    std::unique_lock lock(mutex_);
    // The predicate covers spurious wake-ups and a Set made before the wait began.
    if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return signaled_; }))
        return WaitResult::Timeout;
    signaled_ = false;
    return WaitResult::Signaled;
}

AutoResetEventSet::AutoResetEventSet(unsigned count) : count_(count > 32 ? 32 : count) {}

void AutoResetEventSet::Set(unsigned index) {
    if (index >= count_)
        return;
    {
        std::lock_guard lock(mutex_);
        signaled_ |= 1u << index;
    }
    cv_.notify_one();
}

int AutoResetEventSet::WaitAny(uint32_t timeoutMs) {
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                      [this] { return signaled_ != 0; }))
        return -1;
    // The lowest set bit wins: with bits 1 and 3 set, index 1 is returned and bit 3 stays set.
    const int index = std::countr_zero(signaled_);
    signaled_ &= ~(1u << index);
    return index;
}

} // namespace tarvix
