// Fuzzes the linearisation table parser and evaluates every table it accepts.
#include "scanner/LinDat.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tarvix::LinDat table;
    tarvix::ReadLinDatBuffer(data, size, table);
    double a = 0, b = 0;
    for (double u : {0.0, 1.5, 100.25, 1024.0, 2047.9}) {
        tarvix::Linearize(u, u * 0.5, a, b, table);
        tarvix::LinearizeInvers(u, -u, a, b, table);
    }
    return 0;
}
