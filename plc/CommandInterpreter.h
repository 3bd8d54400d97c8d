#pragma once
#include "platform/Thread.h"
#include "plc/PlcBlocks.h"
#include "plc/PlcLink.h"
#include "scanner/ScannerControlStatus.h"

#include <atomic>
#include <cstdint>

namespace tarvix {

class CMeasureBuffer;

// The command interpreter of one server pair: it turns changes of the PLC's
// input block into actions (buffer reset, result request) and recomputes the
// output block. Its cycle runs as soon as the loop server has stored a changed
// input block and otherwise every 100 ms (the states it copies into the
// output block change no faster than the 100 ms supervision tick that
// refreshes most of them), so that a PLC polling an unchanged request does
// not wake it each time. Created, owned and freed by the loop server thread
// of the same index; server pair k belongs to measure way k. It is attached
// to the way's PLC link from its creation to its destruction.
class CCommandInterpreter : public CThread {
public:
    // `wayBuffer` is the snapshot buffer of the way (reset request, loading
    // factor); `scanners` tells whether a scanner control thread exists and
    // has all scanners running. Both outlive the interpreter.
    CCommandInterpreter(CPlcLink& link, CMeasureBuffer& wayBuffer,
                        const CScannerControlStatus& scanners);
    ~CCommandInterpreter() override;

    // The blocks of the link (see CPlcLink).
    std::atomic<uint8_t> (&OutputBlock)[kOutputBlockSize];
    std::atomic<uint8_t> (&InputBlock)[kInputBlockSize];
    std::atomic<uint8_t> (&ScannerStatus)[4];

    // Puts the input block back to the values of "no PLC connected".
    void SetIdleInput() { link_.SetIdleInput(); }

    // Set by the loop server before Start(): the server pair's index.
    int ServerIndex = 0;

    // One interpreter cycle (without the wait); `now` is the tick count.
    void Cycle(uint32_t now);

    // Also ends the wait for the next input block.
    void Terminate() override;

protected:
    void Execute() override;
    std::string ThreadName() const override { return "tarvix-cmd" + std::to_string(ServerIndex); }

private:
    CPlcLink& link_;
    CMeasureBuffer& wayBuffer_;
    const CScannerControlStatus& scanners_;
    uint8_t PreviousInput[kInputBlockSize] = {};
    uint32_t heartbeatStart_ = 0;
};

} // namespace tarvix
