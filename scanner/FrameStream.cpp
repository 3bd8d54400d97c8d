#include "scanner/FrameStream.h"

#include "scanner/Crc32.h"
#include "scanner/WireBytes.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstring>

namespace tarvix {

using namespace frame;

int FrameCheck(const uint8_t* f, size_t length) {
    if (length > kMaxFrameSize || length <= kCrcSize)
        return -1;
    const uint32_t crc = CalculateCRC(kCrcStartValue, f, length - kCrcSize);
    const uint8_t* stored = f + length - kCrcSize;
    const bool match = stored[0] == uint8_t(crc >> 24) && stored[1] == uint8_t(crc >> 16) &&
                       stored[2] == uint8_t(crc >> 8) && stored[3] == uint8_t(crc);
    return match ? 0 : -1;
}

CFrameStream::CFrameStream(IFrameSink& sink)
    : Sink(sink), CollectBuffer(new uint8_t[kCollectBufferSize]), Record(new _DECODEDSCAN),
      Blocks(new ContainerBlocks) {}

void CFrameStream::Reset() {
    FrameSynced = false;
    SearchCarry = 0;
    ContainerStream = false;
    CollectedBytes = 0;
    LinDataLoaded = false;
    ResetDecodedFrameScan(*Record);
    ResetContainerStructs(*Blocks);
}

FieldOfView CFrameStream::GetFieldOfView() const {
    std::lock_guard lock(FovLock);
    return PublishedFov;
}

LinRange CFrameStream::GetRange() const {
    std::lock_guard lock(FovLock);
    return PublishedRange;
}

void CFrameStream::Feed(const uint8_t* bytes, size_t count) {
    if (const uint8_t chunks = ChunkCounter.load(); chunks < 255)
        ChunkCounter.store(uint8_t(chunks + 1));
    const FieldOfView before = Fov;
    CheckedDropsLeft = kCheckedDropsPerChunk;
    while (count > 0 && CheckedDropsLeft > 0) {
        const size_t used = FrameSynced ? FeedSynced(bytes, count) : SearchFrameStart(bytes, count);
        bytes += used;
        count -= used;
    }
    if (Fov.valid && std::memcmp(&before.corners, &Fov.corners, sizeof Fov.corners) != 0) {
        std::lock_guard lock(FovLock);
        PublishedFov = Fov;
    }
}

size_t CFrameStream::FeedSynced(const uint8_t* bytes, size_t count) {
    size_t used = 0;
    // First the frame begun in an earlier chunk: only its own bytes are
    // collected, its header first, then the rest its length asks for.
    while (CollectedBytes > 0) {
        const size_t need = PendingFrameNeeds();
        const size_t take = std::min(need, count - used);
        std::memcpy(CollectBuffer.get() + CollectedBytes, bytes + used, take);
        CollectedBytes += take;
        used += take;
        if (take < need)
            return used; // the chunk is used up
        ProcessCollected();
        if (!FrameSynced)
            return used; // the search goes on behind the refused frame's bytes
    }
    // Then whole frames straight from the chunk; a frame it only begins is
    // collected for the next chunk.
    const size_t head = used + ProcessFrames(bytes + used, count - used);
    if (!FrameSynced)
        return head + 1; // the search goes on behind the refused frame's first byte
    std::memcpy(CollectBuffer.get(), bytes + head, count - head);
    CollectedBytes = count - head;
    return count;
}

size_t CFrameStream::PendingFrameNeeds() const {
    const uint8_t* f = CollectBuffer.get();
    const size_t header = ContainerStream ? kContainerHeaderSize : kLegacyHeaderSize;
    if (CollectedBytes < header)
        return header - CollectedBytes;
    size_t length = 0;
    if (ContainerStream) {
        length = wire::U32(f + 4);
    } else if (f[1] == kLegacyMarker) {
        switch (f[0]) {
        case kTypeProfile:
        case kTypeAux3:
        case kTypeLinTable:
        case kTypeSkipped8:
            length = wire::U32(f + kLegacyLengthOffset);
            break;
        case kTypeAux4:
            length = kAux4FrameSize;
            break;
        default:
            break;
        }
    }
    // A length that cannot be collected is refused by ProcessFrames at once.
    if (length > kMaxFrameSize || length <= CollectedBytes)
        return 0;
    return length - CollectedBytes;
}

void CFrameStream::ProcessCollected() {
    // The collect buffer holds the one frame it is collected for: processed when
    // whole, kept while only its header is there.
    if (ProcessFrames(CollectBuffer.get(), CollectedBytes) == CollectedBytes)
        CollectedBytes = 0;
}

size_t CFrameStream::ProcessFrames(const uint8_t* data, size_t available) {
    return ContainerStream ? ProcessContainers(data, available) : ProcessLegacy(data, available);
}

namespace {

enum class FrameStart { None, Legacy, Container };

// Whether a frame may begin at `b`, from the first bytes of its header;
// `available` bytes can be read there.
FrameStart FrameStartAt(const uint8_t* b, size_t available) {
    if (available >= 8 && wire::U32(b) == kContainerMagic)
        return wire::U32(b + 4) < kMaxFrameSize ? FrameStart::Container : FrameStart::None;
    if (available < 6 || b[1] != kLegacyMarker)
        return FrameStart::None;
    const size_t length = wire::U24(b + 2);
    switch (b[0]) {
    case kTypeProfile:
    case kTypeLinTable:
    case kTypeSkipped8:
        return length < kMaxFrameSize ? FrameStart::Legacy : FrameStart::None;
    case kTypeAux3:
        return length <= kMaxFrameSize ? FrameStart::Legacy : FrameStart::None;
    case kTypeAux4:
        return FrameStart::Legacy;
    default:
        return FrameStart::None;
    }
}

} // namespace

size_t CFrameStream::SearchFrameStart(const uint8_t* chunk, size_t count) {
    CollectedBytes = 0;
    // The last bytes of the previous chunk come first, so that a frame start
    // split over two chunks is still found; a frame beginning there is
    // collected and completed from this chunk.
    uint8_t joined[2 * kSearchCarryBytes + 1];
    const size_t front = std::min(count, kSearchCarryBytes + 1);
    std::memcpy(joined, Carry, SearchCarry);
    std::memcpy(joined + SearchCarry, chunk, front);
    const size_t joinedSize = SearchCarry + front;
    for (size_t i = 0; i < SearchCarry; ++i) {
        const FrameStart start = FrameStartAt(joined + i, joinedSize - i);
        if (start == FrameStart::None)
            continue;
        const size_t carried = SearchCarry - i;
        StartFrame(start == FrameStart::Container);
        CollectedBytes = carried;
        std::memcpy(CollectBuffer.get(), joined + i, carried);
        return 0;
    }
    // Then the chunk in place: a frame found there is processed from it.
    for (size_t i = 0; i + 6 <= count; ++i) {
        const FrameStart start = FrameStartAt(chunk + i, count - i);
        if (start == FrameStart::None)
            continue;
        StartFrame(start == FrameStart::Container);
        return i;
    }
    // Nothing found: keep the last bytes of carry and chunk.
    const size_t keep = std::min(joinedSize, kSearchCarryBytes);
    if (count >= kSearchCarryBytes) {
        std::memcpy(Carry, chunk + count - keep, keep);
    } else {
        std::memcpy(Carry, joined + joinedSize - keep, keep);
    }
    SearchCarry = keep;
    return count;
}

void CFrameStream::StartFrame(bool container) {
    FrameStartCount.fetch_add(1);
    FrameSynced = true;
    ContainerStream = container;
    SearchCarry = 0;
}

void CFrameStream::Drop(bool checked) {
    FrameSynced = false;
    CollectedBytes = 0;
    SearchCarry = 0;
    if (checked)
        --CheckedDropsLeft;
    DroppedFrames.fetch_add(1);
}

void CFrameStream::LoadTable(const uint8_t* f, size_t length) {
    const int rc =
        ReadLinDatBuffer(f + kLegacyHeaderSize, length - kLegacyHeaderSize - kCrcSize, LinData);
    if (rc != LINDAT_OK) {
        FreeLinDat(LinData); // a table that did not parse is not used
        LinDataLoaded = false;
        LinSensorWidth = 0;
        PublishRange();
        LinearisationErrors.fetch_add(1);
        spdlog::error("Linerizaton error (table code {})", rc);
        return;
    }
    LinSensorWidth = LinData.SensorWidth;
    LinDataLoaded = true;
    PublishRange();
}

void CFrameStream::PublishRange() {
    std::lock_guard lock(FovLock);
    PublishedRange = {LinData.ZRangeBegin, LinData.ZRange, LinData.XRangeAtStart,
                      LinData.XRangeAtEnd};
}

size_t CFrameStream::ProcessLegacy(const uint8_t* data, size_t size) {
    size_t head = 0;
    while (FrameSynced && size - head >= kLegacyHeaderSize) {
        const uint8_t* f = data + head;
        const size_t available = size - head;
        if (f[1] != kLegacyMarker) {
            Drop(false);
            break;
        }
        const uint8_t type = f[0];
        size_t length = 0;
        size_t minimum = kLegacyHeaderSize + kCrcSize;
        switch (type) {
        case kTypeProfile:
            minimum = legacy::kMinProfileFrame;
            length = wire::U32(f + kLegacyLengthOffset);
            break;
        case kTypeAux3:
        case kTypeLinTable:
        case kTypeSkipped8:
            length = wire::U32(f + kLegacyLengthOffset);
            break;
        case kTypeAux4:
            length = kAux4FrameSize;
            break;
        default: // types 5 and 6 are known but refused, like anything else
            Drop(false);
            break;
        }
        if (!FrameSynced)
            break;
        if (length > kMaxFrameSize || length < minimum) {
            Drop(false);
            break;
        }
        if (available < length)
            break; // wait for the rest of the frame
        if (type == kTypeProfile || type == kTypeLinTable) {
            if (FrameCheck(f, length) != 0) {
                Drop(true);
                break;
            }
            if (type == kTypeProfile) {
                DecodeScan(f, length, *Record, LinData, Fov);
                Sink.ProfileDecoded(*Record, LinData);
            } else {
                LoadTable(f, length);
            }
        }
        // Types 3, 4 and 8 carry nothing the link uses and are passed over.
        head += length;
    }
    return head;
}

size_t CFrameStream::ProcessContainers(const uint8_t* data, size_t size) {
    size_t head = 0;
    while (FrameSynced && size - head >= kContainerHeaderSize) {
        const uint8_t* f = data + head;
        const size_t available = size - head;
        if (wire::U32(f) != kContainerMagic) {
            Drop(false);
            break;
        }
        const size_t length = wire::U32(f + 4);
        if (length < kMinContainerSize || length > kMaxFrameSize) {
            Drop(false);
            break;
        }
        if (available < length)
            break;
        if (FrameCheck(f, length) != 0) {
            Drop(true);
            break;
        }
        const ContainerResult result =
            QenScannerContainerDecode(f, length, *Record, *Blocks, LinData, Fov);
        if (result == ContainerResult::Dropped) {
            Drop(true);
            break;
        }
        if (result == ContainerResult::Profile)
            Sink.ProfileDecoded(*Record, LinData);
        head += length;
    }
    return head;
}

} // namespace tarvix
