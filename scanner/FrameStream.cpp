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
    if (FrameSynced) {
        if (CollectedBytes + count > kCollectBufferSize - 1) {
            CollectedBytes = 0;
            SearchCarry = 0;
            FrameSynced = false;
        } else {
            std::memcpy(CollectBuffer.get() + CollectedBytes, bytes, count);
            CollectedBytes += count;
        }
    }
    if (!FrameSynced)
        SearchFrameStart(bytes, count);
    if (!FrameSynced)
        return;
    const FieldOfView before = Fov;
    if (ContainerStream)
        ProcessContainers();
    else
        ProcessLegacy();
    if (Fov.valid && std::memcmp(&before.corners, &Fov.corners, sizeof Fov.corners) != 0) {
        std::lock_guard lock(FovLock);
        PublishedFov = Fov;
    }
}

void CFrameStream::SearchFrameStart(const uint8_t* chunk, size_t count) {
    CollectedBytes = 0;
    ContainerStream = false;
    if (SearchCarry + count > kCollectBufferSize - 1) {
        SearchCarry = 0; // more than a frame and its successor: cannot be collected
        return;
    }
    // The last bytes of the previous chunk come first, so that a frame start split
    // over two chunks is still found.
    uint8_t* b = CollectBuffer.get();
    std::memcpy(b + SearchCarry, chunk, count);
    const size_t n = SearchCarry + count;
    SearchCarry = 0;
    for (size_t i = 0; i + 6 <= n; ++i) {
        if (i + 8 <= n && wire::U32(b + i) == kContainerMagic) {
            if (wire::U32(b + i + 4) >= kMaxFrameSize)
                return;
            StartFrame(i, n, true);
            return;
        }
        if (b[i + 1] != kLegacyMarker)
            continue;
        const size_t length = wire::U24(b + i + 2);
        switch (b[i]) {
        case kTypeProfile:
        case kTypeLinTable:
        case kTypeSkipped8:
            if (length >= kMaxFrameSize)
                return;
            StartFrame(i, n, false);
            return;
        case kTypeAux3:
            if (length > kMaxFrameSize)
                return;
            StartFrame(i, n, false);
            return;
        case kTypeAux4:
            StartFrame(i, n, false);
            return;
        default:
            break;
        }
    }
    SearchCarry = std::min(n, kSearchCarryBytes);
    std::memmove(b, b + n - SearchCarry, SearchCarry);
}

void CFrameStream::StartFrame(size_t at, size_t n, bool container) {
    FrameStartCount.fetch_add(1);
    FrameSynced = true;
    ContainerStream = container;
    std::memmove(CollectBuffer.get(), CollectBuffer.get() + at, n - at);
    CollectedBytes = n - at;
}

void CFrameStream::Drop() {
    FrameSynced = false;
    DroppedFrames.fetch_add(1);
}

void CFrameStream::Consume(size_t head) {
    if (!FrameSynced) {
        CollectedBytes = 0; // what is left of the chunk is not searched again
        SearchCarry = 0;
        return;
    }
    if (head == 0)
        return;
    std::memmove(CollectBuffer.get(), CollectBuffer.get() + head, CollectedBytes - head);
    CollectedBytes -= head;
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

void CFrameStream::ProcessLegacy() {
    size_t head = 0;
    while (FrameSynced && CollectedBytes - head >= kLegacyHeaderSize) {
        const uint8_t* f = CollectBuffer.get() + head;
        const size_t available = CollectedBytes - head;
        if (f[1] != kLegacyMarker) {
            Drop();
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
            Drop();
            break;
        }
        if (!FrameSynced)
            break;
        if (length > kMaxFrameSize || length < minimum) {
            Drop();
            break;
        }
        if (available < length)
            break; // wait for the rest of the frame
        if (type == kTypeProfile || type == kTypeLinTable) {
            if (FrameCheck(f, length) != 0) {
                Drop();
                break;
            }
            if (type == kTypeProfile) {
                DecodeScan(f, length, *Record, LinData, Fov);
                Sink.ProfileDecoded(*Record);
            } else {
                LoadTable(f, length);
            }
        }
        // Types 3, 4 and 8 carry nothing the link uses and are passed over.
        head += length;
    }
    Consume(head);
}

void CFrameStream::ProcessContainers() {
    size_t head = 0;
    while (FrameSynced && CollectedBytes - head >= kContainerHeaderSize) {
        const uint8_t* f = CollectBuffer.get() + head;
        const size_t available = CollectedBytes - head;
        if (wire::U32(f) != kContainerMagic) {
            Drop();
            break;
        }
        const size_t length = wire::U32(f + 4);
        if (length < kMinContainerSize || length > kMaxFrameSize) {
            Drop();
            break;
        }
        if (available < length)
            break;
        if (FrameCheck(f, length) != 0) {
            Drop();
            break;
        }
        const ContainerResult result =
            QenScannerContainerDecode(f, length, *Record, *Blocks, LinData, Fov);
        if (result == ContainerResult::Dropped) {
            Drop();
            break;
        }
        if (result == ContainerResult::Profile)
            Sink.ProfileDecoded(*Record);
        head += length;
    }
    Consume(head);
}

} // namespace tarvix
