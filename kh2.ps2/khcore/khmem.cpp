// The debug heap, its live set, the high-water marks and discardable arenas.
#include "khcore/khmem.h"

#include "host/hostmem.h"
#include "khcore/kherror.h"
#include "khcore/khstring.h"

#include <climits>
#include <cstring>

// Serves two kinds of heap block and a bump allocator. KhMemAllocFn wraps data in a header and a
// tail guard and enters the block in both alloc_list, for dumps, and live_table, for quick lookup
// when it is freed; KhMemAlloc hands out bare memory that neither of them knows. While discardbuff
// is set, allocations and reallocations of both kinds take from that arena instead. Heap blocks
// must go back through the matching free function, while arena memory is reclaimed as a whole by
// KhMemFlushDiscardable.
static const char khmem_path[] = "..\\kh2.ps2\\khcore\\khmem";

enum {
    GUARD_SIZE = 12,
    // 32 + 12 + 1 = 45 bytes, so 100 bytes requested from a 20-character path take 165.
    BLOCK_OVERHEAD = sizeof(KHMEMBLKHDR) + GUARD_SIZE + 1, // with the path's terminator
    DISCARD_RECORD_SIZE = 16,
    CONSOLE_MEMORY_END = 0x2000000,
};

KHMEMBLKHDR *alloc_list;
int totalloc;
int alloccnt;
uintptr_t highallocaddr;
static uintptr_t peakallocaddr;
static KHDISCARDBUFF *discardbuff;

// The live blocks by address. A release asks here first, so that a block
// given back before is recognised without reading its memory, which by then
// may belong to someone else.
static KHMEMBLKHDR **live_table; // open addressing, null slots are empty
static unsigned int live_capacity; // a power of two, 0 before the first block
// 32 minus the base-2 logarithm of live_capacity: 24 for 256 slots, 23 for 512.
static unsigned int live_shift;
static unsigned int live_count;

// The multiplication spreads the address over 32 bits and the shift keeps the top ones, 8 of them
// for 256 slots. The low four address bits are dropped because they are zero in 16-byte aligned
// blocks.
static unsigned int LiveHome(const KHMEMBLKHDR *block)
{
    return (unsigned int)(((uintptr_t)block >> 4) * 2654435761u) >> live_shift;
}

// Gives the block's slot, or the empty slot where it would go. The search ends because LiveReserve
// keeps at least half the slots empty.
static unsigned int LiveSlot(const KHMEMBLKHDR *block)
{
    unsigned int slot = LiveHome(block);
    while (live_table[slot] && live_table[slot] != block)
        slot = (slot + 1) & (live_capacity - 1);
    return slot;
}

static int LiveHas(const KHMEMBLKHDR *block)
{
    return live_capacity && live_table[LiveSlot(block)] == block;
}

static void LiveAdd(KHMEMBLKHDR *block)
{
    live_table[LiveSlot(block)] = block;
    live_count++;
}

static void LiveRemove(const KHMEMBLKHDR *block)
{
    unsigned int mask = live_capacity - 1;
    unsigned int hole = LiveSlot(block);
    live_table[hole] = nullptr;
    live_count--;
    // Pull later entries of the run back over the hole where their home
    // allows, so each stays reachable from its home slot.
    for (unsigned int slot = (hole + 1) & mask; live_table[slot]; slot = (slot + 1) & mask) {
        // An entry may move only if the hole is not before its home. With homes 5, 5 and 7 in
        // slots 5 to 7, emptying slot 5 moves the second entry there, while the one in slot 7
        // stays. The mask keeps the distances right across the table's end.
        if (((slot - LiveHome(live_table[slot])) & mask) >= ((slot - hole) & mask)) {
            live_table[hole] = live_table[slot];
            live_table[slot] = nullptr;
            hole = slot;
        }
    }
}

// Grows the table, at most half full, before a block is made: a block is
// never live without being in it.
static int LiveReserve(void)
{
    // 256 slots take 128 blocks; the next one doubles the table.
    if ((live_count + 1) * 2 <= live_capacity)
        return 1;
    unsigned int capacity = live_capacity ? live_capacity * 2 : 256;
    KHMEMBLKHDR **table = (KHMEMBLKHDR **)HostMemAlloc(capacity * sizeof *table);
    if (!table)
        return 0;
    memset(table, 0, capacity * sizeof *table);

    KHMEMBLKHDR **old_table = live_table;
    unsigned int old_capacity = live_capacity;
    live_table = table;
    live_capacity = capacity;
    live_shift = old_capacity ? live_shift - 1 : 32 - 8;
    // LiveAdd counts each entry again, and the new shift gives the entries new homes.
    live_count = 0;
    for (unsigned int slot = 0; slot < old_capacity; slot++)
        if (old_table[slot])
            LiveAdd(old_table[slot]);
    HostMemFree(old_table);
    return 1;
}

static char *TailGuard(const KHMEMBLKHDR *block) { return (char *)(block + 1) + block->size; }

static void WriteTail(KHMEMBLKHDR *block, const char *file)
{
    memcpy(TailGuard(block), "MEMBLKTAIL01", GUARD_SIZE);
    KhStrCpy(TailGuard(block) + GUARD_SIZE, file);
}

static void LinkAtHead(KHMEMBLKHDR *block)
{
    block->next = alloc_list;
    block->prev = nullptr;
    if (alloc_list)
        alloc_list->prev = block;
    alloc_list = block;
}

static void Unlink(KHMEMBLKHDR *block)
{
    if (block->prev)
        block->prev->next = block->next;
    else
        alloc_list = block->next;
    if (block->next)
        block->next->prev = block->prev;
    block->next = nullptr;
    block->prev = nullptr;
}

static void RaiseHighMarks(char *data, int size)
{
    uintptr_t end = (uintptr_t)data + size;
    if (end > highallocaddr)
        highallocaddr = end;
    if (end > peakallocaddr)
        peakallocaddr = end;
    if (end > CONSOLE_MEMORY_END)
        KhDebugMsgProlog(khmem_path, __LINE__)("Warning - alloc > 32MB %d @ %d", size,
                                               (int)(uintptr_t)data);
}

// The console's 128-bit loads and DMA need data on 16-byte boundaries.
static void CheckHeapBlock(char *data, int size)
{
    if ((uintptr_t)data & 15)
        KhDebugMsgProlog(khmem_path, __LINE__)(
            "Warning misaligned alloc ***************************************************");
    RaiseHighMarks(data, size);
}

static void ReportAllocFailed(int size, const char *file, int line)
{
    KhDebugMsgProlog(khmem_path, __LINE__)("Alloc failed %d requested at : %s (%d)", size, file, line);
}

// 20 becomes 32; a size above 0x7FFFFFF0 comes out negative, which DiscardTake refuses.
static int RoundTo16(int size) { return (int)(((unsigned int)size + 15) & ~15u); }

// Arena memory is not cleared; a block that would use the arena up exactly
// is refused.
static void *DiscardTake(int size)
{
    int need = RoundTo16(size);
    // A negative size, or one that wraps when rounded, would give bytes back.
    if (size < 0 || need < 0 || discardbuff->remaining <= need)
        return nullptr;
    char *block = discardbuff->next;
    discardbuff->next += need;
    discardbuff->remaining -= need;
    return block;
}

void *KhMemAllocFn(int size, const char *file, int line)
{
    if (discardbuff)
        return DiscardTake(size);

    // A negative size must not shrink the request below the header and guard.
    unsigned int request = (unsigned int)size + KhStrLen(file) + BLOCK_OVERHEAD;
    KHMEMBLKHDR *block = nullptr;
    // Room in the table is secured first, so LiveAdd below cannot run out of slots.
    if (size >= 0 && LiveReserve())
        block = (KHMEMBLKHDR *)HostMemAlloc(request);
    if (!block) {
        ReportAllocFailed(size, file, line);
        return nullptr;
    }

    memset(block, 0, request);
    totalloc += size;
    block->size = size;
    memcpy(block->guard, "MEMBLKHEADER", GUARD_SIZE);
    block->line = line;
    block->serial = alloccnt++;
    WriteTail(block, file);
    LinkAtHead(block);
    LiveAdd(block);
    CheckHeapBlock((char *)(block + 1), size);
    return block + 1;
}

void *KhMemReAllocFn(void *data, int size, const char *file, int line)
{
    // An arena request gets fresh memory; data is neither copied nor released.
    if (discardbuff)
        return DiscardTake(size);

    KHMEMBLKHDR *block = (KHMEMBLKHDR *)data - 1;
    // The neighbours point at this block's address, which may change, so it leaves the list first.
    // On failure it goes back in at the head, still live and with its old size.
    Unlink(block);
    KHMEMBLKHDR *moved = nullptr;
    if (size >= 0)
        moved = (KHMEMBLKHDR *)HostMemRealloc(block, (unsigned int)size + KhStrLen(file) + BLOCK_OVERHEAD);
    if (!moved) {
        ReportAllocFailed(size, file, line);
        LinkAtHead(block);
        return nullptr;
    }

    // Needs the old size, so it comes before the new one is stored: going from 100 to 160 adds 60.
    totalloc += size - moved->size;
    moved->size = size;
    moved->line = line;
    WriteTail(moved, file);
    LinkAtHead(moved);
    // The old address serves only as a key here. Removing before adding keeps live_count level, so
    // no LiveReserve is needed.
    LiveRemove(block);
    LiveAdd(moved);
    CheckHeapBlock((char *)(moved + 1), size);
    return moved + 1;
}

void KhMemFreeFn(void *data, const char *file, int line)
{
    if (!data) {
        KhDebugMsgProlog(khmem_path, __LINE__)("Invalid Free attempted at : %s (%d)", file, line);
        return;
    }
    KHMEMBLKHDR *block = (KHMEMBLKHDR *)data - 1;
    // Arena blocks are not in the table either, so freeing one ends here with the same message.
    if (!LiveHas(block)) {
        KhDebugMsgProlog(khmem_path, __LINE__)("Attempted to free already free memory %s (%d)", file, line);
        return;
    }
    // Damage is reported, and the block is released all the same.
    if (memcmp(TailGuard(block), "MEMBLKTAIL01", GUARD_SIZE) != 0)
        KhDebugMsgProlog(khmem_path, __LINE__)("Mem Block tail overwritten %s (%d)", file, line);
    if (memcmp(block->guard, "MEMBLKHEADER", GUARD_SIZE) != 0)
        KhDebugMsgProlog(khmem_path, __LINE__)("Mem Block header overwritten %s (%d)", file, line);

    Unlink(block);
    LiveRemove(block);
    totalloc -= block->size;
    HostMemFree(block);
}

// Checks the tail of the newest block only, and returns that tail's address whether or not it is
// damaged; null means there is no live block.
char *KhMemValidateFn(void)
{
    if (!alloc_list)
        return nullptr;
    char *tail = TailGuard(alloc_list);
    if (memcmp(tail, "MEMBLKTAIL01", GUARD_SIZE) != 0)
        KhDebugMsgProlog(khmem_path, __LINE__)("Mem Block tail overwritten (@%d) [%s(%d)]",
                                               (int)(uintptr_t)tail, tail + GUARD_SIZE,
                                               alloc_list->line);
    return tail;
}

void KhMemDumpFn(int minsize)
{
    for (KHMEMBLKHDR *block = alloc_list; block; block = block->next)
        if (block->size >= minsize)
            KhDebugMsgProlog(khmem_path, __LINE__)("Mem block not released %s(%d)[CNT:%d] ->%d bytes",
                                                   TailGuard(block) + GUARD_SIZE, block->line,
                                                   block->serial, block->size);
    KhDebugMsgProlog(khmem_path, __LINE__)("Total allocated memory %d", totalloc);
}

KHDISCARDBUFF *KhMemCreateDiscardable(int size)
{
    if (size > INT_MAX - DISCARD_RECORD_SIZE)
        return nullptr;
    // The arena itself must come from the heap, so a selected arena is set aside, and put back
    // even when the allocation fails.
    KHDISCARDBUFF *previous = KhMemSetDiscardable(nullptr);
    KHDISCARDBUFF *arena =
        (KHDISCARDBUFF *)KhMemAllocFn(size + DISCARD_RECORD_SIZE, khmem_path, __LINE__);
    KhMemSetDiscardable(previous);
    if (arena) {
        arena->size = size;
        KhMemFlushDiscardable(arena);
    }
    return arena;
}

// Deselect the arena before this; discardbuff is not changed here.
void KhMemDestroyDiscardable(KHDISCARDBUFF *arena) { KhMemFreeFn(arena, khmem_path, __LINE__); }

// Returning the previous arena lets a caller nest selections and restore them; null selects the
// heap.
KHDISCARDBUFF *KhMemSetDiscardable(KHDISCARDBUFF *arena)
{
    KHDISCARDBUFF *previous = discardbuff;
    discardbuff = arena;
    return previous;
}

// Makes the whole arena available again, so blocks taken from it earlier must no longer be used.
// It also sets up a new arena.
void KhMemFlushDiscardable(KHDISCARDBUFF *arena)
{
    if (!arena)
        return;
    arena->remaining = arena->size;
    arena->next = (char *)arena + DISCARD_RECORD_SIZE;
}

void *KhMemAlloc(int size)
{
    if (discardbuff) {
        void *block = DiscardTake(size);
        if (!block)
            KhErrorProlog(khmem_path, __LINE__)("KhMemAlloc : Failed to alloc %d bytes!", RoundTo16(size));
        return block;
    }
    totalloc += size;
    void *block = size >= 0 ? HostMemAlloc(size) : nullptr;
    if (!block)
        KhErrorProlog(khmem_path, __LINE__)("KhMemAlloc : Failed to alloc %d bytes!", size);
    memset(block, 0, size);
    RaiseHighMarks((char *)block, size);
    return block;
}

// A plain block records no size, so bytes gained by growing are not cleared here, and in an arena
// the old contents are not carried over.
void *KhMemReAlloc(void *data, int size)
{
    if (discardbuff)
        return KhMemAlloc(size);
    void *moved = size >= 0 ? HostMemRealloc(data, size) : nullptr;
    if (!moved)
        KhErrorProlog(khmem_path, __LINE__)("KhMemAlloc : Failed to alloc %d bytes!", size);
    return moved;
}

// For plain blocks only: a KhMemAllocFn pointer lies 32 bytes past the start of its host block.
void KhMemFree(void *data) { HostMemFree(data); }
