// The engine's only general allocator: a debug heap over the platform
// allocator, whose blocks are zero-filled, guarded, stamped with the
// allocating source and kept on a live list; plus discardable arenas that,
// while selected, serve every allocation instead of the heap.
#pragma once

#include <cstdint>

// Sits right before the data of every heap block; the data is followed by the
// tail guard "MEMBLKTAIL01" and the allocating source path with its zero.
typedef struct KHMEMBLKHDR {
    struct KHMEMBLKHDR *next; // the next older live block
    struct KHMEMBLKHDR *prev; // the next newer live block, null for the newest
    int line;
    int serial;
    int size;
    char guard[12]; // "MEMBLKHEADER", no terminator
} KHMEMBLKHDR;
static_assert(sizeof(KHMEMBLKHDR) == 32, "keeps heap data 16-byte aligned");

// A bump-allocated region at the start of its own heap block; its memory
// begins at the next 16-byte boundary.
typedef struct KHDISCARDBUFF {
    int size;
    int remaining;
    char *next;
} KHDISCARDBUFF;
static_assert(sizeof(KHDISCARDBUFF) == 12, "the record fits in one 16-byte unit");

extern KHMEMBLKHDR *alloc_list; // the newest live block
extern int totalloc;            // requested bytes of the live blocks
extern int alloccnt;            // the next serial
extern uintptr_t highallocaddr; // highest end of any allocation; the game may reset it

void *KhMemAllocFn(int size, const char *file, int line);
void *KhMemReAllocFn(void *data, int size, const char *file, int line);
void KhMemFreeFn(void *data, const char *file, int line);
char *KhMemValidateFn(void);
void KhMemDumpFn(int minsize);

KHDISCARDBUFF *KhMemCreateDiscardable(int size);
void KhMemDestroyDiscardable(KHDISCARDBUFF *arena);
KHDISCARDBUFF *KhMemSetDiscardable(KHDISCARDBUFF *arena);
void KhMemFlushDiscardable(KHDISCARDBUFF *arena);

// Plain blocks: no header or guards, and a failure halts.
void *KhMemAlloc(int size);
void *KhMemReAlloc(void *data, int size);
void KhMemFree(void *data);
