#include "measure/ProfileStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace tarvix {
namespace {

// The objects of the profile hand-off as the program holds them.
struct HandOffFixture {
    CProfileStore store;
    std::unique_ptr<CReadyRing> ring = std::make_unique<CReadyRing>();
    std::atomic<int32_t> writePosition{0};
    CriticalSection lock;
    std::atomic<uint32_t> readPosition{0};
    std::atomic<bool> resync[kMaxScanners] = {};

    ProfileHandOff handOff() { return ProfileHandOff(store, *ring, writePosition, lock); }

    // A scanner writes its profile for `r` (marked by x = scanner + r/10000) and publishes it.
    PublishResult Write(int scanner, uint32_t r, int amount, bool hold = false) {
        ProfileRecord& rec = handOff().BeginProfile(scanner, r);
        rec.points[0] = Point(scanner + r / 10000.0, 1);
        rec.scanIndex = r;
        rec.encoder = static_cast<int32_t>(r);
        return handOff().PublishProfile(scanner, r, amount, hold, resync[scanner]);
    }

    std::vector<uint32_t> TakeAll() {
        std::vector<uint32_t> taken;
        uint32_t r = 0;
        while (handOff().TakeReadyIndex(readPosition, r))
            taken.push_back(r);
        return taken;
    }
};

TEST(ProfileHandOff, ScanIndexIsTheProfileCounterModulo4096) {
    EXPECT_EQ(ScanIndexOf(0), 0u);
    EXPECT_EQ(ScanIndexOf(4095), 4095u);
    EXPECT_EQ(ScanIndexOf(4096), 0u);
    EXPECT_EQ(ScanIndexOf(65535), 4095u);
}

TEST(ProfileHandOff, WithOneScannerEveryProfileIsAnnouncedAtOnce) {
    HandOffFixture f;
    EXPECT_EQ(f.Write(0, 17, 1), PublishResult::Announced);
    EXPECT_EQ(f.store.Record(0, 17).Ready(), 0);
    EXPECT_EQ(f.Write(0, 18, 1), PublishResult::Announced);
    EXPECT_EQ(f.TakeAll(), (std::vector<uint32_t>{17, 18}));
    EXPECT_EQ(f.readPosition.load(), 2u);
    EXPECT_TRUE(f.TakeAll().empty());
}

TEST(ProfileHandOff, TheLastScannerToArriveAnnouncesAndALostFrameBlocksOnlyItsIndex) {
    HandOffFixture f;
    const uint32_t r = 100;
    EXPECT_EQ(f.Write(0, r, 2), PublishResult::Waiting);
    EXPECT_EQ(f.store.Record(0, r).Ready(), 1);
    // Scanner 1's frame for r is lost.
    EXPECT_EQ(f.Write(0, r + 1, 2), PublishResult::Waiting);
    EXPECT_EQ(f.Write(1, r + 1, 2), PublishResult::Announced);
    EXPECT_EQ(f.TakeAll(), (std::vector<uint32_t>{r + 1}));
    EXPECT_EQ(f.store.Record(0, r).Ready(), 1) << "the incomplete index keeps its ready flag";
    EXPECT_EQ(f.store.Record(0, r + 1).Ready(), 0);
    EXPECT_EQ(f.store.Record(1, r + 1).Ready(), 0);
    // The reader sees the profiles of both scanners.
    EXPECT_EQ(f.store.Record(1, r + 1).points[0], Point(1 + (r + 1) / 10000.0, 1));
}

TEST(ProfileHandOff, RingWrapsFrom4095To0AndTheReaderFollows) {
    HandOffFixture f;
    f.writePosition = 4095;
    f.readPosition = 4095;
    EXPECT_EQ(f.Write(0, 4095, 1), PublishResult::Announced);
    EXPECT_EQ(f.writePosition.load(), 0);
    EXPECT_EQ(f.Write(0, 0, 1), PublishResult::Announced);
    EXPECT_EQ(f.writePosition.load(), 1);
    EXPECT_EQ(f.TakeAll(), (std::vector<uint32_t>{4095, 0}));
    EXPECT_EQ(f.readPosition.load(), 1u);
}

TEST(ProfileHandOff, HeldProfilesAreStoredAndTheFirstAnnouncementClearsOlderRecords) {
    HandOffFixture f;
    // While the scanners synchronise, profiles are kept but not announced.
    EXPECT_EQ(f.Write(0, 50, 2, true), PublishResult::Held);
    EXPECT_EQ(f.Write(1, 50, 2, true), PublishResult::Held);
    EXPECT_TRUE(f.resync[0] && f.resync[1]);
    EXPECT_EQ(f.store.Record(0, 50).Ready(), 0);
    EXPECT_EQ(f.store.Record(0, 50).encoder, 50);
    // A record of an unconfigured scanner is not touched by the clearing.
    f.Write(3, 10, 1, true);

    // Publication resumes: the first complete index clears every configured
    // scanner's records below it, once.
    EXPECT_EQ(f.Write(0, 60, 2), PublishResult::Waiting);
    EXPECT_EQ(f.store.Record(0, 50).encoder, 50) << "cleared before the index was complete";
    EXPECT_EQ(f.Write(1, 60, 2), PublishResult::Announced);
    for (int s = 0; s < 2; ++s) {
        EXPECT_EQ(f.store.Record(s, 50).encoder, 0) << "stale record of scanner " << s;
        EXPECT_EQ(f.store.Record(s, 50).points[0], Point(0, 0));
        EXPECT_EQ(f.store.Record(s, 60).encoder, 60) << "the announced record itself stays";
    }
    EXPECT_EQ(f.store.Record(3, 10).encoder, 10);
    EXPECT_FALSE(f.resync[1].load());

    f.Write(0, 55, 2); // an older index after the clearing is not cleared again
    EXPECT_EQ(f.Write(1, 61, 2), PublishResult::Waiting);
    EXPECT_EQ(f.store.Record(0, 55).encoder, 55);
    EXPECT_EQ(f.TakeAll(), (std::vector<uint32_t>{60}));
}

TEST(ProfileHandOff, SynchronisedStartResetEmptiesStoreRingAndWritePosition) {
    HandOffFixture f;
    f.Write(0, 5, 2);
    f.Write(0, 7, 1);
    f.Write(0, 8, 1);
    ASSERT_EQ(f.writePosition.load(), 2);
    f.handOff().ResetForSynchronisedStart();
    EXPECT_EQ(f.writePosition.load(), 0);
    EXPECT_EQ(f.store.Record(0, 5).Ready(), 0);
    EXPECT_EQ(f.store.Record(0, 7).encoder, 0);
    EXPECT_TRUE(f.TakeAll().empty());
}

TEST(ProfileHandOff, FourScannerThreadsAnnounceEveryIndexOnceToAConcurrentReader) {
    HandOffFixture f;
    constexpr uint32_t kProfiles = 3 * kProfileRecords; // wraps the ring three times
    std::atomic<uint32_t> published[kMaxScanners] = {};
    std::vector<uint32_t> taken;
    std::atomic<uint32_t> takenCount{0};

    std::thread reader([&] {
        uint32_t r = 0;
        while (taken.size() < kProfiles) {
            if (f.handOff().TakeReadyIndex(f.readPosition, r)) {
                // The profile of every scanner for r is there when r is announced.
                for (int s = 0; s < kMaxScanners; ++s) {
                    if (f.store.Record(s, r).points[0].real() != s + r / 10000.0)
                        taken.push_back(99999);
                }
                taken.push_back(r);
                takenCount = static_cast<uint32_t>(taken.size());
            } else {
                std::this_thread::yield();
            }
        }
    });
    std::vector<std::thread> scanners;
    for (int s = 0; s < kMaxScanners; ++s) {
        scanners.emplace_back([&, s] {
            for (uint32_t n = 0; n < kProfiles; ++n) {
                // Stay within half a ring of the slowest scanner and the reader,
                // as triggered scanners and a keeping-up reader do.
                for (;;) {
                    uint32_t slowest = n;
                    for (const auto& p : published)
                        slowest = std::min(slowest, p.load());
                    if (n - slowest < 1000 && n - std::min(n, takenCount.load()) < 2000)
                        break;
                    std::this_thread::yield();
                }
                f.Write(s, ScanIndexOf(n), kMaxScanners);
                published[s] = n + 1;
            }
        });
    }
    for (auto& t : scanners)
        t.join();
    reader.join();
    ASSERT_EQ(taken.size(), kProfiles);
    for (uint32_t n = 0; n < kProfiles; ++n)
        ASSERT_EQ(taken[n], ScanIndexOf(n)) << "announcement " << n;
}

} // namespace
} // namespace tarvix
