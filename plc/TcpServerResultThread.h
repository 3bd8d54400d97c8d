#pragma once
#include "platform/Thread.h"

#include <atomic>
#include <cstdint>

namespace tarvix {

class Program;

// The result server of one server pair (result records to the PLC). Until the
// records are served, connections are accepted and closed.
class CTcpServerResultThread : public CThread {
public:
    explicit CTcpServerResultThread(Program& program) : program_(program) {}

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
