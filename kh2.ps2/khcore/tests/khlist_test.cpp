// Lists: each insert and removal keeps the links, head and tail consistent.
#include "host/testsupport/consoletest.h"
#include "khcore/khlist.h"
#include "khcore/tests/firstreport.h"

#include <string>

// The node has to stay the first member, since Order casts a node's address straight to Named.
struct Named {
    KHLISTNODE node;
    char name;
};

// Shared by all the tests and never reset, so they carry old links from one list into the next. An
// insert must therefore set both links of the node it adds.
static Named a{{}, 'a'}, b{{}, 'b'}, x{{}, 'x'};

// The names from head to tail, checked against the walk from tail to head.
static std::string Order(KHLIST *list)
{
    // A null node starts a walk: KhListGetNext then gives the head and KhListGetPrev the tail. The
    // backward walk puts each name in front, so b, x, a also builds "axb", and the strings differ
    // as soon as a next and a prev link disagree.
    std::string forward, backward;
    for (KHLISTNODE *node = KhListGetNext(list, nullptr); node; node = KhListGetNext(list, node))
        forward += ((Named *)node)->name;
    for (KHLISTNODE *node = KhListGetPrev(list, nullptr); node; node = KhListGetPrev(list, node))
        backward.insert(backward.begin(), ((Named *)node)->name);
    EXPECT_EQ(forward, backward);
    // KhListCheck returns the number of nodes, which gives a third count to hold against the two
    // walks.
    EXPECT_EQ(KhListCheck(list), (int)forward.size());
    return forward;
}

TEST(KhList, InsertsAndRemovalsKeepTheListConsistent)
{
    const struct {
        const char *name;
        // The lambdas capture nothing, so they convert to plain function pointers and reach the
        // nodes as statics. With null as the neighbour, inserting before goes to the head and
        // inserting after goes to the tail.
        void (*change)(KHLIST *list); // applied to the list a, b
        const char *order;
    } cases[] = {
        {"append", [](KHLIST *list) { KhListAppend(list, &x.node); }, "abx"},
        {"insert", [](KHLIST *list) { KhListInsert(list, &x.node); }, "xab"},
        {"before null", [](KHLIST *list) { KhListInsertBefore(list, nullptr, &x.node); }, "xab"},
        {"before head", [](KHLIST *list) { KhListInsertBefore(list, &a.node, &x.node); }, "xab"},
        {"before tail", [](KHLIST *list) { KhListInsertBefore(list, &b.node, &x.node); }, "axb"},
        {"after null", [](KHLIST *list) { KhListInsertAfter(list, nullptr, &x.node); }, "abx"},
        {"after head", [](KHLIST *list) { KhListInsertAfter(list, &a.node, &x.node); }, "axb"},
        {"after tail", [](KHLIST *list) { KhListInsertAfter(list, &b.node, &x.node); }, "abx"},
        {"remove head", [](KHLIST *list) { KhListRemove(list, &a.node); }, "b"},
        {"remove tail", [](KHLIST *list) { KhListRemove(list, &b.node); }, "a"},
        {"remove both", [](KHLIST *list) {
             KhListRemove(list, &a.node);
             KhListRemove(list, &b.node);
         }, ""},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.name);
        KHLIST list = {nullptr, nullptr};
        KhListAppend(&list, &a.node);
        KhListAppend(&list, &b.node);
        test.change(&list);
        EXPECT_EQ(Order(&list), test.order);
    }
}

TEST(KhList, EmptyAndSingleNodeLists)
{
    KHLIST list = {nullptr, nullptr};
    EXPECT_EQ(KhListGetHead(&list), nullptr);
    EXPECT_EQ(KhListGetTail(&list), nullptr);
    EXPECT_EQ(KhListCheck(&list), 0);
    KhListInsertAfter(&list, nullptr, &x.node);
    EXPECT_EQ(KhListGetNext(&list, nullptr), &x.node);
    EXPECT_EQ(KhListGetPrev(&list, nullptr), &x.node);
    // The only node is both head and tail, so its removal has to clear both ends.
    KhListRemove(&list, &x.node);
    EXPECT_EQ(list.head, nullptr);
    EXPECT_EQ(list.tail, nullptr);
}

TEST(KhList, RemovedNodeKeepsItsOwnLinks)
{
    KHLIST list = {nullptr, nullptr};
    KhListAppend(&list, &a.node);
    KhListAppend(&list, &x.node);
    KhListAppend(&list, &b.node);
    KhListRemove(&list, &x.node);
    // The links of the removed x still point at its old neighbours, so a walk standing on it can
    // go on to b. They also mean that a node's own links do not tell whether it is in a list.
    EXPECT_EQ(x.node.prev, &a.node);
    EXPECT_EQ(x.node.next, &b.node);
    EXPECT_EQ(Order(&list), "ab");
}

TEST(KhList, CheckHaltsOnBrokenLinks)
{
    const struct {
        const char *name;
        // Each damage breaks one rule on the list a, b: b's prev must be a, the head has no prev,
        // the tail has no next, and an empty list has no tail.
        void (*damage)(KHLIST *list);
    } cases[] = {
        {"wrong prev", [](KHLIST *list) { list->tail->prev = nullptr; }},
        {"head with a prev", [](KHLIST *list) { list->head->prev = list->tail; }},
        {"tail not last", [](KHLIST *list) { list->tail = list->head; }},
        {"tail of an empty list", [](KHLIST *list) { list->head = nullptr; }},
    };
    for (const auto &test : cases) {
        SCOPED_TRACE(test.name);
        KHLIST list = {nullptr, nullptr};
        KhListAppend(&list, &a.node);
        KhListAppend(&list, &b.node);
        test.damage(&list);
        MakeTheFirstReport();
        ConsoleCapture console;
        // The check stops the program instead of returning an error, which the host turns into an
        // exception. A single "assert" shows that it stopped at the first broken rule.
        EXPECT_THROW(KhListCheck(&list), HostHalted);
        EXPECT_EQ(console.Messages(), std::vector<std::string>{"assert"});
    }
}
