// The level's AI placements: the .ai file read from the disc through the
// stream buffer (swapped back whatever the outcome), its damaged and
// oversized forms, the written file read back, the level's types, and the
// reset at a (re)start.
#include "demogame/ai.h"
#include "demogame/ai_place.h"
#include "demogame/game.h"
#include "demogame/game_obj.h"
#include "demogame/mainloop.h"
#include "demogame/tests/aifile.h"
#include "kh3d/khstream.h"
#include "khcore/khfile.h"
#include "khcore/tests/filetest.h"
#include "khmath/khtrig.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The _ROW values are rows of AIType and the _CHARACTER values are what CRemap is indexed by.
enum { CRAB_ROW = 1, SEAL_ROW = 2, CRAB_CHARACTER = 24, SEAL_CHARACTER = 55 };

// The second point differs from the first in y and z, so ExpectCrabAt can tell a correctly read
// point from a shifted or swapped one; x tells the crabs apart.
FilePlacement Crab(float x) { return {"crab", {{x, 0, 0}, {x, 1, 2}}}; }

// Each test runs against an AIType cut down to a crab and a seal, so the results do not depend on
// the game's real rows. The real table is saved first and put back afterwards.
class Placements : public testing::Test {
protected:
    void SetUp() override
    {
        KhTrigInit();
        // The buffers are made once and shared by the tests, which is why a test compares
        // rndrstream_buffid with its earlier value and not with a fixed number.
        if (!khrndr_maxstreamsize)
            KhRndrStreamInit(0x10000);
        KhFileInitEx(KHFILE_CDROM, 0);
        // LoadAI makes the file name from this, so it must match the disc path in Load; a test
        // that changes it must not expect Load's file.
        snprintf(LevelFileName, sizeof LevelFileName, "levels\\ai");
        memcpy(saved_types, AIType, sizeof saved_types);
        memset(AIType, 0, sizeof saved_types);
        // A row takes the character, the number of points a placement must have, the script, the
        // name looked for in the file and the respawn delay in seconds. No creature runs here, so
        // the script can be null.
        AIType[CRAB_ROW] = {CRAB_CHARACTER, 2, nullptr, "crab", 0.0f};
        AIType[SEAL_ROW] = {SEAL_CHARACTER, 2, nullptr, "seal", 3.0f};
        memset(AITab, 0, sizeof AITab);
        // An impossible count, so a load that forgot to set it would not pass for an empty level.
        LEVELAICOUNT = -1;
    }
    void TearDown() override { memcpy(AIType, saved_types, sizeof saved_types); }

    // Puts the bytes on the disc and reads them at once. The table is not cleared first, so a test
    // that cares about old entries clears it itself.
    static void Load(const std::string &bytes)
    {
        PutDiscFile("LEVELS/AI.AI", bytes);
        LoadAI();
    }
    static void ExpectCrabAt(int i, float x)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(AITab[i].type, CRAB_ROW);
        EXPECT_EQ(AITab[i].points[0].x, x);
        EXPECT_EQ(AITab[i].points[1].y, 1.0f);
        EXPECT_EQ(AITab[i].points[1].z, 2.0f);
    }

    // Sized as the whole table, so the same sizeof serves the saving, the clearing and the
    // restoring.
    struct AIType saved_types[AI_TYPES];
};

TEST_F(Placements, ReadsKnownPlacementsAndSkipsOthersWithTheirPoints)
{
    // A file holding just the placement count, zero.
    Load(AIFile({}));
    EXPECT_EQ(LEVELAICOUNT, 0);

    // The name is known but a crab takes two points, so the record is dropped. Its points and the
    // stranger's must still be passed over, or the seal after them would be read from the wrong
    // place.
    FilePlacement three_point_crab = {"crab", {{9, 9, 9}, {9, 9, 9}, {9, 9, 9}}};
    FilePlacement stranger = {"nobody", {{7, 7, 7}}};
    Load(AIFile({Crab(1), three_point_crab, stranger, {"seal", {{5, 0, 0}, {6, 0, 0}}}, Crab(2)}));
    ASSERT_EQ(LEVELAICOUNT, 3);
    ExpectCrabAt(0, 1.0f);
    EXPECT_EQ(AITab[1].type, SEAL_ROW);
    EXPECT_EQ(AITab[1].points[1].x, 6.0f);
    // Dropped records leave no gap: five in the file become entries 0 to 2.
    ExpectCrabAt(2, 2.0f);
}

TEST_F(Placements, DamagedAndOversizedFiles)
{
    std::string two = AIFile({Crab(1), Crab(2)});
    // Cutting five bytes takes the last coordinate and part of the one before, so the second crab
    // is incomplete and only the first is kept.
    std::string one_and_a_bit = two.substr(0, two.size() - 5);
    std::string count_past_the_end = AIFile({Crab(1)});
    count_past_the_end += AIFileRecord({"crab", {}}, 2); // the points are missing
    // The file claims two placements. The first has -3 points, which must be read as none, so that
    // the next record is found directly behind it.
    std::string negative_points = AIFileWord(2) + AIFileRecord({"crab", {}}, -3) + AIFileRecord(Crab(4), 2);
    std::vector<FilePlacement> many;
    // One more than the table holds, with x equal to the index so that a kept entry shows which
    // record it came from.
    for (int i = 0; i < AI_PLACEMENTS + 1; i++)
        many.push_back(Crab((float)i));
    std::string more_than_the_table = AIFile(many);
    struct Case {
        const char *name;
        std::string bytes;
        int count;
    } cases[] = {
        {"a cut file keeps what was whole", one_and_a_bit, 1},
        {"a placement count past the end", AIFile({Crab(1)}).replace(0, 4, AIFileWord(5)), 1},
        {"point counts past the end", count_past_the_end, 1},
        {"a negative placement count", AIFileWord(-1) + AIFileRecord(Crab(1), 2), 0},
        {"a negative point count reads no points", negative_points, 1},
        {"an empty file", "", 0},
        {"65 known placements fill the table", more_than_the_table, AI_PLACEMENTS},
        {"a file larger than the stream buffer", two + std::string(khrndr_maxstreamsize, '\0'), 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        memset(AITab, 0, sizeof AITab);
        // The index is 0 or 1, so 1 - buffer is the other one; a second swap, or none, would leave
        // it unchanged.
        int buffer = rndrstream_buffid;
        Load(k.bytes);
        EXPECT_EQ(LEVELAICOUNT, k.count);
        EXPECT_EQ(rndrstream_buffid, 1 - buffer) << "the stream buffers swapped once, whatever the outcome";
    }
    // Loaded again to look at the entries, since the loop checks only counts. The crab after the
    // bad record must land in entry 0.
    Load(negative_points);
    ExpectCrabAt(0, 4.0f);
    Load(more_than_the_table);
    // The first 64 are kept and the last is dropped, so entry 63 holds the crab at x = 63.
    ExpectCrabAt(AI_PLACEMENTS - 1, AI_PLACEMENTS - 1);

    snprintf(LevelFileName, sizeof LevelFileName, "levels\\missing");
    int buffer = rndrstream_buffid;
    // Called directly, because Load would put a file on the disc. The count was 64 from the load
    // before, so 0 shows that it was really set.
    LoadAI();
    EXPECT_EQ(LEVELAICOUNT, 0);
    EXPECT_EQ(rndrstream_buffid, 1 - buffer) << "swapped for a missing file too";
}

TEST_F(Placements, WrittenPlacementsReadBackTheSame)
{
    // The other tests read from the disc; this one uses host files, because SaveAI has to write.
    KhFileInit(KHFILE_HOST);
    snprintf(LevelFileName, sizeof LevelFileName, "aiwrite");
    PutHostFile("AIWRITE.AI", AIFile({Crab(1), {"seal", {{5, 0, 0}, {6, 0, 0}}}, Crab(-3)}));
    LoadAI();
    ASSERT_EQ(LEVELAICOUNT, 3);
    // A copy to compare with, as the table is cleared and filled again below.
    std::vector<AIPlacement> read(AITab, AITab + 3);
    std::string bytes = HostFileBytes("AIWRITE.AI");
    ASSERT_EQ(SaveAI(), 1);
    // Byte for byte the same, so names, point counts and padding are written just as AIFile lays
    // them out.
    EXPECT_EQ(HostFileBytes("AIWRITE.AI"), bytes);
    // Four bytes of count, then for each placement 20 bytes of header and two points of 12: 4 + 3
    // x 44 = 136.
    EXPECT_EQ(bytes.size(), 4u + 3 * (20 + 2 * 12));
    // Cleared so that entries left from the first load cannot pass for the second.
    memset(AITab, 0, sizeof AITab);
    LoadAI();
    ASSERT_EQ(LEVELAICOUNT, 3);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(AITab[i].type, read[i].type) << i;
        EXPECT_EQ(memcmp(AITab[i].points, read[i].points, 2 * sizeof(KHVEC)), 0) << i;
    }

    snprintf(LevelFileName, sizeof LevelFileName, "no\\such\\folder\\ai");
    // The folder does not exist, so the file cannot be opened, and SaveAI reports it with 0.
    EXPECT_EQ(SaveAI(), 0);
}

TEST_F(Placements, InitAIListsTheLoadedTypesThenLoadsAndResets)
{
    memset(CRemap, -1, sizeof CRemap);
    CRemap[SEAL_CHARACTER] = 3;
    // A second row with the seal's character. Types are listed by whether their character is
    // loaded, so both rows appear, while the crab's row does not, its CRemap entry being -1.
    AIType[7] = {SEAL_CHARACTER, 1, nullptr, "seal temp", 0.0f};
    Load(AIFile({{"seal", {{5, 0, 0}, {6, 0, 0}}}}));
    // Load was needed only to put the file on the disc; clearing the table makes sure that what is
    // checked comes from InitAI.
    memset(AITab, 0, sizeof AITab);
    InitAI();
    EXPECT_EQ(LEVELAITYPES, 2);
    EXPECT_EQ(LevelAIType[0], SEAL_ROW);
    EXPECT_EQ(LevelAIType[1], 7);
    ASSERT_EQ(LEVELAICOUNT, 1);
    EXPECT_EQ(AITab[0].active, 1);
    // Copied from the seal's row, as the file itself holds no delay.
    EXPECT_EQ(AITab[0].respawn_delay, 3.0f);
}

TEST_F(Placements, ARestartReactivatesAndRemovesEveryAICreature)
{
    Load(AIFile({{"seal", {{5, 0, 0}, {6, 0, 0}}}, Crab(1)}));
    ASSERT_EQ(LEVELAICOUNT, 2);
    ClearGameObjects();
    memset(Character, 0, sizeof Character);
    // Slot 0 is the player's; the gaps between the others check that the reset goes through all
    // the slots and does not stop at the first unused one.
    for (int slot : {0, 2, 5}) {
        Character[slot].used = Character[slot].on = 1;
        ASSERT_EQ(AddGameObject(&Character[slot].obj, &Character[slot]), 1);
    }
    // The state a death leaves behind: one placement part of the way through its delay, the other
    // inactive with no delay.
    AITab[0].active = 0; // its creature died
    AITab[0].respawn_timer = 2.0f;
    AITab[1].active = 0;
    ResetAI();
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(AITab[i].active, 1) << "ahead of the checkpoint";
        EXPECT_EQ(AITab[i].respawn_timer, 0.0f);
        EXPECT_EQ(AITab[i].rail, -1) << "a level without rails";
    }
    // The reset clears the timers but keeps the delays that belong to the types.
    EXPECT_EQ(AITab[0].respawn_delay, 3.0f);
    EXPECT_EQ(AITab[1].respawn_delay, 0.0f);
    EXPECT_TRUE(Character[0].used) << "the player stays";
    EXPECT_FALSE(Character[2].used || Character[2].on || Character[5].used || Character[5].on);
    // Counts the objects still registered. The creatures' objects must go along with their slots,
    // leaving the player's as the one entry.
    int registered = 0;
    for (GameObject *obj : pObj)
        registered += obj != nullptr;
    EXPECT_EQ(registered, 1);
}

} // namespace
