#pragma once
// A scanner's linearisation table: a piecewise bicubic surface over a rectilinear
// grid that maps a sensor position (column, row in pixels) to millimetres in the
// laser plane. The scanner sends it as a "LIN1DD" byte stream; the parser and the
// evaluator below depend on nothing else in the program.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvix {

// The cell search of one grid axis by look-up instead of bisection: the axis
// range is cut into equal buckets, each knowing the cell at its lower edge, so
// a value's cell is one multiply and a step or two away. Values equal to a node
// take the cell the bisection of xyintv1 gives them, so both searches agree on
// every value.
struct CellLookup {
    double origin = 0;                // grid[0]
    double scale = 0;                 // buckets per grid unit
    std::vector<uint32_t> bucketCell; // per bucket: the cell holding its lower edge
    std::vector<uint32_t> nodeCell;   // per node: xyintv1's cell for a value equal to it
};

// One bicubic surface. Cell (i, j) holds 16 coefficients c[a][b] (a = power of the
// local u offset, b = power of the local v offset, b varying fastest).
struct LinMatrix {
    int32_t valid = 0;
    uint32_t nu = 0; // cells along u (the grid has nu + 1 nodes)
    uint32_t nv = 0; // cells along v
    std::vector<double> gridU;
    std::vector<double> gridV;
    std::vector<const double*> rows; // rows[i] -> the nv + 1 cells of u index i
    std::vector<double> coefficients;
    CellLookup lookupU; // built by the parser; empty on a matrix made by hand
    CellLookup lookupV;
};

struct LinDat {
    uint64_t SensorId = 0;
    LinMatrix x;
    LinMatrix z;
    bool SameForwardGrids = false; // x and z share their grids: one cell search serves both
    // With shared grids, the coefficients of both surfaces interleaved: per
    // coefficient of a cell its x value, then its z value, so that one load
    // feeds both evaluations. Empty otherwise.
    std::vector<double> forwardPairs;
    int32_t RangeValid = 0;
    float ZRangeBegin = 0;
    float ZRange = 0;
    float XRangeAtStart = 0;
    float XRangeAtEnd = 0;
    int32_t SensorWidth = 0; // 1280 or 2048 sensor columns
    int32_t InverseValid = 0;
    LinMatrix column; // inverse pair: (x, z) -> column
    LinMatrix row;    //                (x, z) -> row
    bool HasInfoText = false;
    std::string InfoText;
    bool HasRegisterText = false;
    std::string RegisterText;
};

// Result codes of the parser.
enum LinDatError : int {
    LINDAT_OK = 0,
    LINDAT_FILE_OPEN = -1,     // file cannot be opened
    LINDAT_FILE_READ = -2,     // file empty or not read completely
    LINDAT_FILE_MEMORY = -3,   // no memory for the file contents
    LINDAT_BAD_MAGIC = -4,     // the stream does not begin with "LIN1DD" and a zero
    LINDAT_BLOCK_HEADER = -5,  // a block header does not fit into the length
    LINDAT_BLOCK_PAYLOAD = -6, // a block payload does not fit into the length
    LINDAT_SENSOR_ID_SIZE = 1, // sensor identifier block whose size is not 8
    LINDAT_RANGE_SHORT = 2,    // range block shorter than 44 bytes (values up to the cut kept)
    LINDAT_MATRIX_SIZE = 3,    // a matrix does not fit into its block
    LINDAT_MATRIX_GRID = 4,    // a matrix grid without cells or not strictly ascending
    LINDAT_MATRIX_MEMORY = 13, // no memory for a matrix array
};

// Parses a table from `length` bytes. Whatever the table held before is released
// first. The first failing block ends parsing with its code; the blocks read before
// it stay in the table. A buffer of 8 bytes or less is an empty table (code 0).
int ReadLinDatBuffer(const uint8_t* bytes, size_t length, LinDat& table);

// Reads the whole file at `path` and parses it with ReadLinDatBuffer.
int ReadLinDatFile(const char* path, LinDat& table);

// Releases all matrices and texts; the table is empty afterwards.
void FreeLinDat(LinDat& table);

// Sensor position -> millimetres with the forward pair. 0 success, 1 outside the
// grid, -1 no usable forward pair. x is evaluated first; if it fails, z is not.
int Linearize(double column, double row, double& x, double& z, const LinDat& table);

// Linearize for `n` positions (columns[k], rows[k]) at once: codes[k] as
// Linearize returns it, x[k] and z[k] the same bits as Linearize gives and
// untouched where codes[k] != 0. The cell searches of a run of positions come
// first and the surfaces are evaluated after them, so the evaluations of
// neighbouring positions overlap instead of waiting for each other's searches.
void LinearizeMany(const double* columns, const double* rows, size_t n, double* x, double* z,
                   int* codes, const LinDat& table);

// Millimetres -> sensor position with the inverse pair; codes as Linearize.
int LinearizeInvers(double x, double z, double& column, double& row, const LinDat& table);

// Evaluates one bicubic surface at (u, v): 0 success, 1 outside the grid.
int biceval(uint32_t nu, uint32_t nv, const double* const* rows, const double* gridU,
            const double* gridV, double u, double v, double& value);

// Finds the cell (i, j) that holds (u, v) and the offsets du, dv from its lower
// nodes: 0 found, 1 outside the grid (or NaN, or a grid without cells). A value
// equal to an inner node belongs to the cell the binary search reaches first.
int xyintv1(uint32_t nu, uint32_t nv, const double* gridU, const double* gridV, uint32_t& i,
            uint32_t& j, double& du, double& dv, double u, double v);

} // namespace tarvix
