/*
 * Exercises reading of LinDat tables from byte buffers and files, and the mappings built on them:
 * Linearize from sensor column and row to millimetres, LinearizeInvers back, and the cell search
 * xyintv1. Each test builds a table with the byte builders from ScannerTestFrames, parses it into
 * a LinDat, and then checks the fields, the error code and the mapped points. Error cases also
 * check which parts of the table survive a failed parse.
 */
#include "scanner/LinDat.h"
#include "tests/scanner/ScannerTestFrames.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>

namespace tarvix {
namespace {

using namespace tarvix::testing;

// Passes the vector's data pointer and length, so an empty vector reaches the reader as a
// zero-length buffer.
int Parse(const Bytes& b, LinDat& t) {
    return ReadLinDatBuffer(b.data(), b.size(), t);
}

TEST(LinDat, StandardTableParsesAndMapsSensorPositionsToMillimetres) {
    LinDat t;
    Bytes b = StandardTable(1280);
    AppendBlock(b, 5, Bytes{'i', 'n', 'f', 'o', '!'});
    AppendBlock(b, 6, Bytes{'r', 'e', 'g', 'X'});
    AppendBlock(b, 99, Bytes{1, 2, 3}); // unknown type: skipped
    ASSERT_EQ(Parse(b, t), LINDAT_OK);
    EXPECT_EQ(t.SensorId, 0x0807060504030201ull);
    EXPECT_EQ(t.RangeValid, 1);
    EXPECT_FLOAT_EQ(t.ZRangeBegin, 100);
    EXPECT_FLOAT_EQ(t.ZRange, 100);
    EXPECT_FLOAT_EQ(t.XRangeAtStart, 80);
    EXPECT_FLOAT_EQ(t.XRangeAtEnd, 120);
    EXPECT_EQ(t.SensorWidth, 1280);
    EXPECT_EQ(t.InfoText, "info"); // n bytes give n - 1 characters
    EXPECT_EQ(t.RegisterText, "reg");
    EXPECT_EQ(t.InverseValid, 0);

    struct Case {
        double column, row;
        int rc;
    } cases[] = {
        {0, 0, 0},
        {100.5, 37.25, 0},
        {512, 512, 0},
        {1023.9, 2000, 0},
        {2048, 2048, 0}, // the last node is inside
        {2048.0001, 5, 1},
        {5, 2048.0001, 1},
        {-0.001, 5, 1},
        {5, -0.001, 1},
        {std::numeric_limits<double>::quiet_NaN(), 5, 1},
    };
    // Inside the table, x depends only on the column and z only on the row. Both closed ends of
    // [0, 2048] are accepted, and anything outside that range, including NaN, returns 1.
    for (const auto& c : cases) {
        double x = -1, z = -1;
        // The streamed column and row name the failing case in the test output.
        EXPECT_EQ(Linearize(c.column, c.row, x, z, t), c.rc) << c.column << "," << c.row;
        if (c.rc == 0) {
            EXPECT_NEAR(x, kTableX(c.column), 1e-9);
            EXPECT_NEAR(z, kTableZ(c.row), 1e-9);
        }
    }
}

TEST(LinDat, CoefficientOrderIsPowerOfUThenPowerOfV) {
    // One cell over [10, 20] x [100, 300]; only c[2][1] = 3 and c[0][3] = 0.5 set.
    Bytes m;
    // Both counts are written as four-byte little-endian values, followed by two nodes per axis.
    AppendLE(m, 1, 4);
    AppendLE(m, 1, 4);
    for (double g : {10.0, 20.0, 100.0, 300.0})
        AppendDouble(m, g);
    // All four coefficient blocks are identical, so whichever block feeds x or z, both use the
    // same polynomial.
    for (int cell = 0; cell < 4; ++cell) {
        for (int k = 0; k < 16; ++k)
            AppendDouble(m, k == 2 * 4 + 1 ? 3.0 : k == 0 * 4 + 3 ? 0.5 : 0.0);
    }
    Bytes t = LinMagic();
    Bytes pair = m;
    pair.insert(pair.end(), m.begin(), m.end());
    // Block type 3 carries the forward pair of matrices; here both halves are the same matrix,
    // which is why z equals x below.
    AppendBlock(t, 3, pair);
    LinDat table;
    ASSERT_EQ(Parse(t, table), LINDAT_OK);
    double x = 0, z = 0;
    // u = 12 and v = 104 give du = 12 - 10 = 2 and dv = 104 - 100 = 4. Then 3 * 2^2 * 4 = 48 and
    // 0.5 * 4^3 = 32, so x is 80.
    ASSERT_EQ(Linearize(12, 104, x, z, table), 0);
    // du = 2, dv = 4 (plain differences, not normalised to the cell).
    EXPECT_DOUBLE_EQ(x, 3.0 * 2 * 2 * 4 + 0.5 * 4 * 4 * 4);
    EXPECT_DOUBLE_EQ(z, x);
}

TEST(LinDat, ParseErrorsReportTheirCodeAndKeepWhatWasReadBefore) {
    const std::vector<double> g{0, 1};
    const Bytes matrix = LinearMatrix(g, g, 1, 0, 0);
    const auto pairOf = [&](const Bytes& a, const Bytes& b) { return Concat({a, b}); };
    // Puts a valid eight-byte identifier of 0x11 bytes ahead of the block under test, so the check
    // below can see that earlier blocks are kept.
    const auto tableWith = [&](uint32_t type, const Bytes& payload) {
        Bytes t = LinMagic();
        AppendBlock(t, 1, Bytes(8, 0x11));
        AppendBlock(t, type, payload);
        return t;
    };
    Bytes badMagic = StandardTable();
    badMagic[5] = 'X';
    Bytes noZero = StandardTable();
    // Byte 6 is the zero that ends the magic; replacing it must fail just as a wrong letter does.
    noZero[6] = '!';
    Bytes headerCut = LinMagic();
    AppendLE(headerCut, 1, 4); // four bytes of a block header
    Bytes payloadCut = tableWith(6, Bytes{'a', 'b', 'c'});
    payloadCut.pop_back();
    Bytes hugeCounts;
    // Counts of 2^32-1 replace the first eight bytes of a valid matrix, so the size they imply
    // cannot fit the payload.
    AppendLE(hugeCounts, 0xFFFFFFFFu, 4);
    AppendLE(hugeCounts, 0xFFFFFFFFu, 4);
    hugeCounts.insert(hugeCounts.end(), matrix.begin() + 8, matrix.end());
    Bytes shortMatrix = matrix;
    shortMatrix.pop_back();
    // Grids must rise strictly and hold at least two nodes; a descending, repeated, single or NaN
    // node is rejected with LINDAT_MATRIX_GRID.
    Bytes descending = LinearMatrix({0, 2, 1}, g, 1, 0, 0);
    Bytes repeated = LinearMatrix(g, {0, 5, 5}, 1, 0, 0);
    Bytes noCells = LinearMatrix({0}, g, 1, 0, 0);
    Bytes nanNode = LinearMatrix({0, std::numeric_limits<double>::quiet_NaN()}, g, 1, 0, 0);

    struct Case {
        const char* what;
        Bytes bytes;
        int rc;
    } cases[] = {
        {"wrong magic", badMagic, LINDAT_BAD_MAGIC},
        {"magic without its zero", noZero, LINDAT_BAD_MAGIC},
        {"block header cut", headerCut, LINDAT_BLOCK_HEADER},
        {"block payload runs past the end", payloadCut, LINDAT_BLOCK_PAYLOAD},
        {"sensor id of 7 bytes", tableWith(1, Bytes(7, 0)), LINDAT_SENSOR_ID_SIZE},
        {"range block of 40 bytes", tableWith(2, Bytes(40, 0)), LINDAT_RANGE_SHORT},
        {"matrix counts of 2^32-1", tableWith(3, pairOf(hugeCounts, matrix)), LINDAT_MATRIX_SIZE},
        {"second matrix one byte short", tableWith(3, pairOf(matrix, shortMatrix)),
         LINDAT_MATRIX_SIZE},
        {"matrix header cut", tableWith(4, Bytes(7, 0)), LINDAT_MATRIX_SIZE},
        {"descending grid", tableWith(3, pairOf(descending, matrix)), LINDAT_MATRIX_GRID},
        {"repeated node", tableWith(3, pairOf(matrix, repeated)), LINDAT_MATRIX_GRID},
        {"grid without a cell", tableWith(3, pairOf(noCells, matrix)), LINDAT_MATRIX_GRID},
        {"NaN node", tableWith(4, pairOf(nanNode, matrix)), LINDAT_MATRIX_GRID},
    };
    for (const auto& c : cases) {
        LinDat t;
        EXPECT_EQ(Parse(c.bytes, t), c.rc) << c.what;
        if (c.rc > 0) { // the identifier block before the failing one was kept
            EXPECT_EQ(t.SensorId, 0x1111111111111111ull) << c.what;
        }
        // No failed parse leaves both matrices marked valid or the inverse flag set.
        EXPECT_EQ(t.x.valid && t.z.valid, false) << c.what;
        EXPECT_EQ(t.InverseValid, 0) << c.what;
    }
}

TEST(LinDat, ShortRangeBlockKeepsValuesUpToTheCut) {
    Bytes t = LinMagic();
    Bytes range = RangeBlock(11, 22, 33, 44, 1280);
    // Forty bytes still hold the four range values and the width, which are kept; yet the block
    // counts as short, so RangeValid stays 0.
    range.resize(40);
    AppendBlock(t, 2, range);
    LinDat table;
    EXPECT_EQ(Parse(t, table), LINDAT_RANGE_SHORT);
    EXPECT_EQ(table.RangeValid, 0);
    EXPECT_FLOAT_EQ(table.XRangeAtEnd, 44);
    EXPECT_EQ(table.SensorWidth, 1280);
}

TEST(LinDat, TinyBuffersAreEmptyTablesAndATableWithoutForwardPairCannotLinearise) {
    LinDat t;
    const Bytes eight{'n', 'o', 't', 'h', 'i', 'n', 'g', '!'};
    // Eight bytes without the magic, and a null pointer with length zero, are both read as empty
    // tables rather than errors.
    EXPECT_EQ(Parse(eight, t), LINDAT_OK);
    EXPECT_EQ(ReadLinDatBuffer(nullptr, 0, t), LINDAT_OK);

    // Only an inverse pair: Linearize fails with -1, LinearizeInvers works.
    const std::vector<double> g{0, 10, 20};
    Bytes b = LinMagic();
    // Type 4 is the inverse pair; the first matrix gives the column and the second the row.
    AppendBlock(b, 4, Concat({LinearMatrix(g, g, 2, 0, 1), LinearMatrix(g, g, 0, 3, 0)}));
    ASSERT_EQ(Parse(b, t), LINDAT_OK);
    EXPECT_EQ(t.InverseValid, 1);
    double x = 0, z = 0;
    EXPECT_EQ(Linearize(5, 5, x, z, t), -1);
    double col = 0, row = 0;
    // From x = 4 and z = 6, the column is 2 * 4 + 0 * 6 + 1 = 9 and the row is 0 * 4 + 3 * 6 = 18.
    ASSERT_EQ(LinearizeInvers(4, 6, col, row, t), 0);
    EXPECT_DOUBLE_EQ(col, 9);
    EXPECT_DOUBLE_EQ(row, 18);

    // A new parse replaces the old table; FreeLinDat empties it.
    ASSERT_EQ(Parse(StandardTable(), t), LINDAT_OK);
    // Parsing into a used LinDat drops the earlier inverse pair instead of merging with it.
    EXPECT_EQ(t.InverseValid, 0);
    EXPECT_EQ(Linearize(5, 5, x, z, t), 0);
    FreeLinDat(t);
    // After FreeLinDat there is no forward pair left, so Linearize reports -1 as it does for an
    // empty table.
    EXPECT_EQ(Linearize(5, 5, x, z, t), -1);
    EXPECT_EQ(t.RangeValid, 0);
}

TEST(LinDat, CellSearchBracketsTheValueAndEndsOnGridsThatDoNotAscend) {
    // Such grids cannot come out of the parser, but xyintv1 is callable directly.
    const double gv[] = {0, 1};
    const double grids[][5] = {{0, 1, 2, 3, 4}, {0, 10, 1, 20, 30}, {0, 30, 5, 2, 40}};
    for (const auto& gu : grids) {
        for (double u = 0; u <= gu[4]; u += 0.5) {
            uint32_t i = 99, j = 99;
            double du = -1, dv = -1;
            // Four cells along u and one along v, with v at the top node 1. Every grid, ascending
            // or not, must yield a cell i whose ends bracket u, with du measured from the cell's
            // lower node.
            ASSERT_EQ(xyintv1(4, 1, gu, gv, i, j, du, dv, u, 1), 0) << u;
            ASSERT_LT(i, 4u);
            EXPECT_LE(gu[i], u);
            EXPECT_LE(u, gu[i + 1]);
            EXPECT_DOUBLE_EQ(du, u - gu[i]);
        }
    }
    // An inner node belongs to the cell the search reaches first: node 1 is the
    // lower end of cell 1, node 3 the upper end of cell 2.
    struct {
        double u;
        uint32_t cell;
        double du;
    } nodes[] = {{1, 1, 0}, {2, 2, 0}, {3, 2, 1}};
    for (const auto& n : nodes) {
        uint32_t i = 0, j = 0;
        double du = -1, dv = -1;
        ASSERT_EQ(xyintv1(4, 1, grids[0], gv, i, j, du, dv, n.u, 1), 0);
        EXPECT_EQ(i, n.cell) << n.u;
        EXPECT_DOUBLE_EQ(du, n.du) << n.u;
        EXPECT_EQ(j, 0u);
        EXPECT_DOUBLE_EQ(dv, 1);
    }
}

TEST(LinDat, ReadsTablesFromFiles) {
    const auto dir =
        std::filesystem::temp_directory_path() /
        ("lindat_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(dir);
    const auto write = [&](const char* name, const Bytes& b) {
        // The temporary stream is closed at the end of the full expression, so the bytes are on
        // disk before ReadLinDatFile opens the file.
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
        return (dir / name).string();
    };
    LinDat t;
    EXPECT_EQ(ReadLinDatFile(write("good.lin", StandardTable()).c_str(), t), LINDAT_OK);
    // StandardTable with no argument builds a 2048-column table.
    EXPECT_EQ(t.SensorWidth, 2048);
    // An empty file fails with LINDAT_FILE_READ, whereas an empty buffer parses as OK.
    EXPECT_EQ(ReadLinDatFile(write("empty.lin", {}).c_str(), t), LINDAT_FILE_READ);
    EXPECT_EQ(ReadLinDatFile((dir / "missing.lin").string().c_str(), t), LINDAT_FILE_OPEN);
    EXPECT_EQ(ReadLinDatFile(write("bad.lin", Bytes(20, 'x')).c_str(), t), LINDAT_BAD_MAGIC);
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace tarvix
