#include "client/RecordStream.h"

#include <algorithm>
#include <cstring>

namespace tarvix::client {

namespace {
constexpr std::uint8_t kStartMark[3] = {'S', 'T', 'A'};
}

RecordStream::RecordStream(std::size_t capacity)
    : capacity_(std::max(capacity, kObjectRecordSize)),
      buffer_(std::make_unique<std::uint8_t[]>(capacity_)) {}

std::size_t RecordStream::Append(const std::uint8_t* data, std::size_t size) {
    // Pieces of at most half the buffer, so that a piece always fits while
    // the stream is looking for a start mark (it then holds at most 2 bytes).
    const std::size_t piece = capacity_ / 2;
    std::size_t dropped = 0;
    while (size > 0) {
        const std::size_t n = std::min(size, piece);
        dropped += AppendPiece(data, n);
        data += n;
        size -= n;
    }
    return dropped;
}

std::size_t RecordStream::AppendPiece(const std::uint8_t* data, std::size_t size) {
    std::size_t dropped = 0;
    if (!seekingStartMark_ && size > capacity_ - fill_) {
        dropped = fill_;
        fill_ = 0;
        seekingStartMark_ = true;
    }
    if (start_ + fill_ + size > capacity_) {
        std::memmove(buffer_.get(), buffer_.get() + start_, fill_);
        start_ = 0;
    }
    std::memcpy(buffer_.get() + start_ + fill_, data, size);
    fill_ += size;
    if (seekingStartMark_) {
        dropped += SkipToStartMark();
    }
    return dropped;
}

std::size_t RecordStream::SkipToStartMark() {
    const std::uint8_t* begin = buffer_.get() + start_;
    const std::uint8_t* end = begin + fill_;
    const std::uint8_t* mark = std::search(begin, end, kStartMark, kStartMark + 3);
    std::size_t skip;
    if (mark != end) {
        skip = std::size_t(mark - begin);
        seekingStartMark_ = false;
    } else {
        // Keep a tail that may be the beginning of a mark split over two reads.
        skip = fill_;
        for (std::size_t tail = std::min<std::size_t>(2, fill_); tail > 0; --tail) {
            if (std::memcmp(end - tail, kStartMark, tail) == 0) {
                skip = fill_ - tail;
                break;
            }
        }
    }
    start_ += skip;
    fill_ -= skip;
    return skip;
}

bool RecordStream::TakeRecord(ObjectRecord& record) {
    if (fill_ < kObjectRecordSize) {
        return false;
    }
    std::memcpy(record.Bytes.data(), buffer_.get() + start_, kObjectRecordSize);
    start_ += kObjectRecordSize;
    fill_ -= kObjectRecordSize;
    if (fill_ == 0) {
        start_ = 0;
    }
    return true;
}

} // namespace tarvix::client
