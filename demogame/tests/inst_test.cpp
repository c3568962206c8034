// Instance caches: shared items by name in any case, counts, full caches,
// failed loads and the level's close.
#include "demogame/inst.h"
#include "demogame/tests/shadtest.h"
#include "kh3d/khanim.h"
#include "kh3d/tests/animtest.h"

#include <cstring>

// Runs the instance caches on small files written for the purpose and checks what they hand out,
// count and free. The helpers write an animation, walk the allocator's list for blocks by source
// name, and walk a cache's list of items. Each test body runs in a fresh process and calls
// StartShadows before InstInit, since the caches and the allocation list are global state. Loads
// and destroys then go up to InstClose, after which the pools are null.
static void PutAnimation(const char *name)
{
    KHANIMDATA *data = OneSetData(ConstantSet(0, {0, 0, 0, 0, 0, 0, 1, 1, 1}), 5.0f);
    KHFILE file = KhFileOpen(name, KHFILE_WRITE);
    KhAnimDataWrite(file, data);
    KhFileClose(file);
    KhAnimDataDestroy(data);
}

// A block's source name is read 12 bytes past the end of its data, which itself starts right after
// the header; the offset must follow any change to the allocator's layout.
static int BlocksFrom(const char *source)
{
    int count = 0;
    for (KHMEMBLKHDR *block = alloc_list; block; block = block->next)
        count += strcmp((const char *)(block + 1) + block->size + 12, source) == 0;
    return count;
}

// KhLstGetNext gives the first item for a null item and null after the last, so an empty pool
// gives an empty vector.
static std::vector<INSTITEM *> Items(KHLST *pool)
{
    std::vector<INSTITEM *> items;
    for (INSTITEM *item = (INSTITEM *)KhLstGetNext(pool, nullptr); item;
         item = (INSTITEM *)KhLstGetNext(pool, item))
        items.push_back(item);
    return items;
}

CONSOLE_TEST(InstanceCaches, ANameInAnyCaseSharesOneItemUntilTheLastDestroy)
{
    InFreshProcess([] {
        StartShadows();
        PutAnimation("walk.ani");
        InstInit();
        KHANIMDATA *first = InstAnimDataLoad("walk.ani");
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->end_time, 5.0f);
        // The second load differs only in case and must give the same datum, which is why one item
        // has a count of 2 below.
        EXPECT_EQ(InstAnimDataLoad("WALK.Ani"), first);
        ASSERT_EQ(Items(animdatainst_pool).size(), 1u);
        INSTITEM *item = Items(animdatainst_pool)[0];
        EXPECT_EQ(item->refs, 2);
        EXPECT_STREQ(item->name, "walk.ani") << "the first caller's name";
        // Taken at a count of 2: the drop to 1 must leave this total alone, and only the drop to 0
        // may lower it.
        int blocks = LiveBlocks();
        InstAnimDataDestroy(first);
        EXPECT_EQ(item->refs, 1);
        EXPECT_EQ(LiveBlocks(), blocks) << "kept";
        InstAnimDataDestroy(first);
        EXPECT_TRUE(Items(animdatainst_pool).empty());
        EXPECT_LT(LiveBlocks(), blocks) << "freed";
        InstAnimDataDestroy(first); // no cache holds it now
        InstClose();
    });
}

CONSOLE_TEST(InstanceCaches, FailedLoadsAndRefusedNamesTakeNoItem)
{
    InFreshProcess([] {
        StartShadows();
        PutHostFile("empty.shd", "");
        PutHostFile("broken.shd", std::string(8, '\xFF'));
        InstInit();
        std::string too_long(INST_NAME_CHARS + 1, 'a');
        EXPECT_EQ(InstSceneLoad("level.gsc"), nullptr) << "no scene loader yet";
        EXPECT_EQ(InstAnimDataLoad("missing.ani"), nullptr);
        EXPECT_EQ(InstShadDataLoad("missing.shd"), nullptr);
        EXPECT_EQ(InstShadDataLoad("empty.shd"), nullptr) << "a size below 1";
        EXPECT_EQ(InstShadDataLoad("broken.shd"), nullptr);
        EXPECT_EQ(InstAnimDataLoad(too_long.c_str()), nullptr) << "more than the item holds";
        EXPECT_TRUE(Items(sceneinst_pool).empty());
        EXPECT_TRUE(Items(animdatainst_pool).empty());
        EXPECT_TRUE(Items(shaddatainst_pool).empty());
        InstClose();
    });
}

CONSOLE_TEST(InstanceCaches, AFullCacheRefusesANewName)
{
    InFreshProcess([] {
        StartShadows();
        InstInit();
        char name[32];
        // Goes one past the capacity, with a file written for each name, so the last load can't
        // fail for want of a file.
        for (int i = 0; i <= ANIMDATA_INSTS; i++) {
            snprintf(name, sizeof name, "a%03d.ani", i);
            PutAnimation(name);
            KHANIMDATA *data = InstAnimDataLoad(name);
            if (i < ANIMDATA_INSTS)
                ASSERT_NE(data, nullptr) << name;
            else
                EXPECT_EQ(data, nullptr) << "the 129th name";
        }
        EXPECT_NE(InstAnimDataLoad("A000.ANI"), nullptr) << "a cached name still loads";
        InstClose();
    });
}

CONSOLE_TEST(InstanceCaches, CloseDestroysEveryDatumWhateverItsCount)
{
    InFreshProcess([] {
        StartShadows();
        PutAnimation("run.ani");
        PutHostFile("hero.shd", ShdFile({{"idle", 1, 1}}));
        InstInit();
        ASSERT_NE(InstAnimDataLoad("run.ani"), nullptr);
        // Raises the count to 2, so a close that only dropped one reference would leave the
        // animation allocated.
        ASSERT_NE(InstAnimDataLoad("run.ani"), nullptr);
        ASSERT_NE(InstShadDataLoad("hero.shd"), nullptr);
        InstClose();
        EXPECT_EQ(sceneinst_pool, nullptr);
        EXPECT_EQ(animdatainst_pool, nullptr);
        EXPECT_EQ(shaddatainst_pool, nullptr);
        EXPECT_EQ(BlocksFrom("listman"), 0);
        EXPECT_EQ(BlocksFrom("shadcom"), 0);
        EXPECT_EQ(BlocksFrom("..\\kh2.ps2\\kh3d\\khanim"), 0);
        InstClose(); // nothing left to close
    });
}
