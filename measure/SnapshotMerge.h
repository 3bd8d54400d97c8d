#pragma once
#include "measure/CalibrationTransform.h"

#include <array>
#include <complex>
#include <cstdint>
#include <span>

namespace tarvix {

// Shapes of the merged profile: point k of scanner s sits at s * 1280 + k.
inline constexpr int kMergeScanners = 4;
inline constexpr int kMergeScannerPoints = 1280;
inline constexpr int kMergedPoints = kMergeScanners * kMergeScannerPoints;
inline constexpr int kMergeWays = 4;

// One scanner's profile as the profile store holds it.
struct ScannerProfileView {
    const std::complex<double>* Points = nullptr; // 1280 points
    const uint8_t* Intensities = nullptr;         // 1280 values
};

// All scanners' points of one scan index in the common coordinate system,
// mirrored for display, with the intensity of each point beside it.
struct MergedProfile {
    std::array<std::complex<double>, kMergedPoints> Points{};
    std::array<uint8_t, kMergedPoints> Intensities{};
    // Per scanner: mean intensity of its points with data (integer division, 0 if none).
    std::array<uint32_t, kMergeScanners> MeanIntensity{};
};

struct MergeOptions {
    int Scanners = 0;        // scanners in use, 0..4
    bool HideObject = false; // the operator hides the object: all points (0, 0)
    bool Transform = true;   // false in capture mode and in the calibration type
    bool MirrorX = false;
    bool MirrorY = false;
    const CCalibrationTransform* Transforms = nullptr; // one per scanner
};

// Merges the scanners' profiles into `out`. Scanners beyond `Scanners` and
// the whole profile with HideObject give (0, 0) points.
void MergeProfiles(std::span<const ScannerProfileView> scanners, const MergeOptions& options,
                   MergedProfile& out);

// Capture buffer of the calibration: per scanner, the untransformed point
// where its mirrored merged point lies in the scanner's calibration polygon
// (or everywhere when the scanner has no polygon of 3 or more vertices),
// (0, 0) elsewhere. `polygons` holds one polygon per scanner.
void CapturePoints(std::span<const ScannerProfileView> scanners, int scannerCount,
                   const MergedProfile& merged,
                   std::span<const std::span<const std::complex<double>>> polygons,
                   std::array<std::complex<double>, kMergedPoints>& capture);

// The part of the merged profile that lies in one measure way: every point
// with data inside `polygon` is copied to the same index, all others are
// (0, 0). Returns the number of copied points; `intensitySum` gets the sum
// of their intensities.
int DistributeToWay(const MergedProfile& merged, std::span<const std::complex<double>> polygon,
                    std::array<std::complex<double>, kMergedPoints>& wayPoints,
                    uint64_t& intensitySum);

} // namespace tarvix
