#pragma once
// Follows a running measurement: every object that finishes (the answer's
// LastMeasuredObj changes to 0 ... 9) is requested from the result server by
// writing its index into GetResultX. The loop server sends a record only when
// GetResultX changes, so asking again for the index already there first
// sends 255 for a few answers. A record that comes back without its marks, or
// no record at all within a while, is asked for again a few times.

#include "client/ClientWire.h"

#include <cstdint>
#include <deque>
#include <vector>

namespace tarvix::client {

class RecordFollower {
public:
    // Answers that keep 255 before the same index is asked for again.
    static constexpr int kHoldAnswers = 3;
    static constexpr std::uint32_t kRetryAfterMs = 2000;
    static constexpr int kMaxAttempts = 3;

    enum class Verdict { Wanted, Unrequested, Incomplete };

    // Feed every answer; returns the GetResultX value for the next request.
    std::uint8_t OnAnswer(const AnswerBlock& answer, std::uint32_t nowMs);
    // A new loop connection starts with GetResultX 255 at the server, so the
    // first request sends any index other than 255 again: returns the value
    // for that request, 255 unless a record is still wanted.
    std::uint8_t OnLoopConnected();
    // Feed every record taken from the result stream.
    Verdict OnRecord(const ObjectRecord& record, std::uint32_t nowMs);

    // Object indices given up after kMaxAttempts requests; the caller reports
    // and clears them.
    std::vector<std::uint8_t>& Abandoned() { return abandoned_; }
    std::uint8_t Requested() const { return requested_; }

private:
    void Ask(std::uint8_t index, std::uint32_t nowMs);
    void Retry(std::uint32_t nowMs);

    std::deque<std::uint8_t> wanted_;
    std::vector<std::uint8_t> abandoned_;
    std::uint8_t lastSeen_ = 255;
    std::uint8_t requested_ = 255;
    int holdAnswers_ = 0;
    int attempts_ = 0;
    std::uint32_t requestedAt_ = 0;
};

} // namespace tarvix::client
