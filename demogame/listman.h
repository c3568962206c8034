// Pooled lists: one block holds a header and a fixed number of equal items,
// which move between a free chain and a doubly linked used chain, so taking
// and returning an item never allocates. Callers see only their items.
#pragma once

typedef struct KHLST KHLST;

// The header before each item, 16 bytes as the block lays it out.
typedef struct KHLSTITEM {
    KHLST *list;
    struct KHLSTITEM *next; // towards the oldest; in the free chain the next free
    struct KHLSTITEM *prev; // towards the newest
    unsigned int index;     // slot index, KHLST_IN_USE while in the used chain
} KHLSTITEM;

struct KHLST {
    KHLSTITEM *free;
    KHLSTITEM *first; // the newest used item
    KHLSTITEM *last;  // the oldest
    unsigned short count;
    unsigned short size; // item bytes
};
static_assert(sizeof(KHLSTITEM) == 16 && sizeof(KHLST) == 16, "the block's 16-byte header and item headers");

enum { KHLST_IN_USE = 0x10000, KHLST_INDEX_MASK = 0xFFFF };

KHLST *KhLstCreate(int count, int size); // null when the block cannot be had
void KhLstDestroy(KHLST *list);
// Each returns the new item, or null when no slot is free.
void *KhLstAlloc(KHLST *list); // as the newest
void *KhLstAllocBefore(void *item);
void *KhLstAllocAfter(void *item);
void KhLstFree(void *item);
void *KhLstGetByIdx(KHLST *list, int index); // null for a free slot
// With a null item the first (newest) or last (oldest) item; null at the end.
void *KhLstGetNext(KHLST *list, void *item);
void *KhLstGetPrev(KHLST *list, void *item);
