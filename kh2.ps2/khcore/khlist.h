// Intrusive doubly linked lists: every node starts with its links, the rest
// of the node is the caller's.
#pragma once

typedef struct KHLISTNODE {
    struct KHLISTNODE *next;
    struct KHLISTNODE *prev;
} KHLISTNODE;

typedef struct KHLIST {
    KHLISTNODE *head;
    KHLISTNODE *tail;
} KHLIST; // empty: both null

void KhListAppend(KHLIST *list, KHLISTNODE *node);
void KhListInsert(KHLIST *list, KHLISTNODE *node);
void KhListInsertBefore(KHLIST *list, KHLISTNODE *existing, KHLISTNODE *node); // null: at the head
void KhListInsertAfter(KHLIST *list, KHLISTNODE *existing, KHLISTNODE *node);  // null: at the tail
void KhListRemove(KHLIST *list, KHLISTNODE *node); // the node's own links stay as they were

KHLISTNODE *KhListGetHead(KHLIST *list);
KHLISTNODE *KhListGetTail(KHLIST *list);
KHLISTNODE *KhListGetNext(KHLIST *list, KHLISTNODE *node); // null: the head
KHLISTNODE *KhListGetPrev(KHLIST *list, KHLISTNODE *node); // null: the tail

int KhListCheck(KHLIST *list); // the node count; a broken link is an "assert" error
