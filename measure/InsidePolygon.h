#pragma once
#include <complex>
#include <span>

namespace tarvix {

// Crossing-number point-in-polygon test in the X/Z plane (real part X,
// imaginary part Z). The last vertex joins the first. A polygon with fewer
// than 3 vertices contains nothing. Points on a left or lower edge count as
// inside, points on a right or upper edge as outside, as usual for the test.
bool InsidePolygon(std::span<const std::complex<double>> polygon, std::complex<double> p);

} // namespace tarvix
