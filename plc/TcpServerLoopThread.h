#pragma once
#include "platform/Thread.h"
#include "plc/ClientGate.h"
#include "plc/PlcLink.h"
#include "scanner/ScannerControlStatus.h"

#include <atomic>
#include <cstdint>

namespace tarvix {

class CMeasureBuffer;

// The loop server of one server pair (the PLC's control channel): serves one
// PLC at a time; every request (up to 11 bytes) goes into the command
// interpreter's input block and is answered with its 14-byte output block. A
// client that sends no request for the receive time-out is dropped with a
// warning, so that a silent one cannot keep the PLC out.
// The thread creates its command interpreter (attached to the way's PLC link)
// when it starts and frees it when it ends.
class CTcpServerLoopThread : public CThread {
public:
    // The interpreter's parts: see CCommandInterpreter.
    CTcpServerLoopThread(CPlcLink& link, CMeasureBuffer& wayBuffer,
                         const CScannerControlStatus& scanners)
        : link_(link), wayBuffer_(wayBuffer), scanners_(scanners) {}

    // Set by the creator before Start(); only the low 16 bits are used (a test
    // may pass 0 to bind any free port).
    int Port = 0;
    int ServerIndex = 0;
    // Set by the creator before Start(): allowed addresses, receive time-out.
    ServerGuard Guard;

    std::atomic<uint8_t> ClientConnected{0};
    std::atomic<uint8_t> SocketError{0};
    // The port actually bound (0 until listening).
    std::atomic<uint16_t> BoundPort{0};

protected:
    void Execute() override;

private:
    void Serve();

    CPlcLink& link_;
    CMeasureBuffer& wayBuffer_;
    const CScannerControlStatus& scanners_;
};

} // namespace tarvix
