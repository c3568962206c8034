// The host layer: console memory, its allocator, the console stack, console
// output, halt and exit.
#include "host/hostconsole.h"
#include "host/hostmem.h"
#include "host/hoststack.h"
#include "host/testsupport/consoletest.h"

#include <cstdint>
#include <cstring>
#include <vector>

// Tests the host layer by its effects: words are read and written at console addresses used
// directly as pointers, heap blocks are judged by where they lie and what they hold, and stack
// tests look at the address of a local. The allocator tests share one heap, so each frees what it
// takes, and the one that swaps the allocator restores the default before allocating for real.
// Halt and exit without hooks are tried in a child process, since they end the process that calls
// them.
static volatile unsigned int *At(uintptr_t address) { return (volatile unsigned int *)address; }

TEST(ConsoleMemory, UncachedViewsShowTheSameMemory)
{
    const uintptr_t views[] = {0, HOST_UNCACHED_VIEW, HOST_UNCACHED_ACCEL_VIEW};
    // The first word, one in between and the last: END - 4 is the highest address where a
    // four-byte access still fits.
    const uintptr_t addresses[] = {HOST_MAIN_MEM_START, 0x01234560, HOST_MAIN_MEM_END - 4};
    for (uintptr_t address : addresses) {
        const unsigned int kept = *At(address); // the heap may be using it
        // The value written includes the view's offset, so a read cannot pass on what the previous
        // view left behind.
        for (uintptr_t written : views) {
            *At(address + written) = address + written;
            for (uintptr_t read : views)
                EXPECT_EQ(*At(address + read), address + written)
                    << std::hex << address << " " << written << " " << read;
        }
        *At(address) = kept;
    }
}

TEST(ConsoleMemory, ScratchpadHolds16K)
{
    *At(HOST_SCRATCHPAD) = 1;
    *At(HOST_SCRATCHPAD + HOST_SCRATCHPAD_SIZE - 4) = 2;
    // Adding the words also shows that they are distinct: if both addresses reached one word, the
    // sum would be 2 + 2 = 4.
    EXPECT_EQ(*At(HOST_SCRATCHPAD) + *At(HOST_SCRATCHPAD + HOST_SCRATCHPAD_SIZE - 4), 3u);
}

// The heap ends where the console stack begins, so a block that ends exactly at HOST_CONSOLE_STACK
// still counts as inside.
static bool InHeap(void *block, unsigned int size)
{
    uintptr_t start = (uintptr_t)block;
    return start >= HOST_MAIN_MEM_START &&
           start + size <= HOST_CONSOLE_STACK;
}

TEST(ConsoleMemoryAllocator, BlocksAreAlignedDisjointAndKeepTheirContents)
{
    std::vector<unsigned char *> blocks;
    std::vector<unsigned int> sizes;
    for (unsigned int i = 0; i < 200; i++) {
        // Sizes climb by 37 and wrap at 700: i = 18 gives 666, i = 19 gives 703 % 700 = 3. The
        // first is 0, which must still yield a block.
        unsigned int size = (i * 37) % 700;
        unsigned char *block = (unsigned char *)HostMemAlloc(size);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ((uintptr_t)block % 16, 0u);
        EXPECT_TRUE(InHeap(block, size));
        memset(block, i, size);
        blocks.push_back(block);
        sizes.push_back(size);
    }
    // Release every other block, then grow the rest: moved or not, each must
    // keep its bytes and no block may overlap another.
    for (size_t i = 0; i < blocks.size(); i += 2)
        HostMemFree(blocks[i]);
    for (size_t i = 1; i < blocks.size(); i += 2) {
        blocks[i] = (unsigned char *)HostMemRealloc(blocks[i], sizes[i] + 500);
        ASSERT_NE(blocks[i], nullptr);
        // Only the new tail is filled, so the first sizes[i] bytes are right later only if the
        // realloc carried them over.
        memset(blocks[i] + sizes[i], i, 500);
    }
    for (size_t i = 1; i < blocks.size(); i += 2) {
        for (unsigned int b = 0; b < sizes[i] + 500; b++)
            ASSERT_EQ(blocks[i][b], (unsigned char)i) << "block " << i << " byte " << b;
        HostMemFree(blocks[i]);
    }
}

TEST(ConsoleMemoryAllocator, ReleasedNeighboursMergeBackIntoOneBlock)
{
    const unsigned int heap = HOST_CONSOLE_STACK - HOST_MAIN_MEM_START;
    void *a = HostMemAlloc(1000), *b = HostMemAlloc(2000), *c = HostMemAlloc(3000);
    HostMemFree(b);
    HostMemFree(a);
    HostMemFree(c);
    // All but 16 bytes of the heap in one piece, which fails if the three freed blocks stay split.
    void *all = HostMemAlloc(heap - 16);
    EXPECT_NE(all, nullptr);
    HostMemFree(all);
}

TEST(ConsoleMemoryAllocator, RefusesMoreThanMainMemory)
{
    EXPECT_EQ(HostMemAlloc(HOST_MAIN_MEM_END), nullptr);
    // So near the 32-bit limit that rounding the size up to 16 would wrap to 0.
    EXPECT_EQ(HostMemAlloc(0xFFFFFFFFu), nullptr);
    void *block = HostMemAlloc(16);
    // A refused realloc leaves the old block with the caller, which still frees it.
    EXPECT_EQ(HostMemRealloc(block, 0xFFFFFFF0u), nullptr);
    HostMemFree(block);
}

static unsigned int substitute_calls;
static void *SubstituteAlloc(unsigned int)
{
    substitute_calls++;
    return (void *)0x1234;
}
static void *SubstituteRealloc(void *, unsigned int)
{
    substitute_calls++;
    return nullptr;
}
static void SubstituteFree(void *) { substitute_calls++; }

TEST(ConsoleMemoryAllocator, CanBeSubstitutedAndRestored)
{
    static const HOSTALLOCATOR substitute = {SubstituteAlloc, SubstituteRealloc, SubstituteFree};
    HostMemSetAllocator(&substitute);
    EXPECT_EQ(HostMemAlloc(8), (void *)0x1234);
    EXPECT_EQ(HostMemRealloc(nullptr, 8), nullptr);
    HostMemFree(nullptr);
    HostMemSetAllocator(nullptr);
    // One call for each function: a realloc from null and a free of null reach the substitute too.
    EXPECT_EQ(substitute_calls, 3u);
    void *block = HostMemAlloc(8);
    EXPECT_TRUE(InHeap(block, 8));
    HostMemFree(block);
}

CONSOLE_TEST(ConsoleStack, BodyRunsWithItsLocalsInMainMemory)
{
    int local = 0;
    uintptr_t address = (uintptr_t)&local;
    EXPECT_GE(address, (uintptr_t)HOST_CONSOLE_STACK);
    EXPECT_LT(address, (uintptr_t)HOST_MAIN_MEM_END);
    // A DMA start keeps 28 bits of an address: a stack address survives it.
    EXPECT_EQ(address & 0x0FFFFFFF, address);
}

TEST(ConsoleStack, NestedRunStaysOnTheSameStack)
{
    uintptr_t outer = 0, inner = 0;
    RunOnConsoleStack([&] {
        int here;
        outer = (uintptr_t)&here;
        RunOnConsoleStack([&] {
            int deeper;
            inner = (uintptr_t)&deeper;
        });
    });
    // The stack grows downwards, so a nested run that carries on below the outer frame has the
    // lower address.
    EXPECT_LT(inner, outer);
    EXPECT_GE(inner, (uintptr_t)HOST_CONSOLE_STACK);
}

TEST(ConsoleStack, HaltsAndExitsInsideComeOut)
{
    EXPECT_THROW(RunOnConsoleStack([] { HostHalt(); }), HostHalted);
    try {
        RunOnConsoleStack([] { HostExit(4); });
        ADD_FAILURE() << "exit returned";
    } catch (const HostExited &exited) {
        EXPECT_EQ(exited.status, 4);
    }
    // The stack is free again afterwards.
    bool ran = false;
    RunOnConsoleStack([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(HostStop, WithoutHooksHaltAndExitEndTheProcess)
{
    // The hook is removed in the child only; the parent's hooks stay as they were.
    EXPECT_EXIT(
        {
            HostSetHaltHook(nullptr);
            HostHalt();
        },
        testing::ExitedWithCode(HOST_HALT_STATUS), "");
    EXPECT_EXIT(
        {
            HostSetExitHook(nullptr);
            HostExit(7);
        },
        testing::ExitedWithCode(7), "");
}

TEST(ConsoleOutput, CaptureKeepsWhatIsPrintedAndStartsEmpty)
{
    {
        ConsoleCapture first;
        HostConsolePrint("one ");
        // The percent sign would be mangled if the text were used as a format string.
        HostConsolePrint("100% plain\n");
        EXPECT_EQ(first.Text(), "one 100% plain\n");
    }
    HostConsolePrint("not captured\n");
    ConsoleCapture second;
    EXPECT_EQ(second.Text(), "");
}
