// Main memory, its uncached views and the scratchpad at the console's
// addresses, and a first-fit allocator over main memory.
#include "host/hostmem.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

// AddressSanitizer keeps its i386 shadow at 0x20000000-0x3fffffff, where the
// uncached views would go; the readers fuzzed under it never use them.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HOST_SHADOW_OVER_UNCACHED_VIEWS 1
#endif
#endif

static bool console_memory_mapped;

static void MapAt(uintptr_t address, size_t size, int fd, off_t offset)
{
    int flags = MAP_FIXED_NOREPLACE | (fd >= 0 ? MAP_SHARED : MAP_PRIVATE | MAP_ANONYMOUS);
    void *got = mmap((void *)address, size, PROT_READ | PROT_WRITE, flags, fd, offset);
    if (got != (void *)address) {
        fprintf(stderr, "host: cannot map console memory at 0x%08x\n", (unsigned)address);
        exit(1);
    }
}

// Boundary tags: each block starts with one 16-byte unit holding its size and
// the size of the block below it, so a release merges with both neighbours
// without a search. Free blocks keep their list links in their payload.
typedef struct HeapBlock {
    unsigned int size;  // bytes, this header included; a multiple of 16
    unsigned int below; // size of the block just below, 0 for the lowest
    unsigned int used;
    unsigned int unused;
} HeapBlock;
static_assert(sizeof(HeapBlock) == 16, "keeps payloads 16-byte aligned");

typedef struct FreeLinks {
    HeapBlock *next;
    HeapBlock *prev;
} FreeLinks;

enum { MIN_BLOCK = 32 }; // header and free-list links, in whole 16-byte units

static char *const heap_start = (char *)HOST_MAIN_MEM_START;
static char *const heap_end = (char *)HOST_CONSOLE_STACK;
static HeapBlock *free_list;

static FreeLinks *Links(HeapBlock *block) { return (FreeLinks *)(block + 1); }

static HeapBlock *Above(HeapBlock *block)
{
    char *above = (char *)block + block->size;
    return above == heap_end ? nullptr : (HeapBlock *)above;
}

static HeapBlock *Below(HeapBlock *block)
{
    return block->below ? (HeapBlock *)((char *)block - block->below) : nullptr;
}

static void SetSize(HeapBlock *block, unsigned int size)
{
    block->size = size;
    if (HeapBlock *above = Above(block))
        above->below = size;
}

static void ListAdd(HeapBlock *block)
{
    block->used = 0;
    Links(block)->prev = nullptr;
    Links(block)->next = free_list;
    if (free_list)
        Links(free_list)->prev = block;
    free_list = block;
}

static void ListRemove(HeapBlock *block)
{
    FreeLinks *links = Links(block);
    if (links->prev)
        Links(links->prev)->next = links->next;
    else
        free_list = links->next;
    if (links->next)
        Links(links->next)->prev = links->prev;
}

static void *MainAlloc(unsigned int size)
{
    HostMapConsoleMemory();
    if (size > (unsigned int)(heap_end - heap_start))
        return nullptr;
    unsigned int need = ((size + 15) & ~15u) + sizeof(HeapBlock);
    if (need < MIN_BLOCK)
        need = MIN_BLOCK;
    for (HeapBlock *block = free_list; block; block = Links(block)->next) {
        if (block->size < need)
            continue;
        ListRemove(block);
        if (block->size - need >= MIN_BLOCK) {
            HeapBlock *rest = (HeapBlock *)((char *)block + need);
            unsigned int restSize = block->size - need;
            block->size = need;
            rest->below = need;
            SetSize(rest, restSize);
            ListAdd(rest);
        }
        block->used = 1;
        return block + 1;
    }
    return nullptr;
}

static void MainFree(void *data)
{
    if (!data)
        return;
    HeapBlock *block = (HeapBlock *)data - 1;
    HeapBlock *above = Above(block);
    if (above && !above->used) {
        ListRemove(above);
        SetSize(block, block->size + above->size);
    }
    HeapBlock *below = Below(block);
    if (below && !below->used)
        SetSize(below, below->size + block->size); // already on the free list
    else
        ListAdd(block);
}

static void *MainRealloc(void *data, unsigned int size)
{
    if (!data)
        return MainAlloc(size);
    HeapBlock *block = (HeapBlock *)data - 1;
    unsigned int capacity = block->size - sizeof(HeapBlock);
    if (size <= capacity)
        return data;
    void *moved = MainAlloc(size);
    if (!moved)
        return nullptr;
    memcpy(moved, data, capacity);
    MainFree(data);
    return moved;
}

static const HOSTALLOCATOR main_memory_allocator = {MainAlloc, MainRealloc, MainFree};
static const HOSTALLOCATOR *platform_allocator = &main_memory_allocator;

void HostMapConsoleMemory(void)
{
    if (console_memory_mapped)
        return;
    console_memory_mapped = true;

    // One shared object seen at three addresses, as the console's cached and
    // uncached views see the same memory.
    int fd = memfd_create("console-main-memory", 0);
    if (fd < 0 || ftruncate(fd, HOST_MAIN_MEM_END) != 0) {
        fprintf(stderr, "host: cannot create console memory\n");
        exit(1);
    }
    const size_t size = HOST_MAIN_MEM_END - HOST_MAIN_MEM_START;
    MapAt(HOST_MAIN_MEM_START, size, fd, HOST_MAIN_MEM_START);
#ifndef HOST_SHADOW_OVER_UNCACHED_VIEWS
    MapAt(HOST_MAIN_MEM_START + HOST_UNCACHED_VIEW, size, fd, HOST_MAIN_MEM_START);
    MapAt(HOST_MAIN_MEM_START + HOST_UNCACHED_ACCEL_VIEW, size, fd, HOST_MAIN_MEM_START);
#endif
    close(fd);
    MapAt(HOST_SCRATCHPAD, HOST_SCRATCHPAD_SIZE, -1, 0);

    HeapBlock *all = (HeapBlock *)heap_start;
    all->size = heap_end - heap_start;
    all->below = 0;
    ListAdd(all);
}

void *HostMemAlloc(unsigned int size) { return platform_allocator->alloc(size); }

void *HostMemRealloc(void *block, unsigned int size) { return platform_allocator->realloc(block, size); }

void HostMemFree(void *block) { platform_allocator->free(block); }

void HostMemSetAllocator(const HOSTALLOCATOR *allocator)
{
    platform_allocator = allocator ? allocator : &main_memory_allocator;
}
