/*
 * Casts a ray from the point toward +X and counts the polygon edges it crosses; an odd count means
 * inside.
 */
#include "measure/InsidePolygon.h"

#include <algorithm>

namespace tarvix {

bool InsidePolygon(std::span<const std::complex<double>> polygon, std::complex<double> p) {
    const size_t n = polygon.size();
    if (n < 3)
        return false;
    const double px = p.real();
    const double pz = p.imag();
    unsigned crossings = 0;
    // Edge from vertex i to vertex i + 1; the last vertex joins the first.
    for (size_t i = 0, j = 1; i < n; ++i, j = (j + 1 == n) ? 0 : j + 1) {
        const double x1 = polygon[i].real();
        const double z1 = polygon[i].imag();
        const double x2 = polygon[j].real();
        const double z2 = polygon[j].imag();
        // Horizontal edges are skipped, since they would divide by zero below.
        if (z1 == z2)
            continue;
        // The half-open Z range (min, max] counts a vertex shared by two edges once.
        if (pz <= std::min(z1, z2) || pz > std::max(z1, z2) || px > std::max(x1, x2))
            continue;
        if (x1 == x2 || px <= (pz - z1) * (x2 - x1) / (z2 - z1) + x1)
            ++crossings;
    }
    return (crossings % 2) == 1;
}

} // namespace tarvix
