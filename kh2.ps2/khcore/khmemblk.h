// Pools of fixed-size elements in one memory block: a header, then the
// elements, the free ones chained through their first word.
#pragma once

typedef struct KHMEMBLK {
    void *firstfree; // null when none is free
    int stride;      // element size, rounded to the alignment
    int total;
    int freecount;
} KHMEMBLK;
static_assert(sizeof(KHMEMBLK) == 16, "the header fills one 16-byte unit");

// mask + 1 is the elements' alignment. Null when no memory is left.
KHMEMBLK *KhMemBlkCreate(int elemsize, int count, int mask);
KHMEMBLK *KhMemBlkCreateHigh(int elemsize, int count, int mask); // give back with KhFreeHigh
void KhMemBlkDestroy(KHMEMBLK *pool);

void *KhMemBlkAlloc(KHMEMBLK *pool); // filled with 0xFF; null when none is free
void KhMemBlkFree(KHMEMBLK *pool, void *element); // filled with 0xFE
void KhMemBlkCheckFreeList(KHMEMBLK *pool);
