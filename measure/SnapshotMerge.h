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

// One measure way's part of the merged profile: every point with data inside
// the way's polygon keeps its index, all others are (0, 0).
struct WayTarget {
    std::span<const std::complex<double>> Polygon; // empty: the way takes no part
    std::complex<double>* Points = nullptr;        // its 5120 points; null: only counted
    int Count = 0;                                 // out: points inside the polygon
    uint64_t IntensitySum = 0;                     // out: the sum of their intensities
};

// Merges the scanners' profiles into `out` and cuts the merged profile into
// the ways of `ways` that have a polygon, in one pass over the points.
// Scanners beyond `Scanners` and the whole profile with HideObject give
// (0, 0) points.
void MergeAndDistribute(std::span<const ScannerProfileView> scanners, const MergeOptions& options,
                        MergedProfile& out, std::span<WayTarget> ways);

// Cuts a merged profile (a replayed one) into the ways of `ways` that have a
// polygon, in one pass over the points.
void DistributeToWays(const MergedProfile& merged, std::span<WayTarget> ways);

// Capture buffer of the calibration: per scanner, the untransformed point
// where its mirrored merged point lies in the scanner's calibration polygon
// (or everywhere when the scanner has no polygon of 3 or more vertices),
// (0, 0) elsewhere. `polygons` holds one polygon per scanner.
void CapturePoints(std::span<const ScannerProfileView> scanners, int scannerCount,
                   const MergedProfile& merged,
                   std::span<const std::span<const std::complex<double>>> polygons,
                   std::array<std::complex<double>, kMergedPoints>& capture);

} // namespace tarvix
