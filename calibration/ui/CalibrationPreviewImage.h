#pragma once
// Renders one preview of the alignment's progress window into an image.
#include "calibration/CalibrationPreview.h"

#include <QImage>

namespace tarvix {

// Scanner colours of the previews: red, green, blue, maroon for scanners 0..3.
QColor PreviewScannerColour(int scanner);

// The raw preview (`aligned` false: every scanner's points in its own frame,
// with the apex and the two flank lines found, and the axes) or the aligned
// one (the points as the values found move them, on the calibration grid
// around the origin), as the latest computed snapshot of `run` showed them.
QImage RenderCalibrationPreview(const CCalibrationRun& run, int scanners, bool aligned,
                                const PreviewMapping& mapping);

} // namespace tarvix
