#pragma once
#include "measure/Limits.h"
#include "platform/Sync.h"
#include "platform/ZeroedMemory.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace tarvix {

// One scanner's profile for one scan index. Lives in zeroed memory, so every
// field starts at 0. The ready flag is shared between the receive threads and
// is only touched through Ready()/SetReady().
struct ProfileRecord {
    Point points[kProfilePoints];        // millimetres; (0, 0) = no point
    uint8_t intensities[kProfilePoints]; // raw intensity / 4
    int32_t encoder;                     // encoder count sent with the profile
    uint32_t scanIndex;                  // this record's own index, 0..4095
    int32_t temperature;                 // 0: the scanners send no temperature

    int32_t Ready() const { return std::atomic_ref<int32_t>(const_cast<int32_t&>(ready_)).load(); }
    void SetReady(int32_t v) { std::atomic_ref<int32_t>(ready_).store(v); }

    // Clears points, intensities, encoder, scan index and temperature; the
    // ready flag is left alone.
    void ClearContent();

private:
    int32_t ready_; // 1 while the index waits for the other scanners
};

// The profile store: 4 scanners x 4096 records, addressed [scanner][scan index].
class CProfileStore {
public:
    CProfileStore() : records_(kMaxScanners * kProfileRecords) {}

    ProfileRecord& Record(int scanner, uint32_t scanIndex) const {
        return records_[static_cast<size_t>(scanner) * kProfileRecords +
                        (scanIndex % kProfileRecords)];
    }

    // Clears every field of every record without committing the memory.
    void ClearAll() { records_.ClearAll(); }
    // Clears records [0, scanIndex) of one scanner.
    void ClearBelow(int scanner, uint32_t scanIndex);

private:
    ZeroedArray<ProfileRecord> records_;
};

// One entry of the ready ring: an announced scan index, valid until taken.
struct ReadyEntry {
    std::atomic<uint32_t> scanIndex{0};
    std::atomic<uint32_t> valid{0};
};

// The ring of announced scan indexes (4096 entries), and the sleep of the
// measure manager while no index waits in it.
struct CReadyRing {
    std::array<ReadyEntry, kProfileRecords> Entries;

    ReadyEntry& operator[](size_t i) { return Entries[i]; }
    const ReadyEntry& operator[](size_t i) const { return Entries[i]; }
    auto begin() { return Entries.begin(); }
    auto end() { return Entries.end(); }

private:
    friend class ProfileHandOff;
    // Under the ring's lock: whether the reader sleeps, and the word it sleeps
    // on (counts announcements and wake-ups).
    bool readerSleeping_ = false;
    int32_t wakeWord_ = 0;
};

// Scan index of a frame: the scanner's profile counter modulo 4096. All
// scanners are triggered together, so equal indexes are the same moment.
inline uint32_t ScanIndexOf(uint32_t profileCounter) {
    return profileCounter & (kProfileRecords - 1);
}

// What PublishProfile did with a written profile.
enum class PublishResult {
    Held,      // publication is held while the scanners synchronise
    Waiting,   // marked ready; another configured scanner has not delivered the index yet
    Announced, // the last scanner to arrive: the index went into the ready ring
};

// Both sides of the profile hand-off, over the objects the program holds:
// the store, the ring, its write position and the lock that guards the ready
// flags, the ring and the write position.
class ProfileHandOff {
public:
    ProfileHandOff(CProfileStore& store, CReadyRing& ring, std::atomic<int32_t>& writePosition,
                   CriticalSection& lock)
        : store_(store), ring_(ring), writePosition_(writePosition), lock_(lock) {}

    // Writer, before filling: the record of `scanner` at `scanIndex` with its
    // content cleared (the caller then stores points, intensities, encoder,
    // scan index and temperature).
    ProfileRecord& BeginProfile(int scanner, uint32_t scanIndex) const;

    // Writer that stores every field itself (points, intensities, encoder,
    // scan index, temperature): the record as it is, without clearing it first.
    ProfileRecord& RecordToOverwrite(int scanner, uint32_t scanIndex) const {
        return store_.Record(scanner, scanIndex);
    }

    // Writer, after filling. While `holdPublication` is set the record stays
    // unannounced and `resyncPending` is set. Otherwise marks the record ready
    // and, when every configured scanner (0..amountOfScanners-1) has the index,
    // clears their ready flags and appends the index to the ring. The first
    // announcement after a hold (resyncPending set) first clears all records
    // below the index of every configured scanner, so that stale profiles
    // from before the synchronisation cannot be taken.
    // A sleeping reader is woken at once, or with `deferWake` only marked as
    // owed a wake-up: a receive thread that publishes the profiles of several
    // frames in a row wakes the reader once, after the last of them, with
    // WakeReaderIfSleeping().
    PublishResult PublishProfile(int scanner, uint32_t scanIndex, int amountOfScanners,
                                 bool holdPublication, std::atomic<bool>& resyncPending,
                                 bool deferWake = false) const;
    // Wakes the reader if it sleeps (after deferred announcements).
    void WakeReaderIfSleeping() const;

    // Reader: takes the entry at `readPosition` if it is valid, stores its
    // scan index in `scanIndex` and advances `readPosition` (4095 wraps to 0).
    // Returns false when the ring is empty there. The records are read after
    // this returns, without the lock.
    bool TakeReadyIndex(std::atomic<uint32_t>& readPosition, uint32_t& scanIndex) const;

    // Reader with nothing to take at `readPosition`: sleeps until an index is
    // announced, WakeReader() or `timeoutMs`; returns at once when one waits.
    void WaitForAnnouncement(const std::atomic<uint32_t>& readPosition, uint32_t timeoutMs) const;
    // Ends the reader's sleep (to stop it).
    void WakeReader() const;

    // After a synchronised start of all scanners: clears every record, the
    // ring and its write position.
    void ResetForSynchronisedStart() const;

private:
    CProfileStore& store_;
    CReadyRing& ring_;
    std::atomic<int32_t>& writePosition_;
    CriticalSection& lock_;
};

} // namespace tarvix
