#include "platform/Sync.h"

#include <bit>

namespace tarvix {

void AutoResetEvent::Set() {
    {
        std::lock_guard lock(mutex_);
        signaled_ = true;
    }
    cv_.notify_one();
}

void AutoResetEvent::Reset() {
    std::lock_guard lock(mutex_);
    signaled_ = false;
}

WaitResult AutoResetEvent::Wait(uint32_t timeoutMs) {
    std::unique_lock lock(mutex_);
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
    const int index = std::countr_zero(signaled_);
    signaled_ &= ~(1u << index);
    return index;
}

} // namespace tarvix
