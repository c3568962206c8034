// The high-memory region allocator.
#include "khcore/khmemhi.h"

#include "khcore/kherror.h"

#include <cstdint>

static const char khmemhi_path[] = "..\\kh2.ps2\\khcore\\khmemhi";

static KHMEMHIBLK *freep; // where the last search ended; null while none is free
static int initialised;   // the free list may empty, so freep cannot tell

void KhAllocHighInit(void *start, int size)
{
    if (initialised)
        KhErrorProlog(khmemhi_path, __LINE__)("KhAllocHighInit : Already initialised\n");
    initialised = 1;
    uintptr_t first = ((uintptr_t)start + 15) & ~(uintptr_t)15;
    long long length = (long long)size - (long long)(first - (uintptr_t)start);
    KHMEMHIBLK *region = (KHMEMHIBLK *)first;
    region->size = length > 0 ? (unsigned int)(length / 16) : 0;
    region->next = region;
    freep = region;
}

void *KhAllocHigh(int size)
{
    if (size <= 0)
        KhErrorProlog(khmemhi_path, __LINE__)("KhAllocHigh : request for 0 bytes of memory denied");
    if (!freep)
        return nullptr;
    unsigned int units = ((unsigned int)size + 15) / 16 + 1;
    KHMEMHIBLK *prev = freep;
    for (KHMEMHIBLK *block = prev->next;; prev = block, block = block->next) {
        if (block->size >= units) {
            if (block->size == units) {
                // The last free block handed out whole leaves the list empty.
                prev->next = block->next;
                freep = block == prev ? nullptr : prev;
            } else {
                // Give the tail end, so the free block keeps its place.
                block->size -= units;
                block += block->size;
                block->size = units;
                freep = prev;
            }
            return block + 1;
        }
        if (block == freep)
            return nullptr;
    }
}

void KhFreeHigh(void *data)
{
    KHMEMHIBLK *block = (KHMEMHIBLK *)data - 1;
    if (!freep) {
        block->next = block;
        freep = block;
        return;
    }
    // Find the free block after which this one lies; at the list's wrap-around
    // it lies before the lowest or after the highest.
    KHMEMHIBLK *prev = freep;
    while (!(block > prev && block < prev->next)) {
        if (prev >= prev->next && (block > prev || block < prev->next))
            break;
        prev = prev->next;
    }
    KHMEMHIBLK *next = prev->next;
    if (block + block->size == next) {
        block->size += next->size;
        if (next == prev) {
            // Merged with the only free block: this one is the whole list now.
            block->next = block;
            freep = block;
            return;
        }
        block->next = next->next;
    } else {
        block->next = next;
    }
    if (prev + prev->size == block) {
        prev->size += block->size;
        prev->next = block->next;
    } else {
        prev->next = block;
    }
    freep = prev;
}
