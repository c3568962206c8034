// Block pools: strides, headers, the fill bytes, exhaustion and the free
// list check.
#include "host/testsupport/consoletest.h"
#include "khcore/khmem.h"
#include "khcore/khmemblk.h"
#include "khcore/khmemhi.h"
#include "khcore/tests/firstreport.h"

#include <climits>
#include <string>

// Checks fixed-size element pools by comparing raw addresses and bytes with what the allocator
// hands out. Elements start right behind a header and come out in address order. Halts surface as
// a HostHalted exception, so those paths are checked by the throw and the console text captured
// around it. Heap pools end in KhMemBlkDestroy, the one from the region in KhFreeHigh.
static std::string Bytes(void *start, int count) { return std::string((char *)start, count); }

TEST(KhMemBlk, SmallElementsRoundUpAndRunOut)
{
    KHMEMBLK *pool = KhMemBlkCreate(2, 3, 15);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->stride, 16);
    EXPECT_EQ(pool->total, 3);
    char *elements = (char *)pool + 16;
    for (int i = 0; i < 3; i++) {
        char *element = (char *)KhMemBlkAlloc(pool);
        EXPECT_EQ(element, elements + i * 16);
        // The fill covers the whole stride of 16, not just the 2 bytes asked for.
        EXPECT_EQ(Bytes(element, 16), std::string(16, '\xFF'));
    }
    EXPECT_EQ(KhMemBlkAlloc(pool), nullptr);
    EXPECT_EQ(pool->freecount, 0);

    // With all three elements out, the middle one becomes the sole entry of the free list, so its
    // link must be null.
    KhMemBlkFree(pool, elements + 16);
    EXPECT_EQ(pool->freecount, 1);
    EXPECT_EQ(pool->firstfree, elements + 16);
    EXPECT_EQ(*(void **)(elements + 16), nullptr) << "the link to the next free";
    // The link overlays the first four bytes, so this offset holds only where pointers are four
    // bytes wide.
    EXPECT_EQ(Bytes(elements + 16 + 4, 12), std::string(12, '\xFE'));
    KhMemBlkCheckFreeList(pool);
    EXPECT_EQ(KhMemBlkAlloc(pool), elements + 16);
    KhMemBlkDestroy(pool);
}

TEST(KhMemBlk, StrideAndHeaderFollowTheAlignment)
{
    // The heap promises 16-byte alignment; wider masks are shown on the region.
    const struct {
        // The mask is the alignment less one: 17 with mask 15 rounds up to 32, while 1 with mask 0
        // still gets 4, enough for the link.
        int elemsize, mask, stride, header;
    } cases[] = {
        {1, 0, 4, 16}, {4, 3, 4, 16}, {5, 3, 8, 16}, {16, 15, 16, 16}, {17, 15, 32, 16},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(std::to_string(test.elemsize) + " " + std::to_string(test.mask));
        KHMEMBLK *pool = KhMemBlkCreate(test.elemsize, 2, test.mask);
        ASSERT_NE(pool, nullptr);
        EXPECT_EQ(pool->stride, test.stride);
        EXPECT_EQ((char *)KhMemBlkAlloc(pool) - (char *)pool, test.header);
        EXPECT_EQ((char *)KhMemBlkAlloc(pool) - (char *)pool, test.header + test.stride);
        KhMemBlkDestroy(pool);
    }
}

TEST(KhMemBlk, WithoutElementsNothingIsHandedOut)
{
    KHMEMBLK *pool = KhMemBlkCreate(8, 0, 15);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(KhMemBlkAlloc(pool), nullptr);
    KhMemBlkCheckFreeList(pool);
    KhMemBlkDestroy(pool);
}

TEST(KhMemBlk, PoolThatIsNoSizeOrTooLargeIsNull)
{
    MakeTheFirstReport();
    ConsoleCapture console;
    // In turn: 64 MB of elements, a size that overflows when rounded up to 16, a product of 2^32
    // that wraps to 0 in 32 bits, and a negative count.
    EXPECT_EQ(KhMemBlkCreate(16, 0x400000, 15), nullptr);
    EXPECT_EQ(KhMemBlkCreate(INT_MAX, 4, 15), nullptr);
    EXPECT_EQ(KhMemBlkCreate(0x10000, 0x10000, 15), nullptr);
    EXPECT_EQ(KhMemBlkCreate(16, -1, 15), nullptr);
    EXPECT_EQ(console.Messages().size(), 4u) << "each an \"Alloc failed\"";
}

TEST(KhMemBlk, CheckFreeListHaltsOnADamagedList)
{
    // A fresh pool chains its three elements in address order. One case leaves a count of 2
    // against them; the other links the second back to the first, so an unbounded walk would not
    // end.
    const struct {
        const char *name;
        void (*damage)(KHMEMBLK *pool);
    } cases[] = {
        {"count off by one", [](KHMEMBLK *pool) { pool->freecount--; }},
        {"chain looping back", [](KHMEMBLK *pool) {
             *(void **)((char *)pool->firstfree + pool->stride) = pool->firstfree;
         }},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.name);
        KHMEMBLK *pool = KhMemBlkCreate(8, 3, 15);
        test.damage(pool);
        MakeTheFirstReport();
        ConsoleCapture console;
        EXPECT_THROW(KhMemBlkCheckFreeList(pool), HostHalted);
        EXPECT_EQ(console.Messages(), std::vector<std::string>{"assert"});
        KhMemBlkDestroy(pool);
    }
}

TEST(KhMemBlk, HighPoolsComeFromTheRegionAndMustBeAligned)
{
    InFreshProcess([] {
        alignas(64) static char region[4096];
        KhAllocHighInit(region, sizeof region);
        // Taken from the region's tail end, which lies on a 64-byte boundary.
        KHMEMBLK *pool = KhMemBlkCreateHigh(20, 2, 63);
        ASSERT_NE(pool, nullptr);
        EXPECT_EQ((char *)pool + 64 + 2 * 64, region + sizeof region);
        EXPECT_EQ(pool->stride, 64);
        EXPECT_EQ((char *)KhMemBlkAlloc(pool), (char *)pool + 64);
        // Gives the tail back, so the 16-byte request below comes from the very end again.
        KhFreeHigh(pool);

        KhAllocHigh(16); // two units off the end: the next pool is 32 bytes off the boundary
        MakeTheFirstReport();
        ConsoleCapture console;
        EXPECT_THROW(KhMemBlkCreateHigh(20, 2, 63), HostHalted);
        EXPECT_EQ(console.Messages(), std::vector<std::string>{"assert"});
    });
}
