#pragma once
#include "platform/Sync.h"
#include "platform/Thread.h"

#include <atomic>
#include <cstdint>

namespace tarvix {

class Program;

// The measure manager: takes the announced scan indexes from the ready ring
// and turns them into per-way snapshots. One thread, created by the program's
// FormShow.
class CMeasureManager : public CThread {
public:
    explicit CMeasureManager(Program& program) : program_(program) {}

    // The four per-way snapshot locks, set by the creator before Start().
    CriticalSection* cs_for_measure_thread[4] = {};

    // Read position in the ready ring (0..4095); reset by a synchronised start.
    std::atomic<uint32_t> ReadPosition{0};
    // Encoder count (or time value) of the last accepted snapshot.
    std::atomic<int32_t> LastEncoder{0};

protected:
    // Polls the ready ring, sleeping 1 ms while it is empty.
    void Execute() override;

private:
    Program& program_;
};

} // namespace tarvix
