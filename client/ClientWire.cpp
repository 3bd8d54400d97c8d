/*
 * Builds the default loop blocks, and reads and writes the packed little-endian object record one
 * byte at a time, so the result does not depend on the host's byte order or alignment. Scalars are
 * put together from bytes by ReadU32/ReadU64 and reinterpreted with std::bit_cast; the Put writers
 * do the reverse. The client's own volume and length are worked out from a record's usable areas,
 * and the areas file is built from the same accessors and written through stdio.
 */
#include "client/ClientWire.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tarvix::client {

namespace {

// Least significant byte first: bytes 01 02 03 04 give 0x04030201.
std::uint32_t ReadU32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

std::uint64_t ReadU64(const std::uint8_t* p) {
    // The low word comes from the first four bytes, which keeps the record's little-endian order
    // across all eight.
    return std::uint64_t(ReadU32(p)) | std::uint64_t(ReadU32(p + 4)) << 32;
}

// Writes the lowest `size` bytes of value, lowest first, and drops the rest, so PutInt16 passes 2
// and only 16 bits are stored.
void WriteLittleEndian(std::uint8_t* p, std::uint64_t value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        p[i] = std::uint8_t(value >> (8 * i));
    }
}

} // namespace

RequestBlock InitialRequestBlock() {
    // Value-initialised, so every element not set below is 0.
    RequestBlock block{};
    block[GetResultX] = 255;
    block[EchoReq] = 33;
    return block;
}

AnswerBlock InitialAnswerBlock() {
    AnswerBlock block{};
    block[IsBusyAndMeasurementNotReady] = 1;
    block[LastMeasuredObj] = 255;
    return block;
}

const std::array<const char*, kAnswerBlockSize>& AnswerElementNames() {
    // The array is sized kAnswerBlockSize, so the names pair one-to-one with block bytes; elements
    // 4 to 6, which AnswerElement leaves unnamed, are ScannerStatus1 to 3 here.
    static const std::array<const char*, kAnswerBlockSize> names = {
        "SystemReady",     "IsInRealTime",   "IsBusyAndMeasurementNotReady",
        "ScannerStatus0",  "ScannerStatus1", "ScannerStatus2",
        "ScannerStatus3",  "SystemError",    "SystemNustBeCalibrated",
        "HeartbitSignal",  "EchoResp",       "GetResultX",
        "LastMeasuredObj", "GotSettingsOk"};
    return names;
}

bool ObjectRecord::HasMarks() const {
    // Only three bytes are compared at each place, so the bytes after a mark do not matter.
    return std::memcmp(&Bytes[record_offset::StartMark], "STA", 3) == 0 &&
           std::memcmp(&Bytes[record_offset::EndMark], "END", 3) == 0;
}

std::int16_t ObjectRecord::AreaCount() const {
    const auto* p = &Bytes[record_offset::AreaCount];
    // Two bytes, low first, read as signed: FF FF gives -1, which UsableAreaCount turns into 0.
    return std::bit_cast<std::int16_t>(std::uint16_t(p[0] | p[1] << 8));
}

int ObjectRecord::UsableAreaCount() const {
    // A count of 3000 becomes 2400 and -5 becomes 0; 2400 areas of 4 bytes from offset 12 end
    // exactly at 9612, the Distance offset.
    return std::clamp<int>(AreaCount(), 0, kMaxAreas);
}

float ObjectRecord::Area(int i) const {
    // i is not checked here; callers keep it below UsableAreaCount.
    return std::bit_cast<float>(ReadU32(&Bytes[record_offset::Areas + 4 * std::size_t(i)]));
}

float ObjectRecord::Distance() const {
    return std::bit_cast<float>(ReadU32(&Bytes[record_offset::Distance]));
}

double ObjectRecord::EncoderCoef() const {
    return std::bit_cast<double>(ReadU64(&Bytes[record_offset::EncoderCoef]));
}

float ObjectRecord::Volume() const {
    return std::bit_cast<float>(ReadU32(&Bytes[record_offset::Volume]));
}

float ObjectRecord::Length() const {
    return std::bit_cast<float>(ReadU32(&Bytes[record_offset::Length]));
}

double ObjectRecord::StartPosition() const {
    return std::bit_cast<double>(ReadU64(&Bytes[record_offset::StartPosition]));
}

double ObjectRecord::EndPosition() const {
    return std::bit_cast<double>(ReadU64(&Bytes[record_offset::EndPosition]));
}

void PutFloat(ObjectRecord& record, std::size_t offset, float value) {
    // The float's bit pattern is stored unchanged, low byte first, so Area, Volume and the other
    // readers get back the same value.
    WriteLittleEndian(&record.Bytes[offset], std::bit_cast<std::uint32_t>(value), 4);
}

void PutDouble(ObjectRecord& record, std::size_t offset, double value) {
    WriteLittleEndian(&record.Bytes[offset], std::bit_cast<std::uint64_t>(value), 8);
}

void PutInt16(ObjectRecord& record, std::size_t offset, std::int16_t value) {
    WriteLittleEndian(&record.Bytes[offset], std::bit_cast<std::uint16_t>(value), 2);
}

// Example: areas {2, 2} at distance 1 give a pair term (2 + 2 + 2) / 3 = 2, plus end halves (2 +
// 2) / 2 = 2, so 4, which equals 2 areas × 2 × 1.
double FrustumVolume(std::span<const float> areas, double distance) {
    double volume = 0.0;
    for (std::size_t i = 0; i + 1 < areas.size(); ++i) {
        const double a = areas[i];
        const double b = areas[i + 1];
        const double product = a * b;
        // A negative product would make the square root NaN, so that pair adds nothing; a zero
        // product still adds (a + b) · d / 3.
        if (product >= 0.0) {
            volume += (a + b + std::sqrt(product)) * distance / 3.0;
        }
    }
    // Every area stands for one distance of the object, as the length counts
    // them: half a distance of the first and of the last area ends it.
    if (!areas.empty()) {
        // A single area A has no pairs and gives (A + A) · d / 2 = A · d; no areas give 0.
        volume += (double(areas.front()) + double(areas.back())) * distance / 2.0;
    }
    return volume;
}

std::span<const float> RecordAreas(const ObjectRecord& record, std::array<float, kMaxAreas>& out) {
    // Only the first n entries of out are written, and the returned span points into out, so out
    // must outlive every use of the span.
    const int n = record.UsableAreaCount();
    for (int i = 0; i < n; ++i) {
        out[std::size_t(i)] = record.Area(i);
    }
    return {out.data(), std::size_t(n)};
}

double CalculatedVolume(const ObjectRecord& record) {
    std::array<float, kMaxAreas> areas;
    return FrustumVolume(RecordAreas(record, areas), record.Distance());
}

double CalculatedLength(const ObjectRecord& record) {
    // 100 areas at distance 5 give 500, the same n · d count that FrustumVolume's end halves
    // assume.
    return record.UsableAreaCount() * double(record.Distance());
}

std::string AreasFileText(const ObjectRecord& record) {
    const int n = record.UsableAreaCount();
    std::string text;
    char line[128];
    std::snprintf(line, sizeof line, "Amount of areas: %d\n", n);
    text += line;
    text += "Areas:\n";
    for (int i = 0; i < n; ++i) {
        std::snprintf(line, sizeof line, "%f\n", double(record.Area(i)));
        text += line;
    }
    // These are the volume and length received in the record, not CalculatedVolume or
    // CalculatedLength.
    std::snprintf(line, sizeof line, "Volume: %0.3f\n", double(record.Volume()));
    text += line;
    std::snprintf(line, sizeof line, "Length: %0.3f\n", double(record.Length()));
    text += line;
    return text;
}

bool WriteAreasFile(const std::string& path, const ObjectRecord& record) {
    // fclose is the deleter, so the file is closed on every return; when fopen fails the pointer
    // is null and no close is attempted.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "w"),
                                                               &std::fclose);
    if (!file) {
        return false;
    }
    const std::string text = AreasFileText(record);
    // The flush pushes buffered bytes out now, so a failed write shows up in the returned value.
    return std::fwrite(text.data(), 1, text.size(), file.get()) == text.size() &&
           std::fflush(file.get()) == 0;
}

} // namespace tarvix::client
