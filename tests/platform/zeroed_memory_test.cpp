/*
 * Tests ZeroedBlock and ZeroedArray, memory that reads as zero from the start. One test follows
 * the process's resident set through VmRssKb to show that allocating and clearing a large block do
 * not make it resident. The others check that Zero and Clear reach exactly the requested range,
 * clipped at the end of the memory.
 */
#include "platform/ZeroedMemory.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

namespace tarvix {
namespace {

using test_support::VmRssKb;

// The sanitizers keep shadow memory for every written byte, so the resident
// set says nothing about the block itself there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kRssMeaningful = false;
#else
constexpr bool kRssMeaningful = true;
#endif

TEST(ZeroedBlock, ALargeBlockCostsNoResidentMemoryUntilWrittenAndClearing) {
    if (!kRssMeaningful)
        GTEST_SKIP() << "resident set includes sanitizer shadow memory";
    // 512 MiB is large enough that touching it would lift the resident set far above the 32 MiB
    // allowed below.
    const size_t size = size_t{512} << 20;
    const long before = VmRssKb();
    ZeroedBlock block(size);
    auto* bytes = static_cast<unsigned char*>(block.Data());
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[size - 1], 0);
    EXPECT_LT(VmRssKb() - before, 32 * 1024) << "allocation touched the block";

    // Writing 64 MiB makes those pages resident, so the set must grow by more than 48 MiB.
    std::memset(bytes, 0xAB, 64u << 20);
    EXPECT_GT(VmRssKb() - before, 48 * 1024);
    block.ZeroAll();
    // After ZeroAll the written pages no longer count as resident, yet reading them still gives
    // zero.
    EXPECT_LT(VmRssKb() - before, 32 * 1024) << "clearing committed the block";
    EXPECT_EQ(bytes[12345], 0);
}

TEST(ZeroedBlock, ZeroClearsExactlyTheRangeAcrossPartialPages) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    struct Case {
        size_t offset, length;
    } cases[] = {
        {0, 1},                    // a single byte
        {1, page},                 // two partial pages
        {page / 2, 3 * page},      // whole pages with partial ends
        {page, 2 * page},          // page aligned
        {5 * page - 3, 10 * page}, // runs past the end: clipped
    };
    for (const Case& c : cases) {
        ZeroedBlock block(5 * page);
        auto* bytes = static_cast<unsigned char*>(block.Data());
        std::memset(bytes, 0x5A, block.Size());
        block.Zero(c.offset, c.length);
        // The expected end is clipped to the block size: the last case asks for 10 pages starting
        // 3 bytes before the end of a 5-page block, so only those 3 bytes are cleared.
        const size_t end = std::min(c.offset + c.length, block.Size());
        for (size_t i = 0; i < block.Size(); ++i) {
            const bool inside = i >= c.offset && i < end;
            ASSERT_EQ(bytes[i], inside ? 0 : 0x5A)
                << "byte " << i << " of case " << c.offset << "+" << c.length;
        }
    }
}

TEST(ZeroedArray, ClearsWholeRecords) {
    struct Rec {
        int a;
        double b[100];
    };
    ZeroedArray<Rec> recs(10);
    for (size_t i = 0; i < recs.Count(); ++i)
        recs[i].a = static_cast<int>(i) + 1;
    // Clear(2, 3) zeroes records 2, 3 and 4, each a whole record of an int and 100 doubles. The
    // other records keep their value i + 1.
    recs.Clear(2, 3);
    for (size_t i = 0; i < recs.Count(); ++i)
        EXPECT_EQ(recs[i].a, i >= 2 && i < 5 ? 0 : static_cast<int>(i) + 1) << i;
}

} // namespace
} // namespace tarvix
