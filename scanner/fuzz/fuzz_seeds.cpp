// Writes a seed corpus for the fuzz targets: valid legacy frames, containers and
// tables, in the input format each target expects.
#include "tests/scanner/ScannerTestFrames.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

using namespace tarvix::testing;

namespace {

// Writes the bytes raw in binary mode, replacing any file of the same name; the state of the
// stream is not checked.
void Write(const std::filesystem::path& dir, const std::string& name, const Bytes& b) {
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

} // namespace

int main(int argc, char** argv) {
    // Exactly two directories are needed, frames first and tables second. Any other argument count
    // prints the usage and returns 2 before any directory is created.
    if (argc != 3) {
        std::fprintf(stderr, "usage: fuzz_seeds <frames dir> <tables dir>\n");
        return 2;
    }
    const std::filesystem::path frames = argv[1];
    const std::filesystem::path tables = argv[2];
    std::filesystem::create_directories(frames);
    std::filesystem::create_directories(tables);

    ProfileSpec four = SimpleProfile(3, 30, {100, 200, 300, 400});
    four.peakMask = 0x0F;
    four.extra = true;
    // layout is a copy of four that differs only in layoutFlag, so these two seeds differ by that
    // flag alone.
    ProfileSpec layout = four;
    layout.layoutFlag = true;
    const Bytes seeds[] = {
        Concat({LegacyProfileFrame(SimpleProfile(1, 10, {100, 200})),
                LegacyProfileFrame(SimpleProfile(2, 20, {300}))}),
        LegacyProfileFrame(four),
        LegacyProfileFrame(layout),
        Concat({ProfileContainer(SimpleProfile(4, 40, {64, 96})), ProfileContainer(layout, 16)}),
        Concat({LegacyFrame(3, Bytes(40, 3)), LegacyFrame(8, Bytes(8, 8)),
                LegacyFrame(7, StandardTable(1280))}),
    };
    int k = 0;
    for (const Bytes& s : seeds) {
        // The first byte is the chunk selector of the frame-stream target, which feeds chunks of
        // byte × 64 + 1 bytes. Seed 0 is fed byte by byte, seed 1 in chunks of 449 bytes and seed
        // 2 in chunks of 897 bytes.
        Bytes input{uint8_t(k * 7)}; // chunk size selector
        input.insert(input.end(), s.begin(), s.end());
        Write(frames, "seed" + std::to_string(k++), input);
    }
    // The table seeds carry no selector byte, because the table target parses its whole input as
    // one table.
    Bytes inverse = LinMagic();
    const std::vector<double> g{0, 4, 9};
    AppendBlock(inverse, 4, Concat({LinearMatrix(g, g, 1, 2, 3), LinearMatrix(g, g, 3, 2, 1)}));
    AppendBlock(inverse, 5, Bytes{'t', 'x', 't'});
    Write(tables, "standard", StandardTable());
    Write(tables, "inverse", inverse);
    return 0;
}
