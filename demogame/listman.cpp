// Pooled lists over one heap block.
#include "demogame/listman.h"

#include "khcore/khmem.h"

// Hands out equal-sized items from a single heap block: the list header, then the slots, each an
// item header followed by the caller's bytes. Callers hold pointers just past an item header, so
// stepping back one header finds the slot and, through it, the owning list. A slot sits in either
// the free or the used chain, and the KHLST_IN_USE bit of its index says which.
static const char listman_path[] = "listman";

static KHLSTITEM *Header(void *item) { return (KHLSTITEM *)item - 1; }
static void *Item(KHLSTITEM *header) { return header ? header + 1 : nullptr; }

static KHLSTITEM *Slot(KHLST *list, int index)
{
    // With 20-byte items the stride is 20 + 16 = 36, so slot 2 starts 72 bytes after the list
    // header.
    return (KHLSTITEM *)((unsigned char *)(list + 1) + index * (list->size + (int)sizeof(KHLSTITEM)));
}

KHLST *KhLstCreate(int count, int size)
{
    // Count and size must fit their unsigned short fields, and a slot index must stay below the
    // 0x10000 in-use bit.
    if (count < 1 || count > KHLST_INDEX_MASK || size < 0 || size > 0xFFFF)
        return nullptr;
    KHLST *list = (KHLST *)KhMemAllocFn((size + (int)sizeof(KHLSTITEM)) * count + (int)sizeof(KHLST),
                                        listman_path, __LINE__);
    if (!list)
        return nullptr;
    list->count = (unsigned short)count;
    list->size = (unsigned short)size;
    for (int i = 0; i < count; i++) {
        KHLSTITEM *slot = Slot(list, i);
        slot->list = list;
        slot->index = (unsigned int)i;
        slot->next = i + 1 < count ? Slot(list, i + 1) : nullptr;
    }
    // Slots go out in index order at first; later, the slot freed last is reused first.
    list->free = Slot(list, 0);
    return list;
}

void KhLstDestroy(KHLST *list) { KhMemFreeFn(list, listman_path, __LINE__); }

static KHLSTITEM *TakeFree(KHLST *list)
{
    KHLSTITEM *taken = list->free;
    if (!taken)
        return nullptr;
    list->free = taken->next;
    taken->index |= KHLST_IN_USE;
    return taken;
}

// Links taken between prev and next; either null at an end of the chain.
static void *Link(KHLST *list, KHLSTITEM *taken, KHLSTITEM *prev, KHLSTITEM *next)
{
    taken->prev = prev;
    taken->next = next;
    if (prev)
        prev->next = taken;
    else
        list->first = taken;
    if (next)
        next->prev = taken;
    else
        list->last = taken;
    return Item(taken);
}

void *KhLstAlloc(KHLST *list)
{
    KHLSTITEM *taken = TakeFree(list);
    return taken ? Link(list, taken, nullptr, list->first) : nullptr;
}

void *KhLstAllocBefore(void *item)
{
    KHLSTITEM *at = Header(item);
    KHLSTITEM *taken = TakeFree(at->list);
    return taken ? Link(at->list, taken, at->prev, at) : nullptr;
}

void *KhLstAllocAfter(void *item)
{
    KHLSTITEM *at = Header(item);
    KHLSTITEM *taken = TakeFree(at->list);
    return taken ? Link(at->list, taken, at, at->next) : nullptr;
}

// A second free would link the item into the free chain twice.
void KhLstFree(void *item)
{
    KHLSTITEM *freed = Header(item);
    if (!(freed->index & KHLST_IN_USE))
        return;
    KHLST *list = freed->list;
    if (freed->prev)
        freed->prev->next = freed->next;
    else
        list->first = freed->next;
    if (freed->next)
        freed->next->prev = freed->prev;
    else
        list->last = freed->prev;
    freed->prev = nullptr;
    // The old next was needed to join the neighbours, so it may be overwritten only after both
    // sides are unlinked.
    freed->next = list->free;
    list->free = freed;
    freed->index &= ~(unsigned int)KHLST_IN_USE;
}

void *KhLstGetByIdx(KHLST *list, int index)
{
    if (index < 0 || index >= list->count)
        return nullptr;
    KHLSTITEM *slot = Slot(list, index);
    return slot->index & KHLST_IN_USE ? Item(slot) : nullptr;
}

// A loop that frees items must fetch the next one first, because KhLstFree turns the item's next
// into a free-chain link.
void *KhLstGetNext(KHLST *list, void *item) { return Item(item ? Header(item)->next : list->first); }

void *KhLstGetPrev(KHLST *list, void *item) { return Item(item ? Header(item)->prev : list->last); }
