// The high-memory region allocator. It is set up once per run, so each test
// runs in a fresh process.
#include "host/testsupport/consoletest.h"
#include "khcore/khmemhi.h"
#include "khcore/tests/firstreport.h"

#include <algorithm>
#include <string>
#include <vector>

// A region starting 4 bytes past a 16-byte boundary: its usable part is the
// 255 units from region + 16 to region + 4096.
alignas(16) static char region[4096 + 16];
static char *const usable_end = region + 4096;

static void InitRegion() { KhAllocHighInit(region + 4, 4096 - 4 + 12); }

TEST(KhAllocHigh, TakesWholeUnitsFromTheTailEnd)
{
    InFreshProcess([] {
        InitRegion();
        char *one = (char *)KhAllocHigh(1);
        EXPECT_EQ(one, usable_end - 16) << "two units: the header and one of data";
        EXPECT_EQ(((KHMEMHIBLK *)one - 1)->size, 2u);
        char *seventeen = (char *)KhAllocHigh(17);
        EXPECT_EQ(seventeen, one - 16 - 32);
        EXPECT_EQ((uintptr_t)seventeen % 16, 0u);
    });
}

TEST(KhAllocHigh, LastBlockHandedOutWholeEmptiesTheFreeList)
{
    InFreshProcess([] {
        InitRegion();
        EXPECT_EQ(KhAllocHigh(255 * 16), nullptr) << "the header needs a unit too";
        char *all = (char *)KhAllocHigh(254 * 16);
        EXPECT_EQ(all, region + 32);
        EXPECT_EQ(KhAllocHigh(1), nullptr);
        EXPECT_EQ(KhAllocHigh(1), nullptr);
        KhFreeHigh(all);
        EXPECT_EQ(KhAllocHigh(254 * 16), all);
    });
}

TEST(KhFreeHigh, MergesWithFreeNeighboursInAnyOrder)
{
    InFreshProcess([] {
        InitRegion();
        std::vector<int> order = {0, 1, 2};
        do {
            SCOPED_TRACE(std::to_string(order[0]) + std::to_string(order[1]) + std::to_string(order[2]));
            void *blocks[3] = {KhAllocHigh(100), KhAllocHigh(200), KhAllocHigh(300)};
            for (int i : order)
                KhFreeHigh(blocks[i]);
            // Only a single free block can serve the whole region.
            void *all = KhAllocHigh(254 * 16);
            ASSERT_NE(all, nullptr);
            KhFreeHigh(all);
        } while (std::next_permutation(order.begin(), order.end()));
    });
}

TEST(KhFreeHigh, BlockBelowTheOnlyFreeBlockJoinsIt)
{
    InFreshProcess([] {
        InitRegion();
        void *high = KhAllocHigh(1000);
        void *low = KhAllocHigh(254 * 16 - 1008 - 16); // the rest, whole
        ASSERT_NE(low, nullptr);
        KhFreeHigh(high); // the only free block, above low
        KhFreeHigh(low);
        EXPECT_NE(KhAllocHigh(254 * 16), nullptr);
    });
}

TEST(KhAllocHighInit, SecondInitialisationHalts)
{
    InFreshProcess([] {
        InitRegion();
        MakeTheFirstReport();
        ConsoleCapture console;
        EXPECT_THROW(InitRegion(), HostHalted);
        EXPECT_EQ(console.Messages(), (std::vector<std::string>{"KhAllocHighInit : Already initialised", ""}));
    });
}

TEST(KhAllocHigh, EmptyRequestsHalt)
{
    for (int size : {0, -1}) {
        MakeTheFirstReport();
        ConsoleCapture console;
        EXPECT_THROW(KhAllocHigh(size), HostHalted);
        EXPECT_EQ(console.Messages(),
                  std::vector<std::string>{"KhAllocHigh : request for 0 bytes of memory denied"});
    }
}
