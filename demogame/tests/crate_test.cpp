// The crate layout: the crate file of every version on disc and on the card,
// its refusals, the conversions between tables and list, and the queries.
#include "demogame/crate.h"
#include "demogame/crate_query.h"
#include "demogame/creature.h"
#include "demogame/mainloop.h"
#include "demogame/tests/cratefile.h"
#include "host/hostmc.h"
#include "host/testsupport/consoletest.h"
#include "kh3d/khstream.h"
#include "khcore/khfile.h"
#include "khcore/tests/filetest.h"
#include "khmath/khtrig.h"
#include "khmath/khvec.h"
#include "khps2/ps2mc.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

// Drives the crate tables and the item list that mirrors them through loading, saving, conversion
// and hit queries, and compares the results with values worked out by hand. Tables and list are
// globals shared by the tests, so CrateFiles resets them before each one, and CrateQueries builds
// a small layout on top of that. ReadInCrateData turns table entries into list items and
// ConvertCrateData turns the list back into tables, which can reorder the crates; tests that
// convert therefore follow a crate by its item or its type number. The temp_ globals are further
// outputs of the queries, checked beside the return values.
static FileCrate Crate1(float seed, short link = -1)
{
    return {{seed, seed + 0.5f, seed + 1}, seed - 1, {1, 2, 3}, {5, 9, 4, 15}, {-1, 4, 300, -5, 7, -1}, link};
}

// The group starts at slot 3 rather than 0, so a reader that ignored the first index would fill
// the wrong records. The two crates link to each other, slot 3 to 4 and slot 4 to 3.
static std::vector<FileGroup> TwoCrates()
{
    return {{{1, 2, 3}, 3, 0x4000, {Crate1(10, 4), Crate1(20, 3)}}};
}

// Gives each test empty tables, an empty item list and a disc file name. Tests that write to the
// host switch the file device and the name themselves, and the next SetUp puts both back.
class CrateFiles : public testing::Test {
protected:
    void SetUp() override
    {
        KhTrigInit();
        // The stream buffer outlives a single test, so it is set up once per process. Its size
        // also bounds the crate file that can be loaded, which the refusal test relies on.
        if (!khrndr_maxstreamsize)
            KhRndrStreamInit(0x10000);
        KhFileInitEx(KHFILE_CDROM, 0);
        snprintf(LevelFileName, sizeof LevelFileName, "levels\\crt");
        memset(Crate, 0, sizeof Crate);
        memset(CrateGroup, 0, sizeof CrateGroup);
        CRATEGROUPCOUNT = CRATECOUNT = 0;
        CloseCrates();
        InitCrates();
    }
    void TearDown() override { CloseCrates(); }
};

// Checks a loaded crate against what its file version can hold. The extra types exist from version
// 3 and the link from version 4; an older file must leave them at -1. The on flag and the timer
// are not among the file's fields and must come out as 1 and 0.
static void ExpectCrate(const CrateRecord &c, const FileCrate &f, int version, const char *what)
{
    SCOPED_TRACE(what);
    EXPECT_TRUE(c.pos.x == f.pos.x && c.pos.y == f.pos.y && c.pos.z == f.pos.z);
    EXPECT_EQ(c.floory, f.floory);
    EXPECT_EQ(c.gx, f.cell[0]);
    EXPECT_EQ(c.gy, f.cell[1]);
    EXPECT_EQ(c.gz, f.cell[2]);
    EXPECT_EQ(c.type[0], f.type[0]);
    for (int i = 1; i < 4; i++)
        EXPECT_EQ(c.type[i], version >= 3 ? f.type[i] : -1) << i;
    // 300 and -5 name no crate of the table
    EXPECT_EQ(c.above, -1);
    EXPECT_EQ(c.below, 4);
    EXPECT_EQ(c.zplus, -1);
    EXPECT_EQ(c.zminus, -1);
    EXPECT_EQ(c.xplus, 7);
    EXPECT_EQ(c.xminus, -1);
    EXPECT_EQ(c.link, version >= 4 ? f.link : -1);
    EXPECT_EQ(c.on, 1);
    EXPECT_EQ(c.timer, 0.0f);
}

// The sizes follow from the fields: position 12, floor 4, cell 6, one type 1 and six neighbours 12
// make 35 bytes; version 3 adds three type bytes for 38, and version 4 a two-byte link for 40.
// Before them stand a 6-byte header and 18 bytes per group.
TEST_F(CrateFiles, EachVersionReadsItsOwnSizesAndDefaults)
{
    const struct {
        int version, crate_bytes;
    } cases[] = {{0, 35}, {2, 35}, {3, 38}, {4, 40}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version);
        std::string file = CrateFile(c.version, TwoCrates());
        ASSERT_EQ(file.size(), 6u + 18 + 2u * c.crate_bytes);
        PutDiscFile("LEVELS/CRT.CRT", file);
        // Stale values go in first, so the 1 and 0 that ExpectCrate wants must be written by the
        // load and cannot be left over from the previous version's pass.
        Crate[3].timer = Crate[4].timer = 2.0f;
        Crate[3].on = Crate[4].on = 0;
        ASSERT_EQ(ReadCrateData(), 1);
        EXPECT_EQ(CRATEGROUPCOUNT, 1);
        EXPECT_TRUE(CrateGroup[0].pos.x == 1 && CrateGroup[0].pos.y == 2 && CrateGroup[0].pos.z == 3);
        EXPECT_EQ(CrateGroup[0].first, 3);
        EXPECT_EQ(CrateGroup[0].count, 2);
        EXPECT_EQ(CrateGroup[0].angle, 0x4000);
        ExpectCrate(Crate[3], Crate1(10, 4), c.version, "first");
        ExpectCrate(Crate[4], Crate1(20, 3), c.version, "second");
    }
}

TEST_F(CrateFiles, NoGroupsIsALevelWithoutCrates)
{
    PutDiscFile("LEVELS/CRT.CRT", CrateFile(4, {}));
    // A count other than zero beforehand shows that the load itself sets it to zero.
    CRATEGROUPCOUNT = 5;
    EXPECT_EQ(ReadCrateData(), 1);
    EXPECT_EQ(CRATEGROUPCOUNT, 0);
}

// A refused file must change nothing, so a level already in memory survives a failed load. That
// requires the checks to pass before the first table write.
TEST_F(CrateFiles, RefusesANewerMissingOrDamagedFileLeavingTheTablesAlone)
{
    std::string good = CrateFile(4, TwoCrates());
    // Patches one short in the first group record, which begins after the 6-byte header. Offset 12
    // is the first crate index, after three floats, and offset 14 is the crate count.
    auto group_field = [&](int offset, short value) {
        std::string s = good;
        memcpy(&s[6 + offset], &value, 2);
        return s;
    };
    std::string many = CrateFile(4, {});
    short count = 129;
    memcpy(&many[4], &count, 2);
    std::string negative = many;
    count = -1;
    memcpy(&negative[4], &count, 2);
    // The group holds two crates, so a first index of 255 would need slot 256, one past the end of
    // a 256-crate table. The cut at 6 + 17 leaves the 18-byte group record one byte short.
    const struct {
        const char *what;
        std::string bytes; // empty: no file
    } cases[] = {
        {"version 5", CrateFile(5, TwoCrates())},
        {"a negative version", CrateFile(-1, TwoCrates())},
        {"no file", ""},
        {"129 groups", many},
        {"a negative group count", negative},
        {"crates past the table", group_field(12, 255)},
        {"crates before the table", group_field(12, -1)},
        {"a negative crate count", group_field(14, -2)},
        {"a file one byte short", good.substr(0, good.size() - 1)},
        {"a group count without its groups", good.substr(0, 6 + 17)},
        {"a file larger than the stream buffer", good + std::string(khrndr_maxstreamsize, '\0')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.bytes.empty())
            PutDiscFile("LEVELS/OTHER.CRT", "x");
        else
            PutDiscFile("LEVELS/CRT.CRT", c.bytes);
        // The missing file is made by naming one that was never put on the disc; the name is
        // restored at the end of the pass for the cases that follow.
        if (c.bytes.empty())
            snprintf(LevelFileName, sizeof LevelFileName, "levels\\missing");
        // Markers that differ from what the good file holds: it would set the count to 1, the
        // first index to 3 and slot 3's floor to 10 - 1 = 9. A partly applied load would therefore
        // show.
        CRATEGROUPCOUNT = 7;
        CrateGroup[0].first = 11;
        Crate[3].floory = 42.0f;
        EXPECT_EQ(ReadCrateData(), 0);
        EXPECT_EQ(CRATEGROUPCOUNT, 7);
        EXPECT_EQ(CrateGroup[0].first, 11);
        EXPECT_EQ(Crate[3].floory, 42.0f);
        snprintf(LevelFileName, sizeof LevelFileName, "levels\\crt");
    }
}

// Two groups: crates 0, 1, 2 in a row along x (1 answering to 4), and crates
// 3, 4 stacked.
static void TwoGroups(void)
{
    CRATEGROUPCOUNT = 2;
    // The initialiser runs position, first crate, crate count, angle, then the box corners, which
    // are left at zero.
    CrateGroup[0] = {{1, 0, 1}, 0, 3, 0x2000, {}, {}};
    CrateGroup[1] = {{5, 1, 5}, 3, 2, 0, {}, {}};
    const short cells[5][3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 0, 0}, {0, 1, 0}};
    for (int i = 0; i < 5; i++) {
        CrateRecord &c = Crate[i];
        const struct CrateGroup &g = CrateGroup[i < 3 ? 0 : 1];
        // Cells are half a unit wide and are turned about the group's corner: cell 2 along x lies
        // 1.0 from the corner before the turn.
        KHVEC cell = {cells[i][0] * 0.5f, cells[i][1] * 0.5f, cells[i][2] * 0.5f}, turned;
        KhVecRotateY(&turned, &cell, g.angle);
        c.pos = {g.pos.x + turned.x, g.pos.y + turned.y, g.pos.z + turned.z};
        c.floory = 0.0f;
        c.gx = cells[i][0];
        c.gy = cells[i][1];
        c.gz = cells[i][2];
        // Types 1 to 5 number the crates by their starting slot, so a crate can still be
        // recognised after a conversion has moved it.
        c.type[0] = (signed char)(i + 1);
        c.type[1] = 9;
        c.type[2] = -1;
        c.type[3] = 14;
        c.above = c.below = c.zplus = c.zminus = c.xplus = c.xminus = -1;
        c.link = i == 1 ? 4 : -1;
    }
}

// Positions are compared exactly, not within a tolerance, because a save and load must return the
// same floats. The group boxes are not compared. A differing group count ends the comparison
// early, before any entry is looked at.
static void ExpectSameTables(const std::vector<CrateRecord> &crates, const std::vector<struct CrateGroup> &groups)
{
    ASSERT_EQ(CRATEGROUPCOUNT, (int)groups.size());
    for (size_t g = 0; g < groups.size(); g++) {
        const struct CrateGroup &a = CrateGroup[g], &b = groups[g];
        EXPECT_TRUE(a.pos.x == b.pos.x && a.pos.y == b.pos.y && a.pos.z == b.pos.z) << g;
        EXPECT_TRUE(a.first == b.first && a.count == b.count && a.angle == b.angle) << g;
    }
    for (size_t i = 0; i < crates.size(); i++) {
        const CrateRecord &a = Crate[i], &b = crates[i];
        EXPECT_TRUE(a.pos.x == b.pos.x && a.pos.y == b.pos.y && a.pos.z == b.pos.z) << i;
        EXPECT_EQ(a.floory, b.floory) << i;
        EXPECT_TRUE(a.gx == b.gx && a.gy == b.gy && a.gz == b.gz) << i;
        EXPECT_EQ(memcmp(a.type, b.type, 4), 0) << i;
        EXPECT_TRUE(a.above == b.above && a.below == b.below && a.zplus == b.zplus && a.zminus == b.zminus &&
                    a.xplus == b.xplus && a.xminus == b.xminus)
            << i;
        EXPECT_EQ(a.link, b.link) << i;
    }
}

// The layout goes through the list and back before saving, so the tables hold the neighbours and
// boxes the conversion works out. The expected size is 6 + 2 * 18 + 5 * 40 = 242 bytes.
TEST_F(CrateFiles, WritesVersionFourAndReadsBackEveryField)
{
    KhFileInit(KHFILE_HOST);
    snprintf(LevelFileName, sizeof LevelFileName, "crt");
    TwoGroups();
    ReadInCrateData();
    CRATEGROUPCOUNT = CRATECOUNT = 0;
    ConvertCrateData();
    // Copied after the conversion, since that changes the order of groups and crates; a copy of
    // the original layout would not match.
    std::vector<CrateRecord> crates(Crate, Crate + 5);
    std::vector<struct CrateGroup> groups(CrateGroup, CrateGroup + 2);
    ASSERT_EQ(WriteCrateData(), 1);
    std::string bytes = HostFileBytes("CRT.CRT");
    EXPECT_EQ(bytes.size(), 6u + 2 * 18 + 5 * 40);
    int version;
    memcpy(&version, bytes.data(), 4);
    EXPECT_EQ(version, 4);
    // Cleared so that matching values afterwards can have come from the file alone.
    memset(Crate, 0, sizeof Crate);
    memset(CrateGroup, 0, sizeof CrateGroup);
    ASSERT_EQ(ReadCrateData(), 1);
    ExpectSameTables(crates, groups);
    EXPECT_EQ(crates[0].floory, 0.0f) << "as converted";
    // and again byte for byte
    ASSERT_EQ(WriteCrateData(), 1);
    EXPECT_EQ(HostFileBytes("CRT.CRT"), bytes);
}

TEST_F(CrateFiles, AWriteThatCannotOpenAnswersNothingWritten)
{
    KhFileInit(KHFILE_HOST);
    snprintf(LevelFileName, sizeof LevelFileName, "no\\such\\folder\\crt");
    TwoGroups();
    EXPECT_EQ(WriteCrateData(), 0);
}

// The card routines work on a descriptor that the caller opens and closes, so the written file is
// closed before it is opened again for reading. An older card file must also load with defaults
// for the fields it lacks, and a newer one must be refused.
TEST_F(CrateFiles, TheCardCopyRoundTripsAndItsVersionOneKeepsCellsAsBytes)
{
    TwoGroups();
    ReadInCrateData();
    CRATEGROUPCOUNT = CRATECOUNT = 0;
    ConvertCrateData();
    std::vector<CrateRecord> crates(Crate, Crate + 5);
    std::vector<struct CrateGroup> groups(CrateGroup, CrateGroup + 2);
    int fd = KhMcOpen(0, 0, "/crates.crt", MC_WRITE | MC_CREATE, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(WriteCardCrateData(fd), 1);
    KhMcClose(fd, 0);
    memset(Crate, 0, sizeof Crate);
    fd = KhMcOpen(0, 0, "/crates.crt", MC_READ, 0);
    EXPECT_EQ(ReadCardCrateData(fd), 1);
    KhMcClose(fd, 0);
    ExpectSameTables(crates, groups);

    std::ofstream(std::string(HostMcCardFolder(0, 0)) + "/old.crt", std::ios::binary)
        << CrateFile(1, TwoCrates(), true);
    fd = KhMcOpen(0, 0, "/old.crt", MC_READ, 0);
    EXPECT_EQ(ReadCardCrateData(fd), 1);
    KhMcClose(fd, 0);
    EXPECT_EQ(CRATEGROUPCOUNT, 1);
    // The second crate of the group sits in slot 4. Its cell and neighbours survive the byte-sized
    // cells, while the second type and the link, which version 1 does not store, become -1.
    EXPECT_EQ(Crate[4].gy, 2);
    EXPECT_EQ(Crate[4].below, 4);
    EXPECT_EQ(Crate[4].xplus, 7);
    EXPECT_EQ(Crate[4].type[1], -1);
    EXPECT_EQ(Crate[4].link, -1);

    std::ofstream(std::string(HostMcCardFolder(0, 0)) + "/new.crt", std::ios::binary) << CrateFile(5, TwoCrates());
    fd = KhMcOpen(0, 0, "/new.crt", MC_READ, 0);
    EXPECT_EQ(ReadCardCrateData(fd), 0);
    KhMcClose(fd, 0);
}

// The list is walked from the newest item to the oldest, so the group read in last comes out
// first. Links are held as item pointers in between and turned back into indices, which is how
// they survive the new order.
TEST_F(CrateFiles, AConversionRoundTripReversesGroupsAndKeepsLinks)
{
    TwoGroups();
    KHVEC centres[5];
    ReadInCrateData();
    EXPECT_EQ(CRATECOUNT, 5);
    EXPECT_EQ(num_crates_used, 5);
    // Keyed by the old index; the items stay in place while the table slots that point to them are
    // dealt out again.
    for (int i = 0; i < 5; i++)
        centres[i] = Crate[i].item->pos;
    EXPECT_EQ(Crate[1].item->linked, Crate[4].item);
    EXPECT_EQ(Crate[2].item->leader, Crate[0].item);
    CRATEGROUPCOUNT = CRATECOUNT = 0;
    ConvertCrateData();
    ASSERT_EQ(CRATEGROUPCOUNT, 2);
    // the stacked group first, then the row: leader first, the others reversed
    const int was[5] = {3, 4, 0, 2, 1};
    // Old crates 3, 4, 0, 2, 1 now fill slots 0 to 4. Slot 4, for instance, holds old crate 1, so
    // its type must be 1 + 1 = 2.
    for (int i = 0; i < 5; i++) {
        KHVEC c = Crate[i].item->pos;
        EXPECT_TRUE(c.x == centres[was[i]].x && c.y == centres[was[i]].y && c.z == centres[was[i]].z) << i;
        EXPECT_EQ(Crate[i].type[0], was[i] + 1) << i;
    }
    EXPECT_EQ(CrateGroup[0].first, 0);
    EXPECT_EQ(CrateGroup[0].count, 2);
    EXPECT_EQ(CrateGroup[1].first, 2);
    EXPECT_EQ(CrateGroup[1].count, 3);
    // Old crate 1 was linked to old crate 4; they now sit in slots 4 and 1, so the index has to be
    // rewritten and not copied.
    EXPECT_EQ(Crate[4].link, 1) << "the row's middle crate still answers to the stack's top";
    EXPECT_EQ(Crate[0].above, 1);
    EXPECT_EQ(Crate[1].below, 0);
    // the row's neighbours: 0 at cell 0, 2 at cell 2, 1 at cell 1
    EXPECT_EQ(Crate[2].xplus, 4);
    EXPECT_EQ(Crate[4].xminus, 2);
    EXPECT_EQ(Crate[4].xplus, 3);
    EXPECT_EQ(Crate[3].xminus, 4);
    EXPECT_EQ(Crate[2].xminus, -1);
    EXPECT_EQ(Crate[2].zplus, -1);
    // the group's corner and box from the centres
    const struct CrateGroup &row = CrateGroup[1];
    EXPECT_NEAR(row.pos.x, 1, 1e-5);
    EXPECT_NEAR(row.pos.z, 1, 1e-5);
    // The row's centres are at height 0.25 and the box reaches 0.5 either side, from -0.25 to
    // 0.75. That is 0.25 beyond the crates' own faces at 0 and 0.5.
    EXPECT_NEAR(row.min.y, 0.25f - 0.5f, 1e-5);
    EXPECT_NEAR(row.max.y, 0.25f + 0.5f, 1e-5);
}

// Every item leads itself, which makes 130 groups of one crate. The walk starts at the newest, so
// slot i holds items[129 - i]; slot 127 takes items[2], and items[1] and items[0] are left out.
TEST_F(CrateFiles, AConversionStopsAt128GroupsAndDropsLinksIntoTheRest)
{
    std::vector<CrateItem *> items;
    for (int i = 0; i < 130; i++) {
        KHVEC centre = {(float)i, 0, 0};
        CrateItem *item = AddCrate(1, &centre);
        item->leader = item;
        items.push_back(item);
    }
    // the two oldest come last in the walk
    items[130 - 1]->linked = items[0];
    items[0]->linked = items[1];
    ConvertCrateData();
    EXPECT_EQ(CRATEGROUPCOUNT, 128);
    EXPECT_EQ(CRATECOUNT, 128);
    EXPECT_EQ(Crate[0].item, items[129]);
    EXPECT_EQ(Crate[0].link, -1) << "its crate was left out";
    EXPECT_EQ(Crate[127].item, items[2]);
}

// With 250 items already present, six of the group's ten crates still fit, for 256 in all. Both
// counters report the six read in, and the table entries after them keep a null item.
TEST_F(CrateFiles, AFullListLeavesTheRestToTheTables)
{
    CRATEGROUPCOUNT = 1;
    CrateGroup[0] = {{0, 0, 0}, 0, 0, 0, {}, {}};
    for (int i = 0; i < 250; i++) {
        KHVEC centre = {};
        AddCrate(1, &centre);
    }
    CrateGroup[0].count = 10;
    ReadInCrateData();
    EXPECT_EQ(num_crates_used, 6);
    EXPECT_EQ(CRATECOUNT, 6);
    EXPECT_NE(Crate[5].item, nullptr);
    EXPECT_EQ(Crate[6].item, nullptr);
}

// ---------------------------------------------------------------------------
// Queries, over a layout made in the list and converted: positions as the
// reset leaves them.

static CrateItem *Item(KHVEC centre, unsigned short angle, CrateItem *leader, short gx, short gy, short gz)
{
    CrateItem *item = AddCrate(1, &centre);
    item->types[0] = 1;
    item->angle = angle;
    // A null leader makes the item its own leader and so starts a new group; passing another item
    // joins that item's group.
    item->leader = leader ? leader : item;
    item->gx = gx;
    item->gy = gy;
    item->gz = gz;
    return item;
}

// Converts the list, then fills the run-time fields the queries read. Items must be complete
// before this is called, as later changes to them do not reach the tables.
static void Settle(void)
{
    CRATEGROUPCOUNT = CRATECOUNT = 0;
    ConvertCrateData();
    for (int g = 0; g < CRATEGROUPCOUNT; g++) {
        // A record's position is the crate's low corner, and the centre lies a quarter unit in
        // along x and z, turned with the group. The item centred on (10.25, 0.25, 20.25) gets
        // corner (10, 0, 20), cx 10.25 and cz 20.25, while y stays at the base, 0.
        KHVEC offset = {0.25f, 0, 0.25f}, turned;
        KhVecRotateY(&turned, &offset, CrateGroup[g].angle);
        for (int i = CrateGroup[g].first; i < CrateGroup[g].first + CrateGroup[g].count; i++) {
            Crate[i].cx = Crate[i].pos.x + turned.x;
            Crate[i].cz = Crate[i].pos.z + turned.z;
            Crate[i].y = Crate[i].pos.y;
            Crate[i].flags = 0;
            Crate[i].newtype = Crate[i].showtype = -1; // as the level's reset leaves them
        }
    }
}

// The three crates form one group led by the bottom one. The stack fills x from 10 to 10.5 with
// its seam at height 0.5, and the crate beside it fills x from 10.5 to 11 up to height 0.5.
class CrateQueries : public CrateFiles {
protected:
    void SetUp() override
    {
        // The base setup has to come first: it empties the tables and the list, and would wipe out
        // items added before it.
        CrateFiles::SetUp();
        // a stack of two at (10.25, 0.25 and 0.75, 20.25) and one beside it
        bottom = Item({10.25f, 0.25f, 20.25f}, 0, nullptr, 0, 0, 0);
        top = Item({10.25f, 0.75f, 20.25f}, 0, bottom, 0, 1, 0);
        beside = Item({10.75f, 0.25f, 20.25f}, 0, bottom, 1, 0, 0);
        Settle();
    }

public:
    CrateItem *bottom, *top, *beside;
    // Goes through the item's index because the conversion decides the slot; the order in which
    // items were added does not give it.
    CrateRecord *Of(CrateItem *item) { return &Crate[item->index]; }
};

// From 0.9 down to 0.3 the middle is 0.6, nearer the upper centre at 0.75 than the lower at 0.25;
// from 0.7 to 0.1 it is 0.4, nearer the lower. At x = 9.95 the axis is 0.05 from the side, inside
// the radius of 0.1; at 9.85 it is 0.15 away and misses.
TEST_F(CrateQueries, ACylinderBetweenStackedCratesTakesTheOneNearerItsMiddle)
{
    const struct {
        const char *what;
        float x, top, bottom, radius;
        CrateItem *CrateQueries::*expected; // null: none
    } cases[] = {
        {"middle in the upper crate", 10.25f, 0.9f, 0.3f, 0.1f, &CrateQueries::top},
        {"middle in the lower crate", 10.25f, 0.7f, 0.1f, 0.1f, &CrateQueries::bottom},
        {"middle on the seam: the first found", 10.25f, 0.8f, 0.2f, 0.1f, &CrateQueries::bottom},
        {"within the radius of the column's side", 9.95f, 0.4f, 0.1f, 0.1f, &CrateQueries::bottom},
        {"beyond it", 9.85f, 0.4f, 0.1f, 0.1f, nullptr},
        {"above the stack", 10.25f, 1.5f, 1.01f, 0.1f, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        CrateRecord *found = InCrate(c.x, 20.25f, c.top, c.bottom, c.radius);
        CrateRecord *expected = c.expected ? Of(this->*c.expected) : nullptr;
        EXPECT_EQ(found, expected);
        // The outputs are checked on a miss as well: they must be cleared, or a caller would read
        // the crate found by an earlier query.
        EXPECT_EQ(temp_pCrate, expected);
        EXPECT_EQ(temp_pGroup, expected ? &CrateGroup[0] : nullptr);
        EXPECT_EQ(temp_crate_type, expected ? 1 : 0);
    }
    // The middle is still 0.6, which picked the upper crate before; with that one off, the
    // cylinder's overlap with the lower crate decides.
    Of(top)->on = 0;
    EXPECT_EQ(InCrate(10.25f, 20.25f, 0.9f, 0.3f, 0.1f), Of(bottom)) << "a broken crate is passed over";
}

TEST_F(CrateQueries, AnObjectHitsTheCrateItsCylinderMeets)
{
    GameObject obj = {};
    obj.pos = {10.75f, 0.0f, 20.25f};
    obj.y_top = 1.0f;
    obj.y_bot = 0.1f;
    obj.scale = 0.5f;
    // At x = 10.75 this reaches down to 10.65, short of the stack's side at 10.5, so the crate
    // beside is the one that can be met.
    obj.radius_eff = 0.1f;
    EXPECT_EQ(HitCrates(&obj), 1);
    EXPECT_EQ(temp_pCrate, Of(beside));
    obj.pos.y = 0.6f; // its feet above the crate beside
    EXPECT_EQ(HitCrates(&obj), 0);
    EXPECT_EQ(temp_pCrate, nullptr);
}

TEST_F(CrateQueries, ColumnQuestions)
{
    EXPECT_EQ(CrateOnTop(&CrateGroup[0], Of(bottom)), 1);
    EXPECT_EQ(CrateOnTop(&CrateGroup[0], Of(beside)), 0);
    EXPECT_EQ(CrateLowest(&CrateGroup[0], Of(bottom)), 1);
    EXPECT_EQ(CrateLowest(&CrateGroup[0], Of(top)), 0);
    EXPECT_EQ(CrateInSlot(&CrateGroup[0], 0, 1, 0), Of(top));
    EXPECT_EQ(CrateInSlot(&CrateGroup[0], 1, 1, 0), nullptr);
    // The upper crate's base belongs at 0.5, the lower one's top. At 0.8 it still has the cell
    // above but no longer rests there, so the test goes by height and not by cell alone.
    Of(top)->y = 0.8f;
    EXPECT_EQ(CrateOnTop(&CrateGroup[0], Of(bottom)), 0) << "only exactly on top";
}

// A crate reaches 0.25 from its centre along its own axes. An offset of 0.248 is inside, while
// 0.25, on the face itself, already counts as outside.
TEST_F(CrateFiles, FindLocalCrateReachesJustShortOfTheFaces)
{
    KHVEC centre = {0, 0, 0};
    CrateItem *turned = AddCrate(1, &centre);
    turned->angle = 0x2000;
    const struct {
        float offset;
        bool found;
    } cases[] = {{0.0f, true}, {0.2f, true}, {0.248f, true}, {0.25f, false}, {0.3f, false}};
    for (const auto &c : cases) {
        for (int axis = 0; axis < 3; axis++) {
            KHVEC local = {}, pos;
            (&local.x)[axis] = c.offset;
            // The offset is turned by the crate's angle, so it runs along the crate's own axes;
            // unturned it would test distances in world directions.
            KhVecRotateY(&pos, &local, turned->angle);
            EXPECT_EQ(FindLocalCrate(&pos), c.found ? turned : nullptr) << c.offset << " on axis " << axis;
        }
    }
}

// When several crates overlap the probe, the corner tried first decides which one is returned. The
// order matters across axes too: a crate at low x wins over one at low z and low y but high x.
TEST_F(CrateFiles, FindOverlapTriesCornersXOutermostThenZThenYThenTheCentre)
{
    CrateItem probe = {};
    probe.pos = {0, 0, 0};
    // each list item holds one corner of the probe: (x, y, z) signs
    const struct {
        const char *what;
        int first[3], second[3];
        int expected; // 0 the first item, 1 the second
    } cases[] = {
        {"x- before x+", {1, 1, 1}, {-1, 1, 1}, 1},
        {"z- before z+ within x-", {-1, -1, 1}, {-1, 1, -1}, 1},
        {"y- before y+ within z-", {-1, 1, -1}, {-1, -1, -1}, 1},
        {"x- outranks z-", {-1, 1, 1}, {1, -1, -1}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the list so that an item from the previous case cannot answer for this one.
        ResetAllCrates();
        CrateItem *items[2];
        for (int i = 0; i < 2; i++) {
            const int *s = i == 0 ? c.first : c.second;
            // At 0.4 along an axis an item covers 0.15 to 0.65, so it takes in the probe's corner
            // near 0.25 but not the centre at 0.
            KHVEC centre = {s[0] * 0.4f, s[1] * 0.4f, s[2] * 0.4f};
            items[i] = AddCrate(1, &centre);
        }
        EXPECT_EQ(FindOverlap(&probe), items[c.expected]);
    }
    ResetAllCrates();
    KHVEC centre = {0.05f, 0, 0};
    CrateItem *same = AddCrate(1, &centre);
    EXPECT_EQ(FindOverlap(&probe), same) << "only the centre lies inside";
}

// The ratio is the part of the segment covered before the face is met: from x = 3 to 0.5 the face
// at 1 is reached after 2 of 2.5 units, or 0.8. Only entering counts, so a segment starting inside
// reports no hit.
TEST(RayIntersectCuboid, CrossesTheFirstFaceOfXThenZThenY)
{
    const KHVEC lo = {0, 0, 0}, hi = {1, 1, 1};
    const struct {
        const char *what;
        KHVEC start, end;
        int hit, face;
        float ratio;
    } cases[] = {
        {"low x", {-1, 0.5f, 0.5f}, {1, 0.5f, 0.5f}, 1, CRATE_FACE_LOW_X, 0.5f},
        {"high x", {3, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, 1, CRATE_FACE_HIGH_X, 0.8f},
        {"low z", {0.5f, 0.5f, -1}, {0.5f, 0.5f, 3}, 1, CRATE_FACE_LOW_Z, 0.25f},
        {"high z", {0.5f, 0.5f, 2}, {0.5f, 0.5f, 0}, 1, CRATE_FACE_HIGH_Z, 0.5f},
        {"bottom", {0.5f, -1, 0.5f}, {0.5f, 1, 0.5f}, 1, CRATE_FACE_BOTTOM, 0.5f},
        {"top", {0.5f, 2, 0.5f}, {0.5f, 0, 0.5f}, 1, CRATE_FACE_TOP, 0.5f},
        {"an edge counts", {-1, 1, 0.5f}, {1, 1, 0.5f}, 1, CRATE_FACE_LOW_X, 0.5f},
        {"through the vertical edge: the x face first", {-1, 0.5f, -1}, {1, 0.5f, 1}, 1, CRATE_FACE_LOW_X, 0.5f},
        {"passing by", {-1, 2, 0.5f}, {2, 2, 0.5f}, 0, 0, 0},
        {"starting inside", {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 3}, 0, 0, 0},
        // lying in the x = 0 plane: zero by zero must not decide a face
        {"in the low x plane, from above", {0, 2, 0.5f}, {0, 0.5f, 0.5f}, 1, CRATE_FACE_TOP, 2.0f / 3},
        {"sliding along the low x face touches it at once", {0, 0.5f, 0.5f}, {0, 0.6f, 0.5f}, 1, CRATE_FACE_LOW_X, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for every case, so a face or ratio left by the previous one cannot pass as this
        // one's result.
        temp_face = 0;
        temp_ratio = 0;
        EXPECT_EQ(RayIntersectCuboid(&c.start, &c.end, &lo, &hi), c.hit);
        if (c.hit) {
            EXPECT_EQ(temp_face, c.face);
            EXPECT_NEAR(temp_ratio, c.ratio, 1e-6);
            EXPECT_FALSE(std::isnan(temp_ratio));
        }
    }
}

// The first ray starts inside the bottom crate and meets its neighbour's low x face at 10.5, a
// ratio of 0.1 / 1.6 = 0.0625. The second, at height 0.75, meets the upper crate at x = 10, one of
// its three units along.
TEST_F(CrateQueries, ARayCastTakesTheNearestCrateAndNotTheOneItStartsIn)
{
    KHVEC start = {10.4f, 0.25f, 20.25f}, end = {12, 0.25f, 20.25f};
    ASSERT_EQ(CrateRayCast(&start, &end), 1);
    EXPECT_EQ(temp_face, CRATE_FACE_LOW_X) << "the crate beside, not the far face of the one it starts in";
    EXPECT_NEAR(temp_ratio, (10.5f - 10.4f) / 1.6f, 1e-5);
    start = {9, 0.75f, 20.25f};
    end = {12, 0.75f, 20.25f};
    ASSERT_EQ(CrateRayCast(&start, &end), 1);
    EXPECT_NEAR(temp_ratio, 1.0f / 3, 1e-5);
    start = {9, 2, 20.25f};
    end = {12, 2, 20.25f};
    EXPECT_EQ(CrateRayCast(&start, &end), 0);
    // A miss leaves the ratio at 1, the full length of the ray, so the end point stands as the
    // place reached.
    EXPECT_EQ(temp_ratio, 1.0f);
}

TEST_F(CrateQueries, ABalloonIsHitOnlyStrictlyWithinReach)
{
    Of(beside)->flags = CRATE_FLAG_FLOATING;
    // The balloon's centre is 2.65 above the crate's base. For a radius of 0.5 the cases bracket
    // the reach: 1.5 above that centre still hits and 1.7 does not.
    KHVEC balloon = {Of(beside)->cx, Of(beside)->y + 2.65f, Of(beside)->cz};
    const struct {
        float dy;
        bool hit;
    } cases[] = {{0.0f, true}, {1.5f, true}, {1.7f, false}};
    for (const auto &c : cases) {
        KHVEC pos = {balloon.x, balloon.y + c.dy, balloon.z};
        EXPECT_EQ(HitCrateBalloons(&pos, 0.5f), c.hit ? Of(beside) : nullptr) << c.dy;
        EXPECT_EQ(temp_pCrate, c.hit ? Of(beside) : nullptr) << c.dy;
    }
    // The crate itself stays where it was; the flag alone decides whether there is a balloon to
    // hit.
    Of(beside)->flags = 0;
    EXPECT_EQ(HitCrateBalloons(&balloon, 0.5f), nullptr) << "no balloon without the flag";
}
