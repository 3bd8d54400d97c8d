/*
 * Tests the 3D view end to end. The snapshot ring stores point lists by position, the cloud
 * builder turns the ring into coloured vertices, and the camera code handles picking rays, the
 * model-view matrix and the floor. The view thread collects, paces and hands over frames, and the
 * files persist the wheel offset and the camera. The View3D tests share one suite-wide ring and
 * cloud and rely on SetUp emptying the ring, so every test starts at WriteIndex 0 with all slots
 * empty. The View3DThread tests build a view object on a temporary config dir whose settings SetUp
 * loads first.
 */
#include "config/ProgramSettings.h"
#include "geometry/GradientSpace.h"
#include "view/View3DFiles.h"
#include "view/View3DNavigation.h"
#include "view/View3DRing.h"
#include "view/View3DScene.h"
#include "view/View3DThread.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace tarvix {
namespace {

using test_support::Eventually;
using test_support::ReadText;
using test_support::TempDir;
using test_support::WriteText;

// One snapshot: `n` points spread across, all at height `z` unless a height
// function is given; intensity `gray`.
struct Snapshot {
    // Unset entries stay {0, 0}. Zero height counts as no point for the builder, so only the first
    // n entries of a Flat snapshot become vertices.
    std::vector<std::complex<double>> points = std::vector<std::complex<double>>(k3DSlotPoints);
    std::vector<uint8_t> intensity = std::vector<uint8_t>(k3DSlotPoints);

    // Point i gets real part i and imaginary part z. The builder uses the real part as the vertex
    // x and the imaginary part as the vertex y, while the vertex z comes from the snapshot's ring
    // position.
    static Snapshot Flat(int n, double z, uint8_t gray = 0) {
        Snapshot s;
        for (int i = 0; i < n; ++i) {
            s.points[static_cast<size_t>(i)] = {static_cast<double>(i), z};
            s.intensity[static_cast<size_t>(i)] = gray;
        }
        return s;
    }
    // Returns the ring's verdict, which is false when the slot at the write index already holds
    // this position. In that case nothing is stored and WriteIndex stays put.
    bool StoreIn(C3DSnapshotRing& ring, double position) const {
        return ring.SetComplexVector(points.data(), position, intensity.data());
    }
};

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};
// Used to compare a built vertex's colour with a gradient entry, taken from the parallel Red,
// Green and Blue arrays.
Rgb ColourOf(const TCloudVertex& v) {
    return {v.r, v.g, v.b};
}
Rgb Entry(const TProgramColors& c, int i) {
    const auto e = static_cast<size_t>(i);
    return {c.Red[e], c.Green[e], c.Blue[e]};
}

// The ring and the frame buffer are large; the tests share one of each.
class View3D : public ::testing::Test {
protected:
    // Both objects are built once per suite because of their size. Per-test isolation comes only
    // from SetUp emptying the ring.
    static void SetUpTestSuite() {
        ring_ = std::make_unique<C3DSnapshotRing>();
        cloud_ = std::make_unique<T3DPointCloud>();
    }
    static void TearDownTestSuite() {
        ring_.reset();
        cloud_.reset();
    }
    // Without this, snapshots left by an earlier test would show up in the vertex counts below.
    void SetUp() override { ring_->Delete3DObject(); }

    // A step of 1 uses every slot and point. useIntensity switches from height colours to the
    // stored grey, and the null pointer means no erase flag is watched. The result is the number
    // of vertices written into cloud_.
    size_t Build(int step = 1, bool useIntensity = false) {
        return Draw3DScenceUsingNormals(*ring_, step, useIntensity, colors_, nullptr, *cloud_);
    }
    const TCloudVertex& Vertex(size_t i) const { return cloud_->Data()[i]; }

    static std::unique_ptr<C3DSnapshotRing> ring_;
    static std::unique_ptr<T3DPointCloud> cloud_;
    TProgramColors colors_ = TGradientSpace::CreateGradient();
};
std::unique_ptr<C3DSnapshotRing> View3D::ring_;
std::unique_ptr<T3DPointCloud> View3D::cloud_;

// ---------------------------------------------------------------- snapshot ring

TEST_F(View3D, PositionAlreadyHeldAtWriteIndexIsNotStored) {
    C3DSnapshotRing& ring = *ring_;
    const Snapshot s = Snapshot::Flat(4, 7.0);
    // The empty-slot marker itself is refused as a position, because slot 0 already "holds" it.
    EXPECT_FALSE(s.StoreIn(ring, k3DEmptyPosition)) << "an empty slot reports 16777215.0";
    EXPECT_EQ(ring.WriteIndex(), 0u);

    ASSERT_TRUE(s.StoreIn(ring, 5.0));
    // The refusal compares only with the slot about to be written, not with the previous snapshot.
    EXPECT_TRUE(s.StoreIn(ring, 5.0)) << "the same position as the previous snapshot is stored";
    EXPECT_EQ(ring.WriteIndex(), 2u);
    EXPECT_EQ(ring.SlotPosition(0), 5.0);
    EXPECT_EQ(ring.SlotPosition(1), 5.0);

    // Round the ring: WriteIndex wraps from 2399 to 0, where position 5 waits.
    for (int i = 2; i < k3DSlots; ++i)
        ASSERT_TRUE(s.StoreIn(ring, 100.0 + i));
    // Two stores plus k3DSlots - 2 more fill every slot once, so the index has wrapped back to
    // slot 0.
    EXPECT_EQ(ring.WriteIndex(), 0u);
    // Same rule as for the empty marker: the target slot, slot 0, already has position 5.
    EXPECT_FALSE(s.StoreIn(ring, 5.0)) << "slot 0 already holds position 5";
    EXPECT_EQ(ring.WriteIndex(), 0u);
    ASSERT_TRUE(s.StoreIn(ring, 6.0));
    EXPECT_EQ(ring.WriteIndex(), 1u);
    // Storing 6 replaced the oldest snapshot in slot 0 and moved the index on.
    EXPECT_EQ(ring.SlotPosition(0), 6.0) << "the oldest snapshot is overwritten";
}

TEST_F(View3D, EmptiedRingShowsNothingAndRefillsFromSlotZero) {
    C3DSnapshotRing& ring = *ring_;
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(Snapshot::Flat(8, 1.0 + i).StoreIn(ring, i + 1.0));
    ASSERT_EQ(Build(), 80u);
    // Kept to show that emptying the ring raises the version, which lets a reader notice the
    // change.
    const uint64_t version = ring.Version();

    ring.Delete3DObject();
    EXPECT_GT(ring.Version(), version);
    EXPECT_EQ(ring.WriteIndex(), 0u);
    for (int slot : {0, 5, 9, 2399})
        EXPECT_EQ(ring.SlotPosition(slot), k3DEmptyPosition) << slot;
    // The count covers snapshot points only; the floor is not part of it.
    EXPECT_EQ(Build(), 0u) << "only the floor remains";

    ASSERT_TRUE(Snapshot::Flat(3, 2.0).StoreIn(ring, 50.0));
    EXPECT_EQ(ring.SlotPosition(0), 50.0);
    EXPECT_EQ(ring.WriteIndex(), 1u);
    ASSERT_EQ(Build(), 3u) << "the old slots 1..9 stay empty";
    // The vertex depth is the position 50 under which the snapshot was stored.
    EXPECT_EQ(Vertex(0).z, 50.0f);
}

// A producer keeps rewriting slot 0 (it empties the ring before each store)
// while a reader builds frames: a frame holds whole snapshots only, each
// snapshot's heights being its position + 1.
TEST_F(View3D, FramesNeverShowAHalfWrittenSnapshot) {
    // The producer sets every height to position + 1. A vertex whose y is not z + 1 would
    // therefore mix one snapshot's depth with another's heights.
    C3DSnapshotRing& ring = *ring_;
    std::atomic<bool> stop{false};
    std::thread producer([&] {
        Snapshot s = Snapshot::Flat(k3DSlotPoints, 1.0);
        for (int k = 0; !stop; ++k) {
            // Positions cycle through 0..4999, so consecutive snapshots differ.
            const double position = k % 5000;
            for (auto& p : s.points)
                p.imag(position + 1.0);
            // After emptying, slot 0 is free, so each store succeeds and rewrites slot 0 while
            // frames are being built.
            ring.Delete3DObject();
            s.StoreIn(ring, position);
        }
    });
    int framesWithPoints = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // At least 3000 frames are built, and more until a frame has points or 20 s pass. This keeps
    // the check from passing only on empty frames.
    for (int frame = 0;
         frame < 3000 || (framesWithPoints == 0 && std::chrono::steady_clock::now() < deadline);
         ++frame) {
        const size_t n = Build();
        framesWithPoints += n > 0 ? 1 : 0;
        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ(Vertex(i).y, Vertex(i).z + 1.0f) << "frame " << frame << " point " << i;
    }
    stop = true;
    producer.join();
    EXPECT_GT(framesWithPoints, 0) << "the frames saw the producer's snapshots";
}

// ---------------------------------------------------------------- point cloud

TEST_F(View3D, HeightsSpanTheColourTableWithClampingAtBothEnds) {
    Snapshot s;
    // The heights span 0.5..8.5. Judging by the cases below, one colour entry covers 8/4096 of
    // height: 4.5 is 4.0 above the minimum, which gives 4.0 × 4096 / 8 = 2048.
    s.points[0] = {1, 0.5};   // zmin: entry 0
    s.points[1] = {2, 8.5};   // zmax: index 4096, clamped to the last entry
    s.points[2] = {3, 4.5};   // the middle: entry 2048
    s.points[3] = {4, 0.0};   // Z = 0 is no point
    s.points[4] = {0.0, 3.0}; // X = 0 with a height is a point
    ASSERT_TRUE(s.StoreIn(*ring_, 1.0));
    // Points 0, 1, 2 and 4 count. Point 3 and every unset entry have zero height.
    ASSERT_EQ(Build(), 4u);
    EXPECT_EQ(ColourOf(Vertex(0)), Entry(colors_, 0));
    EXPECT_EQ(ColourOf(Vertex(1)), Entry(colors_, 4095));
    EXPECT_EQ(ColourOf(Vertex(2)), Entry(colors_, 2048));
    EXPECT_EQ(Vertex(1).x, 2.0f);
    EXPECT_EQ(Vertex(1).y, 8.5f);
    EXPECT_EQ(Vertex(1).z, 1.0f) << "depth is the snapshot's position";

    // HeightColouringFor(zmin, zmax) gives the mapping that HeightColourIndex then applies with
    // the table size.
    const THeightColouring c = HeightColouringFor(0.5, 8.5);
    ASSERT_TRUE(c.possible);
    // Heights below zmin clamp to 0. zmin + 8/4096 lands exactly on entry 1, and zmax or anything
    // above it clamps to 4095.
    const std::pair<double, int> cases[] = {
        {-100.0, 0}, {0.5, 0}, {0.5 + 8.0 / 4096, 1}, {8.5, 4095}, {1e9, 4095}};
    for (auto [z, index] : cases)
        EXPECT_EQ(HeightColourIndex(z, c, 4096), index) << z;
}

TEST_F(View3D, EqualHeightsAreWhiteAndIntensityGivesGrey) {
    ASSERT_TRUE(Snapshot::Flat(5, 42.0, 77).StoreIn(*ring_, 1.0));
    ASSERT_TRUE(Snapshot::Flat(5, 42.0, 77).StoreIn(*ring_, 2.0));
    // Every height is 42, so the range is empty and the vertices come out white instead of taking
    // a gradient entry.
    ASSERT_EQ(Build(), 10u);
    for (size_t i = 0; i < 10; ++i)
        EXPECT_EQ(ColourOf(Vertex(i)), (Rgb{255, 255, 255})) << i;
    // An inverted range, with the minimum above the maximum, gives no height colouring.
    EXPECT_FALSE(HeightColouringFor(10000.0, -10000.0).possible) << "no point seen";

    ASSERT_TRUE(Snapshot::Flat(5, 50.0, 77).StoreIn(*ring_, 3.0));
    // With intensity chosen, the grey 77 fills all three channels even though the heights now
    // differ (42 and 50).
    ASSERT_EQ(Build(1, true), 15u);
    for (size_t i = 0; i < 15; ++i)
        EXPECT_EQ(ColourOf(Vertex(i)), (Rgb{77, 77, 77})) << i;
}

// Ten slots of 20 points each at positions 1..10.
TEST_F(View3D, StepThinsSlotsAndPointsAndIsAtLeastOne) {
    for (int slot = 0; slot < 10; ++slot)
        ASSERT_TRUE(Snapshot::Flat(20, 1.0 + slot).StoreIn(*ring_, slot + 1.0));
    // Steps 0 and -4 act as 1 and give 200. Step 2 takes slots 0, 2, 4, 6, 8 and points 0, 2, ...,
    // 18, giving 5 × 10 = 50. Step 5 takes 2 slots × 4 points = 8.
    const std::pair<int, size_t> cases[] = {{1, 200}, {0, 200}, {-4, 200}, {2, 50}, {5, 8}};
    for (auto [step, expected] : cases)
        EXPECT_EQ(Build(step), expected) << "step " << step;
    // Step 5 uses slots 0 and 5 and points 0, 5, 10, 15 of each.
    std::set<float> depths, xs;
    for (size_t i = 0; i < 8; ++i) {
        depths.insert(Vertex(i).z);
        xs.insert(Vertex(i).x);
    }
    // Slot s was stored at position s + 1, so slots 0 and 5 give depths 1 and 6.
    EXPECT_EQ(depths, (std::set<float>{1.0f, 6.0f}));
    EXPECT_EQ(xs, (std::set<float>{0.0f, 5.0f, 10.0f, 15.0f}));
}

TEST_F(View3D, EraseRequestCutsTheFrameShort) {
    ASSERT_TRUE(Snapshot::Flat(5, 1.0).StoreIn(*ring_, 1.0));
    std::atomic<bool> erase{true};
    // The erase flag is already set when the build starts, so no vertex is produced.
    EXPECT_EQ(Draw3DScenceUsingNormals(*ring_, 1, false, colors_, &erase, *cloud_), 0u);
}

// ---------------------------------------------------------------- camera

TEST(View3DCamera, CentreRayPassesTheOriginLookingTenDegreesDown) {
    // Viewport for an 801 × 601 window at the origin; pixel (400, 300) is its centre.
    const TPickState state = ResizeState(0, 0, 801, 601);
    EXPECT_EQ(state.Viewport[2], 801);
    EXPECT_EQ(state.Viewport[3], 601);
    CVector3 nearPoint, farPoint;
    ASSERT_TRUE(VectorOperations.calc_select_line(400, 300, nearPoint, farPoint, 601, state));
    const double d[3] = {farPoint.x - nearPoint.x, farPoint.y - nearPoint.y,
                         farPoint.z - nearPoint.z};
    // The ratio of the vertical to the depth component of the ray equals tan 10°. With d[2]
    // negative, d[1] is negative too, so the ray points downward.
    EXPECT_NEAR(d[1] / d[2], std::tan(10.0 * M_PI / 180.0), 1e-3) << "tilt of 10 degrees";
    EXPECT_LT(d[2], 0.0) << "the camera looks along -z";
    // The ray passes within half a pixel of the origin, which lies 200 mm in
    // front of the eye and so 199 mm beyond the near plane.
    const double t = -nearPoint.z / d[2];
    EXPECT_NEAR(nearPoint.x + t * d[0], 0.0, 0.5);
    EXPECT_NEAR(nearPoint.y + t * d[1], 0.0, 0.5);
    EXPECT_NEAR(std::hypot(nearPoint.x, nearPoint.y, nearPoint.z), 199.0, 0.5);

    // A height of 0 is stored as 1, so the viewport never has zero height.
    EXPECT_EQ(ResizeState(0, 10, 100, 10).Viewport[3], 1) << "height 0 counts as 1";
}

// The matrix is column-major, with element (row, col) at col × 4 + row and the translation in
// elements 12..14. Each row of M · in is compared with the expected point.
TEST(View3DCamera, ModelViewTranslatesThenRotatesVerticalThenHorizontal) {
    struct Case {
        double horizontal, vertical;
        double in[3];
        double out[3];
    };
    const double t[3] = {10, 20, 30};
    // Case 90/90: the rotation about Y turns (1, 0, 0) into (0, 0, 1), and the rotation about X
    // then turns that into (0, 1, 0). Adding the translation gives (10, 21, 30).
    const Case cases[] = {
        {0, 0, {1, 2, 3}, {11, 22, 33}},
        {90, 0, {1, 0, 0}, {10, 20, 31}},  // about Y by -90: x turns into +z
        {0, 90, {0, 1, 0}, {10, 20, 29}},  // about X by -90: y turns into -z
        {90, 90, {1, 0, 0}, {10, 21, 30}}, // Y first, then X
    };
    for (const Case& c : cases) {
        const auto m = SceneModelView(t, c.horizontal, c.vertical);
        for (int row = 0; row < 3; ++row) {
            const double v =
                m[static_cast<size_t>(row)] * c.in[0] + m[static_cast<size_t>(4 + row)] * c.in[1] +
                m[static_cast<size_t>(8 + row)] * c.in[2] + m[static_cast<size_t>(12 + row)];
            EXPECT_NEAR(v, c.out[row], 1e-9) << c.horizontal << "/" << c.vertical << " row " << row;
        }
    }
}

// Each square is 4 corners × 3 floats = 12 values at height 1. Square i has half-size 10 + 100 ×
// i, for example 910 for square 9.
TEST(View3DCamera, FloorIsTenSquaresHundredMillimetresApart) {
    const auto v = FloorVertices();
    for (int i = 0; i < kFloorSquares; ++i) {
        const float a = 10.0f + 100.0f * i;
        const float* square = &v[static_cast<size_t>(i * 12)];
        const float expected[12] = {-a, 1, a, a, 1, a, a, 1, -a, -a, 1, -a};
        for (int k = 0; k < 12; ++k)
            EXPECT_EQ(square[k], expected[k]) << "square " << i << " value " << k;
    }
}

// ---------------------------------------------------------------- the view object

class View3DThread : public ::testing::Test {
protected:
    // Settings are loaded from the empty temporary dir before each test builds its view.
    void SetUp() override { settings_.LoadSettings(); }
    TempDir dir_;
    TDlgProgramSettings settings_{dir_.path()};
};

TEST_F(View3DThread, WheelNotchesMoveTheSceneAlongTheRayUnderTheMouse) {
    TOpenGLThread view(dir_.path(), settings_);
    view.DoResize(0, 0, 801, 601);
    // The wheel offset moves only when the scale has changed since the previous frame and a mouse
    // position is known.
    const auto offset = [&] { return view.GetWheelOffset(); };

    view.SetScale(20, 20, 20);
    view.DrawObjects();
    EXPECT_EQ(offset(), (std::array<double, 3>{0, 0, 0})) << "mouse never over the panel";

    view.SetMouseCoordinates(400, 300);
    // This frame stores the current scale, so the next frame can tell that the scale changed.
    view.DrawObjects();        // remembers the scale
    view.SetScale(40, 40, 40); // one notch forward
    view.DrawObjects();
    // Going from 20 to 40 moves the scene 20 along the 10°-tilted centre ray: y = 20 × sin 10° ≈
    // 3.47 and z = 20 × cos 10° ≈ 19.70.
    const double s10 = std::sin(10.0 * M_PI / 180.0);
    const double c10 = std::cos(10.0 * M_PI / 180.0);
    EXPECT_NEAR(offset()[0], 0.0, 0.05);
    EXPECT_NEAR(offset()[1], 20 * s10, 0.05) << "toward the viewer";
    EXPECT_NEAR(offset()[2], 20 * c10, 0.05);
    view.DrawObjects();
    EXPECT_NEAR(offset()[2], 20 * c10, 0.05) << "no change of scale, no movement";

    // Going from 40 to 0 moves 40 back along the ray, from +20 to -20 in ray length.
    view.SetScale(0, 0, 0); // two notches back between two frames
    const auto m = view.DrawObjects();
    EXPECT_NEAR(offset()[1], -20 * s10, 0.05);
    EXPECT_NEAR(offset()[2], -20 * c10, 0.05);
    view.SetTranslation(1, 2, 3);
    const auto moved = view.DrawObjects();
    // Elements 12 and 14 hold the translation, so SetTranslation adds its x and z on top of the
    // wheel offset.
    EXPECT_NEAR(moved[12] - m[12], 1.0, 1e-6) << "translation adds to the wheel offset";
    EXPECT_NEAR(moved[14] - m[14], 3.0, 1e-6);
}

TEST_F(View3DThread, HandsOverOneCollectedSnapshotPerCycle) {
    TOpenGLThread view(dir_.path(), settings_);
    const Snapshot left = Snapshot::Flat(10, 5.0, 9);
    Snapshot right;
    right.points[100] = {100, 8};
    right.intensity[100] = 3;
    // Way 0 contributes 10 points and way 1 a single point at index 100.
    view.Append3D(0, left.points.data(), left.intensity.data(), k3DSlotPoints);
    view.Append3D(1, right.points.data(), right.intensity.data(), k3DSlotPoints);
    view.Hand3D(12.0);
    view.Hand3D(12.0); // the second active way hands the same collection again
    // The two hands at position 12 left one stored snapshot in slot 0.
    EXPECT_EQ(view.Ring.WriteIndex(), 1u);

    T3DPointCloud cloud;
    // 10 + 1 = 11 vertices. An empty gradient is passed because intensity colours are used.
    ASSERT_EQ(Draw3DScenceUsingNormals(view.Ring, 1, true, {}, nullptr, cloud), 11u);
    EXPECT_EQ(cloud.Data()[10].x, 100.0f);
    // The right way's point comes last, with its intensity 3 as its red channel.
    EXPECT_EQ(cloud.Data()[10].r, 3);

    view.Append3D(0, right.points.data(), right.intensity.data(), k3DSlotPoints);
    view.Hand3D(13.0);
    // The new snapshot adds only right's single point, 11 + 1 = 12, so left's points were not
    // carried over.
    ASSERT_EQ(Draw3DScenceUsingNormals(view.Ring, 1, true, {}, nullptr, cloud), 12u)
        << "the collection starts empty again";
    view.Delete3DModel();
    EXPECT_EQ(view.Ring.SlotPosition(0), k3DEmptyPosition);
}

TEST_F(View3DThread, PacesFramesErasesOnRequestAndKeepsTheWheelOffset) {
    // AdditionalX and AdditionalZ from the GL settings file become the initial wheel offset; the
    // missing AdditionalY stays 0.
    WriteText(dir_.path() / "OpenGLSettings.ini", "[Settings]\nAdditionalX=1.5\nAdditionalZ=-4\n");
    TOpenGLThread view(dir_.path(), settings_);
    EXPECT_EQ(view.GetWheelOffset(), (std::array<double, 3>{1.5, 0, -4}));
    view.SetGradient(TGradientSpace::CreateGradient());
    std::atomic<int> ready{0};
    view.SetFrameReadyHandler([&] { ++ready; });
    const Snapshot s = Snapshot::Flat(6, 3.0);
    ASSERT_TRUE(view.SetComplexVector(s.points.data(), 1.0, s.intensity.data()));

    view.Start();
    // The view starts paused, so its thread waits and does not report Running.
    EXPECT_FALSE(view.Running) << "paused: the thread waits";
    view.Paused = false;
    ASSERT_TRUE(Eventually([&] { return ready == 1; }));
    EXPECT_TRUE(view.Running);
    // TakeFrame lends out the current frame until ReleaseFrame; both calls here see the same frame
    // of 6 points.
    ASSERT_NE(view.TakeFrame(), nullptr);
    EXPECT_EQ(view.TakeFrame()->Count(), 6u);
    view.ReleaseFrame();

    // The thread serves the erase by emptying the ring, clearing the flag and delivering a frame
    // with no points.
    view.EraseRequest = true;
    ASSERT_TRUE(Eventually([&] { return view.TakeFrame() != nullptr; }));
    EXPECT_EQ(view.TakeFrame()->Count(), 0u) << "after the erase only the floor";
    EXPECT_FALSE(view.EraseRequest);
    EXPECT_EQ(view.Ring.WriteIndex(), 0u);
    view.ReleaseFrame();

    // Every second point of the new snapshot once the step in use is 2.
    settings_.StepFor3DDrawingInUse = 2;
    // Six points at step 2 give points 0, 2 and 4, so the wanted frame has 3. Frames taken while
    // waiting are released so the thread can produce new ones.
    ASSERT_TRUE(view.SetComplexVector(s.points.data(), 2.0, s.intensity.data()));
    EXPECT_TRUE(Eventually([&] {
        const T3DPointCloud* frame = view.TakeFrame();
        if (frame && frame->Count() == 3)
            return true;
        if (frame)
            view.ReleaseFrame();
        return false;
    }));

    // Stop request, Terminate and WaitFor end the thread. The file must then still hold the offset
    // read at start, since the wheel never moved.
    view.StopRequest = true;
    view.Terminate();
    view.WaitFor();
    EXPECT_EQ(ReadWheelOffset(dir_.path() / "OpenGLSettings.ini"),
              (std::array<double, 3>{1.5, 0, -4}));
}

TEST_F(View3DThread, NoOpenGLEndsTheLoopWithoutWritingTheWheelOffset) {
    TOpenGLThread view(dir_.path(), settings_);
    view.Paused = false;
    // With OpenGL marked as failed, View3DDrawing is false and the thread loop ends on its own
    // without writing the settings file.
    view.OpenGLFailed();
    EXPECT_FALSE(view.View3DDrawing()) << "no snapshots for a view that cannot draw";
    view.Start();
    ASSERT_TRUE(Eventually([&] { return view.Finished(); }));
    view.WaitFor();
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "OpenGLSettings.ini"));
}

// ---------------------------------------------------------------- view files

TEST(View3DFiles, MissingFilesGiveTheDefaultsAndBothRoundTrip) {
    TempDir dir;
    const auto gl = dir.path() / "OpenGLSettings.ini";
    const auto camera = dir.path() / "3DTranslation.ini";
    // Missing files give a zero wheel offset, zero translation and rotations of 1.
    EXPECT_EQ(ReadWheelOffset(gl), (std::array<double, 3>{0, 0, 0}));
    const T3DTranslation d = Read3DTranslation(camera);
    EXPECT_EQ(d.TranslateX, 0.0f);
    EXPECT_EQ(d.TranslateY, 0.0f);
    EXPECT_EQ(d.TranslateZ, 0.0f);
    EXPECT_EQ(d.RotateX, 1.0f);
    EXPECT_EQ(d.RotateY, 1.0f);
    EXPECT_EQ(d.MouseOldZCoordMovement, 0);

    ASSERT_TRUE(WriteWheelOffset(gl, {0.1, -2.25, 1e-7}));
    EXPECT_EQ(ReadWheelOffset(gl), (std::array<double, 3>{0.1, -2.25, 1e-7}));
    const std::string glText = ReadText(gl);
    // AdditionalZ is checked only by its key because the text form of 1e-7 is not pinned here.
    for (const char* key : {"[Settings]", "AdditionalX=0.1", "AdditionalY=-2.25", "AdditionalZ="})
        EXPECT_NE(glText.find(key), std::string::npos) << key << " in\n" << glText;

    T3DTranslation t;
    t.TranslateX = 0.1f;
    t.TranslateY = -12.5f;
    t.TranslateZ = 3000.75f;
    t.RotateX = -33.3f;
    t.RotateY = 720.0f;
    t.MouseOldXCoordRotation = 1;
    t.MouseOldYCoordRotation = -2;
    t.MouseOldXCoordMovement = 3;
    t.MouseOldYCoordMovement = 4;
    t.MouseOldZCoordMovement = 5;
    ASSERT_TRUE(Write3DTranslation(camera, t));
    const T3DTranslation r = Read3DTranslation(camera);
    EXPECT_EQ(r.TranslateX, t.TranslateX);
    EXPECT_EQ(r.TranslateY, t.TranslateY);
    EXPECT_EQ(r.TranslateZ, t.TranslateZ);
    EXPECT_EQ(r.RotateX, t.RotateX);
    EXPECT_EQ(r.RotateY, t.RotateY);
    EXPECT_EQ(r.MouseOldXCoordRotation, 1);
    EXPECT_EQ(r.MouseOldYCoordRotation, -2);
    EXPECT_EQ(r.MouseOldXCoordMovement, 3);
    EXPECT_EQ(r.MouseOldYCoordMovement, 4);
    EXPECT_EQ(r.MouseOldZCoordMovement, 5);
    const std::string text = ReadText(camera);
    // The trailing newlines make these whole values: 0.1 as written and 720 without decimals.
    for (const char* key : {"TranslateX=0.1\n", "RotateY=720\n", "MouseOldZCoordMovement=5\n"})
        EXPECT_NE(text.find(key), std::string::npos) << key << " in\n" << text;
}

// ---------------------------------------------------------------- camera handling

TEST_F(View3DThread, NavigationRotatesMovesAndResetsTheCamera) {
    TOpenGLThread view(dir_.path(), settings_);
    T3DNavigation nav;
    nav.Load(dir_.path() / "3DTranslation.ini");
    nav.SetView(&view);
    // A freshly loaded camera with no file starts with rotations of 1, 1.
    EXPECT_EQ(view.GetCurrentRotation(), (std::array<double, 2>{1, 1}));

    nav.Move(100, 50); // hover: remembered, nothing turns
    EXPECT_EQ(view.GetCurrentRotation(), (std::array<double, 2>{1, 1}));
    nav.Press();
    // The drag from (100, 50) to (110, 45) has dx = 10 and dy = -5. The first rotation falls by dx
    // and the second falls by dy, giving -9 and 6.
    nav.Move(110, 45);
    EXPECT_EQ(view.GetCurrentRotation(), (std::array<double, 2>{1 - 10, 1 + 5}));

    nav.SetMode(T3DNavigationMode::MoveAlongConveyor);
    // Moving along the conveyor adds dx to translation x and dy to translation z.
    nav.Move(107, 49); // dx -3, dy 4
    EXPECT_EQ(view.GetCurrentTranslation(), (std::array<double, 3>{-3, 0, 4}));
    nav.SetMode(T3DNavigationMode::MoveVertically);
    // Moving vertically subtracts dy from translation y.
    nav.Move(107, 59); // dy 10
    EXPECT_EQ(view.GetCurrentTranslation(), (std::array<double, 3>{-3, -10, 4}));
    nav.Release();
    nav.Move(0, 0);
    EXPECT_EQ(view.GetCurrentTranslation(), (std::array<double, 3>{-3, -10, 4}))
        << "no button held";

    ASSERT_TRUE(nav.Save(dir_.path() / "3DTranslation.ini"));
    T3DNavigation again;
    again.Load(dir_.path() / "3DTranslation.ini");
    // The view reports translation z as 4 while the saved camera holds -4, so the sign of z
    // differs between the two.
    EXPECT_EQ(again.Camera().TranslateZ, -4.0f);
    EXPECT_EQ(again.Camera().RotateX, -9.0f);

    // The wheel offset is not part of the camera: a reset keeps it.
    view.DoResize(0, 0, 801, 601);
    view.SetMouseCoordinates(400, 300);
    view.DrawObjects();
    view.SetScale(20, 20, 20);
    view.DrawObjects();
    const auto wheel = view.GetWheelOffset();
    // The reset zeroes translation and rotation, rotation included, rather than restoring the
    // loaded defaults of 1. The wheel offset stays as it was.
    nav.ResetPosition();
    EXPECT_EQ(view.GetCurrentTranslation(), (std::array<double, 3>{0, 0, 0}));
    EXPECT_EQ(view.GetCurrentRotation(), (std::array<double, 2>{0, 0}));
    EXPECT_EQ(view.GetWheelOffset(), wheel);
    EXPECT_NE(wheel[2], 0.0);
}

// A camera file may hold any int as the last mouse position; the first drag
// then turns by the whole distance instead of overflowing.
TEST(View3DNavigationFile, ExtremeLastMousePositionsFromTheFileDoNotOverflow) {
    TempDir dir;
    const auto file = dir.path() / "3DTranslation.ini";
    WriteText(file, "[Settings]\nMouseOldXCoordRotation=-2147483648\n"
                    "MouseOldYCoordRotation=2147483647\n");
    T3DNavigation nav;
    nav.Load(file);
    ASSERT_EQ(nav.Camera().MouseOldXCoordRotation, INT32_MIN) << "the file was not read";
    const float rotateX = nav.Camera().RotateX;
    const float rotateY = nav.Camera().RotateY;
    nav.Press();
    // The drag's dx is 100 - (-2147483648), which does not fit an int. The expected values show it
    // is applied as 2147483748.
    nav.Move(100, -100);
    EXPECT_EQ(nav.Camera().RotateX, rotateX - static_cast<float>(100.0 + 2147483648.0));
    // dy is -100 - 2147483647, so RotateY falls by -2147483747, which means it rises.
    EXPECT_EQ(nav.Camera().RotateY, rotateY - static_cast<float>(-100.0 - 2147483647.0));
}

} // namespace
} // namespace tarvix
