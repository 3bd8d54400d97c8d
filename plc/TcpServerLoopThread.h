#pragma once
#include "platform/Thread.h"

#include <atomic>
#include <cstdint>

namespace tarvix {

class Program;

// The loop server of one server pair (PLC control channel). It creates its
// command interpreter when it starts and frees it when it ends; until the PLC
// protocol is served, connections are accepted and closed.
class CTcpServerLoopThread : public CThread {
public:
    explicit CTcpServerLoopThread(Program& program) : program_(program) {}

    // Set by the creator before Start(). Port 0 binds any free port.
    int Port = 0;
    int ServerIndex = 0;

    // The port actually bound (0 until listening); 1 after a socket error.
    std::atomic<uint16_t> BoundPort{0};
    std::atomic<int> SocketError{0};

protected:
    void Execute() override;

    Program& program_;
};

} // namespace tarvix
