#pragma once
// The rules of the teach-in dialog ("TeachIn Calibration"): the operator draws
// the calibration body as a polygon (the couple scheme) on a picture, assigns
// the scanners to its corners, gives each corner its scanner's measuring
// field and saves the scheme as a couple file. This object holds the scheme,
// the view (offset and zoom) and the mouse rules; the dialog only moves mouse
// events, menu commands and file names into it and shows what it says.
#include "calibration/CalibTeachInProperty.h"
#include "geometry/Point.h"
#include "view/LivePictureMapping.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tarvix {

class IMessagePresenter;
class TDlgProgramSettings;

// One row of the scanner type list ("Select scanner"), millimetres.
struct structQenScannerType {
    const char* Name;
    double XRangeAtBegin;
    double XRangeAtEnd;
    double ZRange;
    double ZRangeBegin;
};

inline constexpr std::array<structQenScannerType, 3> kQenScannerTypes{{
    {"Q3LN", 30, 52, 60, 68},
    {"Q3LN", 50, 110, 130, 83},
    {"Q3LN", 65, 145, 180, 120},
}};

// The direction (radians, in (-pi, pi]) in which the corner `vertex` points
// out of the polygon, given its two neighbours: away from the middle of the
// unit vectors towards them. A neighbour on the vertex itself counts as no
// direction.
double GetAngleOfThreeComplex(Point previous, Point vertex, Point next);

// The angle (degrees) of every vertex of `scheme`: the outward direction of
// each corner with 3 or more vertices, the normal of the segment (pointing
// up for a segment drawn from left to right) with 2, and 90 with one.
void ComputeTeachInAngles(std::vector<structCalibTeachInProperty>& scheme);

enum class TeachInMouseButton { Left, Right, Middle };

// What a mouse down asks of the dialog besides the repaint.
enum class TeachInClickResult {
    Nothing,        // a single click (or a pick)
    VertexAppended, // a double click beside every vertex
    OpenProperties, // a double click on a vertex: show the property window
};

// The contents of the vertex property window.
struct TTeachInVertexProperties {
    std::string X;         // mm, 3 decimals
    std::string Z;         // mm, 3 decimals
    int ScannerChoice = 4; // 0..3 "Scanner 1".."Scanner 4", 4 "Not used"
};

class TTechInCalibModel {
public:
    // Zoom spin box: tenths of a pixel per millimetre.
    static constexpr int kMinZoom = 1;
    static constexpr int kMaxZoom = 200;
    static constexpr int kDefaultZoom = 10;
    // A click closer than this to a vertex picks it, pixels.
    static constexpr double kPickDistance = 10.0;
    // A second click this many ms after the first is a double click.
    static constexpr uint32_t kDoubleClickMinMs = 11;
    static constexpr uint32_t kDoubleClickMaxMs = 299;

    explicit TTechInCalibModel(TDlgProgramSettings& settings);

    // --- the scheme
    const std::vector<structCalibTeachInProperty>& CoupleScheme() const { return scheme_; }
    // Replaces the scheme as it stands (angles as given); for tests and the
    // screenshot tour.
    void SetCoupleScheme(std::vector<structCalibTeachInProperty> scheme);
    // Index of the picked vertex, -1 for none.
    int CurrentVertex() const { return picked_ ? current_ : -1; }
    // Runs after every change of the scheme (the dialog hands the scheme to
    // its drawing thread).
    std::function<void(const std::vector<structCalibTeachInProperty>&)> OnSchemeChanged;

    // --- the view
    void SetPictureSize(int width, int height);
    int PictureWidth() const { return width_; }
    int PictureHeight() const { return height_; }
    // The zoom spin box's value, held within kMinZoom..kMaxZoom.
    void SetZoomPosition(int position);
    int ZoomPosition() const { return zoom_; }
    double PixelsPerMm() const { return ZoomOfPosition(zoom_); }
    // The picture's mapping, the same as the live picture's.
    TPictureMapping Mapping() const;
    int ViewOffsetX() const { return offsetX_; }
    int ViewOffsetY() const { return offsetY_; }
    // Where the millimetre point `p` lies on the picture (x real, y imaginary)
    // and the millimetre point under pixel (u, v).
    Point ToScreen(Point p) const;
    Point ToMillimetres(double u, double v) const;
    // The first showing: the view starts at (0, -h/2) once.
    void FirstShow();
    // "Reset view": the view offset becomes (0, -h/2), and the main picture's
    // stored offsets the same.
    void ResetView();

    // --- the mouse on the picture (pixels; tick = GetTickCount())
    TeachInClickResult MouseDown(TeachInMouseButton button, double u, double v, uint32_t tick);
    // True when the picture changed (a vertex moved or the view panned).
    bool MouseMove(double u, double v);
    void MouseUp() { dragging_ = false; }
    bool Dragging() const { return dragging_; }
    // The point under the mouse, mm (for display).
    Point MouseMillimetres() const { return mouseMm_; }

    // The vertex commands of the pop-up menu ("Delete current point", "Set
    // center point", "Add scanner to current edge...") are enabled while a
    // vertex is picked.
    bool VertexCommandsEnabled() const { return CurrentVertex() >= 0; }

    // --- the vertex property window
    TTeachInVertexProperties PropertiesOfCurrentVertex() const;
    // "Ok" of the property window: the picked vertex takes x and z; a scanner
    // choice 0..3 assigns that scanner to it and sets the scanner's teach-in
    // position at once, any other choice leaves the vertex without scanner.
    void CorrectPolygonPoint(double x, double z, int scannerChoice);
    // Recomputes every vertex angle and hands the scheme on.
    void CorrectAllAngleEdgesEmidietly();

    // --- pop-up menu commands
    void DeleteCurrentPoint();
    void UseCurrentVertexAsZeroPoint();
    void UseCenterOfMassAsCenterPoint();
    // Asks first; true when the scheme was emptied.
    bool DeleteCurrentCoupleScheme(IMessagePresenter& messages);
    void AddScannerToCurrentEdge(const structQenScannerType& type);
    void AddSameScannerTypeToAllEdges(const structQenScannerType& type);
    // "Save current calibration couple...": false when the file cannot be written.
    bool SaveCouple(const std::filesystem::path& file) const;
    // "Load calibration couple...": the scheme becomes the file's vertices and
    // the assigned scanners take their teach-in values. False (empty scheme)
    // for a file without vertices.
    bool LoadCouple(const std::filesystem::path& file);
    // The alignment's load: as LoadCouple, but a missing or empty file gives
    // its message through `messages` when given (no loop server runs).
    bool LoadDrawingFile(const std::filesystem::path& file, IMessagePresenter* messages);

private:
    void SchemeChanged();
    bool HasPick() const { return picked_ && current_ >= 0 && current_ < int(scheme_.size()); }

    TDlgProgramSettings& settings_;
    std::vector<structCalibTeachInProperty> scheme_;
    int current_ = -1;
    bool picked_ = false;
    Point pickedPosition_;

    int width_ = 0, height_ = 0;
    int zoom_ = kDefaultZoom;
    int offsetX_ = 0, offsetY_ = 0;
    bool shown_ = false;

    bool dragging_ = false;
    double downX_ = 0, downY_ = 0; // mouse-down position relative to the view offset
    bool clicked_ = false;         // a single click was noted
    uint32_t lastClick_ = 0;
    Point mouseMm_;
};

} // namespace tarvix
