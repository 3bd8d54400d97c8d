// The conveyor scene: scanner poses, the belt and the objects that pass the
// laser plane, with the true values of every object.
//
// Common frame: x across the conveyor, z up, y along the conveyor; the laser
// plane is y = 0. The belt moves the objects through the plane; at belt travel
// s the plane cuts an object at its local position u = s - at (0..length).
#pragma once

#include "sim/Optics.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvix::sim {

enum class ShapeKind { Box, Cylinder, Frustum, EllipticCylinder, Heap, Sphere };

const char* ShapeName(ShapeKind kind);
std::optional<ShapeKind> ShapeFromName(const std::string& name);

// An interval of the ray parameter inside a solid; empty when first > last.
struct RayInterval {
    double first = 1;
    double last = 0;
    bool Empty() const { return first > last; }
};

// One object. The cross-section at every u is convex: a rectangle (box), an
// ellipse (cylinder, frustum, elliptic cylinder, sphere) or a parabolic arch
// on a flat base (heap).
struct SceneObject {
    ShapeKind kind = ShapeKind::Box;
    double at = 0;          // belt travel at which the front reaches the laser plane
    double x = 0;           // centre across the conveyor
    double z = 0;           // centre height (free pass); on a belt the object rests on it
    double width = 0;       // box, heap, elliptic cylinder; diameter of round shapes
    double height = 0;      // box, heap, elliptic cylinder
    double length = 0;      // along the conveyor (a sphere's is its diameter)
    double diameterEnd = 0; // frustum: diameter at the back (width = at the front)

    // Length along the conveyor.
    double Length() const;
    // Where the ray origin + s * direction is inside the cross-section at u.
    RayInterval Intersect(double u, double ox, double oz, double dx, double dz,
                          std::optional<double> belt) const;
    // True volume (mm^3).
    double Volume() const;
    // The shape's dimensions for the truth record.
    nlohmann::json Dimensions() const;
};

// A scanner of the scene: its pose in the common frame (position and the angle
// by which its viewing direction is turned from straight down, counter-clockwise
// when looking along the conveyor, degrees) and its sensor type.
struct ScannerPose {
    double x = 0;
    double z = 0;
    double angleDeg = 0;
    SensorType type;
};

// Limits for randomly generated objects.
struct ObjectLimits {
    double minSize = 60;
    double maxWidth = 240;
    double maxHeight = 240;
    double minLength = 100;
    double maxLength = 900;
    double minGap = 100;
    double maxGap = 400;
};

// A calibration body: a prism standing in the laser plane (it does not move
// with the belt), its cross-section a polygon given by its vertices in order
// (x, z in the common frame).
using BodyPolygon = std::vector<std::pair<double, double>>;

struct Scene {
    std::string name;
    std::vector<ScannerPose> scanners;
    double speed = 500;          // mm/s
    double countsPerMm = 10;     // encoder counts per mm of travel
    int direction = 1;           // +1: counts rise as the belt moves, -1: they fall
    double rate = 500;           // line rate of the master scanner (Hz)
    std::optional<double> beltZ; // height of the belt surface, if there is a belt
    double beltWidth = 1000;
    std::vector<SceneObject> objects;
    double gapAfter = 400; // free travel after the last object before the scene repeats
    bool repeat = true;
    BodyPolygon body;   // calibration body; empty: none
    double noise = 0;   // standard deviation of the range noise (mm)
    double dropout = 0; // probability that a column has no peak
    ObjectLimits limits;

    // Travel of one pass of the scene.
    double Period() const;
    // Polygon of the measure way in the common frame.
    std::vector<std::pair<double, double>> MeasureWay() const;
};

// The built-in scenes "ring4" and "belt1", or a JSON scene file.
std::optional<Scene> BuiltinScene(const std::string& name);
Scene SceneFromJson(const nlohmann::json& j);
Scene LoadScene(const std::string& nameOrPath);

// Replaces the objects with n random objects drawn from seed.
void GenerateObjects(Scene& scene, int n, uint64_t seed);

// An object cut by the laser plane at local position u.
struct ObjectInPlane {
    const SceneObject* object;
    double u;
};

// The objects of the current pass in the laser plane at belt travel s.
std::vector<ObjectInPlane> ObjectsInPlane(const Scene& scene, double travel);

// The square calibration body of side `side`, centred on the pass line and
// turned so that corner k lies at k × 90° from the top: each scanner of
// "ring4" looks at one corner.
BodyPolygon SquareBody(double side);
// A calibration body: "square" (side 100), "square:SIDE" or a JSON file
// {"vertices": [[x, z], ...]} with at least 3 vertices. Throws on bad input.
BodyPolygon LoadBody(const std::string& name);

// The vertex of the body that scanner `scanner` looks at: the one whose
// outward bisector points most nearly at the scanner.
size_t VertexSeenBy(const Scene& scene, size_t scanner);
// Direction (radians) in which vertex k of the body points: its outward bisector.
double VertexDirection(const BodyPolygon& body, size_t k);

// The first hit of the ray origin + s * direction (s >= 0) with the belt, the
// calibration body or one of the given objects. Returns s.
std::optional<double> FirstHit(const Scene& scene, const std::vector<ObjectInPlane>& objects,
                               double ox, double oz, double dx, double dz);

// What the scanners of a belt scene can see of an object: the object and the
// space it hides beneath it. Each scanner looks from the apex of its fan of
// rays, so it sees a round object down to where its rays graze it, not down
// to its widest point. ViewArea is, for the object cut at u, the area between
// the belt and the object's upper surface across the width the scanners see
// of it (mm^2); ViewVolume is its integral over the object's length (mm^3).
// Both assume the scanners look from above the object.
double ViewArea(const Scene& scene, const SceneObject& object, double u);
double ViewVolume(const Scene& scene, const SceneObject& object);

// Truth record of object i in pass k.
nlohmann::json TruthRecord(const Scene& scene, size_t object, int64_t pass, uint64_t index);

// Encoder count at belt travel s.
int64_t EncoderAt(const Scene& scene, double travel);

} // namespace tarvix::sim
