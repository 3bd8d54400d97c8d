// Fuzzes the chunk entry point of the scanner stream. The first byte of the input
// picks the chunk size; the rest is fed in chunks, after a valid linearisation
// table so that decoded profiles are linearised too.
#include "scanner/FrameStream.h"
#include "tests/scanner/ScannerTestFrames.h"

#include <spdlog/spdlog.h>

#include <cstddef>
#include <cstdint>

namespace {

struct TouchingSink : tarvix::IFrameSink {
    double sum = 0;
    void ProfileDecoded(const tarvix::_DECODEDSCAN& s, const tarvix::LinDat& table) override {
        for (uint32_t c = 0; c < s.ColumnCount; ++c) {
            const tarvix::DecodedColumn column = tarvix::DecodeColumn(s, c, table);
            sum += column.peak[0].x + column.peak[3].z;
        }
        std::complex<double> points[1280];
        uint8_t intensities[1280];
        tarvix::ProfilePoints(s, table, 2, false, points, intensities, 1280);
        sum += points[1].real() + intensities[2];
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const tarvix::testing::Bytes table =
        tarvix::testing::LegacyFrame(7, tarvix::testing::StandardTable());
    static TouchingSink sink;
    static tarvix::CFrameStream stream(sink);
    spdlog::set_level(spdlog::level::off);
    stream.Reset();
    stream.Feed(table.data(), table.size());
    if (size == 0)
        return 0;
    const size_t chunk = size_t(data[0]) * 64 + 1;
    for (size_t at = 1; at < size; at += chunk)
        stream.Feed(data + at, std::min(chunk, size - at));
    return 0;
}
