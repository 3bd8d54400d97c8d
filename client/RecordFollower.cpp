/*
 * Queues finished object indices and requests them one at a time: OnAnswer and OnRecord advance
 * the queue, Ask sets GetResultX for its front, and Retry counts failed tries until that front
 * moves to the abandoned list.
 */
#include "client/RecordFollower.h"

#include <algorithm>

namespace tarvix::client {

namespace {
constexpr std::uint8_t kNone = 255;
}

void RecordFollower::Ask(std::uint8_t index, std::uint32_t nowMs) {
    requestedAt_ = nowMs;
    // Asking for the value already in GetResultX would not change it, so 255 is held for
    // kHoldAnswers answers and OnAnswer then restores the index.
    if (requested_ != index) {
        requested_ = index;
        holdAnswers_ = 0;
    } else {
        requested_ = kNone;
        holdAnswers_ = kHoldAnswers;
    }
}

void RecordFollower::Retry(std::uint32_t nowMs) {
    if (wanted_.empty()) {
        return;
    }
    // attempts_ restarts at 0 with each new front, so a front is requested three times, the first
    // ask and two retries, before the third Retry gives it up.
    if (++attempts_ >= kMaxAttempts) {
        abandoned_.push_back(wanted_.front());
        wanted_.pop_front();
        attempts_ = 0;
        if (wanted_.empty()) {
            return;
        }
    }
    Ask(wanted_.front(), nowMs);
}

std::uint8_t RecordFollower::OnAnswer(const AnswerBlock& answer, std::uint32_t nowMs) {
    if (holdAnswers_ > 0) {
        if (--holdAnswers_ == 0 && !wanted_.empty()) {
            requested_ = wanted_.front();
            requestedAt_ = nowMs;
        }
    } else if (!wanted_.empty() && std::uint32_t(nowMs - requestedAt_) >= kRetryAfterMs) {
        Retry(nowMs);
    }
    const std::uint8_t last = answer[LastMeasuredObj];
    if (last != lastSeen_) {
        lastSeen_ = last;
        if (last > 9) {
            // The way was reset: its records are gone.
            wanted_.clear();
            attempts_ = 0;
        } else if (std::find(wanted_.begin(), wanted_.end(), last) == wanted_.end()) {
            wanted_.push_back(last);
            // Only an entry that has just become the front is asked for; later ones wait for the
            // front to finish.
            if (wanted_.size() == 1) {
                attempts_ = 0;
                Ask(last, nowMs);
            }
        }
    }
    return requested_;
}

std::uint8_t RecordFollower::OnLoopConnected() {
    if (wanted_.empty()) {
        requested_ = kNone;
        holdAnswers_ = 0;
    }
    return requested_;
}

RecordFollower::Verdict RecordFollower::OnRecord(const ObjectRecord& record, std::uint32_t nowMs) {
    if (!record.HasMarks()) {
        Retry(nowMs);
        return Verdict::Incomplete;
    }
    const auto it = std::find(wanted_.begin(), wanted_.end(), record.ObjectIndex());
    if (it == wanted_.end()) {
        return Verdict::Unrequested;
    }
    const bool wasFront = it == wanted_.begin();
    wanted_.erase(it);
    // Removing an entry behind the front leaves the running request alone.
    if (wasFront) {
        attempts_ = 0;
        if (!wanted_.empty()) {
            Ask(wanted_.front(), nowMs);
        }
    }
    return Verdict::Wanted;
}

} // namespace tarvix::client
