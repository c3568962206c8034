// The debug heap: block layout, the live list, the checks on release,
// reallocation, arenas, the warnings and the dump.
#include "host/hostmem.h"
#include "host/testsupport/consoletest.h"
#include "khcore/khmem.h"
#include "khcore/tests/firstreport.h"

#include <climits>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <vector>

using Messages = std::vector<std::string>;

// The header lies directly before the data, so one header's length back from the data pointer
// finds it.
static KHMEMBLKHDR *Header(void *data) { return (KHMEMBLKHDR *)data - 1; }

// Compares addresses only and never reads through data, so it can also be asked about a block
// already released.
static bool OnLiveList(void *data)
{
    for (KHMEMBLKHDR *block = alloc_list; block; block = block->next)
        if (block == Header(data))
            return true;
    return false;
}

// Serves the platform allocator from memory the test chooses, filled with a
// marker byte, and remembers the last request; releasing does nothing, so
// released memory stays readable and writable. The heap's own bookkeeping
// then lives there too, so it is used in fresh processes only.
static char *region_next;
// Lets a test see the full size asked of the platform, with header, guard and path included.
static unsigned int region_last_request;

static void *RegionAlloc(unsigned int size)
{
    region_last_request = size;
    char *block = region_next;
    // Rounds each step up to 16 bytes, 158 to 160 for example, so each block keeps the alignment
    // of the region's start. A region that starts 8 bytes off stays 8 bytes off.
    region_next += (size + 15) & ~15u;
    // The marker makes clearing visible: data that reads as zero must have been zeroed by the heap
    // itself.
    memset(block, 0xAA, size);
    return block;
}

static void *RegionRealloc(void *block, unsigned int size)
{
    void *moved = RegionAlloc(size);
    // The old size is not known here, so the new size is copied. When a block grows, that range
    // can reach into the new block, and overlapping ranges need memmove.
    memmove(moved, block, size);
    return moved;
}

static void RegionFree(void *) {}

// Inside main memory, so clear of the 32 MB warning.
static char *MainMemoryRegion() { return (char *)HostMemAlloc(1 << 16); }

static void UseRegion(char *start)
{
    // Static, so the table outlives this call, as the allocator is handed over by address. The
    // start is set first, so a request made once the table is installed finds the region ready.
    static const HOSTALLOCATOR region = {RegionAlloc, RegionRealloc, RegionFree};
    region_next = start;
    HostMemSetAllocator(&region);
}

TEST(KhMemAllocFn, RequestsSizePlusPathPlus45AndLaysOutTheBlock)
{
    InFreshProcess([] {
        UseRegion(MainMemoryRegion());
        const char path[] = "..\\game\\crate"; // 13 characters
        // The 45 extra bytes are 32 for the header, 12 for the tail guard and 1 for the zero that
        // ends the path. With the 13-character path, 100 bytes become a request for 158. Sizes 1
        // and 15 show that the guard follows the data without padding.
        const int sizes[] = {0, 1, 15, 100};
        // Serials start at 0 in a fresh process, so the loop index is also the serial expected.
        for (int serial = 0; serial < 4; serial++) {
            int size = sizes[serial];
            SCOPED_TRACE(size);
            char *data = (char *)KhMemAllocFn(size, path, 42);
            EXPECT_EQ(region_last_request, (unsigned int)size + 13 + 45);
            EXPECT_EQ(std::string(data, size), std::string(size, '\0')) << "zero-filled";
            // Compared as 12 characters because the guard has no terminator: the path starts in
            // the very next byte.
            EXPECT_EQ(std::string(data + size, 12), "MEMBLKTAIL01");
            EXPECT_STREQ(data + size + 12, path);
            KHMEMBLKHDR *header = Header(data);
            EXPECT_EQ(std::string(header->guard, 12), "MEMBLKHEADER");
            EXPECT_EQ(header->size, size);
            EXPECT_EQ(header->line, 42);
            EXPECT_EQ(header->serial, serial);
        }
    });
}

TEST(KhMemAllocFn, ZeroBytesGiveDistinctBlocksWithTheGuardAtTheData)
{
    ConsoleCapture console;
    char *first = (char *)KhMemAllocFn(0, "zero.c", 1);
    char *second = (char *)KhMemAllocFn(0, "zero.c", 2);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ((uintptr_t)first % 16, 0u);
    // With no data bytes the tail guard starts at the returned pointer, so even a single byte
    // written there would damage it.
    EXPECT_EQ(std::string(first, 12), "MEMBLKTAIL01");
    KhMemFreeFn(first, "zero.c", 3);
    KhMemFreeFn(second, "zero.c", 4);
    EXPECT_EQ(console.Text(), "");
}

TEST(KhMemAllocFn, LiveListRunsNewestFirstAndTotalFollowsIt)
{
    // Blocks from elsewhere may be live already, so the checks use differences from this value.
    int total = totalloc;
    void *a = KhMemAllocFn(10, "list.c", 1);
    void *b = KhMemAllocFn(20, "list.c", 2);
    void *c = KhMemAllocFn(30, "list.c", 3);
    // Only the requested sizes count, 10 + 20 + 30. Headers, guards and paths are left out of the
    // total.
    EXPECT_EQ(totalloc, total + 60);
    EXPECT_EQ(alloc_list, Header(c));
    EXPECT_EQ(Header(c)->prev, nullptr);
    EXPECT_EQ(Header(c)->next, Header(b));
    EXPECT_EQ(Header(b)->prev, Header(c));

    // Releases the middle block first, which has to join c and a in both directions. Releasing c
    // then makes a the head, whose prev must become null.
    KhMemFreeFn(b, "list.c", 4);
    EXPECT_EQ(Header(c)->next, Header(a));
    EXPECT_EQ(Header(a)->prev, Header(c));
    EXPECT_EQ(totalloc, total + 40);
    KhMemFreeFn(c, "list.c", 5);
    EXPECT_EQ(Header(a)->prev, nullptr);
    KhMemFreeFn(a, "list.c", 6);
    EXPECT_EQ(totalloc, total);
}

TEST(KhMemAllocFn, RefusesNegativeAndOversizedRequests)
{
    // For -45 the sign of the full request is no help: with the five characters of "bad.c" it
    // comes to -45 + 5 + 45 = 5, a small and valid size. The requested size itself has to be
    // tested before anything is added.
    const struct {
        int size;
        const char *message;
    } cases[] = {
        {-1, "Alloc failed -1 requested at : bad.c (7)"},
        {-45, "Alloc failed -45 requested at : bad.c (7)"},
        {INT_MIN, "Alloc failed -2147483648 requested at : bad.c (7)"},
        {0x4000000, "Alloc failed 67108864 requested at : bad.c (7)"},
    };
    for (const auto &test : cases) {
        int total = totalloc;
        MakeTheFirstReport();
        ConsoleCapture console;
        EXPECT_EQ(KhMemAllocFn(test.size, "bad.c", 7), nullptr) << test.size;
        EXPECT_EQ(console.Messages(), Messages{test.message});
        EXPECT_EQ(totalloc, total);
    }
}

TEST(KhMemFreeFn, ReportsDamagedGuardsAndStillReleases)
{
    const struct {
        const char *name;
        int tail_damage;
        int header_damage;
        Messages messages;
    } cases[] = {
        {"intact", 0, 0, {}},
        {"one byte past the end", 1, 0, {"Mem Block tail overwritten rel.c (9)"}},
        {"one byte before the start", 0, 1, {"Mem Block header overwritten rel.c (9)"}},
        {"both", 1, 1,
         {"Mem Block tail overwritten rel.c (9)", "Mem Block header overwritten rel.c (9)"}},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.name);
        int total = totalloc;
        char *data = (char *)KhMemAllocFn(24, "alloc.c", 1);
        // Byte 24 is the first of the tail guard and byte -1 the last of the header. A damage of 0
        // leaves the byte as it is, so all rows share this path. When both are damaged, the tail
        // is reported first.
        data[24] ^= test.tail_damage;
        data[-1] ^= test.header_damage;
        MakeTheFirstReport();
        ConsoleCapture console;
        KhMemFreeFn(data, "rel.c", 9);
        EXPECT_EQ(console.Messages(), test.messages);
        // Damage is reported but does not stop the release: the block leaves the list and its 24
        // bytes leave the total.
        EXPECT_FALSE(OnLiveList(data));
        EXPECT_EQ(totalloc, total);
    }
}

TEST(KhMemFreeFn, NullIsReportedWithTheReleasingLocation)
{
    MakeTheFirstReport();
    ConsoleCapture console;
    KhMemFreeFn(nullptr, "rel.c", 9);
    EXPECT_EQ(console.Messages(), Messages{"Invalid Free attempted at : rel.c (9)"});
}

TEST(KhMemFreeFn, SecondReleaseIsReportedWithoutReadingTheReleasedBlock)
{
    InFreshProcess([] {
        UseRegion(MainMemoryRegion()); // released memory stays writable
        char *kept = (char *)KhMemAllocFn(16, "alloc.c", 1);
        char *released = (char *)KhMemAllocFn(32, "alloc.c", 2);
        KhMemFreeFn(released, "rel.c", 3);
        // The platform may reuse it at once: nothing of it can be trusted.
        memset(released - 32, 0x5A, 32 + 32 + 12);
        int local;
        int total = totalloc;

        MakeTheFirstReport();
        ConsoleCapture console;
        KhMemFreeFn(released, "rel.c", 4);
        // An address that was never allocated is absent from the live list in the same way, so it
        // gets the same message.
        KhMemFreeFn(&local, "rel.c", 5);
        EXPECT_EQ(console.Messages(), (Messages{"Attempted to free already free memory rel.c (4)",
                                               "Attempted to free already free memory rel.c (5)"}));
        EXPECT_EQ(totalloc, total);
        EXPECT_EQ(alloc_list, Header(kept));
        EXPECT_EQ(Header(kept)->next, nullptr);
    });
}

TEST(KhMemReAllocFn, KeepsSerialAndContentsTakesNewLocationAndMovesToHead)
{
    char *data = (char *)KhMemAllocFn(16, "first.c", 1);
    memcpy(data, "0123456789abcdef", 16);
    // Puts another block at the head of the list, so that the resized block's place at the head
    // afterwards is due to the reallocation.
    void *newer = KhMemAllocFn(8, "newer.c", 2);
    int serial = Header(data)->serial;
    int total = totalloc;

    const char path[] = "..\\kh2.ps2\\kh3d\\khnode";
    char *grown = (char *)KhMemReAllocFn(data, 4000, path, 77);
    ASSERT_NE(grown, nullptr);
    KHMEMBLKHDR *header = Header(grown);
    EXPECT_EQ(header->serial, serial);
    EXPECT_EQ(header->line, 77);
    EXPECT_EQ(header->size, 4000);
    EXPECT_EQ(std::string(grown, 16), "0123456789abcdef");
    EXPECT_EQ(std::string(grown + 4000, 12), "MEMBLKTAIL01");
    // The path lies 12 bytes past the new end, behind the new guard. It is the path given to the
    // reallocation, not "first.c".
    EXPECT_STREQ(grown + 4012, path);
    EXPECT_EQ(alloc_list, header);
    // The total changes by the difference of the sizes, 4000 - 16 = 3984.
    EXPECT_EQ(totalloc, total + 3984);

    ConsoleCapture console;
    KhMemFreeFn(grown, "rel.c", 3);
    KhMemFreeFn(newer, "rel.c", 4);
    EXPECT_EQ(console.Text(), "");
}

TEST(KhMemReAllocFn, FailureLeavesTheBlockLiveAndUnchanged)
{
    // The second row again becomes positive once the extra bytes are added: -16 + 6 + 45 = 35. The
    // negative size must be refused before the platform is asked, or the block would be lost.
    const struct {
        int size;
        const char *message;
    } cases[] = {
        {0x4000000, "Alloc failed 67108864 requested at : grow.c (5)"},
        {-16, "Alloc failed -16 requested at : grow.c (5)"},
    };
    for (const auto &test : cases) {
        char *data = (char *)KhMemAllocFn(16, "first.c", 1);
        memcpy(data, "0123456789abcdef", 16);
        int total = totalloc;
        MakeTheFirstReport();
        ConsoleCapture console;
        EXPECT_EQ(KhMemReAllocFn(data, test.size, "grow.c", 5), nullptr);
        EXPECT_EQ(console.Messages(), Messages{test.message});
        EXPECT_EQ(alloc_list, Header(data));
        EXPECT_EQ(Header(data)->size, 16);
        EXPECT_EQ(std::string(data, 16), "0123456789abcdef");
        EXPECT_EQ(totalloc, total);
        KhMemFreeFn(data, "rel.c", 6);
        // Still the one message from the failed call, so the release found both guards whole.
        EXPECT_EQ(console.Messages().size(), 1u) << "released cleanly";
    }
}

TEST(KhMemDiscardable, RefusesAnExactFitAndGrantsLessWithoutClearing)
{
    KHDISCARDBUFF *arena = KhMemCreateDiscardable(64);
    ASSERT_NE(arena, nullptr);
    EXPECT_TRUE(OnLiveList(arena));
    // The arena is an ordinary heap block, with a 16-byte header of its own before the 64 bytes it
    // hands out.
    EXPECT_EQ(Header(arena)->size, 64 + 16);
    char *memory = (char *)arena + 16;
    EXPECT_EQ(arena->next, memory);
    memset(memory, 0x77, 64);
    int total = totalloc;

    ConsoleCapture console;
    // Returns the arena that was current before, here none. From now on the allocation calls take
    // their memory from this arena.
    EXPECT_EQ(KhMemSetDiscardable(arena), nullptr);
    EXPECT_EQ(KhMemAllocFn(64, "a.c", 1), nullptr);
    // Leaves 64 - 48 = 16 bytes. The request for 16 below would fit exactly and is refused, just
    // as 64 was from the full arena: a grant has to be smaller than what remains.
    char *block = (char *)KhMemAllocFn(33, "a.c", 2); // 48 after rounding
    EXPECT_EQ(block, memory);
    EXPECT_EQ(block[0], 0x77) << "arena memory is not cleared";
    EXPECT_EQ(arena->remaining, 16);
    EXPECT_EQ(KhMemAllocFn(16, "a.c", 3), nullptr);
    EXPECT_EQ(KhMemAllocFn(-16, "a.c", 4), nullptr) << "a negative size gives nothing back";
    EXPECT_EQ(arena->remaining, 16);
    EXPECT_EQ(console.Text(), "") << "arena failures are silent";
    // Grants are not counted and are not put on the live list. Only the arena's own block is.
    EXPECT_EQ(totalloc, total);

    // Makes the whole arena free again at once, so the next grant starts at the same address and
    // earlier pointers into it overlap new grants.
    KhMemFlushDiscardable(arena);
    EXPECT_EQ(arena->remaining, 64);
    // In an arena a reallocation is simply a new grant. The three calls below move through the
    // arena in steps of 16, and a null old block makes no difference.
    EXPECT_EQ(KhMemReAllocFn(block, 16, "a.c", 5), memory) << "the old block is left alone";
    EXPECT_EQ(KhMemAlloc(16), memory + 16);
    EXPECT_EQ(KhMemReAlloc(nullptr, 16), memory + 32);
    EXPECT_EQ(KhMemSetDiscardable(nullptr), arena);
    KhMemDestroyDiscardable(arena);
    EXPECT_FALSE(OnLiveList(arena));
}

TEST(KhMemDiscardable, PlainAllocationHaltsWhenTheArenaIsFull)
{
    KHDISCARDBUFF *arena = KhMemCreateDiscardable(64);
    KhMemSetDiscardable(arena);
    MakeTheFirstReport();
    ConsoleCapture console;
    // The 60 bytes round up to 64, an exact fit, which is refused. The message therefore names 64
    // and not 60.
    EXPECT_THROW(KhMemAlloc(60), HostHalted);
    // The halt leaves the arena current. It has to be unset before it is destroyed, or later
    // allocations would go to released memory.
    KhMemSetDiscardable(nullptr);
    KhMemDestroyDiscardable(arena);
    EXPECT_EQ(console.Messages(), Messages{"KhMemAlloc : Failed to alloc 64 bytes!"});
}

TEST(KhMemAllocFn, HighWaterMarkRisesToEachEndAndRestartsFromZero)
{
    char *first = (char *)KhMemAllocFn(100, "hw.c", 1);
    // At least, not equal, because an earlier block may have ended higher up. After the reset to 0
    // below, the next block alone sets the mark, so its end can be compared exactly.
    EXPECT_GE(highallocaddr, (uintptr_t)first + 100);
    highallocaddr = 0;
    char *second = (char *)KhMemAllocFn(10, "hw.c", 2);
    EXPECT_EQ(highallocaddr, (uintptr_t)second + 10);
    KhMemFreeFn(first, "hw.c", 3);
    KhMemFreeFn(second, "hw.c", 4);
}

TEST(KhMemAllocFn, WarnsOfMemoryBeyond32MBAndStillSucceeds)
{
    InFreshProcess([] {
        // Memory just above the console's 32 MB, as a development kit has.
        const uintptr_t above = HOST_MAIN_MEM_END;
        void *mapped = mmap((void *)above, 0x10000, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        // The mapping must lie exactly here. MAP_FIXED_NOREPLACE never replaces an existing
        // mapping, and a system that does not know the flag may pick another address, so the
        // result is checked before use.
        ASSERT_EQ(mapped, (void *)above);
        UseRegion((char *)above);
        MakeTheFirstReport();
        ConsoleCapture console;
        char *data = (char *)KhMemAllocFn(64, "big.c", 1);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(console.Messages(),
                  Messages{"Warning - alloc > 32MB 64 @ " + std::to_string((uintptr_t)data)});
        EXPECT_EQ(highallocaddr, (uintptr_t)data + 64);
    });
}

TEST(KhMemAllocFn, WarnsOfMisalignedPlatformMemory)
{
    InFreshProcess([] {
        // The header's 32 bytes do not change the alignment, so starting 8 bytes off leaves the
        // data 8 bytes off a multiple of 16. That is only warned about, and the block is still
        // returned.
        UseRegion(MainMemoryRegion() + 8);
        MakeTheFirstReport();
        ConsoleCapture console;
        EXPECT_NE(KhMemAllocFn(16, "odd.c", 1), nullptr);
        EXPECT_EQ(console.Messages(),
                  Messages{"Warning misaligned alloc ***************************************************"});
    });
}

TEST(KhMemDumpFn, ListsLiveBlocksNewestFirstThenTheTotal)
{
    // Needs an empty live list and serials from 0. The released block used up serial 1, so the two
    // left show CNT 0 and 2.
    InFreshProcess([] {
        KhMemAllocFn(10, "a.c", 1);
        void *released = KhMemAllocFn(20, "b.c", 2);
        KhMemAllocFn(30, "..\\game\\c.c", 3);
        KhMemFreeFn(released, "b.c", 4);
        MakeTheFirstReport();
        ConsoleCapture console;
        KhMemDumpFn(0);
        // With 11 the 10-byte block is left out while the 30-byte one stays. The total still
        // covers every live block, so it is 40 both times.
        KhMemDumpFn(11);
        EXPECT_EQ(console.Messages(), (Messages{
                                          "Mem block not released ..\\game\\c.c(3)[CNT:2] ->30 bytes",
                                          "Mem block not released a.c(1)[CNT:0] ->10 bytes",
                                          "Total allocated memory 40",
                                          "Mem block not released ..\\game\\c.c(3)[CNT:2] ->30 bytes",
                                          "Total allocated memory 40",
                                      }));
    });
}

TEST(KhMemValidateFn, ChecksTheNewestBlocksTail)
{
    InFreshProcess([] {
        // With no live block there is no guard to point to, so the result is null.
        EXPECT_EQ(KhMemValidateFn(), nullptr);
        KhMemAllocFn(8, "old.c", 1);
        char *data = (char *)KhMemAllocFn(8, "..\\x\\new.c", 2);
        MakeTheFirstReport();
        ConsoleCapture console;
        // Returns the address of the newest block's tail guard, 8 bytes past the start of its
        // data. An intact guard gives no message.
        EXPECT_EQ(KhMemValidateFn(), data + 8);
        EXPECT_EQ(console.Text(), "");
        // Changes the guard's first byte. The report then names that address and the place where
        // the block was allocated, since this call is given no location.
        data[8] = 0;
        KhMemValidateFn();
        EXPECT_EQ(console.Messages(), Messages{"Mem Block tail overwritten (@" +
                                               std::to_string((uintptr_t)data + 8) + ") [..\\x\\new.c(2)]"});
    });
}

TEST(KhMemAlloc, PlainBlocksAreZeroedAndCountedAndFailuresHalt)
{
    int total = totalloc;
    char *block = (char *)KhMemAlloc(100);
    EXPECT_EQ(std::string(block, 100), std::string(100, '\0'));
    EXPECT_EQ(totalloc, total + 100);
    block = (char *)KhMemReAlloc(block, 200);
    EXPECT_NE(block, nullptr);
    KhMemFree(block);

    MakeTheFirstReport();
    ConsoleCapture console;
    EXPECT_THROW(KhMemAlloc(0x4000000), HostHalted);
    EXPECT_THROW(KhMemAlloc(-1), HostHalted);
    block = (char *)KhMemAlloc(16);
    // The failed reallocation halts before touching the block, so the old pointer is still good
    // and has to be released below. Its message carries the name of KhMemAlloc, like the others.
    EXPECT_THROW(KhMemReAlloc(block, 0x4000000), HostHalted);
    KhMemFree(block);
    EXPECT_EQ(console.Messages(), (Messages{"KhMemAlloc : Failed to alloc 67108864 bytes!",
                                           "KhMemAlloc : Failed to alloc -1 bytes!",
                                           "KhMemAlloc : Failed to alloc 67108864 bytes!"}));
}
