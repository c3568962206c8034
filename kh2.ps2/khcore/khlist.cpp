// List links kept consistent with the list's head and tail.
#include "khcore/khlist.h"

#include "khcore/kherror.h"

// Links and unlinks nodes the caller owns, without allocating anything. Both insert functions fill
// in the node's links first and then point its neighbours at it; where a neighbour is missing, the
// list's head or tail takes the node instead. KhListAppend and KhListInsert are the null cases of
// these two.
static const char khlist_path[] = "..\\kh2.ps2\\khcore\\khlist";

void KhListInsertBefore(KHLIST *list, KHLISTNODE *existing, KHLISTNODE *node)
{
    // In an empty list this stays null, and the node becomes both head and tail.
    if (!existing)
        existing = list->head;
    node->next = existing;
    node->prev = existing ? existing->prev : nullptr;
    if (node->prev)
        node->prev->next = node;
    else
        list->head = node;
    if (existing)
        existing->prev = node;
    else
        list->tail = node;
}

void KhListInsertAfter(KHLIST *list, KHLISTNODE *existing, KHLISTNODE *node)
{
    if (!existing)
        existing = list->tail;
    node->prev = existing;
    node->next = existing ? existing->next : nullptr;
    if (node->next)
        node->next->prev = node;
    else
        list->tail = node;
    if (existing)
        existing->next = node;
    else
        list->head = node;
}

void KhListAppend(KHLIST *list, KHLISTNODE *node) { KhListInsertAfter(list, nullptr, node); }

void KhListInsert(KHLIST *list, KHLISTNODE *node) { KhListInsertBefore(list, nullptr, node); }

// The node must be in this list: a null prev is taken to mean the head, a null next the tail.
void KhListRemove(KHLIST *list, KHLISTNODE *node)
{
    if (node->prev)
        node->prev->next = node->next;
    else
        list->head = node->next;
    if (node->next)
        node->next->prev = node->prev;
    else
        list->tail = node->prev;
}

KHLISTNODE *KhListGetHead(KHLIST *list) { return list->head; }

KHLISTNODE *KhListGetTail(KHLIST *list) { return list->tail; }

KHLISTNODE *KhListGetNext(KHLIST *list, KHLISTNODE *node) { return node ? node->next : list->head; }

KHLISTNODE *KhListGetPrev(KHLIST *list, KHLISTNODE *node) { return node ? node->prev : list->tail; }

// Follows next and checks each prev against the node just left; an empty list needs a null tail
// and gives 0.
int KhListCheck(KHLIST *list)
{
    int count = 0;
    KHLISTNODE *before = nullptr;
    for (KHLISTNODE *node = list->head; node; before = node, node = node->next) {
        KH_ASSERT(khlist_path, node->prev == before);
        count++;
    }
    KH_ASSERT(khlist_path, list->tail == before);
    return count;
}
