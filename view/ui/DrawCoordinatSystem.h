#pragma once
// The scanner calibration window's picture: a fixed pixel grid every 10
// pixels around the image centre, the two axes with ticks and arrow heads, and
// millimetre labels for the window's scale (pixels per millimetre).
#include <QImage>

namespace tarvix {

// Draws the grid over the whole of `image`. `scale` is the scale slider's
// position, 1..30 pixels per millimetre (values below 1 count as 1).
void DrawCoordinatSystem(QImage& image, int scale);

} // namespace tarvix
