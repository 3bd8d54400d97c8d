#pragma once
#include "platform/Socket.h"
#include "platform/Thread.h"
#include "plc/AllowedAddresses.h"
#include "plc/PlcLink.h"
#include "scanner/ScannerControlStatus.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace tarvix {

class CCommandInterpreter;
class CRateLimitedLog;
class CMeasureBuffer;
class TDlgProgramSettings;

// The Modbus TCP server of the station: one unit id per measure way, the
// register map of ModbusRegisterMap.h. Writing a holding register has the
// effect the same element of the loop's input block has; the input registers
// show the way's output block and latest results.
//
// A way is driven by one front end at a time. Its native server pair wins:
// while that runs, the way's unit answers reads and refuses writes with
// exception 6 (server busy). Otherwise the Modbus server drives the way: it
// runs the way's command interpreter, keeps its result records, and, when no
// request for the unit has come for the idle time-out, puts the input block
// back to idle (measuring stops), as the end of a loop connection does.
//
// Clients are served in turn, one request each per pass, by this thread
// alone: a client that floods requests or never reads its answers costs only
// itself (it is dropped when an answer cannot leave), never the measuring
// threads or the native servers. A request is read only once it has arrived
// whole; one that has begun and is not whole within a second ends its
// client's connection, so that a client that sends slowly holds nobody up.
// Dead connections end by keep-alive probes, as those of the server pairs.
class CModbusServer : public CThread {
public:
    static constexpr int kMaxClients = 16;
    // How long the rest of a begun request may take.
    static constexpr uint32_t kRequestCompleteMs = 1000;

    struct Way {
        CPlcLink* Link = nullptr;
        CMeasureBuffer* Buffer = nullptr;
        int UnitId = 0; // 1..247; 0 = the way has no unit
        // The PLC addresses that may use the unit: those of the way's server
        // pair. A connection from an address that no unit allows is closed at
        // once; a request to a unit that does not allow its client gets
        // exception 11 (no such unit), as an unknown unit does.
        CAllowedAddresses Allowed;
    };

    // `scanners` and `settings` outlive the server (see CCommandInterpreter).
    CModbusServer(std::array<Way, 4> ways, const CScannerControlStatus& scanners,
                  const std::shared_ptr<TDlgProgramSettings>& settings);
    ~CModbusServer() override;

    // Set before Start(): the port (low 16 bits; 0 binds any free one) and
    // the idle time-out (0 = never).
    int Port = 502;
    uint32_t IdleTimeoutMs = 5000;

    std::atomic<uint8_t> SocketError{0};
    std::atomic<uint16_t> BoundPort{0};
    std::atomic<int> ClientCount{0};

    // Main thread: the Modbus server drives way `way` (starts its command
    // interpreter), or leaves it to the native server pair, which the caller
    // creates after this call and removes before TakeWay. Both log the change.
    void TakeWay(int way);
    void ReleaseWay(int way);
    bool Drives(int way) const;

protected:
    void Execute() override;

private:
    struct Client;
    struct ModbusIo; // the libmodbus context and register map
    void Serve();
    // Answers the whole request the client has sent (`length` bytes); what
    // modbus_reply gives (below 0: the answer could not be sent).
    int ServeRequest(ModbusIo& io, Client& client, int length, CRateLimitedLog& unitRefusedLog);
    void IdleWays();
    bool AnyUnitAllows(uint32_t address) const;

    std::array<Way, 4> ways_;
    const CScannerControlStatus& scanners_;
    const std::shared_ptr<TDlgProgramSettings>& settings_;
    mutable std::mutex waysLock_; // the interpreters and the driving flags
    std::unique_ptr<CCommandInterpreter> interpreters_[4];
    std::atomic<bool> drives_[4] = {};
    uint32_t lastRequest_[4] = {};
    bool idle_[4] = {true, true, true, true};
};

} // namespace tarvix
