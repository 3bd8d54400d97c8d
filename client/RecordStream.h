#pragma once
// Collects the bytes of the result connection and cuts them into whole object
// records. The stream is not checked for record boundaries: every 9744 bytes
// make one record, whatever the server sent.

#include "client/ClientWire.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tarvix::client {

class RecordStream {
public:
    // 16 MiB - 1 bytes, allocated once.
    static constexpr std::size_t kCapacity = 16777215;

    explicit RecordStream(std::size_t capacity = kCapacity);

    // Appends received bytes. When they do not fit, the bytes collected so
    // far are dropped and the stream skips everything up to the next "STA"
    // mark, so that records line up again. Returns the number of bytes dropped.
    std::size_t Append(const std::uint8_t* data, std::size_t size);

    // Takes the oldest complete record off the front of the stream.
    bool TakeRecord(ObjectRecord& record);

    std::size_t Fill() const { return fill_; }
    std::size_t Capacity() const { return capacity_; }

private:
    std::size_t AppendPiece(const std::uint8_t* data, std::size_t size);
    std::size_t SkipToStartMark();

    std::size_t capacity_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t start_ = 0; // the collected bytes are buffer_[start_, start_ + fill_)
    std::size_t fill_ = 0;
    bool seekingStartMark_ = false;
};

} // namespace tarvix::client
