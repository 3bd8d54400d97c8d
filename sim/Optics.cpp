/*
 * Models a sensor type's geometry and serialises it into a binary table. SensorGeometry maps a
 * pixel (column, row) to a point (x, z): the row sets the depth through a blend of a linear and a
 * quadratic term, and the column scales across a width that grows linearly with depth. RowOf
 * inverts the depth mapping. BuildTable writes a signature and then typed blocks, each behind a
 * type-and-size header; the forward block holds x and z as polynomials in (column, row),
 * re-expanded around every node of a grid.
 */
#include "sim/Optics.h"

#include "sim/Wire.h"

#include <array>
#include <cmath>
#include <cstring>
#include <string_view>

namespace tarvix::sim {

namespace {

constexpr uint32_t kBlockId = 1, kBlockRange = 2, kBlockForward = 3, kBlockInfo = 5,
                   kBlockRegisters = 6;

// A polynomial in (u, v) with degree at most 3 in each, p[a][b] for u^a v^b.
using Poly = std::array<std::array<double, 4>, 4>;

// Returns C(n, k) from Pascal's triangle; both indices must stay within 0..3.
double Binomial(int n, int k) {
    static constexpr double kTable[4][4] = {{1, 0, 0, 0}, {1, 1, 0, 0}, {1, 2, 1, 0}, {1, 3, 3, 1}};
    return kTable[n][k];
}

// Coefficients of p expanded around (u0, v0): p(u0 + du, v0 + dv) = sum c[a][b] du^a dv^b.
Poly Reexpand(const Poly& p, double u0, double v0) {
    // Applies the binomial theorem to each term: (u0 + du)^a splits into C(a, i) u0^(a−i) du^i.
    // E.g. p = u² at u0 = 3 gives c[0][0] = 9, c[1][0] = 6, c[2][0] = 1. Since std::pow(0, 0) is
    // 1, a node at 0 leaves p unchanged.
    Poly c{};
    for (int a = 0; a < 4; ++a)
        for (int b = 0; b < 4; ++b) {
            if (p[a][b] == 0)
                continue;
            for (int i = 0; i <= a; ++i)
                for (int j = 0; j <= b; ++j)
                    c[i][j] += p[a][b] * Binomial(a, i) * std::pow(u0, a - i) * Binomial(b, j) *
                               std::pow(v0, b - j);
        }
    return c;
}

void AppendMatrix(std::vector<uint8_t>& out, const Poly& p, const std::vector<double>& gu,
                  const std::vector<double>& gv) {
    // Writes the cell counts in u and then v, then the grid nodes, then for each node (u outer, v
    // inner) the 16 re-expanded coefficients, a outer and b inner. That is 128 bytes per node, the
    // size BuildTable counts.
    AppendU32(out, static_cast<uint32_t>(gu.size() - 1));
    AppendU32(out, static_cast<uint32_t>(gv.size() - 1));
    for (double u : gu)
        AppendF64(out, u);
    for (double v : gv)
        AppendF64(out, v);
    for (double u : gu)
        for (double v : gv) {
            const Poly c = Reexpand(p, u, v);
            for (int a = 0; a < 4; ++a)
                for (int b = 0; b < 4; ++b)
                    AppendF64(out, c[a][b]);
        }
}

std::vector<double> Grid(double last, int cells) {
    std::vector<double> g(static_cast<size_t>(cells) + 1);
    for (int i = 0; i <= cells; ++i)
        g[static_cast<size_t>(i)] = last * i / cells;
    // Gives cells + 1 evenly spaced nodes from 0 to last, with the last set exactly so that
    // rounding cannot leave it short. E.g. last 1279 with 4 cells gives 0, 319.75, 639.5, 959.25,
    // 1279.
    g.back() = last;
    return g;
}

void AppendBlockHeader(std::vector<uint8_t>& out, uint32_t type, size_t size) {
    AppendU32(out, type);
    AppendU32(out, static_cast<uint32_t>(size));
}

void AppendBytes(std::vector<uint8_t>& out, const void* data, size_t n) {
    const size_t at = out.size();
    out.resize(at + n);
    std::memcpy(out.data() + at, data, n);
}

void AppendText(std::vector<uint8_t>& out, uint32_t type, std::string_view text) {
    // The size counts the terminating zero byte that is pushed after the text.
    AppendBlockHeader(out, type, text.size() + 1);
    AppendBytes(out, text.data(), text.size());
    out.push_back(0);
}

} // namespace

std::optional<SensorType> FindSensorType(const std::string& name) {
    // Only the names "1280" and "2048" are known; any other name gives no type.
    if (name == "1280")
        return SensorType{"1280", 1280, 1024, 300, 400, 300, 500};
    if (name == "2048")
        return SensorType{"2048", 2048, 2048, 500, 800, 600, 1000};
    return std::nullopt;
}

SensorGeometry::SensorGeometry(const SensorType& type) : type_(type) {
    // h0_ is the half width at the start of the range, and h1_ is how much it grows per mm of
    // depth. Centre and half span are both (columns − 1) / 2, so column 0 maps to t = −1 and the
    // last column to +1; e.g. 1280 columns give 639.5.
    h0_ = type.xRangeAtStart * 0.5;
    h1_ = (type.xRangeAtEnd - type.xRangeAtStart) * 0.5 / type.zRange;
    center_ = (type.columns - 1) * 0.5;
    halfSpan_ = (type.columns - 1) * 0.5;
}

double SensorGeometry::HalfWidth(double z) const {
    return h0_ + h1_ * (z - type_.zRangeBegin);
}

SensorPoint SensorGeometry::RayOrigin(double column) const {
    const double t = (column - center_) / halfSpan_;
    // x = t·HalfWidth(z) is a straight line in z. At z = 0 it is t(h0 − h1·zRangeBegin), and it
    // moves by t·h1 per mm, which is the slope RayDirection returns.
    return {t * (h0_ - h1_ * type_.zRangeBegin), 0.0};
}

SensorPoint SensorGeometry::RayDirection(double column) const {
    const double t = (column - center_) / halfSpan_;
    return {t * h1_, 1.0};
}

double SensorGeometry::ZOfRow(double row) const {
    const double q = (row - FirstRow()) / (LastRow() - FirstRow());
    // q runs from 0 to 1 between the first and the last row, so z runs from zRangeBegin to
    // zRangeBegin + zRange: linear in q with weight a_, quadratic with weight 1 − a_.
    return type_.zRangeBegin + type_.zRange * (a_ * q + (1 - a_) * q * q);
}

SensorPoint SensorGeometry::PointAt(double column, double row) const {
    const double z = ZOfRow(row);
    return {(column - center_) / halfSpan_ * HalfWidth(z), z};
}

std::optional<double> SensorGeometry::RowOf(double z) const {
    const double w = (z - type_.zRangeBegin) / type_.zRange;
    // The negated test also rejects NaN, and depths outside the range have no row.
    if (!(w >= 0.0 && w <= 1.0))
        return std::nullopt;
    const double b = 1 - a_;
    // Takes the positive root of (1 − a_) q² + a_ q − w = 0, which inverts ZOfRow.
    const double q = (-a_ + std::sqrt(a_ * a_ + 4 * b * w)) / (2 * b);
    return FirstRow() + q * (LastRow() - FirstRow());
}

std::vector<uint8_t> SensorGeometry::BuildTable(uint64_t sensorId, int cellsU, int cellsV) const {
    // z(r) and x(c, r) as polynomials in (c, r): q = (r - r0) / D.
    const double r0 = FirstRow(), D = LastRow() - FirstRow();
    const double zb = type_.zRangeBegin, zr = type_.zRange, b = 1 - a_;
    // z = zb + zr (a q + b q^2) with q = (r - r0) / D, expanded in powers of r.
    const double z0 = zb + zr * (-a_ * r0 / D + b * r0 * r0 / (D * D));
    const double z1 = zr * (a_ / D - 2 * b * r0 / (D * D));
    const double z2 = zr * b / (D * D);
    Poly zp{};
    zp[0][0] = z0;
    zp[0][1] = z1;
    zp[0][2] = z2;
    // x = t(c) h(z(r)), t(c) = (c - center) / halfSpan, h(z) = h0 + h1 (z - zb).
    const double g0 = h0_ + h1_ * (z0 - zb), g1 = h1_ * z1, g2 = h1_ * z2;
    Poly xp{};
    const double g[3] = {g0, g1, g2};
    // x is t(c) times h(z(r)) = g0 + g1 r + g2 r². Since t is linear in c, each power of r gets a
    // c¹ and a c⁰ term.
    for (int k = 0; k < 3; ++k) {
        xp[1][k] = g[k] / halfSpan_;
        xp[0][k] = -center_ / halfSpan_ * g[k];
    }

    std::vector<uint8_t> out;
    const char magic[8] = {'L', 'I', 'N', '1', 'D', 'D', 0, 0};
    AppendBytes(out, magic, sizeof magic);

    AppendBlockHeader(out, kBlockId, 8);
    AppendU32(out, static_cast<uint32_t>(sensorId));
    // Writes the 64-bit id as two 32-bit words, low word first.
    AppendU32(out, static_cast<uint32_t>(sensorId >> 32));

    // The 44 bytes are four floats, then a zero word and the column count, then five zero words.
    AppendBlockHeader(out, kBlockRange, 44);
    AppendF32(out, static_cast<float>(type_.zRangeBegin));
    AppendF32(out, static_cast<float>(type_.zRange));
    AppendF32(out, static_cast<float>(type_.xRangeAtStart));
    AppendF32(out, static_cast<float>(type_.xRangeAtEnd));
    AppendU32(out, 0);
    AppendU32(out, static_cast<uint32_t>(type_.columns));
    for (int i = 0; i < 5; ++i)
        AppendU32(out, 0);

    const std::vector<double> gu = Grid(type_.columns - 1, cellsU);
    const std::vector<double> gv = Grid(type_.rows - 1, cellsV);
    // Counts the two cell counts, 8 bytes per grid node and 128 bytes per grid point. E.g. 4 × 4
    // cells give 8 + 40 + 40 + 25·128 = 3288, and the block, which holds x and then z, is 6576
    // bytes.
    const size_t matrix = 8 + gu.size() * 8 + gv.size() * 8 + gu.size() * gv.size() * 128;
    AppendBlockHeader(out, kBlockForward, 2 * matrix);
    AppendMatrix(out, xp, gu, gv);
    AppendMatrix(out, zp, gu, gv);

    AppendText(out, kBlockInfo, "tarvix_scanner_sim sensor " + type_.name);
    AppendText(out, kBlockRegisters,
               "columns=" + std::to_string(type_.columns) + " rows=" + std::to_string(type_.rows));
    return out;
}

} // namespace tarvix::sim
