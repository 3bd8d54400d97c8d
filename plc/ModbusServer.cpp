#include "plc/ModbusServer.h"

#include "config/ProgramSettings.h"
#include "platform/RateLimitedLog.h"
#include "platform/Tick.h"
#include "plc/CommandInterpreter.h"
#include "plc/ModbusRegisterMap.h"
#include "plc/ServerSocket.h"

#include <modbus/modbus.h>
#include <spdlog/spdlog.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace tarvix {

namespace {
constexpr int kPollMs = 20;
// The rest of a request that has begun must follow within this time.
constexpr uint32_t kByteTimeoutUs = 500000;
constexpr int kFcWriteSingle = 0x06;
constexpr int kFcWriteMultiple = 0x10;
constexpr int kFcReadWriteMultiple = 0x17;

bool IsWrite(int function) {
    return function == kFcWriteSingle || function == kFcWriteMultiple ||
           function == kFcReadWriteMultiple;
}

// A mask write would change a holding register past the checks on writes
// (owner, range); the map is written with the writes above only.
constexpr int kFcMaskWrite = 0x16;

uint16_t Word(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// Whether a write request puts a value above 255 into a register of the map
// (the input block's elements are bytes). Registers outside the map are left
// to the address check.
bool WritesOutOfRange(const uint8_t* req, int length, int offset) {
    const int function = req[offset];
    int address = 0, count = 0, values = 0;
    if (function == kFcWriteSingle) {
        if (length < offset + 5)
            return false;
        address = Word(req + offset + 1);
        count = 1;
        values = offset + 3;
    } else if (function == kFcWriteMultiple) {
        if (length < offset + 6)
            return false;
        address = Word(req + offset + 1);
        count = Word(req + offset + 3);
        values = offset + 6;
    } else if (function == kFcReadWriteMultiple) {
        if (length < offset + 10)
            return false;
        address = Word(req + offset + 5);
        count = Word(req + offset + 7);
        values = offset + 10;
    } else {
        return false;
    }
    for (int k = 0; k < count && values + 2 * k + 1 < length; ++k) {
        if (address + k < ModbusHoldingCount() && Word(req + values + 2 * k) > 255)
            return true;
    }
    return false;
}

std::string Dotted(const sockaddr_in& a) {
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(a.sin_port));
}

struct ModbusContext {
    modbus_t* ctx = nullptr;
    modbus_mapping_t* map = nullptr;
    ModbusContext() {
        ctx = modbus_new_tcp(nullptr, 0);
        map = modbus_mapping_new_start_address(0, 0, 0, 0, 0, ModbusHoldingCount(), 0,
                                               ModbusInputCount());
        if (ctx)
            modbus_set_byte_timeout(ctx, 0, kByteTimeoutUs);
    }
    ~ModbusContext() {
        if (map)
            modbus_mapping_free(map);
        if (ctx) {
            modbus_set_socket(ctx, -1);
            modbus_free(ctx);
        }
    }
};
} // namespace

struct CModbusServer::Client {
    Socket socket;
    std::string peer;
};

CModbusServer::CModbusServer(std::array<Way, 4> ways, const CScannerControlStatus& scanners,
                             const std::shared_ptr<TDlgProgramSettings>& settings)
    : ways_(ways), scanners_(scanners), settings_(settings) {}

CModbusServer::~CModbusServer() {
    for (int w = 0; w < 4; ++w) {
        std::lock_guard lock(waysLock_);
        if (!interpreters_[w])
            continue;
        drives_[w] = false;
        interpreters_[w]->Terminate();
        interpreters_[w]->WaitFor();
        interpreters_[w].reset();
        ways_[w].Link->DetachResultServer();
    }
}

void CModbusServer::TakeWay(int way) {
    if (way < 0 || way > 3 || ways_[way].UnitId == 0 || !ways_[way].Link)
        return;
    std::lock_guard lock(waysLock_);
    if (interpreters_[way])
        return;
    // The records first: the volume thread builds them as soon as the
    // interpreter runs too.
    ways_[way].Link->AttachResultServer();
    interpreters_[way] =
        std::make_unique<CCommandInterpreter>(*ways_[way].Link, *ways_[way].Buffer, scanners_);
    interpreters_[way]->ServerIndex = way;
    interpreters_[way]->Start();
    idle_[way] = true;
    drives_[way] = true;
    spdlog::info("Modbus unit {} drives way {}", ways_[way].UnitId, way);
}

void CModbusServer::ReleaseWay(int way) {
    if (way < 0 || way > 3 || ways_[way].UnitId == 0)
        return;
    std::lock_guard lock(waysLock_);
    if (!interpreters_[way]) {
        spdlog::info("Modbus unit {}: way {} is driven by its native server pair; the unit "
                     "answers reads only, writes get exception 6 (server busy)",
                     ways_[way].UnitId, way);
        return;
    }
    drives_[way] = false;
    interpreters_[way]->Terminate();
    interpreters_[way]->WaitFor();
    interpreters_[way].reset();
    ways_[way].Link->DetachResultServer();
    spdlog::info("Modbus unit {}: way {} goes to its native server pair; the unit answers reads "
                 "only now",
                 ways_[way].UnitId, way);
}

bool CModbusServer::Drives(int way) const {
    return way >= 0 && way < 4 && drives_[way].load();
}

void CModbusServer::Execute() {
    Serve();
}

void CModbusServer::Serve() {
    Socket listener = ListenForClients("Modbus server", 0, Port);
    if (!listener.Valid()) {
        spdlog::error("Modbus server: cannot listen on port {} (ports below 1024 need the "
                      "right to bind them, e.g. CAP_NET_BIND_SERVICE); no Modbus",
                      Port & 0xFFFF);
        SocketError = 1;
        return;
    }
    BoundPort = listener.LocalPort();
    ModbusContext modbus;
    if (!modbus.ctx || !modbus.map) {
        spdlog::error("Modbus server: libmodbus could not be set up; no Modbus");
        SocketError = 1;
        return;
    }

    std::vector<Client> clients;
    CRateLimitedLog tooManyLog;
    std::vector<pollfd> fds;
    while (!Terminated()) {
        fds.clear();
        fds.push_back({listener.Fd(), POLLIN, 0});
        for (const Client& c : clients)
            fds.push_back({c.socket.Fd(), POLLIN, 0});
        ::poll(fds.data(), fds.size(), kPollMs);
        // Clients accepted below were not polled in this pass.
        const size_t polled = clients.size();

        if (fds[0].revents & POLLIN) {
            // Take every pending connection; beyond the limit they are closed.
            for (;;) {
                sockaddr_in a{};
                socklen_t len = sizeof a;
                const int fd = ::accept4(listener.Fd(), reinterpret_cast<sockaddr*>(&a), &len,
                                         SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0)
                    break;
                Socket s(fd);
                if (clients.size() >= kMaxClients) {
                    tooManyLog.Log(spdlog::level::warn,
                                   "Modbus server: {} clients are connected already; {} refused",
                                   kMaxClients, Dotted(a));
                    continue;
                }
                s.SetNoDelay(true);
                spdlog::info("Modbus server: client {} connected", Dotted(a));
                clients.push_back({std::move(s), Dotted(a)});
            }
        }

        // One request per client and pass, so that none starves the others.
        std::vector<bool> drop(clients.size(), false);
        for (size_t i = 0; i < polled; ++i) {
            const short ev = fds[i + 1].revents;
            if (!(ev & (POLLIN | POLLHUP | POLLERR)))
                continue;
            modbus_set_socket(modbus.ctx, clients[i].socket.Fd());
            uint8_t req[MODBUS_TCP_MAX_ADU_LENGTH];
            const int length = modbus_receive(modbus.ctx, req);
            if (length < 0) {
                if (errno != ECONNRESET && errno != 0 && errno != EBADF)
                    spdlog::info("Modbus server: client {}: {}; closing the connection",
                                 clients[i].peer, modbus_strerror(errno));
                drop[i] = true;
                continue;
            }
            if (length == 0)
                continue;
            const int offset = modbus_get_header_length(modbus.ctx);
            const int unit = req[offset - 1];
            const int function = req[offset];
            int way = -1;
            for (int w = 0; w < 4; ++w)
                if (ways_[w].UnitId != 0 && ways_[w].UnitId == unit && ways_[w].Link)
                    way = w;
            int sent = 0;
            if (way < 0) {
                sent = modbus_reply_exception(modbus.ctx, req, MODBUS_EXCEPTION_GATEWAY_TARGET);
            } else {
                std::lock_guard lock(waysLock_);
                CPlcLink& link = *ways_[way].Link;
                const bool driving = drives_[way].load();
                if (driving) {
                    lastRequest_[way] = GetTickCount();
                    idle_[way] = false;
                }
                if (function == kFcMaskWrite) {
                    sent =
                        modbus_reply_exception(modbus.ctx, req, MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
                } else if (IsWrite(function) && !driving) {
                    sent = modbus_reply_exception(modbus.ctx, req,
                                                  MODBUS_EXCEPTION_SLAVE_OR_SERVER_BUSY);
                } else if (IsWrite(function) && WritesOutOfRange(req, length, offset)) {
                    sent = modbus_reply_exception(modbus.ctx, req,
                                                  MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
                } else {
                    ModbusWayState state;
                    ReadModbusWayState(link, settings_->GetCurrentMeasuringType(), state);
                    FillInputRegisters(state, modbus.map->tab_input_registers);
                    FillHoldingRegisters(link, modbus.map->tab_registers);
                    uint16_t before[16] = {};
                    const uint16_t holding = ModbusHoldingCount();
                    std::memcpy(before, modbus.map->tab_registers, holding * sizeof(uint16_t));
                    sent = modbus_reply(modbus.ctx, req, length, modbus.map);
                    // A write changes the input block as a loop request would
                    // and, like one, wakes the interpreter for a cycle.
                    bool changed = false;
                    for (const ModbusRegister& r : ModbusRegisterMap()) {
                        if (r.Table != ModbusTable::Holding)
                            continue;
                        const uint16_t v = modbus.map->tab_registers[r.Address];
                        if (v != before[r.Address]) {
                            link.InputBlock[r.InputElement] = static_cast<uint8_t>(v);
                            changed = true;
                        }
                    }
                    if (changed)
                        link.InputChanged();
                }
            }
            if (sent < 0) {
                spdlog::warn("Modbus server: client {} does not take its answers ({}); closing "
                             "the connection",
                             clients[i].peer, modbus_strerror(errno));
                drop[i] = true;
            }
        }
        modbus_set_socket(modbus.ctx, -1);
        for (size_t i = clients.size(); i-- > 0;) {
            if (!drop[i])
                continue;
            spdlog::info("Modbus server: client {} disconnected", clients[i].peer);
            clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(i));
        }
        ClientCount = static_cast<int>(clients.size());
        IdleWays();
    }
}

void CModbusServer::IdleWays() {
    if (IdleTimeoutMs == 0)
        return;
    std::lock_guard lock(waysLock_);
    for (int w = 0; w < 4; ++w) {
        if (!drives_[w] || idle_[w] || TicksSince(lastRequest_[w]) < IdleTimeoutMs)
            continue;
        idle_[w] = true;
        ways_[w].Link->SetIdleInput();
        spdlog::warn("Modbus unit {}: no request for way {} for {} ms; its input goes back to "
                     "idle (measuring stops)",
                     ways_[w].UnitId, w, IdleTimeoutMs);
    }
}

} // namespace tarvix
