#pragma once
#include "platform/Thread.h"
#include "plc/PlcBlocks.h"
#include "plc/PlcLink.h"
#include "scanner/ScannerControlStatus.h"

#include <atomic>
#include <cstdint>

namespace tarvix {

class CMeasureBuffer;

// The command interpreter of one server pair: every 5 ms it turns changes of
// the PLC's input block into actions (buffer reset, result request) and
// recomputes the output block. Created, owned and freed by the loop server
// thread of the same index; server pair k belongs to measure way k. It is
// attached to the way's PLC link from its creation to its destruction.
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

    // One interpreter cycle (without the 5 ms sleep); `now` is the tick count.
    void Cycle(uint32_t now);

protected:
    void Execute() override;

private:
    CPlcLink& link_;
    CMeasureBuffer& wayBuffer_;
    const CScannerControlStatus& scanners_;
    uint8_t PreviousInput[kInputBlockSize] = {};
    uint32_t heartbeatStart_ = 0;
};

} // namespace tarvix
