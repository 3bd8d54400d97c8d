#pragma once
// The two PLC wire formats the result client speaks: the loop blocks exchanged
// with a loop server and the object record sent by a result server. Every
// element of the loop blocks is one unsigned byte; the object record is packed
// and little-endian.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tarvix::client {

constexpr std::size_t kRequestBlockSize = 11;
constexpr std::size_t kAnswerBlockSize = 14;
constexpr std::size_t kObjectRecordSize = 9744;
constexpr int kMaxAreas = 2400;

// Elements of the request block (PLC -> measuring program).
enum RequestElement : std::size_t {
    StartStopMeasure = 0,
    JobIndex = 1,
    ResetBuffer = 2,
    GetResultX = 3,
    EchoReq = 4,
    LaserOff = 5,
};

// Elements of the answer block (measuring program -> PLC).
enum AnswerElement : std::size_t {
    SystemReady = 0,
    IsInRealTime = 1,
    IsBusyAndMeasurementNotReady = 2,
    ScannerStatus0 = 3,
    SystemError = 7,
    SystemNustBeCalibrated = 8,
    HeartbitSignal = 9,
    EchoResp = 10,
    AnswerGetResultX = 11,
    LastMeasuredObj = 12,
    GotSettingsOk = 13,
};

using RequestBlock = std::array<std::uint8_t, kRequestBlockSize>;
using AnswerBlock = std::array<std::uint8_t, kAnswerBlockSize>;

// All 0 except GetResultX = 255 (no record requested) and EchoReq = 33.
RequestBlock InitialRequestBlock();
// What is shown until the first answer: element 2 = 1, element 12 = 255.
AnswerBlock InitialAnswerBlock();
// The element names of the answer block, in block order.
const std::array<const char*, kAnswerBlockSize>& AnswerElementNames();

// Byte offsets inside the object record.
namespace record_offset {
constexpr std::size_t StartMark = 0;
constexpr std::size_t ObjectIndex = 3;
constexpr std::size_t Status = 4;
constexpr std::size_t Hour = 7;
constexpr std::size_t Minute = 8;
constexpr std::size_t Second = 9;
constexpr std::size_t AreaCount = 10;
constexpr std::size_t Areas = 12;
constexpr std::size_t Distance = 9612;
constexpr std::size_t EncoderCoef = 9616;
constexpr std::size_t Volume = 9624;
constexpr std::size_t Length = 9628;
constexpr std::size_t Intensity = 9632;
constexpr std::size_t Temperature = 9636;
constexpr std::size_t MedianSize = 9640;
constexpr std::size_t StartPosition = 9648;
constexpr std::size_t EndPosition = 9664;
constexpr std::size_t EndMark = 9740;
} // namespace record_offset

// One 9744-byte object record as received, with typed read access.
struct ObjectRecord {
    std::array<std::uint8_t, kObjectRecordSize> Bytes{};

    // "STA" at the start and "END" at offset 9740.
    bool HasMarks() const;
    std::uint8_t ObjectIndex() const { return Bytes[record_offset::ObjectIndex]; }
    // Status bit 0: a scanner link was lost or the measuring program's buffer
    // overflowed while the object passed, so its volume and length are short.
    bool Incomplete() const { return (Bytes[record_offset::Status] & 0x01) != 0; }
    // The area count as sent (signed 16 bit).
    std::int16_t AreaCount() const;
    // The area count limited to the areas the record can hold (0 ... 2400):
    // a corrupt count never reads outside the record.
    int UsableAreaCount() const;
    float Area(int i) const;
    float Distance() const;
    double EncoderCoef() const;
    float Volume() const;
    float Length() const;
    std::uint8_t Intensity(int scanner) const { return Bytes[record_offset::Intensity + scanner]; }
    std::uint8_t Temperature(int scanner) const {
        return Bytes[record_offset::Temperature + scanner];
    }
    std::uint8_t MedianSize() const { return Bytes[record_offset::MedianSize]; }
    double StartPosition() const;
    double EndPosition() const;
};

// Little-endian writers, for building records (test servers, tools).
void PutFloat(ObjectRecord& record, std::size_t offset, float value);
void PutDouble(ObjectRecord& record, std::size_t offset, double value);
void PutInt16(ObjectRecord& record, std::size_t offset, std::int16_t value);

// Volume from the areas by the frustum formula: the sum over neighbouring
// areas of (A_i + A_i+1 + sqrt(A_i * A_i+1)) * d / 3, skipping pairs whose
// product is negative, plus (A_first + A_last) * d / 2 for the two half
// distances at the ends, so that n equal areas A give A * n * d.
double FrustumVolume(std::span<const float> areas, double distance);
// The areas of a record (its usable count of them).
std::span<const float> RecordAreas(const ObjectRecord& record, std::array<float, kMaxAreas>& out);
// Volume and length the client computes itself from the received areas.
double CalculatedVolume(const ObjectRecord& record);
double CalculatedLength(const ObjectRecord& record);

// The text of the areas file: "Amount of areas: n", "Areas:", one line per
// area with six decimals, then the received volume and length with three.
std::string AreasFileText(const ObjectRecord& record);
// Creates or truncates `path` and writes the areas file; false when the file
// cannot be opened or written.
bool WriteAreasFile(const std::string& path, const ObjectRecord& record);

} // namespace tarvix::client
