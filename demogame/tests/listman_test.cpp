// Pooled lists: slots, both walks, inserting beside an item, reuse order,
// and a second free that changes nothing.
#include "demogame/listman.h"
#include "host/testsupport/consoletest.h"

#include <vector>

// Collects a list's items by calling one of its step functions until it returns null; passing null
// first asks for the starting end. The tests allocate from a small pool, free or insert, then
// compare whole walks in both directions, so a link broken on either side shows. Newly allocated
// items go to the front of the next walk, and freed slots go to the front of a separate free chain
// that the next allocation takes from. Every test creates and destroys its own list.
static std::vector<void *> Walk(KHLST *list, void *(*step)(KHLST *, void *))
{
    std::vector<void *> items;
    for (void *item = step(list, nullptr); item; item = step(list, item))
        items.push_back(item);
    return items;
}

static std::vector<void *> Newest(KHLST *list) { return Walk(list, KhLstGetNext); }
static std::vector<void *> Oldest(KHLST *list) { return Walk(list, KhLstGetPrev); }

TEST(KhLst, ABlockOfHeaderAndSlotsWithTheFreeChainInIndexOrder)
{
    // A 16-byte list header is followed by slots of 16 + 20 = 36 bytes, with no rounding up of the
    // item size. The items therefore start 32, 68 and 104 bytes into the block.
    KHLST *list = KhLstCreate(3, 20);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count, 3);
    EXPECT_EQ(list->size, 20);
    EXPECT_EQ(list->first, nullptr);
    EXPECT_EQ(list->last, nullptr);
    unsigned char *block = (unsigned char *)list;
    for (int i = 0; i < 3; i++) {
        void *item = KhLstAlloc(list);
        EXPECT_EQ(item, block + 16 + i * 36 + 16) << "slot " << i;
        // Each item's header lies directly before the pointer handed out, which is how a free or
        // an insert finds the list from the item alone.
        KHLSTITEM *header = (KHLSTITEM *)item - 1;
        EXPECT_EQ(header->list, list);
        // The in-use flag shares one field with the slot number, so the number has to be masked
        // out before it is used as an index.
        EXPECT_EQ(header->index, (unsigned int)(KHLST_IN_USE | i));
    }
    KhLstDestroy(list);
}

TEST(KhLst, OneSlotIsTakenOnceAndAgainAfterItsFree)
{
    KHLST *list = KhLstCreate(1, 8);
    void *item = KhLstAlloc(list);
    ASSERT_NE(item, nullptr);
    // A full list answers null from all three ways of allocating, and the item already held stays
    // valid for the free below.
    EXPECT_EQ(KhLstAlloc(list), nullptr);
    EXPECT_EQ(KhLstAllocBefore(item), nullptr);
    EXPECT_EQ(KhLstAllocAfter(item), nullptr);
    KhLstFree(item);
    EXPECT_TRUE(Newest(list).empty());
    EXPECT_EQ(KhLstAlloc(list), item);
    KhLstDestroy(list);
}

TEST(KhLst, WalksNewestToOldestAndBack)
{
    KHLST *list = KhLstCreate(4, 4);
    void *a = KhLstAlloc(list), *b = KhLstAlloc(list), *c = KhLstAlloc(list);
    EXPECT_EQ(Newest(list), (std::vector<void *>{c, b, a}));
    EXPECT_EQ(Oldest(list), (std::vector<void *>{a, b, c}));
    KhLstDestroy(list);
}

// After and before follow the newest-first walk, so after means towards the older items. With a,
// b, c allocated in turn, a new item after b gives c, b, new, a.
TEST(KhLst, AllocatesBesideAnItem)
{
    struct Case {
        const char *name;
        int beside; // 0 a, 1 b, 2 c
        bool after;
        std::vector<int> expected; // the newest-first walk, 3 the new item
    } cases[] = {
        {"after the oldest becomes last", 0, true, {2, 1, 0, 3}},
        {"before the newest becomes first", 2, false, {3, 2, 1, 0}},
        {"after the middle", 1, true, {2, 1, 3, 0}},
        {"before the middle", 1, false, {2, 3, 1, 0}},
    };
    for (const Case &test : cases) {
        KHLST *list = KhLstCreate(4, 4);
        void *items[4];
        for (int i = 0; i < 3; i++)
            items[i] = KhLstAlloc(list);
        items[3] = test.after ? KhLstAllocAfter(items[test.beside]) : KhLstAllocBefore(items[test.beside]);
        ASSERT_NE(items[3], nullptr) << test.name;
        std::vector<void *> expected;
        for (int i : test.expected)
            expected.push_back(items[i]);
        EXPECT_EQ(Newest(list), expected) << test.name;
        // The backward walk has to be the exact reverse, which proves that the insert set the
        // links both ways, at the ends as well as in the middle.
        std::vector<void *> reversed(expected.rbegin(), expected.rend());
        EXPECT_EQ(Oldest(list), reversed) << test.name;
        KhLstDestroy(list);
    }
}

// Lookup goes by slot number and not by place in the walk. The first allocation takes slot 0, so
// index 0 finds it until it is freed, and indexes outside 0 to 2 give null.
TEST(KhLst, GetByIdxGivesUsedSlotsOnly)
{
    KHLST *list = KhLstCreate(3, 4);
    void *first = KhLstAlloc(list);
    EXPECT_EQ(KhLstGetByIdx(list, 0), first);
    EXPECT_EQ(KhLstGetByIdx(list, 1), nullptr) << "free";
    EXPECT_EQ(KhLstGetByIdx(list, 3), nullptr) << "past the slots";
    EXPECT_EQ(KhLstGetByIdx(list, -1), nullptr);
    KhLstFree(first);
    EXPECT_EQ(KhLstGetByIdx(list, 0), nullptr) << "freed";
    KhLstDestroy(list);
}

TEST(KhLst, TheLastFreedIsReusedFirst)
{
    KHLST *list = KhLstCreate(3, 4);
    void *a = KhLstAlloc(list), *b = KhLstAlloc(list), *c = KhLstAlloc(list);
    KhLstFree(a);
    KhLstFree(c);
    EXPECT_EQ(Newest(list), (std::vector<void *>{b}));
    // Freeing a and then c leaves c at the head of the free chain with a behind it, so they come
    // back in the opposite order to their freeing.
    EXPECT_EQ(KhLstAlloc(list), c);
    EXPECT_EQ(KhLstAlloc(list), a);
    KhLstDestroy(list);
}

TEST(KhLst, FreeingAFreeItemChangesNothing)
{
    KHLST *list = KhLstCreate(3, 4);
    void *a = KhLstAlloc(list), *b = KhLstAlloc(list);
    KhLstFree(a);
    // Were a chained twice, two later allocations would share its memory. With three slots and b
    // still held, exactly two more allocations must succeed, a and then the untouched slot, before
    // null.
    KhLstFree(a);
    EXPECT_EQ(Newest(list), (std::vector<void *>{b}));
    EXPECT_EQ(KhLstAlloc(list), a);
    void *third = KhLstAlloc(list);
    EXPECT_NE(third, nullptr);
    EXPECT_NE(third, a) << "a was in the free chain once only";
    EXPECT_EQ(KhLstAlloc(list), nullptr);
    KhLstDestroy(list);
}
