#pragma once
// The live picture of one scanner in the scanner settings dialog: its
// measuring field, its field of view, its profile and the intensity of every
// point, mapped onto a W x H picture. Only pixel positions are computed here;
// the dialog paints them into an image.
//
// Mapping: G = (W - 1) / XRangeAtEnd pixels per mm across, V = (H - 1) /
// ZRange pixels per mm in depth. A point (x, zs) in the snapshot convention
// (zs = -z) lies at column cx = W * 0.5 + x * G + 0.5 and row
// ry = (-zs - ZRangeBegin) * V; every position is truncated to an integer.
#include "measure/Limits.h"
#include "scanner/FrameDecode.h"
#include "scanner/FrameStream.h"

#include <array>
#include <cstdint>
#include <vector>

namespace tarvix {

// Colours as 0xBBGGRR.
inline constexpr uint32_t kLiveMeasuringFieldColor = 0xC0C0C0; // grey
inline constexpr uint32_t kLiveFieldOfViewColor = 0x0000FF;    // red
inline constexpr uint32_t kLiveProfileColor = 0xFFFFFF;        // white
inline constexpr uint32_t kLiveIntensityColor = 0x00FFFF;      // yellow

struct PixelPoint {
    int x = 0;
    int y = 0;
    bool operator==(const PixelPoint&) const = default;
};

// A line from one pixel to another, both ends drawn.
struct PixelLine {
    PixelPoint from;
    PixelPoint to;
    bool operator==(const PixelLine&) const = default;
};

// What the picture shows. Black everywhere else; all black when !Drawn.
struct TLivePicture {
    int Width = 0;
    int Height = 0;
    bool Drawn = false;
    // Grey: near edge (row 1), far edge (row H - 1), left side, right side.
    std::array<PixelLine, 4> MeasuringField{};
    // Red: the near edge and the far edge of the field of view, if known.
    std::vector<PixelLine> FieldOfView;
    // White: a filled 3 x 3 square around each point, from (cx - 1, ry - 1)
    // to (cx + 1, ry + 1).
    std::vector<PixelPoint> Profile;
    // Yellow: for each point the pixel at column cx and row
    // H - intensity * (H - 1) / 255 (integer arithmetic).
    std::vector<PixelPoint> Intensity;
};

// What the picture needs of the scanner besides its profile.
struct TLiveField {
    bool Connected = false;
    LinRange Range;
    FieldOfView Fov;
};

// Maps `points` and `intensities` (kProfilePoints each; a point with x = 0 is
// not drawn) onto a width x height picture. Nothing is drawn for a scanner
// that is not connected or whose table gives no XRangeAtEnd or ZRange.
// `picture` keeps its storage from call to call.
void MapLivePicture(int width, int height, const TLiveField& field, const Point* points,
                    const uint8_t* intensities, TLivePicture& picture);

} // namespace tarvix
