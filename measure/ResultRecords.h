#pragma once
// The fixed-size records that the result server sends to the PLC. They are
// built in place by their producers (volume thread, cross-section workers) and
// go out on the wire byte for byte, so every field offset is pinned below.
#include <bit>
#include <cstddef>
#include <cstdint>

namespace tarvix {

static_assert(std::endian::native == std::endian::little,
              "result records are sent as little-endian memory images");

inline constexpr int kRecordAreaCount = 2400;

// Status bit of an object record: while the object passed, a scanner link was
// lost or the way's snapshot buffer overflowed, so cross-sections are missing
// and volume and length come out too small.
inline constexpr uint8_t kRecordIncomplete = 0x01;

// One finished object (volume methods): 9744 bytes.
struct structObjectRecord {
    char StartMark[3];             // "STA"
    uint8_t ObjectIndex;           // 0..9
    uint8_t Status;                // kRecordIncomplete, or 0
    uint8_t Reserved0[2];          // 0
    uint8_t Hour;                  // time of day the record was built
    uint8_t Minute;                //
    uint8_t Second;                //
    int16_t AreaCount;             // number of cross-sections n (0..2400)
    float Areas[kRecordAreaCount]; // entries n..2399 are 0
    float Distance;                // EncoderResolution
    double Scale;                  // 1.0 in time mode, else EncoderCoef
    float Volume;                  //
    float Length;                  // n x Distance
    uint8_t MeanIntensity[4];      // low byte per scanner
    uint8_t Temperature[4];        // low byte per scanner
    uint8_t SizeOfMedian;          //
    uint8_t Reserved1[7];          //
    double StartPosition;          // position of the first cross-section
    uint8_t Reserved2[8];          //
    double EndPosition;            // position of the last cross-section
    uint8_t Reserved3[68];         //
    char EndMark[3];               // "END"
    uint8_t Reserved4;             //
};

static_assert(sizeof(structObjectRecord) == 9744);
static_assert(offsetof(structObjectRecord, StartMark) == 0);
static_assert(offsetof(structObjectRecord, ObjectIndex) == 3);
static_assert(offsetof(structObjectRecord, Status) == 4);
static_assert(offsetof(structObjectRecord, Reserved0) == 5);
static_assert(offsetof(structObjectRecord, Hour) == 7);
static_assert(offsetof(structObjectRecord, Minute) == 8);
static_assert(offsetof(structObjectRecord, Second) == 9);
static_assert(offsetof(structObjectRecord, AreaCount) == 10);
static_assert(offsetof(structObjectRecord, Areas) == 12);
static_assert(offsetof(structObjectRecord, Distance) == 9612);
static_assert(offsetof(structObjectRecord, Scale) == 9616);
static_assert(offsetof(structObjectRecord, Volume) == 9624);
static_assert(offsetof(structObjectRecord, Length) == 9628);
static_assert(offsetof(structObjectRecord, MeanIntensity) == 9632);
static_assert(offsetof(structObjectRecord, Temperature) == 9636);
static_assert(offsetof(structObjectRecord, SizeOfMedian) == 9640);
static_assert(offsetof(structObjectRecord, Reserved1) == 9641);
static_assert(offsetof(structObjectRecord, StartPosition) == 9648);
static_assert(offsetof(structObjectRecord, Reserved2) == 9656);
static_assert(offsetof(structObjectRecord, EndPosition) == 9664);
static_assert(offsetof(structObjectRecord, Reserved3) == 9672);
static_assert(offsetof(structObjectRecord, EndMark) == 9740);
static_assert(offsetof(structObjectRecord, Reserved4) == 9743);

// One diameter or single-measurement result: 336 bytes.
struct structMeasurementRecord {
    double Values[24];       // value k at offset 8k
    uint8_t InTolerance[24]; // 1 when lower <= value <= upper of the tolerance band
    uint8_t InWarning[24];   // 1 when lower <= value <= upper of the warning band
    uint8_t Reserved[96];    // 0
};

static_assert(sizeof(structMeasurementRecord) == 336);
static_assert(offsetof(structMeasurementRecord, Values) == 0);
static_assert(offsetof(structMeasurementRecord, InTolerance) == 192);
static_assert(offsetof(structMeasurementRecord, InWarning) == 216);
static_assert(offsetof(structMeasurementRecord, Reserved) == 240);

} // namespace tarvix
