#include "scanner/LinDat.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#define TARVIX_LINDAT_AVX 1
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace tarvix {

namespace {

constexpr uint32_t kBlockSensorId = 1;
constexpr uint32_t kBlockRange = 2;
constexpr uint32_t kBlockForward = 3;
constexpr uint32_t kBlockInverse = 4;
constexpr uint32_t kBlockInfoText = 5;
constexpr uint32_t kBlockRegisterText = 6;
constexpr size_t kRangeBlockSize = 44;
constexpr size_t kCoefficientsPerCell = 16;
constexpr size_t kBucketsPerCell = 4;
constexpr size_t kMaxBuckets = size_t(1) << 16;

// Binary search for the cell of a value within [grid[0], grid[n]].
// grid[lo] <= value <= grid[hi] holds from the caller's range check on and is
// kept by every step, so the search ends within log2(n) + 1 steps even on a
// grid that does not ascend, and never reads past grid[n].
uint32_t BisectCell(const double* grid, uint32_t n, double value) {
    uint32_t lo = 0;
    uint32_t hi = n;
    for (;;) {
        const uint32_t mid = uint32_t((uint64_t(lo) + hi) / 2);
        if (grid[mid] > value)
            hi = mid;
        else if (value > grid[mid + 1])
            lo = mid;
        else
            return mid;
    }
}

// Sum over a, b of c[a][b] du^a dv^b, in Horner form; both cell searches use
// this one evaluation, so they give the same bits.
[[gnu::always_inline]] inline double EvaluateCell(const double* c, double du, double dv) {
    const auto inV = [dv](const double* ca) {
        return ((ca[3] * dv + ca[2]) * dv + ca[1]) * dv + ca[0];
    };
    double sum = 0;
    sum = sum * du + inV(c + 12);
    sum = sum * du + inV(c + 8);
    sum = sum * du + inV(c + 4);
    sum = sum * du + inV(c);
    return sum;
}

// Look-up of a strictly ascending grid of n cells.
CellLookup BuildLookup(const std::vector<double>& grid, uint32_t n) {
    CellLookup l;
    const size_t buckets = std::min(kMaxBuckets, size_t(n) * kBucketsPerCell);
    l.origin = grid[0];
    l.scale = double(buckets) / (grid[n] - grid[0]);
    l.bucketCell.resize(buckets);
    uint32_t cell = 0;
    for (size_t b = 0; b < buckets; ++b) {
        const double edge = l.origin + double(b) / l.scale;
        while (cell + 1 < n && grid[cell + 1] <= edge)
            ++cell;
        l.bucketCell[b] = cell;
    }
    l.nodeCell.resize(size_t(n) + 1);
    for (uint32_t k = 0; k <= n; ++k)
        l.nodeCell[k] = BisectCell(grid.data(), n, grid[k]);
    return l;
}

uint32_t ReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

template <typename T> T ReadRaw(const uint8_t* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

void ClearMatrix(LinMatrix& m) {
    m = LinMatrix{};
}

bool StrictlyAscending(const std::vector<double>& grid) {
    for (size_t k = 0; k + 1 < grid.size(); ++k) {
        if (!(grid[k] < grid[k + 1])) // also refuses NaN nodes
            return false;
    }
    return true;
}

// Reads one matrix from `size` bytes; on success `consumed` is its byte size.
int read_Mat_XZ(const uint8_t* p, size_t size, LinMatrix& m, size_t& consumed) {
    ClearMatrix(m);
    if (size < 8)
        return LINDAT_MATRIX_SIZE;
    const uint64_t nu = ReadU32(p);
    const uint64_t nv = ReadU32(p + 4);
    size_t left = size - 8;
    const uint64_t gridUBytes = (nu + 1) * sizeof(double);
    const uint64_t gridVBytes = (nv + 1) * sizeof(double);
    if (gridUBytes > left || gridVBytes > left - gridUBytes)
        return LINDAT_MATRIX_SIZE;
    left -= size_t(gridUBytes + gridVBytes);
    const uint64_t cellBytes = kCoefficientsPerCell * sizeof(double);
    // (nu + 1) * (nv + 1) cells must fit; divide instead of multiplying so that
    // counts near 2^32 cannot overflow.
    if (nu + 1 > left / cellBytes / (nv + 1))
        return LINDAT_MATRIX_SIZE;
    const uint64_t cells = (nu + 1) * (nv + 1);
    try {
        m.gridU.resize(size_t(nu + 1));
        m.gridV.resize(size_t(nv + 1));
        m.coefficients.resize(size_t(cells * kCoefficientsPerCell));
        m.rows.resize(size_t(nu + 1));
    } catch (const std::bad_alloc&) {
        ClearMatrix(m);
        return LINDAT_MATRIX_MEMORY;
    }
    const uint8_t* q = p + 8;
    std::memcpy(m.gridU.data(), q, size_t(gridUBytes));
    q += gridUBytes;
    std::memcpy(m.gridV.data(), q, size_t(gridVBytes));
    q += gridVBytes;
    std::memcpy(m.coefficients.data(), q, size_t(cells * cellBytes));
    if (nu == 0 || nv == 0 || !StrictlyAscending(m.gridU) || !StrictlyAscending(m.gridV)) {
        ClearMatrix(m);
        return LINDAT_MATRIX_GRID;
    }
    for (uint64_t i = 0; i <= nu; ++i)
        m.rows[size_t(i)] = m.coefficients.data() + i * (nv + 1) * kCoefficientsPerCell;
    m.nu = uint32_t(nu);
    m.nv = uint32_t(nv);
    try {
        m.lookupU = BuildLookup(m.gridU, m.nu);
        m.lookupV = BuildLookup(m.gridV, m.nv);
    } catch (const std::bad_alloc&) {
        ClearMatrix(m);
        return LINDAT_MATRIX_MEMORY;
    }
    m.valid = 1;
    consumed = size_t(8 + gridUBytes + gridVBytes + cells * cellBytes);
    return LINDAT_OK;
}

// The coefficients of two matrices over the same grids, interleaved; empty
// when memory runs out (the evaluation then reads the matrices themselves).
std::vector<double> InterleavedCoefficients(const LinMatrix& a, const LinMatrix& b) {
    std::vector<double> pairs;
    if (a.coefficients.size() != b.coefficients.size())
        return pairs;
    try {
        pairs.resize(a.coefficients.size() * 2);
    } catch (const std::bad_alloc&) {
        return {};
    }
    for (size_t n = 0; n < a.coefficients.size(); ++n) {
        pairs[2 * n] = a.coefficients[n];
        pairs[2 * n + 1] = b.coefficients[n];
    }
    return pairs;
}

int read_Mat_pair(const uint8_t* p, size_t size, LinMatrix& first, LinMatrix& second) {
    size_t used = 0;
    if (const int rc = read_Mat_XZ(p, size, first, used); rc != LINDAT_OK)
        return rc;
    size_t usedSecond = 0;
    return read_Mat_XZ(p + used, size - used, second, usedSecond);
}

int read_qen_sn(const uint8_t* p, size_t size, LinDat& t) {
    if (size != 8)
        return LINDAT_SENSOR_ID_SIZE;
    t.SensorId = ReadRaw<uint64_t>(p);
    return LINDAT_OK;
}

int read_RangeInfo(const uint8_t* p, size_t size, LinDat& t) {
    float* floats[] = {&t.ZRangeBegin, &t.ZRange, &t.XRangeAtStart, &t.XRangeAtEnd};
    for (size_t k = 0; k < 4 && (k + 1) * 4 <= size; ++k)
        *floats[k] = ReadRaw<float>(p + k * 4);
    // Five integers follow the unused one after the floats; only SensorWidth matters.
    if (size >= 24)
        t.SensorWidth = ReadRaw<int32_t>(p + 20);
    if (size < kRangeBlockSize)
        return LINDAT_RANGE_SHORT;
    t.RangeValid = 1;
    return LINDAT_OK;
}

// Copies a text block; its last byte becomes the terminating zero.
void read_Text(const uint8_t* p, size_t size, bool& has, std::string& text) {
    has = false;
    text.clear();
    if (size == 0)
        return;
    const char* chars = reinterpret_cast<const char*>(p);
    text.assign(chars, strnlen(chars, size - 1));
    has = true;
}

} // namespace

void FreeLinDat(LinDat& table) {
    table = LinDat{};
}

int ReadLinDatBuffer(const uint8_t* bytes, size_t length, LinDat& table) {
    FreeLinDat(table);
    static constexpr uint8_t kMagic[7] = {'L', 'I', 'N', '1', 'D', 'D', 0};
    if (length >= 9 && std::memcmp(bytes, kMagic, sizeof kMagic) != 0)
        return LINDAT_BAD_MAGIC;
    size_t offset = 8;
    while (offset < length) {
        if (length - offset < 8)
            return LINDAT_BLOCK_HEADER;
        const uint32_t type = ReadU32(bytes + offset);
        const uint32_t size = ReadU32(bytes + offset + 4);
        offset += 8;
        if (size > length - offset)
            return LINDAT_BLOCK_PAYLOAD;
        const uint8_t* payload = bytes + offset;
        int rc = LINDAT_OK;
        switch (type) {
        case kBlockSensorId:
            rc = read_qen_sn(payload, size, table);
            break;
        case kBlockRange:
            rc = read_RangeInfo(payload, size, table);
            break;
        case kBlockForward:
            rc = read_Mat_pair(payload, size, table.x, table.z);
            table.SameForwardGrids =
                rc == LINDAT_OK && table.x.gridU == table.z.gridU && table.x.gridV == table.z.gridV;
            table.forwardPairs.clear();
            if (table.SameForwardGrids)
                table.forwardPairs = InterleavedCoefficients(table.x, table.z);
            break;
        case kBlockInverse:
            rc = read_Mat_pair(payload, size, table.column, table.row);
            if (rc == LINDAT_OK)
                table.InverseValid = 1;
            break;
        case kBlockInfoText:
            read_Text(payload, size, table.HasInfoText, table.InfoText);
            break;
        case kBlockRegisterText:
            read_Text(payload, size, table.HasRegisterText, table.RegisterText);
            break;
        default:
            break;
        }
        if (rc != LINDAT_OK)
            return rc;
        offset += size;
    }
    return LINDAT_OK;
}

int ReadLinDatFile(const char* path, LinDat& table) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path, "rb"), &std::fclose);
    if (!file)
        return LINDAT_FILE_OPEN;
    if (std::fseek(file.get(), 0, SEEK_END) != 0)
        return LINDAT_FILE_READ;
    const long size = std::ftell(file.get());
    if (size <= 0 || std::fseek(file.get(), 0, SEEK_SET) != 0)
        return LINDAT_FILE_READ;
    std::unique_ptr<uint8_t[]> contents(new (std::nothrow) uint8_t[size_t(size)]);
    if (!contents)
        return LINDAT_FILE_MEMORY;
    if (std::fread(contents.get(), 1, size_t(size), file.get()) != size_t(size))
        return LINDAT_FILE_READ;
    return ReadLinDatBuffer(contents.get(), size_t(size), table);
}

int xyintv1(uint32_t nu, uint32_t nv, const double* gridU, const double* gridV, uint32_t& i,
            uint32_t& j, double& du, double& dv, double u, double v) {
    if (nu == 0 || nv == 0)
        return 1;
    // Written so that NaN counts as outside.
    if (!(u >= gridU[0] && u <= gridU[nu] && v >= gridV[0] && v <= gridV[nv]))
        return 1;
    i = BisectCell(gridU, nu, u);
    j = BisectCell(gridV, nv, v);
    du = u - gridU[i];
    dv = v - gridV[j];
    return 0;
}

int biceval(uint32_t nu, uint32_t nv, const double* const* rows, const double* gridU,
            const double* gridV, double u, double v, double& value) {
    uint32_t i = 0;
    uint32_t j = 0;
    double du = 0;
    double dv = 0;
    if (xyintv1(nu, nv, gridU, gridV, i, j, du, dv, u, v) != 0)
        return 1;
    value = EvaluateCell(rows[i] + size_t(j) * kCoefficientsPerCell, du, dv);
    return 0;
}

namespace {

// A cell of a matrix and the offsets of the evaluated point from its lower nodes.
struct Cell {
    uint32_t i = 0;
    uint32_t j = 0;
    double du = 0;
    double dv = 0;
};

// The cell of `value` on one axis; the value lies within the grid.
[[gnu::always_inline]] inline uint32_t LookUpCell(const CellLookup& l, const double* grid,
                                                  uint32_t n, double value) {
    const size_t bucket = std::min(size_t((value - l.origin) * l.scale), l.bucketCell.size() - 1);
    uint32_t c = l.bucketCell[bucket];
    while (c + 1 < n && value >= grid[c + 1])
        ++c;
    while (c > 0 && value < grid[c])
        --c;
    if (value == grid[c])
        return l.nodeCell[c];
    if (value == grid[c + 1])
        return l.nodeCell[c + 1];
    return c;
}

// Cell search of biceval, by look-up where the parser built one: false when
// (u, v) lies outside the grid.
[[gnu::always_inline]] inline bool FindCell(const LinMatrix& m, double u, double v, Cell& cell) {
    if (m.lookupU.bucketCell.empty() || m.lookupV.bucketCell.empty())
        return xyintv1(m.nu, m.nv, m.gridU.data(), m.gridV.data(), cell.i, cell.j, cell.du, cell.dv,
                       u, v) == 0;
    // Written so that NaN counts as outside.
    if (!(u >= m.gridU[0] && u <= m.gridU[m.nu] && v >= m.gridV[0] && v <= m.gridV[m.nv]))
        return false;
    cell.i = LookUpCell(m.lookupU, m.gridU.data(), m.nu, u);
    cell.j = LookUpCell(m.lookupV, m.gridV.data(), m.nv, v);
    cell.du = u - m.gridU[cell.i];
    cell.dv = v - m.gridV[cell.j];
    return true;
}

[[gnu::always_inline]] inline double Evaluate(const LinMatrix& m, const Cell& cell) {
    return EvaluateCell(m.rows[cell.i] + size_t(cell.j) * kCoefficientsPerCell, cell.du, cell.dv);
}

[[gnu::always_inline]] inline int EvaluatePair(const LinMatrix& first, const LinMatrix& second,
                                               bool sameGrids, double u, double v, double& out1,
                                               double& out2) {
    if (!first.valid || !second.valid)
        return -1;
    Cell cell;
    if (!FindCell(first, u, v, cell))
        return 1;
    out1 = Evaluate(first, cell);
    if (!sameGrids && !FindCell(second, u, v, cell))
        return 1;
    out2 = Evaluate(second, cell);
    return 0;
}

} // namespace

int Linearize(double column, double row, double& x, double& z, const LinDat& table) {
    const LinMatrix& mx = table.x;
    const LinMatrix& mz = table.z;
    if (!table.SameForwardGrids || !mx.valid || !mz.valid || mx.lookupU.bucketCell.empty() ||
        mx.lookupV.bucketCell.empty())
        return EvaluatePair(mx, mz, table.SameForwardGrids, column, row, x, z);
    // The usual table: one cell search for both surfaces, straight through.
    const double* gu = mx.gridU.data();
    const double* gv = mx.gridV.data();
    // Written so that NaN counts as outside.
    if (!(column >= gu[0] && column <= gu[mx.nu] && row >= gv[0] && row <= gv[mx.nv]))
        return 1;
    const uint32_t i = LookUpCell(mx.lookupU, gu, mx.nu, column);
    const uint32_t j = LookUpCell(mx.lookupV, gv, mx.nv, row);
    const double du = column - gu[i];
    const double dv = row - gv[j];
    const size_t at = size_t(j) * kCoefficientsPerCell;
    const double xv = EvaluateCell(mx.rows[i] + at, du, dv);
    const double zv = EvaluateCell(mz.rows[i] + at, du, dv);
    x = xv;
    z = zv;
    return 0;
}

#if defined(__SSE2__)
namespace {

// EvaluateCell for the x and the z surface at once, on interleaved
// coefficients: the same multiplications and additions in the same order, one
// surface per lane, so each lane holds the very bits EvaluateCell gives.
[[gnu::always_inline]] inline __m128d EvaluateCellPair(const double* c, double du, double dv) {
    const __m128d u = _mm_set1_pd(du);
    const __m128d v = _mm_set1_pd(dv);
    const auto inV = [v](const double* ca) {
        __m128d r = _mm_mul_pd(_mm_loadu_pd(ca + 6), v);
        r = _mm_mul_pd(_mm_add_pd(r, _mm_loadu_pd(ca + 4)), v);
        r = _mm_mul_pd(_mm_add_pd(r, _mm_loadu_pd(ca + 2)), v);
        return _mm_add_pd(r, _mm_loadu_pd(ca));
    };
    __m128d sum = _mm_setzero_pd();
    sum = _mm_add_pd(_mm_mul_pd(sum, u), inV(c + 24));
    sum = _mm_add_pd(_mm_mul_pd(sum, u), inV(c + 16));
    sum = _mm_add_pd(_mm_mul_pd(sum, u), inV(c + 8));
    sum = _mm_add_pd(_mm_mul_pd(sum, u), inV(c));
    return sum;
}

// A position whose cell has been found: the cell's interleaved coefficients
// and the offsets from its lower nodes.
struct Found {
    const double* cell;
    double du;
    double dv;
    size_t k; // the position's index
};

#if defined(TARVIX_LINDAT_AVX)
// Asked once, at start-up; the processor's feature list is read first, as
// this may run before the constructor that reads it otherwise.
const bool kHasAvx = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
}();

// The same two coefficients of two cells, side by side.
[[gnu::target("avx")]] [[gnu::always_inline]] inline __m256d LoadTwo(const double* a,
                                                                     const double* b) {
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(a)), _mm_loadu_pd(b), 1);
}

[[gnu::target("avx")]] [[gnu::always_inline]] inline __m256d InVTwo(const double* a,
                                                                    const double* b, __m256d v) {
    __m256d r = _mm256_mul_pd(LoadTwo(a + 6, b + 6), v);
    r = _mm256_mul_pd(_mm256_add_pd(r, LoadTwo(a + 4, b + 4)), v);
    r = _mm256_mul_pd(_mm256_add_pd(r, LoadTwo(a + 2, b + 2)), v);
    return _mm256_add_pd(r, LoadTwo(a, b));
}

// Two positions at once, x and z of each side by side in one 256-bit register:
// the same multiplications and additions in the same order as
// EvaluateCellPair, so the same bits, at half the instructions. Returns how
// many positions it evaluated (all but an odd last one).
[[gnu::target("avx")]] size_t EvaluateFoundInTwos(const Found* found, size_t count, double* x,
                                                  double* z, int* codes) {
    size_t q = 0;
    for (; q + 2 <= count; q += 2) {
        const Found& a = found[q];
        const Found& b = found[q + 1];
        const __m256d u = _mm256_setr_pd(a.du, a.du, b.du, b.du);
        const __m256d v = _mm256_setr_pd(a.dv, a.dv, b.dv, b.dv);
        __m256d sum = _mm256_setzero_pd();
        sum = _mm256_add_pd(_mm256_mul_pd(sum, u), InVTwo(a.cell + 24, b.cell + 24, v));
        sum = _mm256_add_pd(_mm256_mul_pd(sum, u), InVTwo(a.cell + 16, b.cell + 16, v));
        sum = _mm256_add_pd(_mm256_mul_pd(sum, u), InVTwo(a.cell + 8, b.cell + 8, v));
        sum = _mm256_add_pd(_mm256_mul_pd(sum, u), InVTwo(a.cell, b.cell, v));
        const __m128d first = _mm256_castpd256_pd128(sum);
        const __m128d second = _mm256_extractf128_pd(sum, 1);
        _mm_storel_pd(x + a.k, first);
        _mm_storeh_pd(z + a.k, first);
        _mm_storel_pd(x + b.k, second);
        _mm_storeh_pd(z + b.k, second);
        codes[a.k] = 0;
        codes[b.k] = 0;
    }
    return q;
}
#endif

void LinearizeManyPaired(const LinDat& table, const double* columns, const double* rows, size_t n,
                         double* x, double* z, int* codes) {
    const LinMatrix& m = table.x;
    const double* gu = m.gridU.data();
    const double* gv = m.gridV.data();
    const double* pairs = table.forwardPairs.data();
    const size_t rowPairs = size_t(m.nv + 1) * kCoefficientsPerCell * 2;
    constexpr size_t kRun = 128;
    Found found[kRun];
    // Neighbouring positions mostly lie in the same cell: a position strictly
    // inside the previous one's cell takes it without a search (a position on
    // a node is searched, for the node's own cell).
    uint32_t i = 0;
    uint32_t j = 0;
    for (size_t first = 0; first < n; first += kRun) {
        const size_t last = std::min(n, first + kRun);
        size_t count = 0;
        for (size_t k = first; k < last; ++k) {
            const double u = columns[k];
            const double v = rows[k];
            // Written so that NaN counts as outside.
            if (!(u >= gu[0] && u <= gu[m.nu] && v >= gv[0] && v <= gv[m.nv])) {
                codes[k] = 1;
                continue;
            }
            if (!(u > gu[i] && u < gu[i + 1]))
                i = LookUpCell(m.lookupU, gu, m.nu, u);
            if (!(v > gv[j] && v < gv[j + 1]))
                j = LookUpCell(m.lookupV, gv, m.nv, v);
            found[count++] = {pairs + i * rowPairs + size_t(j) * kCoefficientsPerCell * 2,
                              u - gu[i], v - gv[j], k};
        }
        size_t q = 0;
#if defined(TARVIX_LINDAT_AVX)
        if (kHasAvx)
            q = EvaluateFoundInTwos(found, count, x, z, codes);
#endif
        for (; q < count; ++q) {
            const Found& f = found[q];
            const __m128d xz = EvaluateCellPair(f.cell, f.du, f.dv);
            _mm_storel_pd(x + f.k, xz);
            _mm_storeh_pd(z + f.k, xz);
            codes[f.k] = 0;
        }
    }
}

} // namespace
#endif

void LinearizeMany(const double* columns, const double* rows, size_t n, double* x, double* z,
                   int* codes, const LinDat& table) {
    const LinMatrix& mx = table.x;
    const LinMatrix& mz = table.z;
#if defined(__SSE2__)
    // The usual table: shared grids with their look-ups, both surfaces valid.
    if (table.SameForwardGrids && mx.valid && mz.valid && !mx.lookupU.bucketCell.empty() &&
        !mx.lookupV.bucketCell.empty() && !table.forwardPairs.empty()) {
        LinearizeManyPaired(table, columns, rows, n, x, z, codes);
        return;
    }
#endif
    for (size_t k = 0; k < n; ++k)
        codes[k] = Linearize(columns[k], rows[k], x[k], z[k], table);
}

int LinearizeInvers(double x, double z, double& column, double& row, const LinDat& table) {
    return EvaluatePair(table.column, table.row, false, x, z, column, row);
}

} // namespace tarvix
