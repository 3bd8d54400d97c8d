#pragma once
#include <atomic>
#include <cstdint>

namespace tarvix {

class Program;

// The link to one scanner: its TCP connection, the frame decoding and the
// hand-off of its profiles. Four exist for the life of the program.
class TpQ3LNFormScanner {
public:
    explicit TpQ3LNFormScanner(Program& program) : program_(program) {}
    TpQ3LNFormScanner(const TpQ3LNFormScanner&) = delete;
    TpQ3LNFormScanner& operator=(const TpQ3LNFormScanner&) = delete;

    // Receive idle time-out of the connection in ms; 0 drops the connection at
    // the next idle poll.
    void TCPClientSetRecvTimeOut(uint32_t ms);
    std::atomic<uint32_t> RecvTimeOut{5000};

    // Connection stop flag: asks the connection's receive thread to finish.
    std::atomic<bool> StopRequest{false};

protected:
    Program& program_;
};

} // namespace tarvix
