// Commissioning on loopback: an unaligned station of four scanners around the
// pass line, the square calibration body standing in the laser plane, and the
// PLC stand-in asking for the calibration job and starting it, as a PLC does
// with a station that has no screen. The stored alignment must put every
// scanner's view of the body onto the true square, and the station must then
// measure the scene's objects as well as a station aligned by hand does.
#include "E2eSession.h"
#include "SceneChecks.h"

#include "calibration/TechInCalibModel.h"
#include "config/ProgramSettings.h"
#include "geometry/Point.h"
#include "measure/CalibrationTransform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>

namespace tarvix::e2e {
namespace {

using tarvix::Point;

// How far the found alignment may put a point of the body from where it is.
// Measured with a range noise of 0.1 mm: 0.002 to 0.012 mm per scanner over
// two runs (0.017 mm on the objects' surfaces). 0.1 mm leaves room for other
// noise draws and still fails an apex found one column (0.3 mm) off.
constexpr double kAlignmentTolMm = 0.1;

// The latest answer block the client printed, if any.
std::optional<nlohmann::json> LastAnswer(const std::string& out) {
    std::optional<nlohmann::json> last;
    for (const auto& line : Lines(out)) {
        auto j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_object() && j.value("type", "") == "answer")
            last = std::move(j);
    }
    return last;
}

// The calibration reports through LastMeasuredObj: the first report of a
// program is object index 1.
bool Reported(const std::string& clientOut) {
    const auto a = LastAnswer(clientOut);
    return a && (*a)["LastMeasuredObj"] == 1;
}

// A scanner's transform into the common system as x -> A x + b.
struct Affine {
    Point c1, c2, b; // A's columns and the shift
    Point Apply(Point p) const { return c1 * p.real() + c2 * p.imag() + b; }
    Point Inverse(Point q) const {
        const Point d = q - b;
        const double det = c1.real() * c2.imag() - c2.real() * c1.imag();
        return {(d.real() * c2.imag() - c2.real() * d.imag()) / det,
                (c1.real() * d.imag() - d.real() * c1.imag()) / det};
    }
};

Affine TransformOf(const TDlgProgramSettings& s, int scanner) {
    CalibrationParameters p;
    p.XTranslation = s.XTranslation[scanner];
    p.YTranslation = s.YTranslation[scanner];
    p.XOffset = s.XOffset[scanner];
    p.YOffset = s.YOffset[scanner];
    p.OwnAngle = s.OwnAngle[scanner];
    p.SensorAngle = s.SensorAngle[scanner];
    p.AdditionAngle = s.AdditionAngle[scanner];
    CCalibrationTransform t;
    t.Set(p, s.UseOldCalibration);
    // (0, 0) is no point and stays itself, so the shift comes from three others.
    const Point e1 = t.Apply({1, 0}), e2 = t.Apply({0, 1}), e12 = t.Apply({1, 1});
    const Point b = e1 + e2 - e12;
    return {e1 - b, e2 - b, b};
}

// Largest distance between where the found alignment of `scanner` puts the
// points the scanner sees and where they are, over `points` of the common
// system (mapped into the scanner's frame with the true alignment).
double LargestError(const Affine& found, const Affine& truth, const std::vector<Point>& points) {
    double worst = 0;
    for (const Point& c : points)
        worst = std::max(worst, std::abs(found.Apply(truth.Inverse(c)) - c));
    return worst;
}

Point Corner(int k, double side) {
    return std::polar(std::sqrt(2.0) * side / 2, std::numbers::pi / 2 * (1 + k));
}

// The two faces of the square that meet at scanner s's corner.
std::vector<Point> FacesSeenBy(int s, double side) {
    std::vector<Point> points;
    for (int i = 0; i <= 100; ++i) {
        points.push_back(Corner(s, side) + (Corner(s + 1, side) - Corner(s, side)) * (i / 100.0));
        points.push_back(Corner(s, side) + (Corner(s + 3, side) - Corner(s, side)) * (i / 100.0));
    }
    return points;
}

// Where a scanner at `angleDeg` from the top (counter-clockwise) sees the
// objects of the scene: the arc of radius r facing it.
std::vector<Point> ArcSeenFrom(double angleDeg, double r) {
    std::vector<Point> points;
    for (int i = -60; i <= 60; ++i)
        points.push_back(
            std::polar(r, std::numbers::pi / 2 + (angleDeg + i) * std::numbers::pi / 180));
    return points;
}

std::vector<Point> ArcSeenBy(int s, double r) {
    return ArcSeenFrom(90.0 * s, r);
}

TEST(Alignment, ThePlcAlignsAnUnalignedRingThatThenMeasuresItsObjects) {
    Session session({"--scene", "ring4", "--rate", "250"});
    std::string why;
    ASSERT_TRUE(session.WriteConfig(why, {"--unaligned"})) << why;
    ASSERT_TRUE(session.WriteConfig(why, {}, session.Dir() / "aligned")) << why;

    // The PLC asks for the calibration job and starts it; the body stands in
    // the plane. A measured profile has some noise.
    session.StartTarvix();
    session.StartClient({"--start", "--job", "1", "--json"});
    ASSERT_TRUE(session.WaitForLoopAnswer(why)) << why;
    session.StartSim({"--body", "square", "--noise", "0.1"});
    const bool reported =
        WaitUntil([&] { return !session.AllRunning() || Reported(session.ClientOut()); }, 60s);
    ASSERT_TRUE(reported && Reported(session.ClientOut()))
        << session.ClientOut().substr(0, 4000) << session.Logs();
    EXPECT_EQ((*LastAnswer(session.ClientOut()))["SystemError"], 0) << session.Logs();

    // The body goes, the PLC switches to the measuring job and starts it.
    session.StartClient({"--start", "--job", "0", "--follow", "--json"});
    session.StartSim({"--once"});
    constexpr size_t kObjects = 6;
    // The record of the calibration's report holds no areas.
    auto objectRecords = [&] {
        std::vector<Record> records;
        for (const Record& r : session.Records())
            if (r.areas > 0)
                records.push_back(r);
        return records;
    };
    const bool complete = WaitUntil(
        [&] {
            return !session.AllRunning() ||
                   (session.Truths().size() >= kObjects && objectRecords().size() >= kObjects);
        },
        180s);
    if (complete)
        std::this_thread::sleep_for(1s);
    const auto truths = session.Truths();
    const auto records = objectRecords();
    const std::string seen = Describe(records, truths);
    ASSERT_TRUE(complete) << seen << session.Logs();
    EXPECT_EQ(session.StopAll(), 0) << session.Logs();

    ASSERT_EQ(records.size(), kObjects) << seen;
    std::map<int, int> reported_;
    for (const Record& r : records) {
        const Match m = MatchRecord(r, truths);
        ASSERT_TRUE(m.best) << "record matches no object\n" << seen;
        ++reported_[m.best->index];
        SCOPED_TRACE(fmt::format("{} {}", m.best->shape, m.best->index));
        EXPECT_LE(std::abs(ErrorPct(r.volume, m.best->volume)), kVolumeTolPct) << seen;
        EXPECT_LE(std::abs(r.length - m.best->length), kLengthTolMm) << seen;
    }
    EXPECT_EQ(reported_.size(), kObjects) << seen;

    // The alignment tarvix stored when it closed, against the true poses.
    TDlgProgramSettings found(session.Dir());
    found.LoadSettings();
    TDlgProgramSettings truth(session.Dir() / "aligned");
    truth.LoadSettings();
    ASSERT_TRUE(found.UseOldCalibration);
    const double side = found.CalibWidth;
    EXPECT_EQ(side, 100.0);
    for (int s = 0; s < 4; ++s) {
        const Affine f = TransformOf(found, s), t = TransformOf(truth, s);
        const double body = LargestError(f, t, FacesSeenBy(s, side));
        const double objects = LargestError(f, t, ArcSeenBy(s, 110));
        std::printf("scanner %d: body points off by up to %.4f mm, object points (r 110 mm) by "
                    "up to %.4f mm\n",
                    s, body, objects);
        EXPECT_LE(body, kAlignmentTolMm) << "scanner " << s;
    }
}

// With nothing in the plane no scanner sees a corner: after 15 s the run
// gives up and the PLC reads SystemError 1; the station stays unaligned.
TEST(Alignment, WithoutABodyThePlcReadsAFailureAfterTheTimeOut) {
    Session session({"--scene", "ring4", "--rate", "250"});
    std::string why;
    ASSERT_TRUE(session.WriteConfig(why, {"--unaligned"})) << why;
    session.StartTarvix();
    session.StartClient({"--start", "--job", "1", "--json"});
    ASSERT_TRUE(session.WaitForLoopAnswer(why)) << why;
    const auto simStart = Clock::now();
    session.StartSim({"--random", "0"}); // an empty scene
    const bool reported =
        WaitUntil([&] { return !session.AllRunning() || Reported(session.ClientOut()); }, 90s);
    const auto took = Clock::now() - simStart;
    ASSERT_TRUE(reported && Reported(session.ClientOut())) << session.Logs();
    EXPECT_EQ((*LastAnswer(session.ClientOut()))["SystemError"], 1);
    EXPECT_GE(took, 15s);
    EXPECT_NE(session.TarvixLog().find("calibration: no result within 15 s"), std::string::npos);
    EXPECT_EQ(session.StopAll(), 0) << session.Logs();

    TDlgProgramSettings stored(session.Dir());
    stored.LoadSettings();
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(stored.YOffset[s], 0.0) << s;
}

// The ring's six objects, as a scene file gives them.
nlohmann::json RingObjects() {
    return nlohmann::json::array(
        {{{"shape", "cylinder"}, {"at", 200}, {"diameter", 200}, {"length", 600}},
         {{"shape", "frustum"},
          {"at", 1100},
          {"diameter", 220},
          {"diameter_end", 160},
          {"length", 800}},
         {{"shape", "box"},
          {"at", 2200},
          {"x", 10},
          {"width", 180},
          {"height", 120},
          {"length", 400}},
         {{"shape", "elliptic_cylinder"},
          {"at", 2900},
          {"width", 200},
          {"height", 140},
          {"length", 500}},
         {{"shape", "sphere"}, {"at", 3700}, {"diameter", 180}},
         {{"shape", "heap"}, {"at", 4200}, {"width", 200}, {"height", 120}, {"length", 400}}});
}

// A point at `angleDeg` from the top, counter-clockwise, at distance r.
Point AtAngle(double angleDeg, double r) {
    return std::polar(r, std::numbers::pi / 2 + angleDeg * std::numbers::pi / 180);
}

// Commissioning with a taught-in body: four scanners that are not 90° apart
// look at a pentagon. The simulator writes the body's couple file, the
// teach-in dialog's rules load it and save it as the station's couple file,
// and the PLC starts the calibration job: the new method must align the
// station so that it then measures the objects as well as an aligned one.
TEST(Alignment, AStationAlignedWithATaughtInPentagonMeasuresItsObjects) {
    const double scannerAngles[4] = {0, 80, 175, 265};
    // One corner faces each scanner; the fifth lies in the widest gap.
    const double cornerAngles[5] = {0, 80, 127.5, 175, 265};
    constexpr double kRadius = 70;
    const std::filesystem::path files = std::filesystem::temp_directory_path() /
                                        ("tarvix_e2e_pentagon_" + std::to_string(::getpid()));
    std::filesystem::create_directories(files);
    const std::string scenePath = (files / "scene.json").string();
    const std::string bodyPath = (files / "pentagon.json").string();
    {
        nlohmann::json scene = {{"name", "pentagon4"}, {"objects", RingObjects()}};
        for (double a : scannerAngles) {
            const Point p = AtAngle(a, 500); // the pass line in the middle of each field
            scene["scanners"].push_back(
                {{"x", p.real()}, {"z", p.imag()}, {"angle", a}, {"sensor", "1280"}});
        }
        nlohmann::json body;
        for (double a : cornerAngles) {
            const Point v = AtAngle(a, kRadius);
            body["vertices"].push_back({v.real(), v.imag()});
        }
        std::ofstream(scenePath) << scene.dump(2);
        std::ofstream(bodyPath) << body.dump(2);
    }
    struct RemoveFiles {
        std::filesystem::path dir;
        ~RemoveFiles() { std::filesystem::remove_all(dir); }
    } removeFiles{files};

    Session session({"--scene", scenePath, "--rate", "250"});
    std::string why;
    ASSERT_TRUE(session.WriteConfig(why, {"--unaligned", "--body", bodyPath})) << why;
    ASSERT_TRUE(session.WriteConfig(why, {}, session.Dir() / "aligned")) << why;

    // The body's couple file as the simulator writes it, through the
    // teach-in dialog's load and save into the file the job names.
    std::filesystem::remove(session.Dir() / "body.ccpl");
    const auto simCouple = files / "sim.ccpl";
    Child write("tarvix_scanner_sim",
                {"--scene", scenePath, "--body", bodyPath, "--write-couple", simCouple.string()},
                session.Dir(), "write_couple");
    ASSERT_EQ(write.Wait(30s), 0) << write.Err();
    {
        TDlgProgramSettings scratch(files);
        TTechInCalibModel teachIn(scratch);
        ASSERT_TRUE(teachIn.LoadCouple(simCouple));
        const auto& scheme = teachIn.CoupleScheme();
        ASSERT_EQ(scheme.size(), 5u);
        // Scanner s at the corner it faces; the fifth corner without one.
        const int expectedScanner[5] = {0, 1, 4, 2, 3};
        auto recomputed = scheme;
        ComputeTeachInAngles(recomputed);
        for (size_t k = 0; k < 5; ++k) {
            EXPECT_EQ(scheme[k].ScannerIndex, expectedScanner[k]) << k;
            EXPECT_NEAR(std::abs(scheme[k].point - AtAngle(cornerAngles[k], kRadius)), 0, 1e-9);
            // The simulator's corner directions are the dialog's.
            EXPECT_NEAR(scheme[k].Angle, recomputed[k].Angle, 1e-9) << k;
        }
        ASSERT_TRUE(teachIn.SaveCouple(session.Dir() / "body.ccpl"));
    }

    session.StartTarvix();
    session.StartClient({"--start", "--job", "1", "--json"});
    ASSERT_TRUE(session.WaitForLoopAnswer(why)) << why;
    session.StartSim({"--body", bodyPath, "--noise", "0.1"});
    const bool reported =
        WaitUntil([&] { return !session.AllRunning() || Reported(session.ClientOut()); }, 60s);
    ASSERT_TRUE(reported && Reported(session.ClientOut()))
        << session.ClientOut().substr(0, 4000) << session.Logs();
    EXPECT_EQ((*LastAnswer(session.ClientOut()))["SystemError"], 0) << session.Logs();

    session.StartClient({"--start", "--job", "0", "--follow", "--json"});
    session.StartSim({"--once"});
    constexpr size_t kObjects = 6;
    auto objectRecords = [&] {
        std::vector<Record> records;
        for (const Record& r : session.Records())
            if (r.areas > 0)
                records.push_back(r);
        return records;
    };
    const bool complete = WaitUntil(
        [&] {
            return !session.AllRunning() ||
                   (session.Truths().size() >= kObjects && objectRecords().size() >= kObjects);
        },
        180s);
    if (complete)
        std::this_thread::sleep_for(1s);
    const auto truths = session.Truths();
    const auto records = objectRecords();
    const std::string seen = Describe(records, truths);
    ASSERT_TRUE(complete) << seen << session.Logs();
    EXPECT_EQ(session.StopAll(), 0) << session.Logs();

    ASSERT_EQ(records.size(), kObjects) << seen;
    std::map<int, int> reportedObjects;
    for (const Record& r : records) {
        const Match m = MatchRecord(r, truths);
        ASSERT_TRUE(m.best) << "record matches no object\n" << seen;
        ++reportedObjects[m.best->index];
        SCOPED_TRACE(fmt::format("{} {}", m.best->shape, m.best->index));
        EXPECT_LE(std::abs(ErrorPct(r.volume, m.best->volume)), kVolumeTolPct) << seen;
        EXPECT_LE(std::abs(r.length - m.best->length), kLengthTolMm) << seen;
    }
    EXPECT_EQ(reportedObjects.size(), kObjects) << seen;

    // The stored alignment against the true poses, on the body's faces each
    // scanner sees and on the objects' surfaces.
    TDlgProgramSettings found(session.Dir());
    found.LoadSettings();
    TDlgProgramSettings truth(session.Dir() / "aligned");
    truth.LoadSettings();
    ASSERT_FALSE(found.UseOldCalibration);
    const int cornerOf[4] = {0, 1, 3, 4};
    for (int s = 0; s < 4; ++s) {
        const int k = cornerOf[s];
        const Point v = AtAngle(cornerAngles[k], kRadius);
        const Point before = AtAngle(cornerAngles[(k + 4) % 5], kRadius);
        const Point after = AtAngle(cornerAngles[(k + 1) % 5], kRadius);
        std::vector<Point> faces;
        for (int i = 0; i <= 100; ++i) {
            faces.push_back(v + (before - v) * (i / 100.0));
            faces.push_back(v + (after - v) * (i / 100.0));
        }
        const Affine f = TransformOf(found, s), t = TransformOf(truth, s);
        const double body = LargestError(f, t, faces);
        const double objects = LargestError(f, t, ArcSeenFrom(scannerAngles[s], 110));
        std::printf("scanner %d: body points off by up to %.4f mm, object points (r 110 mm) by "
                    "up to %.4f mm\n",
                    s, body, objects);
        EXPECT_LE(body, kAlignmentTolMm) << "scanner " << s;
    }
}

} // namespace
} // namespace tarvix::e2e
