#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tarvix {

// A critical section: one owner at a time, taken with std::lock_guard.
using CriticalSection = std::mutex;

// A sleep on a 32-bit word of shared data, for waits inside plain records that
// cannot hold a condition variable (the stores in zeroed memory). The waiter
// reads the word under the lock that guards the state it waits for, leaves the
// lock and sleeps while the word still holds that value; whoever changes the
// state changes the word under the same lock and wakes the sleepers after
// leaving it. Nothing is lost: a change between leaving the lock and going to
// sleep ends the sleep at once. Sleeps may end early; the waiter looks again.
// All other access to the word goes through std::atomic_ref.
void SleepWhileWordIs(int32_t* word, int32_t expected, uint32_t timeoutMs);
// Wakes up to `count` sleepers on `word`.
void WakeWordSleepers(int32_t* word, int count);

// Wait result of the events below.
enum class WaitResult { Signaled, Timeout };

// An event that resets itself when one waiter has been released by it.
// Setting it while it is already set has no further effect.
class AutoResetEvent {
public:
    AutoResetEvent() = default;
    AutoResetEvent(const AutoResetEvent&) = delete;
    AutoResetEvent& operator=(const AutoResetEvent&) = delete;

    void Set();
    void Reset();
    // Waits until the event is set (and consumes it) or `timeoutMs` passed.
    WaitResult Wait(uint32_t timeoutMs);

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool signaled_ = false;
};

// A fixed set of up to 32 auto-reset events that one thread waits on together,
// like waiting for any of several events: the lowest signalled index wins and
// only that one is reset.
class AutoResetEventSet {
public:
    explicit AutoResetEventSet(unsigned count);
    AutoResetEventSet(const AutoResetEventSet&) = delete;
    AutoResetEventSet& operator=(const AutoResetEventSet&) = delete;

    unsigned Count() const { return count_; }
    // Sets event `index`; indexes outside the set are ignored.
    void Set(unsigned index);
    // Returns the index of a signalled event (and resets it), or -1 after `timeoutMs`.
    int WaitAny(uint32_t timeoutMs);

private:
    unsigned count_;
    std::mutex mutex_;
    std::condition_variable cv_;
    uint32_t signaled_ = 0;
};

} // namespace tarvix
