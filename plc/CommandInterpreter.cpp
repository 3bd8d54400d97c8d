#include "plc/CommandInterpreter.h"

#include "core/Program.h"
#include "measure/MeasureBuffer.h"
#include "platform/Tick.h"
#include "plc/TcpServerResultThread.h"
#include "scanner/ScannerThread.h"

namespace tarvix {

namespace {
// A heartbeat half period: the signal toggles after at least this long.
constexpr uint32_t kHeartbeatMs = 1001;
// Longest time between two cycles while no request comes.
constexpr uint32_t kIdleCycleMs = 100;
} // namespace

CCommandInterpreter::CCommandInterpreter(Program& program) : program_(program) {
    for (auto& e : OutputBlock)
        e = 0;
    OutputBlock[LastMeasuredObj] = kNoObject;
    for (auto& e : InputBlock)
        e = 0;
    InputBlock[InGetResultX] = kNoObject;
}

void CCommandInterpreter::SetIdleInput() {
    for (int i = StartStopMeasure; i <= Reserved1 + 1; ++i)
        InputBlock[i] = 0;
    InputBlock[InGetResultX] = kNoObject;
    InputStored();
}

void CCommandInterpreter::Execute() {
    heartbeatStart_ = GetTickCount();
    while (!Terminated()) {
        Cycle(GetTickCount());
        inputStored_.Wait(kIdleCycleMs);
    }
}

void CCommandInterpreter::Terminate() {
    CThread::Terminate();
    inputStored_.Set();
}

void CCommandInterpreter::Cycle(uint32_t now) {
    const int way = ServerIndex;
    uint8_t input[kInputBlockSize];
    for (int i = 0; i < kInputBlockSize; ++i)
        input[i] = InputBlock[i];

    // A reset is carried out by the next cross-section worker of the way.
    if (input[ResetBuffer] != PreviousInput[ResetBuffer] && input[ResetBuffer] != 0)
        program_.SnapshotHandOffOf(way).RequestReset();

    if (input[InGetResultX] != PreviousInput[InGetResultX] && input[InGetResultX] <= 9) {
        if (CTcpServerResultThread* server = program_.TcpServerResultThreads[way].load())
            server->CanSendToClients(input[InGetResultX]);
    }

    for (int i = 0; i < kInputBlockSize; ++i)
        PreviousInput[i] = input[i];

    if (const CScannerThread* scanners = program_.ScannerControlThread.load())
        OutputBlock[SystemReady] = scanners->ScannersRunning.load() ? 1 : 0;

    OutputBlock[IsInRealTime] =
        program_.MeasureBuffer[static_cast<size_t>(way)].GetLoadingFactor() <= 1.0 ? 1 : 0;
    for (int s = 0; s < 4; ++s)
        OutputBlock[ScannerStatus0 + s] = ScannerStatus[s].load();
    OutputBlock[SystemNustBeCalibrated] = 0;

    if (now - heartbeatStart_ >= kHeartbeatMs) {
        OutputBlock[HeartbitSignal] = OutputBlock[HeartbitSignal] ? 0 : 1;
        heartbeatStart_ = now;
    }

    OutputBlock[EchoResp] = input[EchoReq];
    OutputBlock[OutGetResultX] = input[InGetResultX];
}

} // namespace tarvix
