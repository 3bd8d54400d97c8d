// The fast paths of the receive side against the plain ways they replace: the
// sliced CRC against the byte-serial one, the cell look-up against bisection,
// and the profile points read straight from a frame against those taken from
// fully decoded columns. Each must give the same bits.
#include "scanner/Crc32.h"
#include "scanner/FrameDecode.h"
#include "scanner/LinDat.h"
#include "tests/scanner/ReferencePaths.h"
#include "tests/scanner/ScannerTestFrames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>

namespace tarvix {
namespace {

using namespace tarvix::testing;

// The fixed seed makes the data, and so any failing case, repeatable.
TEST(FastCrc, AgreesWithTheByteSerialCrcAtEveryLengthAndAlignment) {
    std::mt19937 rng(7);
    Bytes data(20000);
    for (auto& b : data)
        b = uint8_t(rng());
    // Beyond 64 bytes CalculateCRC folds where the processor multiplies
    // carry-less; the sliced way is checked on its own as well.
    for (uint32_t start : {kCrcStartValue, 0u, 0x12345678u}) {
        // Offsets 0 to 7 move the start through every alignment of an eight-byte word. Lengths 0
        // to 399 cover the short tails and the change to the long path above 64 bytes.
        for (size_t offset = 0; offset < 8; ++offset) {
            for (size_t length = 0; length < 400; ++length) {
                const uint32_t expected = ByteSerialCrc(start, data.data() + offset, length);
                ASSERT_EQ(CalculateCRC(start, data.data() + offset, length), expected)
                    << "start " << start << " offset " << offset << " length " << length;
                ASSERT_EQ(CalculateCrcSliced(start, data.data() + offset, length), expected)
                    << "start " << start << " offset " << offset << " length " << length;
            }
        }
    }
    // Long, odd lengths at an odd offset run the block loops many times and leave an unaligned
    // tail.
    for (size_t length : {size_t(4095), size_t(12607), size_t(19991)}) {
        const uint32_t expected = ByteSerialCrc(kCrcStartValue, data.data() + 3, length);
        EXPECT_EQ(CalculateCRC(kCrcStartValue, data.data() + 3, length), expected) << length;
        EXPECT_EQ(CalculateCrcSliced(kCrcStartValue, data.data() + 3, length), expected) << length;
    }
}

// ---- linearisation ----

// Strictly ascending, unevenly spaced nodes from `first` on.
std::vector<double> UnevenGrid(std::mt19937& rng, size_t cells, double first) {
    // Steps between 0.3 and 130 keep the grid strictly ascending but make the cells very unequal,
    // so a look-up that assumed even spacing would pick the wrong cell.
    std::uniform_real_distribution<double> step(0.3, 130.0);
    std::vector<double> g{first};
    for (size_t k = 0; k < cells; ++k)
        g.push_back(g.back() + step(rng));
    return g;
}

// A matrix with random coefficients, so that no two cells agree on a node.
Bytes RandomMatrix(std::mt19937& rng, const std::vector<double>& gu,
                   const std::vector<double>& gv) {
    std::uniform_real_distribution<double> coefficient(-1.0, 1.0);
    Bytes m;
    // The header holds the cell counts along each axis as 4-byte little-endian values, one less
    // than the node counts. The node positions of both grids follow as doubles.
    AppendLE(m, gu.size() - 1, 4);
    AppendLE(m, gv.size() - 1, 4);
    for (double g : gu)
        AppendDouble(m, g);
    for (double g : gv)
        AppendDouble(m, g);
    // Sixteen coefficients are written for each of the gu.size() × gv.size() entries.
    for (size_t cell = 0; cell < gu.size() * gv.size(); ++cell) {
        for (int k = 0; k < 16; ++k)
            AppendDouble(m, coefficient(rng) * std::pow(0.01, k / 4 + k % 4));
    }
    return m;
}

LinDat ParseForward(const Bytes& pair) {
    // The matrix pair is wrapped as block type 3 after the table magic. A parse failure fails the
    // calling test, but the table is returned anyway.
    Bytes t = LinMagic();
    AppendBlock(t, 3, pair);
    LinDat table;
    EXPECT_EQ(ReadLinDatBuffer(t.data(), t.size(), table), LINDAT_OK);
    return table;
}

// Nodes (on a fine grid a few hundred of them, the ends among them), their
// neighbouring doubles, points between, outside and NaN.
std::vector<double> ProbeValues(const std::vector<double>& grid, std::mt19937& rng) {
    const double inf = std::numeric_limits<double>::infinity();
    // NaN and both infinities come first, so the rejection paths are compared as well.
    std::vector<double> v{std::nan(""), -inf, inf};
    // The stride keeps the node probes near 300 per axis: a 41-node grid gives stride 1, so every
    // node is probed, and a 20001-node grid gives stride 67.
    const size_t stride = grid.size() / 300 + 1;
    std::vector<double> nodes;
    for (size_t k = 0; k < grid.size(); k += stride)
        nodes.push_back(grid[k]);
    // The last node is added separately because the stride rarely lands on it.
    nodes.push_back(grid.back());
    for (double g : nodes) {
        v.push_back(g);
        // The neighbouring doubles on either side of each node test the cell boundary, where
        // choosing the wrong cell would change the bits.
        v.push_back(std::nextafter(g, -inf));
        v.push_back(std::nextafter(g, inf));
    }
    std::uniform_real_distribution<double> inside(grid.front(), grid.back());
    for (int k = 0; k < 200; ++k)
        v.push_back(inside(rng));
    return v;
}

void ExpectSameAsBisection(const LinDat& table, std::mt19937& rng, const char* what) {
    // The reference is the same table with only bisection for the cell search, so the cell search
    // is the only thing that differs between the two calls.
    const LinDat plain = BisectionOnly(table);
    const std::vector<double> us = ProbeValues(table.x.gridU, rng);
    const std::vector<double> vs = ProbeValues(table.x.gridV, rng);
    size_t inside = 0;
    for (double u : us) {
        for (double v : vs) {
            // Outputs start at -7, so a path that writes nothing on failure still has to match the
            // other.
            double x1 = -7, z1 = -7, x2 = -7, z2 = -7;
            const int rc1 = Linearize(u, v, x1, z1, table);
            const int rc2 = Linearize(u, v, x2, z2, plain);
            ASSERT_EQ(rc1, rc2) << what << " u " << u << " v " << v;
            // Bits, so that a zero of the other sign or a NaN counts as a difference.
            ASSERT_EQ(std::memcmp(&x1, &x2, sizeof x1), 0) << what << " u " << u << " v " << v;
            ASSERT_EQ(std::memcmp(&z1, &z2, sizeof z1), 0) << what << " u " << u << " v " << v;
            inside += rc1 == 0;
        }
    }
    // At least a tenth of the pairs must land inside the grid; otherwise a table that rejected
    // everything would pass.
    EXPECT_GT(inside, us.size() * vs.size() / 10) << what;

    // The same positions many at a time, in runs along either axis, so that a
    // run steps onto, just off and across nodes from the previous position.
    const auto expectManyAsOne = [&](const std::vector<double>& columns,
                                     const std::vector<double>& rows) {
        const size_t n = columns.size();
        // Outputs and codes are preset to values neither path produces, so an entry left unwritten
        // shows up as a difference.
        std::vector<double> x(n, -7), z(n, -7);
        std::vector<int> codes(n, -9);
        LinearizeMany(columns.data(), rows.data(), n, x.data(), z.data(), codes.data(), table);
        for (size_t k = 0; k < n; ++k) {
            double x2 = -7, z2 = -7;
            const int rc2 = Linearize(columns[k], rows[k], x2, z2, plain);
            ASSERT_EQ(codes[k], rc2) << what << " u " << columns[k] << " v " << rows[k];
            ASSERT_EQ(std::memcmp(&x[k], &x2, sizeof x2), 0)
                << what << " many, u " << columns[k] << " v " << rows[k];
            ASSERT_EQ(std::memcmp(&z[k], &z2, sizeof z2), 0)
                << what << " many, u " << columns[k] << " v " << rows[k];
        }
    };
    // Fixing u against all the vs gives runs along v; the next loop fixes v and gives runs along
    // u.
    for (double u : us)
        expectManyAsOne(std::vector<double>(vs.size(), u), vs);
    for (double v : vs)
        expectManyAsOne(us, std::vector<double>(us.size(), v));
}

TEST(FastLinearize, LookUpGivesTheBitsOfTheBisectionOnEveryNodeAndBetween) {
    std::mt19937 rng(11);
    const std::vector<double> gu = UnevenGrid(rng, 40, -3.5);
    const std::vector<double> gv = UnevenGrid(rng, 33, 10.0);
    // Both matrices share the same grids, which the parser is expected to detect.
    const LinDat shared =
        ParseForward(Concat({RandomMatrix(rng, gu, gv), RandomMatrix(rng, gu, gv)}));
    EXPECT_TRUE(shared.SameForwardGrids);
    ExpectSameAsBisection(shared, rng, "shared grids");

    const LinDat own =
        ParseForward(Concat({RandomMatrix(rng, gu, gv),
                             RandomMatrix(rng, UnevenGrid(rng, 7, 0), UnevenGrid(rng, 50, 0))}));
    EXPECT_FALSE(own.SameForwardGrids);
    ExpectSameAsBisection(own, rng, "grids of their own");

    // One cell, and a grid with more cells than the look-up has buckets for four each.
    const std::vector<double> one{0.0, 2048.0};
    ExpectSameAsBisection(
        ParseForward(Concat({RandomMatrix(rng, one, one), RandomMatrix(rng, one, one)})), rng,
        "one cell");
    // With 20000 cells the probes fall on every 67th node; the one-cell grid keeps the other
    // direction trivial.
    const std::vector<double> fine = UnevenGrid(rng, 20000, 0);
    ExpectSameAsBisection(
        ParseForward(Concat({RandomMatrix(rng, fine, one), RandomMatrix(rng, fine, one)})), rng,
        "20000 cells");
}

TEST(FastLinearize, AgreesWithBicevalOfEachMatrix) {
    std::mt19937 rng(5);
    const LinDat t =
        ParseForward(Concat({RandomMatrix(rng, UnevenGrid(rng, 9, 0), UnevenGrid(rng, 9, 0)),
                             RandomMatrix(rng, UnevenGrid(rng, 9, 0), UnevenGrid(rng, 9, 0))}));
    // The range -10 to 1300 reaches past the ends of 9-cell grids whose steps are at most 130 from
    // 0, so out-of-range codes are checked too.
    std::uniform_real_distribution<double> any(-10, 1300);
    for (int k = 0; k < 20000; ++k) {
        const double u = any(rng), v = any(rng);
        double x = 0, z = 0, bx = 0, bz = 0;
        const int rc = Linearize(u, v, x, z, t);
        const int rx =
            biceval(t.x.nu, t.x.nv, t.x.rows.data(), t.x.gridU.data(), t.x.gridV.data(), u, v, bx);
        const int rz =
            biceval(t.z.nu, t.z.nv, t.z.rows.data(), t.z.gridU.data(), t.z.gridV.data(), u, v, bz);
        // The combined code is the first matrix's code when that one fails, and the second's
        // otherwise.
        ASSERT_EQ(rc, rx != 0 ? rx : rz) << u << " " << v;
        if (rx == 0) {
            // The first output is compared whenever its own evaluation succeeded, even if the
            // second then fails, so it has to hold that value in that case as well.
            ASSERT_EQ(x, bx) << u << " " << v;
        }
        if (rc == 0) {
            ASSERT_EQ(z, bz) << u << " " << v;
        }
    }
}

// ---- profile points ----

struct PointsCase {
    const char* what;
    // Builds the frame as a container rather than a legacy frame.
    bool container;
    bool layoutFlag;
    // One bit per peak slot, of four.
    uint8_t peakMask;
    // 0 stands for all fields, as the case labels show.
    uint8_t contentMask;
    // Adds extra bytes; for a container these are 24 per frame in this test.
    bool extra;
    // The offset of whichever axis carries the columns.
    uint16_t columnOffset;
    int columns;
};

TEST(FastProfilePoints, MatchThePointsOfFullyDecodedColumns) {
    std::mt19937 rng(3);
    const std::vector<double> gu = UnevenGrid(rng, 20, 0);
    const std::vector<double> gv = UnevenGrid(rng, 12, 0);
    Bytes tableBytes = LinMagic();
    AppendBlock(tableBytes, 3, Concat({RandomMatrix(rng, gu, gv), RandomMatrix(rng, gu, gv)}));
    LinDat table;
    ASSERT_EQ(ReadLinDatBuffer(tableBytes.data(), tableBytes.size(), table), LINDAT_OK);
    const LinDat plain = BisectionOnly(table);

    const PointsCase cases[] = {
        {"legacy, one peak, all fields", false, false, 0x01, 0, false, 0, 2048},
        {"legacy, four peaks, 40 extra bytes per column", false, false, 0x0F, 0, true, 0, 2048},
        {"legacy, no peak 0", false, false, 0x0E, 0, false, 0, 300},
        {"legacy, position and width only", false, false, 0x03, 0x05, false, 17, 1500},
        {"legacy, intensity only", false, false, 0x01, 0x02, false, 0, 100},
        {"legacy, layout flag, extra per peak", false, true, 0x0F, 0x07, true, 0, 2048},
        {"legacy, more columns than the record holds", false, false, 0x01, 0x07, false, 3, 2048},
        {"container, one peak", true, false, 0x01, 0x07, false, 0, 2048},
        {"container, peaks 0 and 2 with extra field", true, true, 0x05, 0, true, 200, 1280},
        {"container, short", true, false, 0x01, 0, false, 0, 5},
    };
    for (const PointsCase& c : cases) {
        ProfileSpec s;
        s.layoutFlag = c.layoutFlag;
        s.peakMask = c.peakMask;
        s.contentMask = c.contentMask;
        s.extra = c.extra;
        // Columns along axis A for a legacy frame with the flag clear, along
        // axis B otherwise; rows start at 37 either way.
        const bool columnsOnA = c.container ? c.layoutFlag : !c.layoutFlag;
        (columnsOnA ? s.axisAOffset : s.axisBOffset) = c.columnOffset;
        (columnsOnA ? s.axisBOffset : s.axisAOffset) = 37;
        // A raw position counts 1/32 of a row; in the frame tests 3200 decodes to row 100.
        std::uniform_int_distribution<int> position(0, 1200 * 32);
        for (int col = 0; col < c.columns; ++col) {
            std::array<Peak, 4> peaks{};
            for (Peak& p : peaks)
                p = Peak{uint16_t(col % 7 == 0 ? 0 : position(rng)), uint16_t(rng() % 1024),
                         uint8_t(rng() % 64), uint16_t(rng())};
            s.columns.push_back(peaks);
        }
        const Bytes f = c.container ? ProfileContainer(s, c.extra ? 24 : 0) : LegacyProfileFrame(s);
        auto scan = std::make_unique<_DECODEDSCAN>();
        ContainerBlocks blocks;
        FieldOfView fov;
        if (c.container)
            ASSERT_EQ(QenScannerContainerDecode(f.data(), f.size(), *scan, blocks, table, fov),
                      ContainerResult::Profile);
        else
            DecodeScan(f.data(), f.size(), *scan, table, fov);
        ASSERT_EQ(scan->ColumnCount, uint32_t(c.columns)) << c.what;
        for (uint32_t step : {1u, 2u}) {
            for (bool inverted : {false, true}) {
                // The fast outputs start at 9 and the reference outputs at 0. All 1280 slots are
                // compared, so the fast path has to leave even the slots past the points taken
                // equal to the reference.
                std::vector<std::complex<double>> fast(1280, {9, 9}), old(1280);
                std::vector<uint8_t> fastI(1280, 9), oldI(1280);
                const uint32_t taken =
                    ProfilePoints(*scan, table, step, inverted, fast.data(), fastI.data(), 1280);
                PointsFromDecodedColumns(*scan, plain, step, inverted, old.data(), oldI.data(),
                                         1280);
                // Every step-th column is taken, up to 1280 points. For example, 2048 columns at
                // step 2 give 1024, step 1 is cut to 1280, and 5 columns at step 2 give 3.
                EXPECT_EQ(taken, std::min(1280u, (uint32_t(c.columns) + step - 1) / step))
                    << c.what;
                EXPECT_EQ(std::memcmp(fast.data(), old.data(), 1280 * sizeof fast[0]), 0)
                    << c.what << ", step " << step << ", inverted " << inverted;
                EXPECT_EQ(fastI, oldI) << c.what << ", step " << step << ", inverted " << inverted;
            }
        }
    }
}

} // namespace
} // namespace tarvix
