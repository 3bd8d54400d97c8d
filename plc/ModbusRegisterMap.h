#pragma once
// The Modbus register map of one measure way (one unit id per way). The
// holding registers are the PLC's input block, one element per register; the
// input registers are the program's output block and the way's latest
// results. Every register is listed once, in ModbusRegisterMap(); the server
// answers addresses outside the map with exception 2 (illegal data address).
//
// Numbers wider than one register go high word first: a 32-bit float in two
// registers, a 64-bit float in four (IEEE 754, "ABCD" word order).
#include "measure/ResultRecords.h"
#include "plc/PlcBlocks.h"

#include <cstdint>
#include <span>

namespace tarvix {

class CPlcLink;

enum class ModbusTable { Holding, Input };
enum class ModbusFormat { U16, F32, F64 };

// What the input registers show of a way, copied from its PLC link at one
// moment so that every register of one answer belongs to the same state.
struct ModbusWayState {
    uint8_t Output[kOutputBlockSize] = {};
    structObjectRecord Last{};      // the record of LastMeasuredObj (zero while none)
    structObjectRecord Requested{}; // the record the PLC asked for last with GetResultX
    structMeasurementRecord Measurement{};
    uint16_t MeasurementCount = 0;
};

struct ModbusRegister {
    ModbusTable Table;
    uint16_t Address; // first register, 0-based protocol address
    ModbusFormat Format;
    const char* Name;
    // The value shown (input registers only).
    double (*Value)(const ModbusWayState& state);
    // The input block element written (holding registers only), else -1.
    int InputElement;
};

// Registers of a format.
constexpr uint16_t Words(ModbusFormat f) {
    return f == ModbusFormat::U16 ? 1 : f == ModbusFormat::F32 ? 2 : 4;
}

// The whole map, holding registers first, each table in address order
// without gaps.
std::span<const ModbusRegister> ModbusRegisterMap();
// Registers of each table: addresses 0 .. count - 1.
uint16_t ModbusHoldingCount();
uint16_t ModbusInputCount();

// Copies what the input registers show from the way's link; `method` is the
// current measuring method (which measurement record is shown).
void ReadModbusWayState(const CPlcLink& link, int method, ModbusWayState& state);

// Fills all ModbusInputCount() input registers from `state`.
void FillInputRegisters(const ModbusWayState& state, uint16_t* registers);

// The holding registers as the link's input block shows them.
void FillHoldingRegisters(const CPlcLink& link, uint16_t* registers);

// Decoders for a client (tests, tools): a 32-bit and a 64-bit float from
// registers, high word first.
float ModbusF32(const uint16_t* words);
double ModbusF64(const uint16_t* words);

} // namespace tarvix
