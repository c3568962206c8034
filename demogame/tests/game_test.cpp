// Game progress: best times, the percentage counters, the power-on reset of
// the level table, the per-level set-up, the new game, the finish bits'
// fold and the surface table.
#include "demogame/creature.h"
#include "demogame/game.h"
#include "demogame/hub.h"
#include "demogame/level.h"
#include "demogame/mask.h"
#include "demogame/panel.h"
#include "demogame/surface.h"
#include "host/testsupport/consoletest.h"

#include <cstring>
#include <vector>

// Drives the game's progress and set-up functions through shared globals: a test fills Game, LData
// or the level state with known values, calls one function and compares what it left behind. Most
// tests walk a table of cases and refill the state before each one, so no case leans on the one
// before. Tests that change the level or hub tables through ResetGame, or the level state through
// InitLevel, run in a fresh process, which keeps those changes from the other tests. The
// percentage test changes one level's flags in this process and puts them back at its end.
static std::vector<float> Times(int level)
{
    std::vector<float> times;
    for (const BestTime &best : Game.level[level].times)
        times.push_back(best.time);
    return times;
}

TEST(NewLevelTime, EntersATimeAmongTheBestThree)
{
    const struct {
        const char *what;
        int level;
        std::vector<float> before;
        float time;
        // A slot of 3 means the time was not entered, since the record has only slots 0 to 2.
        // Entering 45 into 40, 50, 60 gives slot 1 and drops the 60.
        int slot;
        std::vector<float> after;
    } cases[] = {
        {"all empty: the first slot", 3, {0, 0, 0}, 50, 0, {50, 0, 0}},
        {"a new best pushes the others down", 3, {40, 50, 60}, 30, 0, {30, 40, 50}},
        {"between the first and second", 3, {40, 50, 60}, 45, 1, {40, 45, 50}},
        {"equal to the best goes behind it", 3, {40, 50, 0}, 40, 1, {40, 40, 50}},
        {"into the first empty slot", 3, {40, 0, 0}, 70, 1, {40, 70, 0}},
        {"a fourth-best time changes nothing", 3, {40, 50, 60}, 61, 3, {40, 50, 60}},
        {"no progress record beyond the play levels", LEVEL_HUB, {}, 10, 3, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        memset(&Game, 0, sizeof Game);
        Level = c.level;
        // Seeds only as many times as the case lists. The hub's empty list writes nothing, because
        // its number lies beyond the progress records.
        for (size_t i = 0; i < c.before.size(); i++)
            Game.level[c.level].times[i].time = c.before[i];
        NewLevelTime(c.time);
        EXPECT_EQ(newleveltime_slot, c.slot);
        // An empty list also skips the read-back, so the hub case checks the slot alone and never
        // indexes a record that is not there.
        if (!c.after.empty()) {
            EXPECT_EQ(Times(c.level), c.after);
        }
    }
    Level = -1;
}

TEST(CalculateGamePercentage, CountsEachLevelsWinnings)
{
    struct Counts {
        // One win can raise several counters: a crate gem adds one each to items, gems and
        // crate_gems. The field colours is a bit mask, not a count, so gems one and five give 0x01
        // | 0x10 = 0x11.
        int items, crystals, relics, gems, crate_gems, bonus_gems, colours;
    };
    const struct {
        const char *what;
        int level;
        unsigned short progress;
        Counts counts;
    } cases[] = {
        {"nothing won", 3, 0, {0, 0, 0, 0, 0, 0, 0}},
        {"a crystal", 3, LP_CRYSTAL, {1, 1, 0, 0, 0, 0, 0}},
        {"three relic bits count one relic", 3, LP_RELIC1 | LP_RELIC2 | LP_RELIC3, {1, 0, 1, 0, 0, 0, 0}},
        {"crate gem and bonus gem", 3, LP_CRATEGEM | LP_BONUSGEM, {2, 0, 0, 2, 1, 1, 0}},
        {"the first and fifth coloured gems", 3, LP_GEM1 | LP_GEM5, {2, 0, 0, 2, 0, 0, 0x11}},
        {"the level's single thing", 5, LP_ITEM, {1, 0, 0, 0, 0, 0, 0}},
        {"a single-thing level counts nothing else", 5, LP_CRYSTAL | LP_CRATEGEM, {0, 0, 0, 0, 0, 0, 0}},
        {"the single thing elsewhere counts nothing", 3, LP_ITEM, {0, 0, 0, 0, 0, 0, 0}},
        {"the open flag counts nothing", 7, LP_OPEN, {0, 0, 0, 0, 0, 0, 0}},
    };
    unsigned short flags = LData[5].flags;
    // Marks level 5 as a single-thing level for the table below. The old flags are kept first
    // because LData is shared with the other tests of this process.
    LData[5].flags |= LEVEL_PROGRESS; // a level with a single thing to find
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        memset(&Game, 0, sizeof Game);
        // Were the function to add to the old totals, every case would come out 99 too high.
        Game.items_total = Game.gems = 99; // stale counts are recounted
        Game.level[c.level].progress = c.progress;
        CalculateGamePercentage();
        EXPECT_EQ(Game.items_total, c.counts.items);
        EXPECT_EQ(Game.crystals, c.counts.crystals);
        EXPECT_EQ(Game.relics, c.counts.relics);
        EXPECT_EQ(Game.gems, c.counts.gems);
        EXPECT_EQ(Game.crate_gems, c.counts.crate_gems);
        EXPECT_EQ(Game.bonus_gems, c.counts.bonus_gems);
        EXPECT_EQ(Game.gem_colours, c.counts.colours);
    }
    LData[5].flags = flags;
}

TEST(ResetGame, MendsDrawDistancesAndFindsEachLevelsHub)
{
    InFreshProcess([] {
        const struct {
            int level, draw_distance, kept;
        } distances[] = {{2, 0, 1000}, {3, 5, 1000}, {4, 1001, 1000}, {5, 10, 10}, {6, 1000, 1000}, {LEVEL_HUB, 9, 1000}};
        for (const auto &d : distances)
            LData[d.level].draw_distance = (unsigned short)d.draw_distance;
        GlobalTimer.frames = 77;
        ResetGame();
        for (const auto &d : distances)
            EXPECT_EQ(LData[d.level].draw_distance, d.kept) << "level " << d.level;
        // Indexed by level number; -1 stands for a level that no hub lists, as with levels 19 to
        // 22.
        const int hubs[LEVELS] = {0, 0, 1, 3, 1, 3, 1, 1, 2, 1, 3, 3, 0, 0, 2, 2, 2, 0, 2, -1, -1, -1, -1};
        for (int level = 0; level < LEVELS; level++)
            EXPECT_EQ(LData[level].hub, hubs[level]) << "level " << level;
        // The search leaves its last hit in these two globals. Levels 19 to 22 are found nowhere
        // and do not overwrite the hit for level 18.
        EXPECT_EQ(temp_hub, 2) << "the last level found, 18";
        EXPECT_EQ(temp_hublevel, 3);
        EXPECT_EQ(Mask[0].char_id, 3);
        EXPECT_EQ(Mask[1].char_id, 3);
        EXPECT_EQ(GlobalTimer.frames, 0);
    });
}

TEST(ResetGame, ALevelInNoSlotGetsNoHub)
{
    InFreshProcess([] {
        // With its only slot emptied the level must end with -1 rather than keep a hub from an
        // earlier search.
        HData[3].levels[3] = -1; // level 3's only slot
        ResetGame();
        EXPECT_EQ(LData[3].hub, -1);
    });
}

TEST(InitLevel, SetsTheMenuCharacterAndClearsTheItemsByLevel)
{
    InFreshProcess([] {
        const struct {
            // Level 3 stands for the ordinary levels, which get no menu character and so -1 for
            // both character and action. Only the title level drops Hub, and only the hub level
            // clears Demo and keeps new_flags.
            int level, character, action, hub, demo;
            unsigned short new_flags;
        } cases[] = {
            {LEVEL_TITLES, 97, 26, -1, 1, 0}, {13, 99, 17, 4, 1, 0},     {LEVEL_HUB, 2, 17, 4, 0, 0x30},
            {LEVEL_GAMEOVER, 2, 63, 4, 1, 0}, {3, -1, -1, 4, 1, 0},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE("level " + std::to_string(c.level));
            Level = c.level;
            // Everything InitLevel may clear is given a value other than its cleared one before
            // each case, so a clear that is left out shows up.
            Hub = 4;
            Demo = 1;
            new_flags = 0x30;
            hub_vr_level = 2;
            player->finish_bits = 3;
            plr_crystal = plr_crategem = plr_bonusgem = PanelItem{1, 1, 0, 0, 0};
            InitLevel();
            EXPECT_EQ(temp_character, c.character);
            EXPECT_EQ(temp_character_action, c.action);
            EXPECT_EQ(TempAnim.time, 1.0f);
            EXPECT_EQ(TempAnim.action, c.action);
            EXPECT_EQ(TempAnim.old_action, c.action);
            EXPECT_EQ(TempAnim.new_action, c.action);
            EXPECT_EQ(TempAnim.finished, 0);
            EXPECT_EQ(Hub, c.hub);
            EXPECT_EQ(Demo, c.demo);
            EXPECT_EQ(new_flags, c.new_flags);
            EXPECT_EQ(player->finish_bits, 0);
            for (const PanelItem *item : {&plr_crystal, &plr_crategem, &plr_bonusgem}) {
                EXPECT_EQ(item->count, 0);
                EXPECT_EQ(item->shown, 0);
            }
            // These two resets belong to the hub level alone; hub_vr_level was set to 2 above.
            if (c.level == LEVEL_HUB) {
                EXPECT_EQ(hub_vr_level, -1);
                for (const MaskData &mask : CutMask)
                    EXPECT_EQ(mask.char_id, 3);
            }
        }
    });
}

TEST(NewGame, StartsWithFourLivesAndLevelSevenOpen)
{
    // Filling the record with ones rather than zeros makes each checked field that NewGame forgets
    // to write show up as a wrong value.
    memset(&Game, 0xFF, sizeof Game);
    Hub = 2;
    LivesLost = InvincibilityCHEAT = LIFTPLAYER = ExtraMoves = GLASSPLAYER = 1;
    Mask[0].level = 2;
    NewGame();
    EXPECT_EQ(Game.lives, 4);
    EXPECT_EQ(Game.fruit, 0);
    EXPECT_EQ(Mask[0].level, 0);
    for (int level = 0; level < PROGRESS_LEVELS; level++)
        EXPECT_EQ(Game.level[level].progress, level == 7 ? LP_OPEN : 0) << level;
    EXPECT_EQ(Hub, -1);
    EXPECT_EQ(LivesLost + InvincibilityCHEAT + LIFTPLAYER + ExtraMoves + GLASSPLAYER, 0);
}

TEST(FinishBitsProgress, FoldsEachBitWithTheGemsCrossed)
{
    const struct {
        // The gem bits do not run in the order of the gems: 0x10 gives the third gem and 0x20 the
        // second. The last case sets two bits at once to show that their results are joined.
        unsigned short bits, progress;
    } cases[] = {{0x01, LP_CRYSTAL}, {0x02, LP_CRATEGEM}, {0x04, LP_BONUSGEM}, {0x08, LP_GEM1}, {0x10, LP_GEM3},
                 {0x20, LP_GEM2},    {0x40, LP_GEM4},    {0x80, LP_GEM5},    {0x03, LP_CRYSTAL | LP_CRATEGEM}};
    for (const auto &c : cases)
        EXPECT_EQ(FinishBitsProgress(c.bits), c.progress) << c.bits;
}

TEST(TerSurface, FlagsAtByteSixAndKindsOutsideReadKindZero)
{
    const struct {
        int kind;
        unsigned short flags;
        // Kinds -1 and 10 lie just outside the table and must read like kind 0, with no flags and
        // a friction of 1.
        float friction;
    } cases[] = {{-1, 0, 1.0f},          {0, 0, 1.0f}, {1, 0, 0.1f}, {4, SURF_DEADLY, 1.0f}, {5, SURF_BOUNCY, 1.0f},
                 {6, 0, 0.2f},           {7, SURF_MIRROR, 1.0f},     {9, 0, 1.0f},          {10, 0, 1.0f}};
    for (const auto &c : cases) {
        const TERSURFACE *entry = TerSurfaceOf(c.kind);
        EXPECT_EQ(entry->flags, c.flags) << c.kind;
        EXPECT_EQ(entry->friction, c.friction) << c.kind;
    }
    // Reads the flags by byte offset instead of by name, so moving the field within TERSURFACE
    // fails here even though each named access would still agree. The memcpy avoids an aliased
    // read.
    unsigned short at_six;
    memcpy(&at_six, (const unsigned char *)&TerSurface[SURFACE_BOUNCY] + 6, 2);
    EXPECT_EQ(at_six, SURF_BOUNCY);
}
