/*
 * Runs one way's PLC interpreter thread: each cycle snapshots the input block, acts on changes of
 * the reset and result-request bytes, and rewrites the output block from the buffer, the scanner
 * state and a heartbeat. The constructor attaches to the link and the destructor detaches, so the
 * attachment spans the object's life.
 */
#include "plc/CommandInterpreter.h"

#include "measure/MeasureBuffer.h"
#include "platform/Tick.h"

namespace tarvix {

namespace {
// A heartbeat half period: the signal toggles after at least this long.
constexpr uint32_t kHeartbeatMs = 1001;
} // namespace

CCommandInterpreter::CCommandInterpreter(CPlcLink& link, CMeasureBuffer& wayBuffer,
                                         const CScannerControlStatus& scanners)
    : OutputBlock(link.OutputBlock), InputBlock(link.InputBlock), ScannerStatus(link.ScannerStatus),
      link_(link), wayBuffer_(wayBuffer), scanners_(scanners) {
    link_.AttachInterpreter();
}

CCommandInterpreter::~CCommandInterpreter() {
    link_.DetachInterpreter();
}

void CCommandInterpreter::Execute() {
    // Without this start the first cycle would toggle the heartbeat at once, since the field
    // starts at 0.
    heartbeatStart_ = GetTickCount();
    while (!Terminated()) {
        Cycle(GetTickCount());
        SleepFor(5);
    }
}

void CCommandInterpreter::Cycle(uint32_t now) {
    // One read per element, so every decision of a cycle uses the same input values.
    uint8_t input[kInputBlockSize];
    for (int i = 0; i < kInputBlockSize; ++i)
        input[i] = InputBlock[i];

    // A reset is carried out by the next cross-section worker of the way.
    if (input[ResetBuffer] != PreviousInput[ResetBuffer] && input[ResetBuffer] != 0)
        wayBuffer_.RequestReset();

    // Acts on a change only, and only for indexes 0..9, so a PLC holding the same index does not
    // retrigger it.
    if (input[InGetResultX] != PreviousInput[InGetResultX] && input[InGetResultX] <= 9 &&
        link_.ResultServerRuns())
        link_.CanSendToClients(input[InGetResultX]);

    for (int i = 0; i < kInputBlockSize; ++i)
        PreviousInput[i] = input[i];

    // Left as it is while no scanner control thread exists.
    if (scanners_.ControlThreadExists())
        OutputBlock[SystemReady] = scanners_.ScannersRunning.load() ? 1 : 0;

    OutputBlock[IsInRealTime] = wayBuffer_.GetLoadingFactor() <= 1.0 ? 1 : 0;
    for (int s = 0; s < 4; ++s)
        OutputBlock[ScannerStatus0 + s] = ScannerStatus[s].load();
    OutputBlock[SystemNustBeCalibrated] = 0;

    // Unsigned subtraction survives tick wraparound.
    if (now - heartbeatStart_ >= kHeartbeatMs) {
        OutputBlock[HeartbitSignal] = OutputBlock[HeartbitSignal] ? 0 : 1;
        heartbeatStart_ = now;
    }

    OutputBlock[EchoResp] = input[EchoReq];
    OutputBlock[OutGetResultX] = input[InGetResultX];
}

} // namespace tarvix
