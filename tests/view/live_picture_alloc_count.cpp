// The live picture takes the measuring threads' data, and a drawing thread
// copies a frame, without allocating. This program replaces the global
// operator new/delete with counting versions.
#include "view/LivePicture.h"

#include "LivePictureFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

namespace {
// The counters are thread_local, so only allocations made by the test's own thread while its flag
// is set are counted, never those of other threads.
thread_local bool tCounting = false;
thread_local long tAllocations = 0;

void* CountedAlloc(std::size_t size) {
    if (tCounting)
        ++tAllocations;
    // A zero-size request asks for one byte, because malloc(0) may return null, which would
    // wrongly throw bad_alloc here.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

// Both plain and array forms go through the counter; each delete form, sized ones included, frees
// with std::free to match malloc.
void* operator new(std::size_t size) {
    return CountedAlloc(size);
}
void* operator new[](std::size_t size) {
    return CountedAlloc(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace tarvix {
namespace {

TEST(LivePictureAllocationTest, HandOversAndFrameCopiesAllocateNothing) {
    testing::LivePictureSettings s;
    s.settings->WithRegions([](TSettingsRegions& r) {
        for (int w = 0; w < kMaxWays; ++w)
            r.MeasuringArea[w].Polygon = {{-100.0 + w, 0}, {100, 0}, {100, 300}, {-100, 300}};
        r.CalibrationArea[0].Polygon = {{0, 0}, {10, 0}, {10, 10}};
    });
    CLivePicture picture(s.settings);
    picture.SetRoiPolygon({{1, 1}, {2, 2}, {3, 1}});
    picture.SetPolynomCoefsForBottom({1, 2, 3});
    TLivePictureFrame frame;

    // The hand-over buffers are full size and are created before counting starts, so their own
    // allocation is not counted.
    std::vector<Point> profile(kSnapshotPoints, Point(3, 4));
    std::vector<Point> contour(kWayPointCapacity, Point(5, 6));
    const Point corners[4] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}};
    const double circle[5] = {100, 90, 110, 0, 200};
    const structSingleMeasDataForDrawing width{{-50, 100}, {60, 110}, 110.0, true};

    long allocations = 0;
    // Counting is switched off before the totals are moved and reset, so nothing gtest allocates
    // outside the hand-overs is counted.
    for (int n = 0; n < 50; ++n) {
        tCounting = true;
        for (int i = 0; i < kMaxScanners; ++i)
            picture.ShowScannerRange(i, corners);
        picture.ShowLiveProfile(profile.data(), kSnapshotPoints);
        for (int w = 0; w < kMaxWays; ++w) {
            picture.ShowContour(w, contour, false);
            picture.ShowDiameterCircle(w, circle);
            picture.ShowSingleMeasurement(w, &width);
        }
        picture.TakeFrame(frame);
        tCounting = false;
        allocations += tAllocations;
        tAllocations = 0;
    }
    // These checks show the frame really received the data, so a zero count does not simply mean
    // nothing was copied.
    EXPECT_EQ(frame.WayPoints[3].size(), static_cast<size_t>(kWayPointCapacity));
    EXPECT_EQ(frame.MeasuringArea[3].Polygon.size(), 4u);
    EXPECT_EQ(allocations, 0);
}

// The counter itself works, so that a zero above means something.
TEST(LivePictureAllocationTest, CounterSeesAllocations) {
    tCounting = true;
    std::vector<Point> grown;
    // The first push_back into an empty vector allocates exactly once, hence the expected 1.
    grown.push_back({1, 2});
    tCounting = false;
    EXPECT_EQ(tAllocations, 1);
    tAllocations = 0;
}

} // namespace
} // namespace tarvix
