/*
 * Keeps the taught-in calibration body being edited. It holds the polygon of vertices in scheme_,
 * the view mapping between millimetres and the picture, and the mouse and menu commands that
 * change them. After a vertex position changes, CorrectAllAngleEdgesEmidietly recomputes every
 * vertex's outward direction with ComputeTeachInAngles and tells the view through OnSchemeChanged.
 * A mouse press picks the first vertex within kPickDistance pixels; the commands on the current
 * vertex check HasPick first. Loading also copies the corners assigned to scanners into the
 * teach-in settings.
 */
#include "calibration/TechInCalibModel.h"

#include "calibration/CoupleFile.h"
#include "config/ProgramSettings.h"
#include "platform/MessagePresenter.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarvix {

namespace {

constexpr double kPi = std::numbers::pi;

// The unit vector along `d`; a zero vector stays zero.
Point Unit(Point d) {
    const double length = std::abs(d);
    return length > 0 ? d / length : Point();
}

} // namespace

double GetAngleOfThreeComplex(Point previous, Point vertex, Point next) {
    // The direction points from a point inside the corner out through the vertex. For vertex (1,
    // 1) with neighbours (0, 1) and (1, 0), u1 = (−1, 0) and u2 = (0, −1), middle = (0.5, 0.5),
    // and atan2(0.5, 0.5) gives π/4. Collinear or coincident neighbours make middle equal to
    // vertex, and atan2(0, 0) gives 0.
    const Point u1 = Unit(previous - vertex);
    const Point u2 = Unit(next - vertex);
    const Point middle = vertex + (u1 + u2) * 0.5;
    return std::atan2(vertex.imag() - middle.imag(), vertex.real() - middle.real());
}

void ComputeTeachInAngles(std::vector<structCalibTeachInProperty>& scheme) {
    const size_t n = scheme.size();
    if (n >= 3) {
        std::vector<Point> p(n);
        for (size_t i = 0; i < n; ++i)
            p[i] = scheme[i].point;
        // Neighbours wrap around, so vertex 0's previous vertex is vertex n−1.
        for (size_t i = 0; i < n; ++i)
            scheme[i].Angle =
                GetAngleOfThreeComplex(p[(i + n - 1) % n], p[i], p[(i + 1) % n]) * 180 / kPi;
    } else if (n == 2) {
        // Two vertices both get the direction of the line from the left one to the right one plus
        // 90°: (0, 0) and (10, 0) give 90°. An empty scheme is left as it is.
        const bool firstLeft = scheme[0].point.real() <= scheme[1].point.real();
        const Point from = scheme[firstLeft ? 0 : 1].point;
        const Point to = scheme[firstLeft ? 1 : 0].point;
        const double a = std::atan2(to.imag() - from.imag(), to.real() - from.real());
        scheme[0].Angle = scheme[1].Angle = (a + kPi / 2) * 180 / kPi;
    } else if (n == 1) {
        scheme[0].Angle = 90;
    }
}

TTechInCalibModel::TTechInCalibModel(TDlgProgramSettings& settings) : settings_(settings) {}

void TTechInCalibModel::SetCoupleScheme(std::vector<structCalibTeachInProperty> scheme) {
    scheme_ = std::move(scheme);
    picked_ = false;
    current_ = -1;
    SchemeChanged();
}

void TTechInCalibModel::SchemeChanged() {
    if (OnSchemeChanged)
        OnSchemeChanged(scheme_);
}

// --- view

void TTechInCalibModel::SetPictureSize(int width, int height) {
    // Negative sizes are stored as 0.
    width_ = std::max(width, 0);
    height_ = std::max(height, 0);
}

void TTechInCalibModel::SetZoomPosition(int position) {
    zoom_ = std::clamp(position, kMinZoom, kMaxZoom);
}

TPictureMapping TTechInCalibModel::Mapping() const {
    return {width_, height_, PixelsPerMm(), offsetX_, offsetY_};
}

Point TTechInCalibModel::ToScreen(Point p) const {
    return Mapping().ToScreen(p);
}

Point TTechInCalibModel::ToMillimetres(double u, double v) const {
    return Mapping().ToMillimetres(u, v);
}

void TTechInCalibModel::FirstShow() {
    if (shown_)
        return;
    // Only the first call places the view; later calls keep what the operator panned to. A
    // 400-pixel-high picture gives offsetY_ −200.
    shown_ = true;
    offsetX_ = 0;
    offsetY_ = -height_ / 2;
}

void TTechInCalibModel::ResetView() {
    offsetX_ = 0;
    offsetY_ = -height_ / 2;
    // Unlike FirstShow, the reset view is also stored in the settings.
    settings_.XPictureOffset = 0.0;
    settings_.ZPictureOffset = static_cast<double>(offsetY_);
}

// --- mouse

TeachInClickResult TTechInCalibModel::MouseDown(TeachInMouseButton button, double u, double v,
                                                uint32_t tick) {
    // The mouse position in mm is kept for every button; a double click appends the vertex there.
    mouseMm_ = ToMillimetres(u, v);
    if (button == TeachInMouseButton::Left) {
        dragging_ = true;
        // The press is stored relative to the current offset, so a later move can give either a
        // vertex shift or a new pan offset.
        downX_ = u - offsetX_;
        downY_ = v - offsetY_;
    }
    picked_ = false;
    current_ = -1;
    // Every press drops the old pick. The distance is in screen pixels, so the reach in mm shrinks
    // as the zoom grows.
    for (size_t i = 0; i < scheme_.size(); ++i) {
        if (std::abs(ToScreen(scheme_[i].point) - Point(u, v)) < kPickDistance) {
            current_ = static_cast<int>(i);
            picked_ = true;
            pickedPosition_ = scheme_[i].point;
            break;
        }
    }
    // Only the left button makes double clicks: a right click opens the
    // pop-up menu and must not add a vertex as well.
    if (button != TeachInMouseButton::Left)
        return TeachInClickResult::Nothing;
    // Unsigned ticks keep the difference right across a wrap. A left press counts as the second
    // click only when it comes kDoubleClickMinMs..kDoubleClickMaxMs after the stored one;
    // otherwise it becomes the new first click.
    const uint32_t since = tick - lastClick_;
    if (!clicked_ || since < kDoubleClickMinMs || since > kDoubleClickMaxMs) {
        clicked_ = true;
        lastClick_ = tick;
        return TeachInClickResult::Nothing;
    }
    // A double click on a vertex opens its properties; anywhere else it appends an unassigned
    // vertex at the mouse.
    if (HasPick())
        return TeachInClickResult::OpenProperties;
    structCalibTeachInProperty vertex;
    vertex.point = mouseMm_;
    vertex.Angle = 0;
    vertex.ScannerIndex = kNoTeachInScanner;
    scheme_.push_back(vertex);
    // The new vertex changes its neighbours' corners: their angles follow at
    // once, so a scheme saved now carries the directions it shows.
    CorrectAllAngleEdgesEmidietly();
    return TeachInClickResult::VertexAppended;
}

bool TTechInCalibModel::MouseMove(double u, double v) {
    mouseMm_ = ToMillimetres(u, v);
    if (!dragging_)
        return false;
    // The pixel distance since the press, divided by the pixels per mm, moves the vertex, with z
    // flipped because v grows downwards. At 2 px/mm, 20 px right and 10 px down move it +10 mm in
    // x and −5 mm in z.
    if (HasPick()) {
        const double k = PixelsPerMm();
        const double dx = (u - offsetX_) - downX_, dy = (v - offsetY_) - downY_;
        scheme_[size_t(current_)].point = pickedPosition_ + Point(dx / k, -dy / k);
        CorrectAllAngleEdgesEmidietly();
        return true;
    }
    // With no pick the drag pans the view, keeping the pressed point under the cursor.
    offsetX_ = static_cast<int>(std::lround(u - downX_));
    offsetY_ = static_cast<int>(std::lround(v - downY_));
    return true;
}

// --- property window

TTeachInVertexProperties TTechInCalibModel::PropertiesOfCurrentVertex() const {
    TTeachInVertexProperties p;
    if (!HasPick())
        return p;
    const structCalibTeachInProperty& v = scheme_[size_t(current_)];
    p.X = fmt::format("{:.3f}", v.point.real());
    p.Z = fmt::format("{:.3f}", v.point.imag());
    // Any index outside 0..3 shows as choice 4, no scanner.
    p.ScannerChoice = v.ScannerIndex >= 0 && v.ScannerIndex < 4 ? v.ScannerIndex : 4;
    return p;
}

void TTechInCalibModel::CorrectPolygonPoint(double x, double z, int scannerChoice) {
    if (!HasPick())
        return;
    structCalibTeachInProperty& v = scheme_[size_t(current_)];
    v.point = Point(x, z);
    // A chosen scanner also gets this position as its teach-in offsets. TeachInAngle, the angles
    // and OnSchemeChanged are not touched here.
    if (scannerChoice >= 0 && scannerChoice < 4) {
        v.ScannerIndex = scannerChoice;
        settings_.XTeachInXOffset[scannerChoice] = x;
        settings_.YTeachInXOffset[scannerChoice] = z;
    } else {
        v.ScannerIndex = kNoTeachInScanner;
    }
}

void TTechInCalibModel::CorrectAllAngleEdgesEmidietly() {
    ComputeTeachInAngles(scheme_);
    SchemeChanged();
}

// --- menu commands

void TTechInCalibModel::DeleteCurrentPoint() {
    if (!HasPick())
        return;
    // current_ is an index into scheme_ here, because HasPick was checked above.
    scheme_.erase(scheme_.begin() + current_);
    // The pick stays on the same index (now the next vertex) while there is
    // one; deleting the last vertex leaves nothing picked.
    if (current_ >= int(scheme_.size())) {
        picked_ = false;
        current_ = -1;
    } else {
        pickedPosition_ = scheme_[size_t(current_)].point;
    }
    CorrectAllAngleEdgesEmidietly();
}

void TTechInCalibModel::UseCurrentVertexAsZeroPoint() {
    if (!HasPick())
        return;
    // The scheme is shifted so that the picked vertex lands on (0, 0); pickedPosition_ follows, so
    // a drag in progress stays consistent.
    const Point zero = scheme_[size_t(current_)].point;
    for (auto& v : scheme_)
        v.point -= zero;
    pickedPosition_ = scheme_[size_t(current_)].point;
    CorrectAllAngleEdgesEmidietly();
}

void TTechInCalibModel::UseCenterOfMassAsCenterPoint() {
    if (!HasPick())
        return;
    Point sum;
    for (const auto& v : scheme_)
        sum += v.point;
    // This is the mean of the vertices, not the area centroid: (0, 0), (10, 0) and (10, 10) give
    // (20/3, 10/3).
    const Point centre = sum / static_cast<double>(scheme_.size());
    for (auto& v : scheme_)
        v.point -= centre;
    pickedPosition_ = scheme_[size_t(current_)].point;
    CorrectAllAngleEdgesEmidietly();
}

bool TTechInCalibModel::DeleteCurrentCoupleScheme(IMessagePresenter& messages) {
    if (!messages.Ask("Do you really want to delete current couple scheme?", "Tarvix"))
        return false;
    SetCoupleScheme({});
    return true;
}

namespace {
// Copies the scanner type's four field ranges into the vertex; position, scanner index and angle
// stay.
void SetRanges(structCalibTeachInProperty& v, const structQenScannerType& type) {
    v.ScannerXRangeAtStart = type.XRangeAtBegin;
    v.ScannerXRangeAtEnd = type.XRangeAtEnd;
    v.ScannerZRange = type.ZRange;
    v.ScannerZRangeBegin = type.ZRangeBegin;
}
} // namespace

void TTechInCalibModel::AddScannerToCurrentEdge(const structQenScannerType& type) {
    if (!HasPick())
        return;
    SetRanges(scheme_[size_t(current_)], type);
    SchemeChanged();
}

void TTechInCalibModel::AddSameScannerTypeToAllEdges(const structQenScannerType& type) {
    for (auto& v : scheme_)
        SetRanges(v, type);
    SchemeChanged();
}

bool TTechInCalibModel::SaveCouple(const std::filesystem::path& file) const {
    // The scheme is only written; nothing in the model changes, and a failure is logged.
    if (!WriteCoupleFile(file, scheme_)) {
        spdlog::error("teach-in: cannot write the couple file \"{}\"", file.string());
        return false;
    }
    spdlog::info("teach-in: wrote {} vertices to \"{}\"", scheme_.size(), file.string());
    return true;
}

bool TTechInCalibModel::LoadCouple(const std::filesystem::path& file) {
    // The name is used as given, without the settings-directory lookup of the free
    // LoadDrawingFile. A failed read clears the edited scheme.
    auto vertices = ReadCoupleFile(file);
    if (!vertices) {
        spdlog::warn("teach-in: \"{}\" holds no vertex", file.string());
        SetCoupleScheme({});
        return false;
    }
    // The angles stored in the file go into the settings as read and are not recomputed.
    for (const auto& v : *vertices) {
        if (v.ScannerIndex < 0 || v.ScannerIndex > 3)
            continue;
        settings_.XTeachInXOffset[v.ScannerIndex] = v.point.real();
        settings_.YTeachInXOffset[v.ScannerIndex] = v.point.imag();
        settings_.TeachInAngle[v.ScannerIndex] = v.Angle;
    }
    SetCoupleScheme(std::move(*vertices));
    return true;
}

bool TTechInCalibModel::LoadDrawingFile(const std::filesystem::path& file,
                                        IMessagePresenter* messages) {
    std::vector<structCalibTeachInProperty> vertices;
    // On failure `vertices` stays empty, so the edited scheme is cleared as well.
    const bool ok = tarvix::LoadDrawingFile(file, settings_, messages, &vertices);
    SetCoupleScheme(std::move(vertices));
    return ok;
}

} // namespace tarvix
