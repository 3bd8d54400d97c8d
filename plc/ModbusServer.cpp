/*
 * Serves Modbus TCP for up to four measure ways from one thread, one unit id per way, using
 * libmodbus only to build replies while polling, framing and screening happen here. Serve accepts
 * and screens connections, reassembles at most one request per client and pass, and hands each
 * whole one to ServeRequest. That picks the way by unit id, checks address and write rules,
 * refreshes the shared mapping from the way's link and copies changed holding registers into its
 * input block. TakeWay and ReleaseWay start and stop a way's interpreter under waysLock_, which
 * ServeRequest also holds; IdleWays resets the input of driven ways gone quiet.
 */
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
// The poll timeout bounds how long a Terminate waits to be seen and how often IdleWays runs when
// no client is active.
constexpr int kPollMs = 20;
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

// Big-endian word from two bytes: {0x01, 0x2C} gives 300.
uint16_t Word(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// Whether a write request puts a value above 255 into a register of the map
// (the input block's elements are bytes). Registers outside the map are left
// to the address check.
bool WritesOutOfRange(const uint8_t* req, int length, int offset) {
    // `offset` is the header length, so req[offset] is the function code; values start at +3 for a
    // single write, +6 for a multiple write and +10 for a read/write. Requests too short for their
    // fixed fields are left to the other checks.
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
    // Stops at the bytes actually received; a value such as 300 for register 2 returns true.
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


} // namespace

// Owns a libmodbus TCP context, used only to frame replies on whichever client socket is set, and
// a mapping with no bits and both register tables from address 0. A failed allocation leaves its
// pointer null, which Serve checks.
struct CModbusServer::ModbusIo {
    modbus_t* ctx = nullptr;
    modbus_mapping_t* map = nullptr;
    ModbusIo() {
        ctx = modbus_new_tcp(nullptr, 0);
        map = modbus_mapping_new_start_address(0, 0, 0, 0, 0, ModbusHoldingCount(), 0,
                                               ModbusInputCount());
    }
    ~ModbusIo() {
        if (map)
            modbus_mapping_free(map);
        if (ctx) {
            modbus_set_socket(ctx, -1);
            modbus_free(ctx);
        }
    }
};

struct CModbusServer::Client {
    Socket socket;
    std::string peer;
    uint32_t address = 0; // host byte order
    // The request that is arriving: its bytes so far and when the first came.
    uint8_t request[MODBUS_TCP_MAX_ADU_LENGTH] = {};
    // `have` counts the buffered bytes of the current request; `begunAt` is the tick of its first
    // bytes, for the completion timeout.
    int have = 0;
    uint32_t begunAt = 0;
};

namespace {

// Two bytes each of transaction id, protocol id and length, then one byte of unit id.
constexpr int kMbapLength = 7; // transaction, protocol, length, unit id

enum class Arrival { Whole, Partial, Ended, NotModbus };

// Whether the PDU of a whole request (`length` bytes with its header) is as
// long as its function code says: libmodbus reads a write's values by the
// PDU's own counts, which a request could set beyond what it carries.
bool PduLengthAgrees(const uint8_t* request, int length) {
    // Reads 0x01..0x04 and single writes are function, address and quantity or value, 5 bytes;
    // 0x0F/0x10 add p[5] value bytes to 6, so writing two registers is 6 + 4 = 10; 0x16 is
    // function, address and two masks, 7; 0x17 adds p[9] bytes to 10.
    const int pdu = length - kMbapLength; // from the function code on
    const uint8_t* p = request + kMbapLength;
    switch (p[0]) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x06:
        return pdu == 5;
    case 0x0F:
    case 0x10:
        return pdu >= 6 && pdu == 6 + p[5];
    case 0x16:
        return pdu == 7;
    case 0x17:
        return pdu >= 10 && pdu == 10 + p[9];
    default:
        return pdu >= 1; // libmodbus answers the function itself
    }
}

// Reads what has come of the client's next request, without waiting and
// without reading past its end (a second request stays for the next pass).
// Whole: `length` is the request's length (header and PDU), and its PDU is as
// long as its function code says; NotModbus: a header or PDU no request has.
Arrival ReadRequest(int fd, uint8_t* request, int& have, int& length) {
    for (;;) {
        // The header is read alone first, then only the rest its length field names, so bytes of a
        // following request stay in the socket.
        int need = kMbapLength;
        if (have >= kMbapLength) {
            // Protocol 0; the count of the bytes after the length field
            // covers the unit id and at least a function code.
            const int following = Word(request + 4);
            // The length field covers the unit id and the PDU: a read of 10 holding registers has
            // following = 1 + 5 = 6, so need = 12.
            if (Word(request + 2) != 0 || following < 2 ||
                6 + following > MODBUS_TCP_MAX_ADU_LENGTH)
                return Arrival::NotModbus;
            need = 6 + following;
            if (have == need) {
                length = need;
                return PduLengthAgrees(request, length) ? Arrival::Whole : Arrival::NotModbus;
            }
        }
        // MSG_DONTWAIT keeps a slow client from blocking the thread.
        const ssize_t got = ::recv(fd, request + have, size_t(need - have), MSG_DONTWAIT);
        if (got == 0)
            return Arrival::Ended;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // EAGAIN means nothing more for now: the bytes so far stay buffered as Partial; any
            // other error ends the client.
            return errno == EAGAIN || errno == EWOULDBLOCK ? Arrival::Partial : Arrival::Ended;
        }
        have += static_cast<int>(got);
    }
}

} // namespace

CModbusServer::CModbusServer(std::array<Way, 4> ways, const CScannerControlStatus& scanners,
                             const std::shared_ptr<TDlgProgramSettings>& settings)
    : ways_(ways), scanners_(scanners), settings_(settings) {}

// Stops each way still driven as ReleaseWay does: drives_ cleared first, then the interpreter
// terminated, waited for and freed before detaching the result server.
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

// Ignored for a way out of 0..3, one with unit id 0 or without a link, and for a way already
// driven.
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
    // idle_ starts true so IdleWays leaves the input alone until a first request arrives.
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

// Used at accept time, before any unit is known; ServeRequest checks the unit actually asked for.
bool CModbusServer::AnyUnitAllows(uint32_t address) const {
    for (const Way& w : ways_)
        if (w.UnitId != 0 && w.Allowed.Allows(address))
            return true;
    return false;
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
    ModbusIo modbus;
    if (!modbus.ctx || !modbus.map) {
        spdlog::error("Modbus server: libmodbus could not be set up; no Modbus");
        SocketError = 1;
        return;
    }

    std::vector<Client> clients;
    CRateLimitedLog tooManyLog;
    CRateLimitedLog refusedLog;
    CRateLimitedLog unitRefusedLog;
    std::vector<pollfd> fds;
    while (!Terminated()) {
        fds.clear();
        // fds[0] is the listener and fds[i + 1] belongs to clients[i]; the serve loop below
        // depends on that order.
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
                // The loop ends at the first failure, an empty queue included.
                const int fd = ::accept4(listener.Fd(), reinterpret_cast<sockaddr*>(&a), &len,
                                         SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (fd < 0)
                    break;
                // Wrapped at once so a refused connection is closed when `s` leaves scope at a
                // `continue`.
                Socket s(fd);
                const uint32_t address = ntohl(a.sin_addr.s_addr);
                if (!AnyUnitAllows(address)) {
                    refusedLog.Log(spdlog::level::warn,
                                   "Modbus server: connection from {} refused: not an allowed PLC "
                                   "address of any unit",
                                   Dotted(a));
                    continue;
                }
                if (clients.size() >= kMaxClients) {
                    tooManyLog.Log(spdlog::level::warn,
                                   "Modbus server: {} clients are connected already; {} refused",
                                   kMaxClients, Dotted(a));
                    continue;
                }
                s.SetNoDelay(true);
                KeepPlcConnectionAlive(s);
                spdlog::info("Modbus server: client {} connected", Dotted(a));
                Client c;
                c.socket = std::move(s);
                c.peer = Dotted(a);
                c.address = address;
                clients.push_back(std::move(c));
            }
        }

        // One request per client and pass, so that none starves the others.
        std::vector<bool> drop(clients.size(), false);
        for (size_t i = 0; i < polled; ++i) {
            Client& client = clients[i];
            const short ev = fds[i + 1].revents;
            // Hang-up and error also lead to a read, where recv reports the end and the client is
            // dropped.
            if (ev & (POLLIN | POLLHUP | POLLERR)) {
                const int before = client.have;
                int length = 0;
                const Arrival arrival =
                    ReadRequest(client.socket.Fd(), client.request, client.have, length);
                if (arrival == Arrival::Ended) {
                    drop[i] = true;
                    continue;
                }
                if (arrival == Arrival::NotModbus) {
                    spdlog::info("Modbus server: client {}: not a Modbus TCP request; closing "
                                 "the connection",
                                 client.peer);
                    drop[i] = true;
                    continue;
                }
                if (arrival == Arrival::Whole) {
                    // Cleared first so the next request starts an empty buffer; this request's
                    // bytes stay for ServeRequest.
                    client.have = 0;
                    if (ServeRequest(modbus, client, length, unitRefusedLog) < 0) {
                        spdlog::warn("Modbus server: client {} does not take its answers ({}); "
                                     "closing the connection",
                                     client.peer, modbus_strerror(errno));
                        drop[i] = true;
                    }
                    continue;
                }
                // The timeout runs from the pass in which the first bytes of a request arrived.
                if (before == 0 && client.have > 0)
                    client.begunAt = GetTickCount();
            }
            // Also checked when the client had no events, so a request stalled halfway is dropped.
            if (client.have > 0 && TicksSince(client.begunAt) >= kRequestCompleteMs) {
                spdlog::info("Modbus server: client {}: a request did not arrive whole within "
                             "{} ms; closing the connection",
                             client.peer, kRequestCompleteMs);
                drop[i] = true;
            }
        }
        // The context lets go of the last served client before any dropped socket is closed.
        modbus_set_socket(modbus.ctx, -1);
        // Erased from the back, so the indexes of drops still to come stay valid.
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

int CModbusServer::ServeRequest(ModbusIo& io, Client& client, int length,
                                CRateLimitedLog& unitRefusedLog) {
    modbus_t* ctx = io.ctx;
    modbus_mapping_t* map = io.map;
    modbus_set_socket(ctx, client.socket.Fd());
    const uint8_t* req = client.request;
    // For TCP the unit id is the last header byte and the function code the first after it.
    const int offset = modbus_get_header_length(ctx);
    const int unit = req[offset - 1];
    const int function = req[offset];
    int way = -1;
    for (int w = 0; w < 4; ++w)
        if (ways_[w].UnitId != 0 && ways_[w].UnitId == unit && ways_[w].Link)
            way = w;
    int sent = 0;
    // A known unit refused for this address is answered like an unknown unit.
    if (way >= 0 && !ways_[way].Allowed.Allows(client.address)) {
        unitRefusedLog.Log(spdlog::level::warn,
                           "Modbus server: client {} may not use unit {} (way {}): not an "
                           "allowed PLC address ({})",
                           client.peer, unit, way, ways_[way].Allowed.Text());
        way = -1;
    }
    if (way < 0) {
        sent = modbus_reply_exception(ctx, req, MODBUS_EXCEPTION_GATEWAY_TARGET);
    } else {
        // Held for the whole answer, so TakeWay and ReleaseWay cannot start or stop the way's
        // interpreter meanwhile.
        std::lock_guard lock(waysLock_);
        CPlcLink& link = *ways_[way].Link;
        const bool driving = drives_[way].load();
        if (driving) {
            lastRequest_[way] = GetTickCount();
            idle_[way] = false;
        }
        // Mask writes are refused outright, writes to a way not driven get busy, writes above 255
        // get illegal data value, and the rest is answered from the mapping.
        if (function == kFcMaskWrite) {
            sent =
                modbus_reply_exception(ctx, req, MODBUS_EXCEPTION_ILLEGAL_FUNCTION);
        } else if (IsWrite(function) && !driving) {
            sent = modbus_reply_exception(ctx, req,
                                          MODBUS_EXCEPTION_SLAVE_OR_SERVER_BUSY);
        } else if (IsWrite(function) && WritesOutOfRange(req, length, offset)) {
            sent = modbus_reply_exception(ctx, req,
                                          MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE);
        } else {
            // One mapping serves every unit, so it is refilled from this way's link right before
            // each reply.
            ModbusWayState state;
            ReadModbusWayState(link, settings_->GetCurrentMeasuringType(), state);
            FillInputRegisters(state, map->tab_input_registers);
            FillHoldingRegisters(link, map->tab_registers);
            // A copy of the holding registers before the reply, to find what a write changed.
            uint16_t before[16] = {};
            const uint16_t holding = ModbusHoldingCount();
            std::memcpy(before, map->tab_registers, holding * sizeof(uint16_t));
            // modbus_reply answers reads from the mapping and applies writes to tab_registers.
            sent = modbus_reply(ctx, req, length, map);
            // A write changes the input block as a loop request would
            // and, like one, wakes the interpreter for a cycle.
            bool changed = false;
            // Changed registers go to their input block elements as bytes; a read changes nothing,
            // so it never calls InputChanged.
            for (const ModbusRegister& r : ModbusRegisterMap()) {
                if (r.Table != ModbusTable::Holding)
                    continue;
                const uint16_t v = map->tab_registers[r.Address];
                if (v != before[r.Address]) {
                    link.InputBlock[r.InputElement] = static_cast<uint8_t>(v);
                    changed = true;
                }
            }
            if (changed)
                link.InputChanged();
        }
    }
    return sent;
}

void CModbusServer::IdleWays() {
    if (IdleTimeoutMs == 0)
        return;
    std::lock_guard lock(waysLock_);
    for (int w = 0; w < 4; ++w) {
        // Skips ways not driven, already idle, or with a request within the timeout.
        if (!drives_[w] || idle_[w] || TicksSince(lastRequest_[w]) < IdleTimeoutMs)
            continue;
        // Marked idle so the reset and warning happen once; the next request to the way clears it.
        idle_[w] = true;
        ways_[w].Link->SetIdleInput();
        spdlog::warn("Modbus unit {}: no request for way {} for {} ms; its input goes back to "
                     "idle (measuring stops)",
                     ways_[w].UnitId, w, IdleTimeoutMs);
    }
}

} // namespace tarvix
