// A first-fit allocator over one region of memory that the caller hands
// over, in 16-byte units, with an address-ordered circular free list.
#pragma once

typedef struct KHMEMHIBLK {
    struct KHMEMHIBLK *next; // the next free block, while this one is free
    unsigned int size;       // in 16-byte units, this header included
    char unused[8];
} KHMEMHIBLK;
static_assert(sizeof(KHMEMHIBLK) == 16, "a block header is one unit");

void KhAllocHighInit(void *start, int size); // once only
void *KhAllocHigh(int size);                 // 16-byte aligned, or null
void KhFreeHigh(void *block);
