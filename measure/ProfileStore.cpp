/*
 * Hands profiles from the scanners' receive threads to the measure manager. Each receive thread
 * clears and fills the record for its scan index, then publishes it. The last configured scanner
 * to deliver an index moves that index into the ready ring. One shared lock guards the ready
 * flags, the ring and its write position. The reader takes indexes from the ring in order; when
 * none waits, it sleeps on a wake word that announcements and wake-ups increment.
 */
#include "measure/ProfileStore.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace tarvix {

void ProfileRecord::ClearContent() {
    std::memset(static_cast<void*>(points), 0, sizeof points);
    std::memset(intensities, 0, sizeof intensities);
    encoder = 0;
    scanIndex = 0;
    temperature = 0;
}

void CProfileStore::ClearBelow(int scanner, uint32_t scanIndex) {
    // A scanner's records start at scanner * 4096, and the count is capped at 4096 so that a
    // larger index cannot reach into the next scanner's block.
    records_.Clear(static_cast<size_t>(scanner) * kProfileRecords,
                   std::min(scanIndex, kProfileRecords));
}

ProfileRecord& ProfileHandOff::BeginProfile(int scanner, uint32_t scanIndex) const {
    ProfileRecord& record = store_.Record(scanner, scanIndex);
    record.ClearContent();
    return record;
}

PublishResult ProfileHandOff::PublishProfile(int scanner, uint32_t scanIndex, int amountOfScanners,
                                             bool holdPublication, std::atomic<bool>& resyncPending,
                                             bool deferWake) const {
    if (holdPublication) {
        resyncPending = true;
        return PublishResult::Held;
    }
    // Reducing modulo 4096 keeps the records and the ring on the same index: a counter of 4100
    // addresses record 4.
    const uint32_t r = scanIndex % kProfileRecords;
    const int amount = std::clamp(amountOfScanners, 1, kMaxScanners);
    std::unique_lock lock(lock_);
    store_.Record(scanner, r).SetReady(1);
    for (int s = 0; s < amount; ++s) {
        if (store_.Record(s, r).Ready() == 0)
            return PublishResult::Waiting;
    }
    // The exchange also clears the flag, so only the first complete index after a hold clears the
    // older records.
    if (resyncPending.exchange(false)) {
        for (int s = 0; s < amount; ++s)
            store_.ClearBelow(s, r);
    }
    for (int s = 0; s < amount; ++s)
        store_.Record(s, r).SetReady(0);
    int32_t pos = writePosition_.load();
    // An out-of-range write position restarts at entry 0 instead of indexing past the ring.
    if (pos < 0 || pos >= static_cast<int32_t>(kProfileRecords))
        pos = 0;
    ring_[static_cast<size_t>(pos)].scanIndex = r;
    ring_[static_cast<size_t>(pos)].valid = 1;
    writePosition_ = (pos + 1) % static_cast<int32_t>(kProfileRecords);
    if (ring_.readerSleeping_ && !deferWake) {
        ring_.readerSleeping_ = false;
        // The word changes before the lock is released, so a reader that read the old word under
        // the lock cannot sleep through this announcement.
        std::atomic_ref<int32_t>(ring_.wakeWord_).fetch_add(1);
        lock.unlock();
        WakeWordSleepers(&ring_.wakeWord_, 1);
    }
    return PublishResult::Announced;
}

void ProfileHandOff::WaitForAnnouncement(const std::atomic<uint32_t>& readPosition,
                                         uint32_t timeoutMs) const {
    int32_t word = 0;
    {
        std::lock_guard lock(lock_);
        if (ring_[readPosition.load() % kProfileRecords].valid != 0)
            return;
        // The flag is set and the word read under the same lock as the empty check, so any
        // announcement made after the check changes the word before the reader sleeps on it.
        ring_.readerSleeping_ = true;
        word = std::atomic_ref<int32_t>(ring_.wakeWord_).load();
    }
    SleepWhileWordIs(&ring_.wakeWord_, word, timeoutMs);
    std::lock_guard lock(lock_);
    ring_.readerSleeping_ = false;
}

void ProfileHandOff::WakeReaderIfSleeping() const {
    {
        std::lock_guard lock(lock_);
        if (!ring_.readerSleeping_)
            return;
        ring_.readerSleeping_ = false;
        std::atomic_ref<int32_t>(ring_.wakeWord_).fetch_add(1);
    }
    WakeWordSleepers(&ring_.wakeWord_, 1);
}

void ProfileHandOff::WakeReader() const {
    {
        std::lock_guard lock(lock_);
        std::atomic_ref<int32_t>(ring_.wakeWord_).fetch_add(1);
    }
    WakeWordSleepers(&ring_.wakeWord_, 0);
}

bool ProfileHandOff::TakeReadyIndex(std::atomic<uint32_t>& readPosition,
                                    uint32_t& scanIndex) const {
    const uint32_t pos = readPosition.load() % kProfileRecords;
    {
        std::lock_guard lock(lock_);
        ReadyEntry& entry = ring_[pos];
        if (entry.valid == 0)
            return false;
        // Clearing valid under the lock makes the entry empty again, so a later announcement can
        // reuse it once the writer wraps around.
        entry.valid = 0;
        scanIndex = entry.scanIndex;
    }
    readPosition = (pos + 1) % kProfileRecords;
    return true;
}

void ProfileHandOff::ResetForSynchronisedStart() const {
    std::lock_guard lock(lock_);
    store_.ClearAll();
    for (ReadyEntry& entry : ring_) {
        entry.scanIndex = 0;
        entry.valid = 0;
    }
    writePosition_ = 0;
}

} // namespace tarvix
