/*
 * Decides under a lock whether a line may be written now, and counts the lines held back
 * meanwhile.
 */
#include "platform/RateLimitedLog.h"

#include "platform/Tick.h"

namespace tarvix {

uint32_t CRateLimitedLog::Now() {
    return GetTickCount();
}

bool CRateLimitedLog::Due(uint32_t now, uint32_t& held) {
    std::lock_guard lock(lock_);
    // Unsigned subtraction stays right across the tick wrap.
    if (written_ && now - lastWritten_ < intervalMs_) {
        ++held_;
        return false;
    }
    held = held_;
    held_ = 0;
    written_ = true;
    lastWritten_ = now;
    return true;
}

} // namespace tarvix
