/*
 * Models a simulated conveyor scene in which shapes move through the laser plane with the belt
 * travel. Rays are cut against an optional belt slab, an optional body polygon and the shapes
 * currently in the plane. Scenes come from two built-in names or from JSON, and their objects may
 * be replaced by seeded random ones. ObjectsInPlane maps a travel onto each object's depth u, and
 * FirstHit takes the nearest hit over those objects. ViewArea and ViewVolume integrate the
 * cross-section the scanners can see, which TruthRecord reports beside the exact volume and the
 * encoder span.
 */
#include "sim/Scene.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <numbers>
#include <random>
#include <stdexcept>

namespace tarvix::sim {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = std::numbers::pi;
// The belt is a slab this thick below beltZ, so rays meet its top face at beltZ.
constexpr double kBeltThickness = 50.0;

// Overlap of two intervals; when they do not overlap, first ends up above last.
RayInterval Clip(RayInterval a, RayInterval b) {
    return {std::max(a.first, b.first), std::min(a.last, b.last)};
}

// The part of the ray with lo <= o + s d <= hi along one axis.
RayInterval Slab(double o, double d, double lo, double hi) {
    // A ray parallel to the axis is either inside the slab everywhere or nowhere, depending on its
    // origin.
    if (std::abs(d) < 1e-15)
        return (o >= lo && o <= hi) ? RayInterval{-kInf, kInf} : RayInterval{};
    // Entry and exit parameters; a negative direction reverses them, hence the swap.
    double s1 = (lo - o) / d, s2 = (hi - o) / d;
    if (s1 > s2)
        std::swap(s1, s2);
    return {s1, s2};
}

// Where a s^2 + b s + c >= 0 for a < 0 (or a = 0: a linear condition).
RayInterval NonNegativeQuadratic(double a, double b, double c) {
    // With no quadratic term the condition is b s + c >= 0, which holds beyond -c/b on the side
    // that b's sign selects.
    if (std::abs(a) < 1e-18) {
        if (std::abs(b) < 1e-18)
            return c >= 0 ? RayInterval{-kInf, kInf} : RayInterval{};
        return b > 0 ? RayInterval{-c / b, kInf} : RayInterval{-kInf, -c / b};
    }
    const double disc = b * b - 4 * a * c;
    // With a < 0 a negative discriminant means the parabola lies below zero everywhere, so the
    // interval is empty.
    if (disc < 0)
        return {};
    const double root = std::sqrt(disc);
    // Roots as q/a and c/q avoid subtracting nearly equal numbers. With a < 0 the quadratic is
    // non-negative between the roots. When q is 0, both roots collapse to s1.
    const double q = -0.5 * (b + std::copysign(root, b));
    double s1 = q / a, s2 = q != 0 ? c / q : s1;
    if (s1 > s2)
        std::swap(s1, s2);
    return {s1, s2};
}

RayInterval Ellipse(double cx, double cz, double a, double b, double ox, double oz, double dx,
                    double dz) {
    if (a <= 0 || b <= 0)
        return {};
    // Scaling by the half axes turns the ellipse into the unit circle, so the inside test becomes
    // a quadratic in s.
    const double X = (ox - cx) / a, Z = (oz - cz) / b, DX = dx / a, DZ = dz / b;
    // Inside where 1 - (X + s DX)^2 - (Z + s DZ)^2 >= 0.
    return NonNegativeQuadratic(-(DX * DX + DZ * DZ), -2 * (X * DX + Z * DZ), 1 - X * X - Z * Z);
}

// A missing key gives the fallback, but a present value that is not a number, JSON null included,
// throws.
double GetNumber(const nlohmann::json& j, const char* key, double fallback) {
    if (!j.contains(key))
        return fallback;
    if (!j.at(key).is_number())
        throw std::runtime_error(std::string("\"") + key + "\" must be a number");
    return j.at(key).get<double>();
}

// !(v > 0) also rejects NaN, and isfinite rejects infinity.
double NeedPositive(const nlohmann::json& j, const char* key) {
    if (!j.contains(key))
        throw std::runtime_error(std::string("object needs \"") + key + "\"");
    const double v = GetNumber(j, key, 0);
    if (!(v > 0) || !std::isfinite(v))
        throw std::runtime_error(std::string("\"") + key + "\" must be greater than 0");
    return v;
}

// A string names a built-in type. An object builds a custom type whose defaults match
// SensorType's. Casting truncates, so columns 1280.7 becomes 1280 and passes the check.
SensorType SensorFromJson(const nlohmann::json& j) {
    if (j.is_string()) {
        auto t = FindSensorType(j.get<std::string>());
        if (!t)
            throw std::runtime_error("unknown sensor type \"" + j.get<std::string>() + "\"");
        return *t;
    }
    SensorType t;
    t.name = j.value("name", std::string("custom"));
    t.columns = static_cast<int>(GetNumber(j, "columns", 1280));
    t.rows = static_cast<int>(GetNumber(j, "rows", 1024));
    t.zRangeBegin = GetNumber(j, "z_range_begin", 300);
    t.zRange = GetNumber(j, "z_range", 400);
    t.xRangeAtStart = GetNumber(j, "x_range_at_start", 300);
    t.xRangeAtEnd = GetNumber(j, "x_range_at_end", 500);
    if (t.columns != 1280 && t.columns != 2048)
        throw std::runtime_error("sensor columns must be 1280 or 2048");
    if (t.rows < 16 || t.rows > 2048)
        throw std::runtime_error("sensor rows must be 16..2048");
    if (!(t.zRange > 0) || !(t.zRangeBegin >= 0) || !(t.xRangeAtStart > 0) || !(t.xRangeAtEnd > 0))
        throw std::runtime_error("sensor ranges must be positive");
    return t;
}

SceneObject ObjectFromJson(const nlohmann::json& j) {
    if (!j.is_object())
        throw std::runtime_error("every object must be a JSON object");
    // A missing shape reads as an empty name and is reported as unknown.
    const auto kind = ShapeFromName(j.value("shape", std::string()));
    if (!kind)
        throw std::runtime_error("unknown shape \"" + j.value("shape", std::string()) + "\"");
    SceneObject o;
    o.kind = *kind;
    o.at = GetNumber(j, "at", 0);
    o.x = GetNumber(j, "x", 0);
    o.z = GetNumber(j, "z", 0);
    switch (o.kind) {
    case ShapeKind::Box:
    case ShapeKind::EllipticCylinder:
    case ShapeKind::Heap:
        o.width = NeedPositive(j, "width");
        o.height = NeedPositive(j, "height");
        o.length = NeedPositive(j, "length");
        break;
    case ShapeKind::Cylinder:
        o.width = o.height = NeedPositive(j, "diameter");
        o.length = NeedPositive(j, "length");
        break;
    // The height of a frustum is its larger diameter, so the bounding size covers both ends.
    case ShapeKind::Frustum:
        o.width = NeedPositive(j, "diameter");
        o.diameterEnd = NeedPositive(j, "diameter_end");
        o.height = std::max(o.width, o.diameterEnd);
        o.length = NeedPositive(j, "length");
        break;
    case ShapeKind::Sphere:
        o.width = o.height = o.length = NeedPositive(j, "diameter");
        break;
    }
    return o;
}

// Builds a built-in object; x and z keep their defaults.
SceneObject Make(ShapeKind kind, double at, double w, double h, double len, double d2 = 0) {
    SceneObject o;
    o.kind = kind;
    o.at = at;
    o.width = w;
    o.height = h;
    o.length = len;
    o.diameterEnd = d2;
    return o;
}

} // namespace

const char* ShapeName(ShapeKind kind) {
    switch (kind) {
    case ShapeKind::Box:
        return "box";
    case ShapeKind::Cylinder:
        return "cylinder";
    case ShapeKind::Frustum:
        return "frustum";
    case ShapeKind::EllipticCylinder:
        return "elliptic_cylinder";
    case ShapeKind::Heap:
        return "heap";
    case ShapeKind::Sphere:
        return "sphere";
    }
    // Reached only for values outside the listed kinds.
    return "?";
}

// Linear search that inverts ShapeName, so every name ShapeName gives parses back to its kind.
std::optional<ShapeKind> ShapeFromName(const std::string& name) {
    for (ShapeKind k : {ShapeKind::Box, ShapeKind::Cylinder, ShapeKind::Frustum,
                        ShapeKind::EllipticCylinder, ShapeKind::Heap, ShapeKind::Sphere})
        if (name == ShapeName(k))
            return k;
    return std::nullopt;
}

double SceneObject::Length() const {
    // A sphere's extent along the travel is its diameter in width.
    return kind == ShapeKind::Sphere ? width : length;
}

RayInterval SceneObject::Intersect(double u, double ox, double oz, double dx, double dz,
                                   std::optional<double> belt) const {
    // u is the depth behind the object's front. Outside [0, Length] the object is not in the
    // plane.
    if (u < 0 || u > Length())
        return {};
    switch (kind) {
    case ShapeKind::Box: {
        // On a belt each shape rests on it, so its centre is raised by half its height. Without a
        // belt, z is the centre.
        const double zc = belt ? *belt + height / 2 : z;
        return Clip(Slab(ox, dx, x - width / 2, x + width / 2),
                    Slab(oz, dz, zc - height / 2, zc + height / 2));
    }
    case ShapeKind::Cylinder: {
        const double r = width / 2;
        return Ellipse(x, belt ? *belt + r : z, r, r, ox, oz, dx, dz);
    }
    case ShapeKind::Frustum: {
        // The radius changes linearly from width/2 at u 0 to diameterEnd/2 at u length. For
        // diameters 220 and 160 over 800, u 400 gives r 95.
        const double r = (width + (diameterEnd - width) * u / length) / 2;
        return Ellipse(x, belt ? *belt + r : z, r, r, ox, oz, dx, dz);
    }
    case ShapeKind::EllipticCylinder: {
        const double a = width / 2, b = height / 2;
        return Ellipse(x, belt ? *belt + b : z, a, b, ox, oz, dx, dz);
    }
    case ShapeKind::Sphere: {
        const double R = width / 2;
        // The sphere's cut through the plane has radius sqrt(R^2 - (u - R)^2). For R 90 it is 0 at
        // u 0, 90 at u 90, and about 77.9 at u 45.
        const double rho = std::sqrt(std::max(0.0, R * R - (u - R) * (u - R)));
        return Ellipse(x, belt ? *belt + R : z, rho, rho, ox, oz, dx, dz);
    }
    case ShapeKind::Heap: {
        // Inside where z >= base and z <= base + h (1 - (2 (x - cx) / w)^2).
        const double base = belt ? *belt : z - height / 2;
        // k makes the parabolic top fall to the base at X = +-width/2.
        const double k = 4 * height / (width * width);
        const double X = ox - x;
        const RayInterval above = Slab(oz, dz, base, kInf);
        // This expands base + h - k (X + s dx)^2 - (oz + s dz) >= 0 into a quadratic in s; a < 0
        // holds whenever dx is nonzero.
        const RayInterval below = NonNegativeQuadratic(-k * dx * dx, -2 * k * X * dx - dz,
                                                       base + height - k * X * X - oz);
        return Clip(above, below);
    }
    }
    return {};
}

double SceneObject::Volume() const {
    switch (kind) {
    case ShapeKind::Box:
        return width * height * length;
    case ShapeKind::Cylinder:
        return kPi * width * width / 4 * length;
    case ShapeKind::Frustum: {
        const double r0 = width / 2, r1 = diameterEnd / 2;
        return kPi * length * (r0 * r0 + r0 * r1 + r1 * r1) / 3;
    }
    case ShapeKind::EllipticCylinder:
        return kPi * width / 2 * height / 2 * length;
    case ShapeKind::Heap:
        // The area under the parabola is 2/3 of width times height.
        return 2.0 / 3.0 * width * height * length;
    case ShapeKind::Sphere: {
        const double R = width / 2;
        return 4.0 / 3.0 * kPi * R * R * R;
    }
    }
    return 0;
}

nlohmann::json SceneObject::Dimensions() const {
    switch (kind) {
    case ShapeKind::Box:
    case ShapeKind::EllipticCylinder:
    case ShapeKind::Heap:
        // The keys match those ObjectFromJson reads for each shape. A frustum's height is left out
        // because it is derived.
        return {{"width", width}, {"height", height}, {"length", length}};
    case ShapeKind::Cylinder:
        return {{"diameter", width}, {"length", length}};
    case ShapeKind::Frustum:
        return {{"diameter", width}, {"diameter_end", diameterEnd}, {"length", length}};
    case ShapeKind::Sphere:
        return {{"diameter", width}};
    }
    return {};
}

// The cycle length is the farthest object end plus gapAfter. With no objects it is just gapAfter.
// For ring4 the objects end at 4600.
double Scene::Period() const {
    double end = 0;
    for (const SceneObject& o : objects)
        end = std::max(end, o.at + o.Length());
    return end + gapAfter;
}

std::vector<std::pair<double, double>> Scene::MeasureWay() const {
    // With a belt, the area is the belt width from 20 mm below the belt to 100 mm above the
    // tallest object or maxHeight.
    if (beltZ) {
        double top = limits.maxHeight;
        for (const SceneObject& o : objects)
            top = std::max(top, o.height);
        const double w = beltWidth / 2, z0 = *beltZ - 20, z1 = *beltZ + top + 100;
        return {{-w, z0}, {w, z0}, {w, z1}, {-w, z1}};
    }
    // Without a belt, a square around the origin covers maxWidth and maxHeight and each object's
    // offset plus half its size, with a 60 mm margin.
    double m = std::max(limits.maxWidth, limits.maxHeight) / 2 + 60;
    for (const SceneObject& o : objects)
        m = std::max(m, std::max(std::abs(o.x) + o.width / 2, std::abs(o.z) + o.height / 2) + 60);
    return {{-m, -m}, {m, -m}, {m, m}, {-m, m}};
}

std::optional<Scene> BuiltinScene(const std::string& name) {
    Scene s;
    s.name = name;
    if (name == "ring4") {
        // Four scanners at 90 degree steps around the pass line; the pass line
        // lies in the middle of every scanner's measuring field.
        const SensorType t = *FindSensorType("1280");
        // Scanner i sits at angle 90 i on a circle of this radius and is turned by the same angle.
        // At angle 0 it sits at (0, r) and looks toward -z, so the origin lies at the middle of
        // its depth range.
        const double r = t.zRangeBegin + t.zRange / 2;
        for (int i = 0; i < 4; ++i) {
            const double a = 90.0 * i * kPi / 180;
            s.scanners.push_back({-r * std::sin(a), r * std::cos(a), 90.0 * i, t});
        }
        s.limits = {};
        s.objects = {Make(ShapeKind::Cylinder, 200, 200, 200, 600),
                     Make(ShapeKind::Frustum, 1100, 220, 220, 800, 160),
                     Make(ShapeKind::Box, 2200, 180, 120, 400),
                     Make(ShapeKind::EllipticCylinder, 2900, 200, 140, 500),
                     Make(ShapeKind::Sphere, 3700, 180, 180, 180),
                     Make(ShapeKind::Heap, 4200, 200, 120, 400)};
        // Moves the box 10 mm off the pass line.
        s.objects[2].x = 10;
        return s;
    }
    if (name == "belt1") {
        // One scanner 1200 mm above a belt, looking straight down.
        const SensorType t = *FindSensorType("2048");
        s.scanners.push_back({0, 1200, 0, t});
        s.beltZ = 0;
        s.beltWidth = 1000;
        s.limits = {80, 700, 450, 200, 1500, 150, 500};
        s.objects = {Make(ShapeKind::Box, 200, 400, 200, 600),
                     Make(ShapeKind::Heap, 1000, 700, 250, 1500),
                     Make(ShapeKind::Cylinder, 2800, 300, 300, 800),
                     Make(ShapeKind::Frustum, 3900, 350, 350, 900, 250),
                     Make(ShapeKind::Sphere, 5100, 300, 300, 300),
                     Make(ShapeKind::EllipticCylinder, 5700, 400, 250, 600)};
        return s;
    }
    // Unknown names give nothing, so LoadScene then tries them as a file path.
    return std::nullopt;
}

Scene SceneFromJson(const nlohmann::json& j) {
    if (!j.is_object())
        throw std::runtime_error("a scene must be a JSON object");
    Scene s;
    s.name = j.value("name", std::string("scene"));
    s.speed = GetNumber(j, "speed", s.speed);
    s.countsPerMm = GetNumber(j, "counts_per_mm", s.countsPerMm);
    // Only the sign matters: any negative value gives -1, and anything else, missing included,
    // gives 1.
    s.direction = GetNumber(j, "direction", 1) < 0 ? -1 : 1;
    s.rate = GetNumber(j, "rate", s.rate);
    s.gapAfter = GetNumber(j, "gap_after", s.gapAfter);
    s.repeat = j.value("repeat", true);
    s.noise = GetNumber(j, "noise", 0);
    s.dropout = GetNumber(j, "dropout", 0);
    if (!(s.speed > 0) || !(s.countsPerMm > 0) || !(s.rate > 0) || s.rate > 100000)
        throw std::runtime_error("speed and counts_per_mm must be > 0, rate 0..100000 Hz");
    if (s.noise < 0 || s.dropout < 0 || s.dropout > 1 || s.gapAfter < 0)
        throw std::runtime_error("noise, gap_after must be >= 0 and dropout 0..1");
    // A belt block enables the belt even without "z", which then defaults to 0.
    if (j.contains("belt")) {
        const auto& b = j.at("belt");
        s.beltZ = GetNumber(b, "z", 0);
        s.beltWidth = GetNumber(b, "width", s.beltWidth);
    }
    if (!j.contains("scanners") || !j.at("scanners").is_array() || j.at("scanners").empty() ||
        j.at("scanners").size() > 4)
        throw std::runtime_error("a scene needs 1..4 \"scanners\"");
    for (const auto& sj : j.at("scanners")) {
        ScannerPose p;
        p.x = GetNumber(sj, "x", 0);
        p.z = GetNumber(sj, "z", 0);
        p.angleDeg = GetNumber(sj, "angle", 0);
        // Each scanner defaults to the built-in "1280" type.
        p.type = SensorFromJson(sj.contains("sensor") ? sj.at("sensor") : nlohmann::json("1280"));
        s.scanners.push_back(p);
    }
    if (j.contains("limits")) {
        const auto& l = j.at("limits");
        s.limits.minSize = GetNumber(l, "min_size", s.limits.minSize);
        s.limits.maxWidth = GetNumber(l, "max_width", s.limits.maxWidth);
        s.limits.maxHeight = GetNumber(l, "max_height", s.limits.maxHeight);
        s.limits.minLength = GetNumber(l, "min_length", s.limits.minLength);
        s.limits.maxLength = GetNumber(l, "max_length", s.limits.maxLength);
        s.limits.minGap = GetNumber(l, "min_gap", s.limits.minGap);
        s.limits.maxGap = GetNumber(l, "max_gap", s.limits.maxGap);
    }
    if (j.contains("objects")) {
        if (!j.at("objects").is_array())
            throw std::runtime_error("\"objects\" must be an array");
        for (const auto& oj : j.at("objects"))
            s.objects.push_back(ObjectFromJson(oj));
    }
    // GenerateObjects clears the list, so "random" replaces any objects given under "objects". A
    // fractional count is truncated.
    if (j.contains("random")) {
        const auto& r = j.at("random");
        GenerateObjects(s, static_cast<int>(GetNumber(r, "count", 10)),
                        static_cast<uint64_t>(GetNumber(r, "seed", 1)));
    }
    return s;
}

Scene LoadScene(const std::string& nameOrPath) {
    // Built-in names win over files with the same name.
    if (auto s = BuiltinScene(nameOrPath))
        return *s;
    std::ifstream in(nameOrPath);
    if (!in)
        throw std::runtime_error("no built-in scene and no file named \"" + nameOrPath + "\"");
    nlohmann::json j;
    try {
        in >> j;
    } catch (const nlohmann::json::exception& e) {
        // Parse errors are rethrown with the file name attached.
        throw std::runtime_error("scene file \"" + nameOrPath + "\": " + e.what());
    }
    return SceneFromJson(j);
}

void GenerateObjects(Scene& scene, int n, uint64_t seed) {
    if (n < 0 || n > 100000)
        throw std::runtime_error("random object count must be 0..100000");
    std::mt19937_64 rng(seed);
    // Uniform in [lo, hi] from the raw generator, the same on every library.
    auto uniform = [&](double lo, double hi) {
        // The top 53 bits scaled by 2^-53 give a fraction in [0, 1).
        return lo + (hi - lo) * static_cast<double>(rng() >> 11) * 0x1.0p-53;
    };
    const ObjectLimits& l = scene.limits;
    // Round shapes use one diameter for both width and height, so it is kept within both limits.
    const double maxRound = std::min(l.maxWidth, l.maxHeight);
    scene.objects.clear();
    // The draws come in a fixed order per object: kind, length, sizes, x, z (only without a belt),
    // then the next gap. The same seed therefore gives the same scene.
    double at = uniform(l.minGap, l.maxGap);
    for (int i = 0; i < n; ++i) {
        const auto kind = static_cast<ShapeKind>(rng() % 6);
        SceneObject o;
        o.kind = kind;
        o.at = at;
        o.length = uniform(l.minLength, l.maxLength);
        switch (kind) {
        case ShapeKind::Box:
        case ShapeKind::EllipticCylinder:
        case ShapeKind::Heap:
            o.width = uniform(l.minSize, l.maxWidth);
            o.height = uniform(l.minSize, l.maxHeight);
            break;
        case ShapeKind::Cylinder:
            o.width = o.height = uniform(l.minSize, maxRound);
            break;
        case ShapeKind::Frustum:
            o.width = uniform(l.minSize, maxRound);
            // The end diameter never exceeds the start diameter, so height = width is the larger
            // one.
            o.diameterEnd = uniform(l.minSize, o.width);
            o.height = o.width;
            break;
        case ShapeKind::Sphere:
            o.width = o.height = o.length = uniform(l.minSize, maxRound);
            break;
        }
        o.x = uniform(-20, 20);
        if (!scene.beltZ)
            o.z = uniform(-20, 20);
        scene.objects.push_back(o);
        // Each object starts after the previous one's length plus a fresh gap.
        at += o.Length() + uniform(l.minGap, l.maxGap);
    }
}

std::vector<ObjectInPlane> ObjectsInPlane(const Scene& scene, double travel) {
    const double period = scene.Period();
    double local = travel;
    if (scene.repeat && period > 0)
        local = travel - std::floor(travel / period) * period;
    std::vector<ObjectInPlane> in;
    for (const SceneObject& o : scene.objects) {
        const double u = local - o.at;
        if (u >= 0 && u <= o.Length())
            in.push_back({&o, u});
    }
    return in;
}

std::optional<double> FirstHit(const Scene& scene, const std::vector<ObjectInPlane>& objects,
                               double ox, double oz, double dx, double dz) {
    double best = kInf;
    auto take = [&](RayInterval r) {
        // Only intervals that reach in front of the origin count. The entry value is taken, and it
        // is negative when the origin lies inside a shape.
        if (!r.Empty() && r.last >= 0)
            best = std::min(best, r.first);
    };
    if (scene.beltZ)
        take(Clip(Slab(ox, dx, -scene.beltWidth / 2, scene.beltWidth / 2),
                  Slab(oz, dz, *scene.beltZ - kBeltThickness, *scene.beltZ)));
    const BodyPolygon& body = scene.body;
    // Each body edge counts by its crossing distance alone, as a boundary rather than a solid.
    for (size_t k = 0; k < body.size(); ++k) {
        // o + s d = a + t (b - a), 0 <= t <= 1.
        const auto [ax, az] = body[k];
        const auto [bx, bz] = body[(k + 1) % body.size()];
        const double ex = bx - ax, ez = bz - az;
        const double det = ex * dz - ez * dx;
        if (std::abs(det) < 1e-15)
            continue;
        // Cramer's rule on s d - t e = a - o; edges parallel to the ray were skipped above.
        const double s = (ex * (az - oz) - ez * (ax - ox)) / det;
        const double t = (dx * (az - oz) - dz * (ax - ox)) / det;
        if (s >= 0 && t >= 0 && t <= 1)
            best = std::min(best, s);
    }
    for (const ObjectInPlane& o : objects)
        take(o.object->Intersect(o.u, ox, oz, dx, dz, scene.beltZ));
    if (best == kInf)
        return std::nullopt;
    return best;
}

BodyPolygon SquareBody(double side) {
    // The square is turned 45 degrees with its corners on the axes at half the diagonal. Side 100
    // gives h of about 70.71.
    const double h = std::sqrt(2.0) * side / 2;
    return {{0, h}, {-h, 0}, {0, -h}, {h, 0}};
}

BodyPolygon LoadBody(const std::string& name) {
    if (name == "square")
        return SquareBody(100);
    // This is a prefix test. stod reads the leading number, so "square:12abc" gives side 12. Text
    // that does not parse leaves side 0, which is rejected.
    if (name.rfind("square:", 0) == 0) {
        double side = 0;
        try {
            side = std::stod(name.substr(7));
        } catch (const std::exception&) {
        }
        if (!(side > 0) || !std::isfinite(side))
            throw std::runtime_error("the side of a square body must be a number above 0");
        return SquareBody(side);
    }
    std::ifstream in(name);
    if (!in)
        throw std::runtime_error("no body \"" + name + "\" (square, square:SIDE or a JSON file)");
    nlohmann::json j;
    try {
        in >> j;
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error("body file \"" + name + "\": " + e.what());
    }
    if (!j.is_object() || !j.contains("vertices") || !j.at("vertices").is_array())
        throw std::runtime_error("a body file needs \"vertices\": [[x, z], ...]");
    BodyPolygon body;
    for (const auto& v : j.at("vertices")) {
        if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number())
            throw std::runtime_error("every vertex of a body is [x, z]");
        body.emplace_back(v[0].get<double>(), v[1].get<double>());
    }
    // Fewer than 3 vertices enclose no area.
    if (body.size() < 3)
        throw std::runtime_error("a body needs at least 3 vertices");
    return body;
}

double VertexDirection(const BodyPolygon& body, size_t k) {
    const size_t n = body.size();
    const auto [vx, vz] = body[k];
    const auto [px, pz] = body[(k + n - 1) % n];
    const auto [qx, qz] = body[(k + 1) % n];
    const double lp = std::hypot(px - vx, pz - vz), lq = std::hypot(qx - vx, qz - vz);
    // Half the sum of the unit vectors to the neighbours points into the body.
    const double mx = (px - vx) / lp + (qx - vx) / lq, mz = (pz - vz) / lp + (qz - vz) / lq;
    // Negating the inward sum gives the outward bisector's angle at the vertex.
    return std::atan2(-mz, -mx);
}

size_t VertexSeenBy(const Scene& scene, size_t scanner) {
    const ScannerPose& p = scene.scanners.at(scanner);
    size_t best = 0;
    double bestDot = -kInf;
    for (size_t k = 0; k < scene.body.size(); ++k) {
        const auto [vx, vz] = scene.body[k];
        const double a = VertexDirection(scene.body, k);
        const double d = std::hypot(p.x - vx, p.z - vz);
        // This is the cosine between the vertex's outward direction and the direction to the
        // scanner. The largest wins, ties keep the lower index, and an empty body gives 0.
        const double dot = (std::cos(a) * (p.x - vx) + std::sin(a) * (p.z - vz)) / d;
        if (dot > bestDot) {
            bestDot = dot;
            best = k;
        }
    }
    return best;
}

namespace {

// The point from which a scanner looks, in the common frame: the apex of
// its fan of rays. A sensor whose rays are parallel looks from far away.
std::pair<double, double> ViewPoint(const ScannerPose& pose) {
    const SensorType& t = pose.type;
    const double h0 = t.xRangeAtStart / 2, h1 = (t.xRangeAtEnd - t.xRangeAtStart) / 2 / t.zRange;
    // Distance of the apex along the viewing direction (negative: behind
    // the sensor), where the field's half width h0 + h1 (z - zRangeBegin) is 0.
    const double apex = std::abs(h1) > 1e-12 ? t.zRangeBegin - h0 / h1 : -1e9;
    // The sensor reports (x, -distance), turned by the pose angle and moved
    // to the pose position.
    const double a = pose.angleDeg * kPi / 180;
    // The scanner-frame point (0, -apex) rotated by the pose angle gives (apex sin a, -apex cos
    // a).
    return {apex * std::sin(a) + pose.x, -apex * std::cos(a) + pose.z};
}

// An ellipse with centre (cx, cz) and half axes a, b, seen from p: the
// x-range of the arc p sees, and the area between the belt and the upper
// half of the ellipse over an x-range.
struct EllipseView {
    double cx, cz, a, b;

    std::pair<double, double> Seen(std::pair<double, double> p) const {
        // In units of the half axes the ellipse is the unit circle; the
        // rays from p graze it at the angles phi0 +- acos(1 / |p|).
        const double px = (p.first - cx) / a, pz = (p.second - cz) / b;
        const double d = std::hypot(px, pz);
        // From inside or on the ellipse, the whole width counts.
        if (!(d > 1))
            return {cx - a, cx + a};
        // From 2 half axes straight above, phi0 is 90 degrees and spread is 60, so the view covers
        // cx +- 0.866 a.
        const double phi0 = std::atan2(pz, px), spread = std::acos(1 / d);
        const double t1 = cx + a * std::cos(phi0 - spread), t2 = cx + a * std::cos(phi0 + spread);
        // Beyond its widest point p sees the side down to the graze.
        return {p.first <= cx - a ? cx - a : std::min(t1, t2),
                p.first >= cx + a ? cx + a : std::max(t1, t2)};
    }
    double Area(double belt, double x0, double x1) const {
        auto g = [](double t) {
            t = std::clamp(t, -1.0, 1.0);
            // This is the antiderivative of sqrt(1 - t^2); clamping holds it at its end values
            // outside the ellipse.
            return (t * std::sqrt(1 - t * t) + std::asin(t)) / 2;
        };
        // Over the full width, g adds pi/2, so a cylinder on the belt gives 2 r^2 + pi r^2 / 2:
        // the area under its top, shadow included.
        return (cz - belt) * (x1 - x0) + a * b * (g((x1 - cx) / a) - g((x0 - cx) / a));
    }
};

} // namespace

double ViewArea(const Scene& scene, const SceneObject& o, double u) {
    if (!scene.beltZ || u < 0 || u > o.Length())
        return 0;
    const double belt = *scene.beltZ;
    std::vector<std::pair<double, double>> points;
    for (const ScannerPose& pose : scene.scanners)
        points.push_back(ViewPoint(pose));
    // The x-range all scanners together see, and the area beneath the upper
    // surface over it.
    auto seen = [&](auto&& rangeFrom) {
        double x0 = kInf, x1 = -kInf;
        for (const auto& p : points) {
            // The spans of all scanners merge into one span from the leftmost to the rightmost
            // edge, even if they do not overlap.
            const auto [l, r] = rangeFrom(p);
            x0 = std::min(x0, l);
            x1 = std::max(x1, r);
        }
        return std::pair{x0, x1};
    };
    auto ellipse = [&](EllipseView e) {
        const auto [x0, x1] = seen([&](const auto& p) { return e.Seen(p); });
        return e.Area(belt, x0, x1);
    };
    switch (o.kind) {
    case ShapeKind::Box:
        // Seen from above the level top covers the whole width.
        return o.width * o.height;
    case ShapeKind::Heap: {
        // Top at x: belt + h - k X^2 (X from the centre). From p the rays
        // graze it where k X^2 - 2 k px X - (pz - belt - h) = 0.
        const double h = o.height, k = 4 * h / (o.width * o.width), w2 = o.width / 2;
        const auto [x0, x1] = seen([&](const auto& p) {
            const double px = p.first - o.x, rest = p.second - belt - h;
            // A negative square root argument means p is not above the top, and the spread becomes
            // 0.
            const double spread = std::sqrt(std::max(0.0, px * px + rest / k));
            return std::pair{std::max(-w2, px - spread), std::min(w2, px + spread)};
        });
        // This is the antiderivative of h X - k X^2. Over the full width it gives h w - h w / 3 =
        // 2/3 w h, which matches Volume.
        auto f = [&](double X) { return h * X - k * X * X * X / 3; };
        return x1 > x0 ? f(x1) - f(x0) : 0;
    }
    case ShapeKind::Cylinder: {
        const double r = o.width / 2;
        return ellipse({o.x, belt + r, r, r});
    }
    case ShapeKind::Frustum: {
        const double r = (o.width + (o.diameterEnd - o.width) * u / o.length) / 2;
        return ellipse({o.x, belt + r, r, r});
    }
    case ShapeKind::EllipticCylinder:
        return ellipse({o.x, belt + o.height / 2, o.width / 2, o.height / 2});
    case ShapeKind::Sphere: {
        const double R = o.width / 2;
        const double rho = std::sqrt(std::max(0.0, R * R - (u - R) * (u - R)));
        // At the poles the cut has zero radius, so nothing is seen.
        return rho > 0 ? ellipse({o.x, belt + R, rho, rho}) : 0;
    }
    }
    return 0;
}

double ViewVolume(const Scene& scene, const SceneObject& o) {
    if (o.kind != ShapeKind::Frustum && o.kind != ShapeKind::Sphere)
        return ViewArea(scene, o, o.Length() / 2) * o.Length(); // the same cut all along
    // Simpson's rule over u = L (1 - cos phi) / 2, which smooths the ends of
    // round shapes (a sphere's cut grows like a square root at its poles).
    constexpr int kIntervals = 2048;
    // With u = L (1 - cos phi) / 2, du = L sin phi / 2 dphi, and phi runs over [0, pi]. Simpson's
    // rule needs the even count 2048 with weights 1, 4, 2, ..., 4, 1.
    const double L = o.Length(), h = kPi / kIntervals;
    double sum = 0;
    for (int i = 0; i <= kIntervals; ++i) {
        const double phi = i * h;
        const double weight = (i == 0 || i == kIntervals) ? 1 : (i % 2 ? 4 : 2);
        sum += weight * ViewArea(scene, o, L * (1 - std::cos(phi)) / 2) * L * std::sin(phi) / 2;
    }
    return sum * h / 3;
}

int64_t EncoderAt(const Scene& scene, double travel) {
    // Travel 12.34 mm at 10 counts/mm rounds to 123, and direction -1 makes it -123.
    return static_cast<int64_t>(std::llround(travel * scene.countsPerMm)) * scene.direction;
}

nlohmann::json TruthRecord(const Scene& scene, size_t object, int64_t pass, uint64_t index) {
    const SceneObject& o = scene.objects.at(object);
    // The object's front in this pass; pass 2 with period 5000 and at 1100 gives 11100.
    const double front = static_cast<double>(pass) * scene.Period() + o.at;
    nlohmann::json j = {{"index", index},
                        {"object", object},
                        {"pass", pass},
                        {"shape", ShapeName(o.kind)},
                        {"dimensions", o.Dimensions()},
                        {"x", o.x},
                        {"volume_mm3", o.Volume()},
                        {"length_mm", o.Length()},
                        {"encoder_first", EncoderAt(scene, front)},
                        {"encoder_last", EncoderAt(scene, front + o.Length())}};
    // Belt scenes add the volume the scanners can see, while free scenes add the object's z
    // instead.
    if (scene.beltZ)
        j["top_volume_mm3"] = ViewVolume(scene, o);
    else
        j["z"] = o.z;
    return j;
}

} // namespace tarvix::sim
