// The Modbus register map: what the registers show of a way, how wide
// numbers are laid out, and that the README's table is the map in code.
#include "plc/ModbusRegisterMap.h"
#include "plc/PlcLink.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

namespace tarvix {
namespace {

const char* FormatName(ModbusFormat f) {
    return f == ModbusFormat::U16 ? "u16" : f == ModbusFormat::F32 ? "f32" : "f64";
}

TEST(ModbusRegisterMap, TheReadmeTableIsTheMapInCode) {
    std::ifstream in(TARVIX_README);
    ASSERT_TRUE(in) << TARVIX_README;
    using Row = std::tuple<std::string, int, std::string, std::string>;
    std::set<Row> readme, code;
    const std::regex row(R"(^\| (holding|input) \| (\d+) \| (u16|f32|f64) \| ([^|]+?) \|)");
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_search(line, m, row))
            readme.insert({m[1], std::stoi(m[2]), m[3], m[4]});
    }
    for (const ModbusRegister& r : ModbusRegisterMap())
        code.insert({r.Table == ModbusTable::Holding ? "holding" : "input", r.Address,
                     FormatName(r.Format), r.Name});
    EXPECT_EQ(readme, code);
}

// Each table runs from 0 without gaps or overlaps, so every address outside
// it is refused and every address inside it means something.
TEST(ModbusRegisterMap, EachTableIsContiguousFromZero) {
    for (ModbusTable t : {ModbusTable::Holding, ModbusTable::Input}) {
        uint16_t next = 0;
        for (const ModbusRegister& r : ModbusRegisterMap()) {
            if (r.Table != t)
                continue;
            EXPECT_EQ(r.Address, next) << r.Name;
            next = static_cast<uint16_t>(r.Address + Words(r.Format));
        }
        EXPECT_EQ(next, t == ModbusTable::Holding ? ModbusHoldingCount() : ModbusInputCount());
    }
    EXPECT_EQ(ModbusHoldingCount(), 6);
}

structObjectRecord Object(int index, float volume, double start) {
    structObjectRecord r{};
    std::memcpy(r.StartMark, "STA", 3);
    std::memcpy(r.EndMark, "END", 3);
    r.ObjectIndex = static_cast<uint8_t>(index);
    r.Status = kRecordIncomplete;
    r.AreaCount = 321;
    r.Volume = volume;
    r.Length = 642.0f;
    r.StartPosition = start;
    r.EndPosition = 4294967000.0;
    r.MeanIntensity[2] = 200;
    return r;
}

// The input registers show the output block, the last finished object, the
// object GetResultX names and the measurement of the current method; floats
// go high word first.
TEST(ModbusRegisterMap, InputRegistersShowTheWayAsTheLinkHoldsIt) {
    CPlcLink link;
    link.AttachInterpreter();
    link.AttachResultServer();
    std::vector<uint16_t> regs(ModbusInputCount());
    ModbusWayState state;

    ReadModbusWayState(link, 2, state);
    FillInputRegisters(state, regs.data());
    EXPECT_EQ(regs[12], 255) << "LastMeasuredObj after start";
    EXPECT_EQ(regs[14], 255) << "no last object";
    EXPECT_EQ(regs[36], 255) << "nothing requested";

    link.StoreObjectRecord(4, Object(4, 1.0f, -6.0));
    link.StoreObjectRecord(7, Object(7, 1234.5f, 12.25));
    link.OutputBlock[LastMeasuredObj] = 7;
    link.OutputBlock[EchoResp] = 42;
    link.InputBlock[InGetResultX] = 4;
    structMeasurementRecord diameter{};
    diameter.Values[0] = 55.5;
    diameter.Values[3] = 0.02;
    diameter.InTolerance[0] = 1;
    diameter.InTolerance[3] = 1;
    diameter.InWarning[1] = 1;
    link.StoreMeasurementRecord(true, diameter);
    link.StoreMeasurementRecord(false, structMeasurementRecord{});

    ReadModbusWayState(link, 6, state);
    FillInputRegisters(state, regs.data());
    EXPECT_EQ(regs[10], 42);
    EXPECT_EQ(regs[12], 7);
    EXPECT_EQ(regs[14], 7);
    EXPECT_EQ(regs[15], 1) << "incomplete";
    EXPECT_EQ(regs[19], 321);
    EXPECT_FLOAT_EQ(ModbusF32(&regs[20]), 1234.5f);
    EXPECT_FLOAT_EQ(ModbusF32(&regs[22]), 642.0f);
    EXPECT_DOUBLE_EQ(ModbusF64(&regs[24]), 12.25);
    EXPECT_DOUBLE_EQ(ModbusF64(&regs[28]), 4294967000.0);
    EXPECT_EQ(regs[34], 200);
    EXPECT_EQ(regs[36], 4);
    // 1.0f is 0x3F800000: the high word comes first; -6.0 is 0xC018000000000000.
    EXPECT_EQ(regs[42], 0x3F80);
    EXPECT_EQ(regs[43], 0x0000);
    EXPECT_EQ(regs[46], 0xC018);
    EXPECT_EQ(regs[49], 0x0000);
    EXPECT_FLOAT_EQ(ModbusF32(&regs[58]), 55.5f);
    EXPECT_FLOAT_EQ(ModbusF32(&regs[64]), 0.02f);
    EXPECT_EQ(regs[66], 0b1001);
    EXPECT_EQ(regs[67], 0b0010);
    EXPECT_EQ(regs[68], 2);

    // The single-measurement method shows its own record.
    ReadModbusWayState(link, 7, state);
    FillInputRegisters(state, regs.data());
    EXPECT_FLOAT_EQ(ModbusF32(&regs[58]), 0.0f);
    EXPECT_EQ(regs[66], 0);
}

TEST(ModbusRegisterMap, HoldingRegistersAreTheInputBlock) {
    CPlcLink link;
    link.AttachInterpreter();
    link.InputBlock[StartStopMeasure] = 1;
    link.InputBlock[JobIndex] = 12;
    link.InputBlock[LaserOff] = 1;
    uint16_t regs[6] = {};
    FillHoldingRegisters(link, regs);
    EXPECT_EQ(regs[0], 1);
    EXPECT_EQ(regs[1], 12);
    EXPECT_EQ(regs[3], 255) << "GetResultX idles at 255";
    EXPECT_EQ(regs[5], 1);
}

} // namespace
} // namespace tarvix
