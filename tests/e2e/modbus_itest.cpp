// The Modbus TCP server against a running tarvix and the simulator, with
// libmodbus as the PLC: a PLC that knows nothing of the loop protocol starts
// measuring, switches the job and reads every object's volume from the input
// registers; bad requests get their Modbus exceptions; a client that floods
// requests and never reads its answers costs nobody else anything.
#include "E2eSession.h"
#include "SceneChecks.h"

#include "platform/IniFile.h"
#include "platform/Socket.h"
#include "plc/ModbusRegisterMap.h"

#include <gtest/gtest.h>
#include <modbus/modbus.h>

#include <fcntl.h>

#include <cerrno>
#include <map>
#include <memory>

namespace tarvix::e2e {
namespace {

// Input register addresses, as the README's table lists them.
constexpr int kLastMeasuredObj = 12;
constexpr int kEchoResp = 10;
constexpr int kLast = 14;      // the last object's block
constexpr int kRequested = 36; // the requested object's block

struct ModbusPlc {
    modbus_t* ctx = nullptr;
    explicit ModbusPlc(int port) {
        ctx = modbus_new_tcp("127.0.0.1", port);
        modbus_set_response_timeout(ctx, 3, 0);
    }
    ~ModbusPlc() {
        modbus_close(ctx);
        modbus_free(ctx);
    }
    bool Connect() { return modbus_connect(ctx) == 0; }
    void Unit(int unit) { modbus_set_slave(ctx, unit); }
    // The input registers 0 .. count - 1; empty on an error.
    std::vector<uint16_t> Inputs() {
        std::vector<uint16_t> r(ModbusInputCount());
        if (modbus_read_input_registers(ctx, 0, int(r.size()), r.data()) != int(r.size()))
            r.clear();
        return r;
    }
    // The errno of a failed request (an exception is MODBUS_ENOBASE + code), 0 on success.
    int Errno(int rc) { return rc < 0 ? errno : 0; }
};

std::filesystem::path Settings(const Session& s) {
    return s.Dir() / "ProgramSettings.ini";
}

// The simulator's config with Modbus on `port`; the native server pair of
// way 0 runs only when `nativePair` is set.
void EnableModbus(const Session& s, int port, bool nativePair, int idleMs = 5000) {
    TMemIniFile ini(Settings(s));
    ini.WriteString("PROGRAM_SETTINGS", "StartServerAutomaticaly0", nativePair ? "1" : "0");
    ini.WriteString("TARVIX_MODBUS", "ModbusEnabled", "1");
    ini.WriteString("TARVIX_MODBUS", "ModbusPort", std::to_string(port));
    ini.WriteString("TARVIX_MODBUS", "ModbusIdleTimeoutMs", std::to_string(idleMs));
    ASSERT_TRUE(ini.UpdateFile());
}

bool ConnectWithin(ModbusPlc& plc, std::chrono::seconds timeout) {
    return WaitUntil([&] { return plc.Connect(); }, timeout);
}

// An object as the input registers show it.
Record RecordAt(const std::vector<uint16_t>& r, int base) {
    Record rec;
    rec.index = r[base];
    rec.incomplete = r[base + 1] != 0;
    rec.areas = r[base + 5];
    rec.volume = ModbusF32(&r[base + 6]);
    rec.length = ModbusF32(&r[base + 8]);
    rec.start = ModbusF64(&r[base + 10]);
    rec.end = ModbusF64(&r[base + 14]);
    rec.calcVolume = rec.volume;
    rec.calcLength = rec.length;
    return rec;
}

// A PLC on Modbus alone: it switches the job and starts measuring with one
// write, and reads every object of one pass of the scene from the last
// object's registers, as exact as the loop and result servers deliver them.
TEST(ModbusServer, APlcOnModbusMeasuresEveryObjectOfTheScene) {
    Session session({"--scene", "ring4", "--rate", "250"});
    std::string why;
    ASSERT_TRUE(session.WriteConfig(why)) << why;
    const int port = FreePortBlock(1);
    EnableModbus(session, port, false);
    std::filesystem::copy_file(session.Dir() / "JobNr0.ini", session.Dir() / "JobNr3.ini");
    session.StartTarvix();

    ModbusPlc plc(port);
    plc.Unit(1);
    ASSERT_TRUE(ConnectWithin(plc, 60s)) << session.Logs();
    std::vector<uint16_t> in;
    ASSERT_TRUE(WaitUntil([&] { return !(in = plc.Inputs()).empty(); }, 10s)) << session.Logs();
    EXPECT_EQ(in[kLastMeasuredObj], 255);
    EXPECT_EQ(in[kLast], 255) << "no object yet";

    // A client that floods read requests and never reads an answer.
    Socket flood = Socket::CreateTcp();
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(flood.Fd(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::fcntl(flood.Fd(), F_SETFL, O_NONBLOCK);
    const uint8_t readAll[] = {0, 1, 0, 0, 0, 6, 1, 4, 0, 0, 0, uint8_t(ModbusInputCount())};
    size_t floodBytes = 0;
    WaitUntil(
        [&] {
            for (int k = 0; k < 1000; ++k) {
                const ssize_t n = ::send(flood.Fd(), readAll, sizeof readAll, MSG_NOSIGNAL);
                if (n <= 0)
                    return errno != EAGAIN; // full: keep pushing; closed: done
                floodBytes += size_t(n);
            }
            return false;
        },
        5s);
    ASSERT_GT(floodBytes, 0u);

    // Job 3, start: one write of holding registers 0 and 1.
    const uint16_t startJob3[] = {1, 3};
    ASSERT_EQ(modbus_write_registers(plc.ctx, 0, 2, startJob3), 2) << modbus_strerror(errno);
    ASSERT_TRUE(WaitUntil(
        [&] { return session.TarvixLog().find("job 3 loaded") != std::string::npos; }, 30s))
        << session.Logs();
    ASSERT_EQ(modbus_write_register(plc.ctx, 4, 77), 1);
    EXPECT_TRUE(WaitUntil(
        [&] {
            in = plc.Inputs();
            return !in.empty() && in[kEchoResp] == 77;
        },
        5s));

    session.StartSim({"--once"});
    std::vector<Record> records;
    const size_t objects = 6;
    double lastStart = -1;
    const bool complete = WaitUntil(
        [&] {
            in = plc.Inputs();
            if (in.empty() || !session.AllRunningButClient())
                return !session.AllRunningButClient();
            const Record r = RecordAt(in, kLast);
            if (r.index < 10 && r.index == in[kLastMeasuredObj] && r.start != lastStart) {
                records.push_back(r);
                lastStart = r.start;
            }
            return records.size() >= objects && session.Truths().size() >= objects;
        },
        180s);
    const auto truths = session.Truths();
    const std::string seen = Describe(records, truths);
    ASSERT_TRUE(complete) << seen << session.Logs();
    EXPECT_NE(session.TarvixLog().find("does not take its answers"), std::string::npos)
        << "the flooding client was never dropped\n"
        << session.Logs();

    ASSERT_EQ(records.size(), objects) << seen;
    for (const Record& r : records) {
        const Match m = MatchRecord(r, truths);
        ASSERT_TRUE(m.best) << "record matches no object\n" << seen;
        EXPECT_LE(std::abs(ErrorPct(r.volume, m.best->volume)), kVolumeTolPct) << seen;
        EXPECT_LE(std::abs(r.length - m.best->length), kLengthTolMm) << seen;
    }

    // GetResultX picks any of the last ten objects into the requested block.
    const int last = in[kLastMeasuredObj];
    const int earlier = (last + 9) % 10;
    ASSERT_EQ(modbus_write_register(plc.ctx, 3, uint16_t(earlier)), 1);
    ASSERT_TRUE(WaitUntil(
        [&] {
            in = plc.Inputs();
            return !in.empty() && in[kRequested] == earlier;
        },
        5s));
    const Record requested = RecordAt(in, kRequested);
    EXPECT_DOUBLE_EQ(requested.volume, records[records.size() - 2].volume) << seen;

    // Bad requests get the exception, and the server goes on.
    uint16_t one[4] = {};
    EXPECT_EQ(plc.Errno(modbus_read_input_registers(plc.ctx, ModbusInputCount(), 1, one)),
              EMBXILADD);
    EXPECT_EQ(plc.Errno(modbus_read_input_registers(plc.ctx, ModbusInputCount() - 1, 2, one)),
              EMBXILADD);
    EXPECT_EQ(plc.Errno(modbus_read_registers(plc.ctx, ModbusHoldingCount(), 1, one)), EMBXILADD);
    EXPECT_EQ(plc.Errno(modbus_write_register(plc.ctx, 40, 1)), EMBXILADD);
    EXPECT_EQ(plc.Errno(modbus_write_register(plc.ctx, 0, 300)), EMBXILVAL);
    uint8_t bits[4];
    EXPECT_EQ(plc.Errno(modbus_read_bits(plc.ctx, 0, 1, bits)), EMBXILADD);
    // A mask write would change a holding register past the write checks.
    EXPECT_EQ(plc.Errno(modbus_mask_write_register(plc.ctx, 1, 0x0000, 0x01FF)), EMBXILFUN);
    plc.Unit(99);
    EXPECT_EQ(plc.Errno(modbus_read_input_registers(plc.ctx, 0, 1, one)), EMBXGTAR);
    plc.Unit(1);
    EXPECT_EQ(plc.Errno(modbus_read_registers(plc.ctx, 0, 2, one)), 0);
    EXPECT_EQ(one[0], 1) << "start is still set";

    EXPECT_EQ(session.StopAll(), 0) << session.Logs();
}

// The native server pair of way 0 wins over Modbus: its unit answers reads
// and refuses writes. A way that Modbus drives falls back to the idle input
// when its PLC falls silent.
TEST(ModbusServer, TheNativePairWinsAndASilentModbusPlcStopsMeasuring) {
    Session session({"--scene", "ring4", "--rate", "250"});
    std::string why;
    ASSERT_TRUE(session.WriteConfig(why)) << why;
    const int port = FreePortBlock(1);
    EnableModbus(session, port, true, 400);
    session.StartTarvix();

    ModbusPlc plc(port);
    ASSERT_TRUE(ConnectWithin(plc, 60s)) << session.Logs();
    plc.Unit(1);
    std::vector<uint16_t> in;
    ASSERT_TRUE(WaitUntil([&] { return !(in = plc.Inputs()).empty(); }, 10s)) << session.Logs();
    EXPECT_EQ(plc.Errno(modbus_write_register(plc.ctx, 0, 1)), EMBXSBUSY);
    EXPECT_NE(session.TarvixLog().find("way 0 is driven by its native server pair"),
              std::string::npos)
        << session.Logs();

    plc.Unit(2); // way 1: Modbus drives it
    ASSERT_EQ(modbus_write_register(plc.ctx, 0, 1), 1) << modbus_strerror(errno);
    uint16_t start = 0;
    ASSERT_EQ(modbus_read_registers(plc.ctx, 0, 1, &start), 1);
    EXPECT_EQ(start, 1);
    ASSERT_TRUE(WaitUntil(
        [&] { return session.TarvixLog().find("no request for way 1") != std::string::npos; }, 10s))
        << session.Logs();
    ASSERT_EQ(modbus_read_registers(plc.ctx, 0, 1, &start), 1);
    EXPECT_EQ(start, 0) << "the idle input stops measuring";

    EXPECT_EQ(session.StopAll(), 0) << session.Logs();
}

} // namespace
} // namespace tarvix::e2e
