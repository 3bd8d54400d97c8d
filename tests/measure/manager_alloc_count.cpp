// The live path of the measure manager allocates nothing per snapshot. This
// program replaces the global operator new/delete with counting versions and
// counts the allocations made by the thread that runs the manager's cycles.
#include "ManagerTestRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
thread_local bool tCounting = false;
thread_local long tAllocations = 0;

void* CountedAlloc(std::size_t size) {
    if (tCounting)
        ++tAllocations;
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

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

using testing::ManagerRig;

// Four scanners with full profiles, four measure ways, encoder mode with a
// calibration transform and mirroring: the whole live path of a snapshot.
TEST(ManagerAllocationTest, LiveCyclesAllocateNothing) {
    ManagerRig rig(4);
    for (int w = 0; w < kMaxWays; ++w) {
        const double x0 = -2000.0 + 1000.0 * w;
        rig.SetWayPolygon(w, {{x0, -500}, {x0 + 1000, -500}, {x0 + 1000, 500}, {x0, 500}});
    }
    rig.settings->RadioGroupEncoderOderTime = 0;
    rig.settings->EncoderResolution = 0.5;
    rig.settings->MirrorX = true;
    rig.settings->UseOldCalibration = false;
    for (int s = 0; s < kMaxScanners; ++s) {
        rig.settings->XOffset[s] = -1500.0 + 1000.0 * s;
        rig.settings->SensorAngle[s] = 0.01 * s;
    }
    rig.manager->Measuring = true;

    constexpr int kCycles = 200;
    long taken = 0;
    long allocations = 0;
    for (int n = 0; n < kCycles; ++n) {
        rig.Announce(static_cast<uint32_t>(n), (n + 1) * 10, [n](int, ProfileRecord& rec) {
            for (int k = 0; k < kProfilePoints; ++k) {
                rec.points[k] = {k * 0.5 - 320.0, 100.0 + (k + n) % 50};
                rec.intensities[k] = static_cast<uint8_t>(k % 256);
            }
        });
        tCounting = true;
        const auto result = rig.manager->RunCycle();
        tCounting = false;
        allocations += tAllocations;
        tAllocations = 0;
        taken += result == CMeasureManager::Cycle::Taken;
    }
    EXPECT_EQ(taken, kCycles);
    for (int w = 0; w < kMaxWays; ++w)
        EXPECT_EQ(rig.Prepared(w), kCycles) << "way " << w;
    EXPECT_EQ(allocations, 0) << "allocations in " << kCycles << " manager cycles";
}

// The counter itself works, so that a zero above means something.
TEST(ManagerAllocationTest, CounterSeesAllocations) {
    tCounting = true;
    auto* p = new int(5);
    tCounting = false;
    delete p;
    EXPECT_EQ(tAllocations, 1);
    tAllocations = 0;
}

} // namespace
} // namespace tarvix
