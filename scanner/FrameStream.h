#pragma once
// Reassembly of a scanner's byte stream into frames. The receive thread hands every
// chunk to Feed(); complete frames are checked (length, CRC), profile frames and
// containers are decoded and passed to the sink, and linearisation table frames
// replace the stream's table. A bad frame drops synchronisation; the bytes after its
// start are then searched for the next frame start, in the same chunk and the next.
#include "scanner/FrameDecode.h"
#include "scanner/LinDat.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace tarvix {

// 0 accepted, -1 rejected: the frame is longer than a frame can be, too short to
// carry its CRC, or its CRC (big-endian, last four bytes) does not match.
int FrameCheck(const uint8_t* frame, size_t length);

// The range block of the table last received: the trapezoidal measuring field,
// `XRangeAtStart` wide at distance `ZRangeBegin` and `XRangeAtEnd` wide at
// `ZRangeBegin` + `ZRange` (mm). All 0 without a table.
struct LinRange {
    float ZRangeBegin = 0;
    float ZRange = 0;
    float XRangeAtStart = 0;
    float XRangeAtEnd = 0;
};

class IFrameSink {
public:
    virtual ~IFrameSink() = default;
    // Called on the receive thread for every decoded profile with the table
    // that linearises it; the record and its columns (read in place from the
    // received frame) are valid until the call returns.
    virtual void ProfileDecoded(const _DECODEDSCAN& scan, const LinDat& table) = 0;
};

class CFrameStream {
public:
    explicit CFrameStream(IFrameSink& sink);
    CFrameStream(const CFrameStream&) = delete;
    CFrameStream& operator=(const CFrameStream&) = delete;

    // One received chunk.
    void Feed(const uint8_t* bytes, size_t count);

    // Forget any partly collected frame; the next chunk is searched for a frame
    // start (on connect and disconnect).
    void LoseSync() {
        FrameSynced = false;
        CollectedBytes = 0;
        SearchCarry = 0;
    }

    // State of a fresh start of the scanner: no frame, nothing collected, table
    // marked not loaded (the table itself stays until the scanner sends a new one).
    void Reset();

    bool IsSynced() const { return FrameSynced; }
    bool IsContainerStream() const { return ContainerStream; }

    // The table last received; only for the receive thread, or while it is stopped.
    const LinDat& Table() const { return LinData; }

    // Values for other threads.
    bool LinDataIsLoaded() const { return LinDataLoaded.load(); }
    int32_t SensorWidth() const { return LinSensorWidth.load(); }
    FieldOfView GetFieldOfView() const;
    LinRange GetRange() const;

    std::atomic<uint8_t> ChunkCounter{0};         // chunks seen, saturating at 255
    std::atomic<uint32_t> FrameStartCount{0};     // frame starts found by the search
    std::atomic<uint32_t> LinearisationErrors{0}; // table frames that did not parse
    std::atomic<uint32_t> DroppedFrames{0};       // frames refused after a sync

private:
    // Each returns the bytes of the chunk it used up; Feed() goes on with the rest.
    // The search stops at a frame start (the frame's bytes are left to FeedSynced)
    // or keeps the chunk's last bytes for the next one.
    size_t SearchFrameStart(const uint8_t* bytes, size_t count);
    // A frame start was found: the stream is synchronised on it.
    void StartFrame(bool container);
    size_t FeedSynced(const uint8_t* bytes, size_t count);
    // Bytes the frame begun in the collect buffer still needs, as far as its
    // header tells; 0 when it is complete or its header is refused.
    size_t PendingFrameNeeds() const;
    void ProcessCollected();
    // Processes the complete frames at the start of `data` while the stream
    // stays synchronised; returns the bytes they took.
    size_t ProcessFrames(const uint8_t* data, size_t size);
    size_t ProcessLegacy(const uint8_t* data, size_t size);
    size_t ProcessContainers(const uint8_t* data, size_t size);
    // `checked`: the frame was whole and failed its CRC or its decoding, which
    // cost a pass over it; a chunk pays for only a few such passes.
    void Drop(bool checked);
    void LoadTable(const uint8_t* frame, size_t length);
    void PublishRange();

    IFrameSink& Sink;
    bool FrameSynced = false;
    bool ContainerStream = false;
    size_t CollectedBytes = 0;
    // Bytes at the end of the last searched chunk that may begin a frame start.
    static constexpr size_t kSearchCarryBytes = 7;
    size_t SearchCarry = 0;
    uint8_t Carry[kSearchCarryBytes] = {};
    // Whole frames refused after their check that the current chunk may still
    // pay for; when none is left the rest of the chunk is not searched.
    static constexpr int kCheckedDropsPerChunk = 4;
    int CheckedDropsLeft = kCheckedDropsPerChunk;
    std::unique_ptr<uint8_t[]> CollectBuffer;
    std::unique_ptr<_DECODEDSCAN> Record;
    std::unique_ptr<ContainerBlocks> Blocks;
    LinDat LinData;
    std::atomic<bool> LinDataLoaded{false};
    std::atomic<int32_t> LinSensorWidth{0};
    FieldOfView Fov;            // receive thread's copy
    mutable std::mutex FovLock; // guards PublishedFov and PublishedRange
    FieldOfView PublishedFov;
    LinRange PublishedRange;
};

} // namespace tarvix
