#pragma once
#include "measure/ResultRecords.h"
#include "platform/Thread.h"
#include "plc/ClientGate.h"
#include "plc/PlcLink.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace tarvix {

class TDlgProgramSettings;

// The result server of one server pair: sends fixed-size result records to
// one connected client. With a volume method it sends, on request, one of the
// ten latest object records; with the diameter and single-measurement methods
// the record of each new measurement. Bytes from the client are read and
// dropped in bulk and never hold a record back; a client that does not take a
// record within the send time-out is dropped with a warning and the next
// waiting client is served.
//
// The records live in the way's PLC link, to which the server is attached
// while it runs: the producers (volume thread, cross-section workers) hand
// their records in whole; the server sends a consistent copy, so a record that
// is being replaced never goes out half old, half new.
class CTcpServerResultThread : public CThread {
public:
    // `settings` names the current measuring method at each send.
    CTcpServerResultThread(CPlcLink& link, const std::shared_ptr<TDlgProgramSettings>& settings)
        : link_(link), settings_(settings) {}

    // Set by the creator before Start(); only the low 16 bits are used (a test
    // may pass 0 to bind any free port).
    int Port = 0;
    int ServerIndex = 0;
    // Set by the creator before Start(): the allowed client addresses.
    ServerGuard Guard;

    std::atomic<uint8_t> ClientConnected{0};
    std::atomic<uint8_t> SocketError{0};
    std::atomic<int32_t> ConnectionCount{0};
    // The port actually bound (0 until listening).
    std::atomic<uint16_t> BoundPort{0};
    // The index of the last object record sent, -1 before the first (what the
    // communication view shows as the last sent object).
    std::atomic<int32_t> LastSentObject{-1};

protected:
    void Execute() override;

private:
    void Serve();

    CPlcLink& link_;
    const std::shared_ptr<TDlgProgramSettings>& settings_;
    alignas(8) unsigned char sendBuffer_[sizeof(structObjectRecord)] = {};
};

} // namespace tarvix
