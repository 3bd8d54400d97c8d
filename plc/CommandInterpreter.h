#pragma once
#include "platform/Sync.h"
#include "platform/Thread.h"
#include "plc/PlcBlocks.h"

#include <atomic>
#include <cstdint>

namespace tarvix {

class Program;

// The command interpreter of one server pair: it turns changes of the PLC's
// input block into actions (buffer reset, result request) and recomputes the
// output block. Its cycle runs as soon as the loop server has stored a changed
// input block and otherwise every 100 ms (the states it copies into the
// output block change no faster than the 100 ms supervision tick that
// refreshes most of them), so that a PLC polling an unchanged request does
// not wake it each time. Created, owned and freed by the loop server thread
// of the same index; server pair k belongs to measure way k.
class CCommandInterpreter : public CThread {
public:
    explicit CCommandInterpreter(Program& program);

    std::atomic<int> ServerIndex{0};

    // The answer block; besides this thread, the cross-section workers, the
    // volume thread and the calibration supervision write single elements.
    std::atomic<uint8_t> OutputBlock[kOutputBlockSize];
    // The request block, written by the loop server thread from the socket.
    std::atomic<uint8_t> InputBlock[kInputBlockSize];
    // Connection state of scanners 0..3, written by the supervision tick.
    std::atomic<uint8_t> ScannerStatus[4] = {};

    // Puts the input block back to the values of "no PLC connected".
    void SetIdleInput();

    // The loop server stored a changed input block: run a cycle now.
    void InputStored() { inputStored_.Set(); }

    // One interpreter cycle (without the wait); `now` is the tick count.
    void Cycle(uint32_t now);

    // Also ends the wait for the next input block.
    void Terminate() override;

protected:
    void Execute() override;
    std::string ThreadName() const override {
        return "tarvix-cmd" + std::to_string(ServerIndex.load());
    }

private:
    Program& program_;
    uint8_t PreviousInput[kInputBlockSize] = {};
    uint32_t heartbeatStart_ = 0;
    AutoResetEvent inputStored_;
};

} // namespace tarvix
