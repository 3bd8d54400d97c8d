/*
 * Holds the static register table of a way and encodes its values into Modbus words. Each input
 * entry carries a captureless lambda reading one field of a ModbusWayState snapshot;
 * FillInputRegisters walks the table and stores the value as a clamped 16-bit integer or as a
 * high-word-first IEEE float. Holding entries name an input block element instead, copied in by
 * FillHoldingRegisters. Table sizes come from the highest address plus width, computed once on
 * first use, and callers snapshot the link with ReadModbusWayState before filling, so one answer
 * sees one state.
 */
#include "plc/ModbusRegisterMap.h"

#include "plc/PlcLink.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace tarvix {

namespace {

using F = ModbusFormat;
using S = const ModbusWayState&;
// Short names keep the table rows and macros below compact.
constexpr ModbusTable H = ModbusTable::Holding;
constexpr ModbusTable I = ModbusTable::Input;

// An object record that really holds an object carries both marks.
bool HoldsObject(const structObjectRecord& r) {
    // Both three-byte marks are compared with no terminator involved; a zeroed record fails and
    // counts as empty.
    return std::memcmp(r.StartMark, "STA", 3) == 0 && std::memcmp(r.EndMark, "END", 3) == 0;
}
double IndexOf(const structObjectRecord& r) {
    // An empty record, such as the zeroed one ReadModbusWayState uses for an index beyond 9, shows
    // kNoObject rather than its own index field.
    return HoldsObject(r) ? r.ObjectIndex : double(kNoObject);
}
// Packs four flags into bits 0..3, flag k into bit k; flags {1, 0, 1, 0} give 0b0101 = 5.
uint16_t Bits(const uint8_t* flags) {
    uint16_t bits = 0;
    for (int k = 0; k < 4; ++k)
        bits = static_cast<uint16_t>(bits | ((flags[k] ? 1u : 0u) << k));
    return bits;
}

// One object block of the input registers: 22 registers from `base`.
#define TARVIX_OBJECT_BLOCK(base, prefix, rec)                                                     \
    {I, base + 0, F::U16, prefix "ObjectIndex", [](S s) { return IndexOf(s.rec); }, -1},                                  \
        {I,                                                                                        \
         base + 1,                                                                                 \
         F::U16,                                                                                   \
         prefix "Incomplete",                                                                      \
         [](S s) { return double(s.rec.Status & kRecordIncomplete ? 1 : 0); },                     \
         -1},                                                                                      \
        {I, base + 2, F::U16, prefix "Hour", [](S s) { return double(s.rec.Hour); }, -1},                                     \
        {I, base + 3, F::U16, prefix "Minute", [](S s) { return double(s.rec.Minute); }, -1},                                   \
        {I, base + 4, F::U16, prefix "Second", [](S s) { return double(s.rec.Second); }, -1},                                   \
        {I,                                                                                        \
         base + 5,                                                                                 \
         F::U16,                                                                                   \
         prefix "RasterCount",                                                                     \
         [](S s) { return double(std::max<int16_t>(s.rec.AreaCount, 0)); },                        \
         -1},                                                                                      \
        {I, base + 6, F::F32, prefix "Volume", [](S s) { return double(s.rec.Volume); }, -1},                                   \
        {I, base + 8, F::F32, prefix "Length", [](S s) { return double(s.rec.Length); }, -1},                                   \
        {I, base + 10, F::F64, prefix "StartPosition", [](S s) { return s.rec.StartPosition; }, -1},                           \
        {I, base + 14, F::F64, prefix "EndPosition", [](S s) { return s.rec.EndPosition; }, -1}, {I,                         \
                                                                        base + 18,                 \
                                                                        F::U16,                    \
                                                                        prefix "Intensity0",       \
                                                                        [](S s) { return double(s.rec.MeanIntensity[0]); },               \
                                                                        -1},                       \
        {I,                                                                                        \
         base + 19,                                                                                \
         F::U16,                                                                                   \
         prefix "Intensity1",                                                                      \
         [](S s) { return double(s.rec.MeanIntensity[1]); },                                                                              \
         -1},                                                                                      \
        {I,                                                                                        \
         base + 20,                                                                                \
         F::U16,                                                                                   \
         prefix "Intensity2",                                                                      \
         [](S s) { return double(s.rec.MeanIntensity[2]); },                                                                              \
         -1},                                                                                      \
    {                                                                                              \
        I, base + 21, F::U16, prefix "Intensity3",                                                 \
            [](S s) { return double(s.rec.MeanIntensity[3]); }, -1                                 \
    }

// One U16 input register per output block element, at the element's own address; input register 9
// shows Output[9].
#define TARVIX_OUTPUT(element, name)                                                               \
    {                                                                                              \
        I, element, F::U16, name, [](S s) { return double(s.Output[element]); }, -1                \
    }

// An object block is six U16 at base+0..5, two F32 at +6 and +8, two F64 at +10 and +14 and four
// U16 at +18..21, 22 registers in all, so block 14 ends where block 36 starts and 36+22 puts the
// measurement rows at 58. Holding rows carry no Value function and input rows InputElement -1; the
// fill functions pick rows by Table.
const ModbusRegister kMap[] = {
    // Holding registers: the input block (PLC -> program), values 0..255.
    {H, 0, F::U16, "StartStopMeasure", nullptr, StartStopMeasure},
    {H, 1, F::U16, "JobIndex", nullptr, JobIndex},
    {H, 2, F::U16, "ResetBuffer", nullptr, ResetBuffer},
    {H, 3, F::U16, "GetResultX", nullptr, InGetResultX},
    {H, 4, F::U16, "EchoReq", nullptr, EchoReq},
    {H, 5, F::U16, "Laser Off", nullptr, LaserOff},
    // Input registers 0..13: the output block (program -> PLC).
    TARVIX_OUTPUT(0, "SystemReady"),
    TARVIX_OUTPUT(1, "IsInRealTime"),
    TARVIX_OUTPUT(2, "IsBusyAndMeasurementNotReady"),
    TARVIX_OUTPUT(3, "ScannerStatus0"),
    TARVIX_OUTPUT(4, "ScannerStatus1"),
    TARVIX_OUTPUT(5, "ScannerStatus2"),
    TARVIX_OUTPUT(6, "ScannerStatus3"),
    TARVIX_OUTPUT(7, "SystemError"),
    TARVIX_OUTPUT(8, "SystemNustBeCalibrated"),
    TARVIX_OUTPUT(9, "HeartbitSignal"),
    TARVIX_OUTPUT(10, "EchoResp"),
    TARVIX_OUTPUT(11, "GetResultX"),
    TARVIX_OUTPUT(12, "LastMeasuredObj"),
    TARVIX_OUTPUT(13, "GotSettingsOk"),
    // 14..35: the last finished object (the one LastMeasuredObj names).
    TARVIX_OBJECT_BLOCK(14, "Last", Last),
    // 36..57: the object the PLC asked for with GetResultX (0..9).
    TARVIX_OBJECT_BLOCK(36, "Requested", Requested),
    // 58..68: the last diameter or single measurement and its flags.
    {I, 58, F::F32, "Value0", [](S s) { return s.Measurement.Values[0]; }, -1},
    {I, 60, F::F32, "Value1", [](S s) { return s.Measurement.Values[1]; }, -1},
    {I, 62, F::F32, "Value2", [](S s) { return s.Measurement.Values[2]; }, -1},
    {I, 64, F::F32, "Value3", [](S s) { return s.Measurement.Values[3]; }, -1},
    {I, 66, F::U16, "InToleranceBits", [](S s) { return double(Bits(s.Measurement.InTolerance)); },
     -1},
    {I, 67, F::U16, "InWarningBits", [](S s) { return double(Bits(s.Measurement.InWarning)); }, -1},
    {I, 68, F::U16, "MeasurementCount", [](S s) { return double(s.MeasurementCount); }, -1},
};

#undef TARVIX_OBJECT_BLOCK
#undef TARVIX_OUTPUT

// The count is the end of the highest row, not the number of rows: the last input row,
// MeasurementCount at 68 (U16), gives 69, and the last holding row, at 5, gives 6. It relies on
// the table having no gaps.
uint16_t CountOf(ModbusTable table) {
    uint16_t end = 0;
    for (const ModbusRegister& r : kMap)
        if (r.Table == table)
            end = std::max<uint16_t>(end, static_cast<uint16_t>(r.Address + Words(r.Format)));
    return end;
}

// Copies the float's bits with memcpy and stores the high half first; 1.0f, bits 0x3F800000,
// becomes 0x3F80 then 0x0000.
void PutF32(float value, uint16_t* words) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    words[0] = static_cast<uint16_t>(bits >> 16);
    words[1] = static_cast<uint16_t>(bits);
}

// Word w takes bits 63-16w down to 48-16w, so word 0 holds the sign and exponent.
void PutF64(double value, uint16_t* words) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (int w = 0; w < 4; ++w)
        words[w] = static_cast<uint16_t>(bits >> (48 - 16 * w));
}

} // namespace

std::span<const ModbusRegister> ModbusRegisterMap() {
    return kMap;
}

uint16_t ModbusHoldingCount() {
    // A function-local static: CountOf runs once, on the first call, and later calls return the
    // stored count.
    static const uint16_t count = CountOf(ModbusTable::Holding);
    return count;
}

uint16_t ModbusInputCount() {
    static const uint16_t count = CountOf(ModbusTable::Input);
    return count;
}

// Each atomic element is loaded on its own; the copy keeps the values fixed while one answer is
// built, though the link may change between loads.
void ReadModbusWayState(const CPlcLink& link, int method, ModbusWayState& state) {
    for (int i = 0; i < kOutputBlockSize; ++i)
        state.Output[i] = link.OutputBlock[i];
    const int last = state.Output[LastMeasuredObj];
    // The index is a byte, so never negative; 10..255 name no record and yield a zeroed one.
    state.Last = last < 10 ? link.ObjectRecord(last) : structObjectRecord{};
    const int requested = link.InputBlock[InGetResultX];
    // The requested record follows the input block's GetResultX byte, the same byte the
    // interpreter reacts to.
    state.Requested = requested < 10 ? link.ObjectRecord(requested) : structObjectRecord{};
    // Method 6 passes true to MeasurementRecord, every other method false.
    state.Measurement = link.MeasurementRecord(method == 6);
    state.MeasurementCount = static_cast<uint16_t>(link.MeasurementCount.load());
}

void FillInputRegisters(const ModbusWayState& state, uint16_t* registers) {
    for (const ModbusRegister& r : kMap) {
        if (r.Table != ModbusTable::Input)
            continue;
        const double v = r.Value(state);
        switch (r.Format) {
        case ModbusFormat::U16:
            // Negative values become 0 and values above 65535 become 65535; fractions are
            // truncated by the cast.
            registers[r.Address] = static_cast<uint16_t>(std::clamp(v, 0.0, 65535.0));
            break;
        case ModbusFormat::F32:
            // Doubles from the lambdas are narrowed to float before encoding.
            PutF32(static_cast<float>(v), registers + r.Address);
            break;
        case ModbusFormat::F64:
            PutF64(v, registers + r.Address);
            break;
        }
    }
}

// Each byte of the input block is widened to one register, so a holding register reads 0..255.
void FillHoldingRegisters(const CPlcLink& link, uint16_t* registers) {
    for (const ModbusRegister& r : kMap)
        if (r.Table == ModbusTable::Holding)
            registers[r.Address] = link.InputBlock[r.InputElement];
}

// Inverse of PutF32: words {0x3F80, 0x0000} give 1.0f.
float ModbusF32(const uint16_t* words) {
    const uint32_t bits = (uint32_t(words[0]) << 16) | words[1];
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Inverse of PutF64: after four shifts word 0 sits in the top 16 bits.
double ModbusF64(const uint16_t* words) {
    uint64_t bits = 0;
    for (int w = 0; w < 4; ++w)
        bits = (bits << 16) | words[w];
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace tarvix
