// The HUD: counters sliding and counting, the player's totals, panel debris,
// the screen message, and which objects the panel draws where.
#include "demogame/berrix.h"
#include "demogame/camera.h"
#include "demogame/crate.h"
#include "demogame/crate_type.h"
#include "demogame/creature.h"
#include "demogame/font3d.h"
#include "demogame/game.h"
#include "demogame/level.h"
#include "demogame/mainloop.h"
#include "demogame/objtab.h"
#include "demogame/panel.h"
#include "demogame/roster.h"
#include "demogame/sfx.h"
#include "demogame/spline.h"
#include "demogame/startup.h"
#include "demogame/tests/objscene.h"
#include "demogame/tests/soundbatch.h"
#include "gamelib/sound/sound.h"
#include "kh3d/khfont.h"
#include "khmath/khtrig.h"
#include "khps2/asmdma.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

// Drives the HUD code one update or one drawn frame at a time and compares the globals or the
// recorded object matrices with tables of expected values. The counter, totals and debris tests
// set global state, call one update function and read the same globals back. The drawing tests
// build small named scenes, point the object, crate and letter tables at them, draw, and then ask
// each scene where its objects were drawn. Scenes gather draws until they are reset, so each case
// resets them before drawing. The tables and the level pointer refer to local objects, which have
// to outlive the drawing calls.
struct CounterStep {
    int update, slide, shown, sounds; // sounds queued so far
};

// Fruit counted from 0 to 5 in one go: in over 15 updates, a step with a tick
// every 7, held 60 updates after the last, out over 30.
TEST(UpdatePanelItem, FruitSlidesInCountsWithTicksHoldsAndSlidesOut)
{
    ResetGameSfx();
    ClearSoundBatch();
    // A pending level or mode change would make the counter show its final value at once and
    // leave, so both are set to none before the steps are timed.
    new_level = new_mode = -1;
    plr_berrixs = {};
    plr_berrixs.count = 5;
    // The slide gains 2 an update and is full at 30 on update 15. Ticks then fall on updates 16,
    // 23, 30, 37 and 44. The hold started by the last tick covers updates 44 to 103, and the slide
    // loses 1 an update from 104 until it reaches 0 at 133.
    const CounterStep want[] = {
        {1, 2, 0, 0},    {14, 28, 0, 0},  {15, 30, 0, 0},  {16, 30, 1, 1},  {22, 30, 1, 1},  {23, 30, 2, 2},
        {37, 30, 4, 4},  {44, 30, 5, 5},  {103, 30, 5, 5}, {104, 29, 5, 5}, {132, 1, 5, 5},  {133, 0, 5, 5},
        {140, 0, 5, 5},
    };
    int sounds = 0;
    // Rows must be in rising update order: update never goes back, so a row out of turn would
    // never match and the loop would not end.
    size_t next = 0;
    for (int update = 1; next < std::size(want); update++) {
        UpdatePanelItem(&plr_berrixs, 0, 1);
        // The batch's count is added before the batch is cleared, so a tick is counted once, in
        // the update that queued it.
        sounds += senddata[0];
        ClearSoundBatch();
        UpdateGameSfx();
        if (update != want[next].update)
            continue;
        EXPECT_EQ(plr_berrixs.slide, want[next].slide) << "update " << update;
        EXPECT_EQ(plr_berrixs.shown, want[next].shown) << "update " << update;
        EXPECT_EQ(sounds, want[next].sounds) << "update " << update;
        next++;
    }
}

TEST(UpdatePanelItem, EachCaseOfAnItemNotFullyShown)
{
    // Each item starts with its count, the value shown and its slide. Sliding in adds 2 up to 30
    // (10 to 12, 29 to 30) and leaving takes off 1 (10 to 9). While the item is still coming in, a
    // higher count is not run up yet, so the value shown stays 0 with a count of 5.
    const struct {
        const char *what;
        PanelItem before;
        int force, auto_show, pending_level;
        short shown;
        signed char slide;
    } cases[] = {
        {"forced in by 2", {5, 0, 10, 0, 0}, 1, 0, -1, 0, 12},
        {"forced in, capped at 30", {5, 0, 29, 0, 0}, 1, 1, -1, 0, 30},
        {"forced in after a restart: the dropped count shows at once", {0, 5, 0, 0, 0}, 1, 0, -1, 0, 2},
        {"a change never brings the crate counter in", {5, 0, 0, 0, 0}, 0, 0, -1, 5, 0},
        {"the crate counter leaves", {5, 0, 10, 0, 0}, 0, 0, -1, 5, 9},
        {"nothing new: leaves", {5, 5, 10, 0, 0}, 0, 1, -1, 5, 9},
        {"a level change pending: shows the count and leaves", {5, 0, 10, 0, 0}, 0, 1, 3, 5, 9},
        {"a change brings the item in", {5, 0, 10, 0, 0}, 0, 1, -1, 0, 12},
    };
    for (const auto &c : cases) {
        new_mode = -1;
        new_level = c.pending_level;
        // Works on a copy, since the update changes the item and the table is const.
        PanelItem item = c.before;
        UpdatePanelItem(&item, c.force, c.auto_show);
        EXPECT_EQ(item.shown, c.shown) << c.what;
        EXPECT_EQ(item.slide, c.slide) << c.what;
    }
    new_level = -1;
}

// A count below the value shown is taken over in a single update, 5 to 2, with no step every 7
// updates as when counting up, and the hold still starts at 60. The fruit counter is tried as
// well, because it is the one whose rises are heard in the first test.
TEST(UpdatePanelItem, ADropSnapsDownWithoutASound)
{
    ResetGameSfx();
    ClearSoundBatch();
    PanelItem lives = {2, 5, 30, 0, 0};
    UpdatePanelItem(&lives, 0, 1);
    EXPECT_EQ(lives.shown, 2);
    EXPECT_EQ(lives.hold, 60);
    plr_berrixs = {2, 5, 30, 0, 0};
    UpdatePanelItem(&plr_berrixs, 0, 1);
    EXPECT_EQ(plr_berrixs.shown, 2);
    EXPECT_EQ(senddata[0], 0);
}

// ---- the player's totals

struct Stats : testing::Test {
    // Also called by hand between table rows, so that no row inherits totals from the one before.
    // A crate count of 0 leaves no crate records to be counted in tests that set none.
    void SetUp() override
    {
        plr_berrixs = plr_lives = plr_crates = {};
        extra_life_crates = mask_crates = 0;
        force_panel_lives_update = 0;
        CRATECOUNT = 0;
        Bonus = 0;
        bonus_finish_frame = 0;
        bonus_crates_wait = 0;
        old_bonus_crates = 0;
        player->obj.dead = 0;
    }
};

TEST_F(Stats, HundredFruitMakeALifeAndLivesStopAt99)
{
    // Each full hundred of fruit becomes a life and the rest stays: 250 fruit with 3 lives gives
    // 50 fruit and 5 lives. Reaching 99 exactly forces nothing, but in the rows where a gain would
    // pass 99 (98 + 3, or 99 + 1) the lives stop there and the lives counter is forced in for 60.
    // The hundred fruit are spent even when the life is lost to the limit.
    const struct {
        int fruit, lives, extra;
        int fruit_after, lives_after, forced;
    } cases[] = {
        {250, 3, 0, 50, 5, 0}, {99, 98, 0, 99, 98, 0}, {100, 98, 0, 0, 99, 0},
        {0, 98, 3, 0, 99, 60}, {100, 99, 0, 0, 99, 60}, {0, 99, 0, 0, 99, 0},
    };
    for (const auto &c : cases) {
        SetUp();
        plr_berrixs.count = (short)c.fruit;
        plr_lives.count = (short)c.lives;
        extra_life_crates = c.extra;
        UpdatePlayerStats(player);
        EXPECT_EQ(plr_berrixs.count, c.fruit_after) << c.fruit << " " << c.lives << " " << c.extra;
        EXPECT_EQ(plr_lives.count, c.lives_after) << c.fruit << " " << c.lives << " " << c.extra;
        EXPECT_EQ(force_panel_lives_update, c.forced) << c.fruit << " " << c.lives << " " << c.extra;
    }
}

// Fills the first two type slots with the same type and marks the other two and the shown type as
// none. In the flags used below, 0x10 makes a crate count and 0x40 on top of it, giving 0x50,
// makes it a bonus one.
static CrateRecord Record(unsigned short flags, signed char on, signed char type, signed char newtype)
{
    CrateRecord crate = {};
    crate.flags = flags;
    crate.on = on;
    crate.type[0] = crate.type[1] = type;
    crate.type[2] = crate.type[3] = -1;
    crate.newtype = newtype;
    crate.showtype = -1;
    return crate;
}

// Crates counted: gone ones with the counts flag, and exclamation or
// nitro-exploder crates spent into steel; bonus-flagged ones apart.
TEST_F(Stats, CountsBrokenAndSpentCratesAndTalliesTheBonusOnes)
{
    // Records 0, 3 and 4 make the total of 3, and the last two make the bonus total of 2. Record 5
    // has also turned into type 15, but from type 3, so it is not counted. The later steps change
    // records 0 and 6 by index, so the order matters.
    const CrateRecord crates[] = {
        Record(0x10, 0, 3, -1),  // gone
        Record(0x10, 1, 3, -1),  // standing
        Record(0x00, 0, 3, -1),  // gone, not counted
        Record(0x10, 1, 14, 15), // exclamation spent
        Record(0x10, 1, 17, 15), // nitro exploder spent
        Record(0x10, 1, 3, 15),  // steel of another kind
        Record(0x50, 0, 3, -1),  // bonus, gone
        Record(0x50, 0, 3, -1),  // bonus, gone
    };
    memcpy(Crate, crates, sizeof crates);
    CRATECOUNT = (int)std::size(crates);
    UpdatePlayerStats(player);
    EXPECT_EQ(crates_destroyed, 3);
    EXPECT_EQ(bonus_crates_destroyed, 2);
    EXPECT_EQ(plr_crates.count, 3);

    // The tally moves a bonus crate every 6 updates, then waits half a second.
    const struct {
        // The crates moved are the frame divided by 6, rounded down, up to the bonus total: frame
        // 11 gives 1 and frame 12 gives 2. The two totals add up to 5 in each row, so a crate
        // moved is neither lost nor counted twice.
        int frame;
        int level, bonus;
        float wait = 0;
    } tally[] = {{0, 3, 2}, {6, 4, 1}, {11, 4, 1}, {12, 5, 0}, {17, 5, 0, 0.5f}};
    Bonus = 3;
    for (const auto &t : tally) {
        bonus_finish_frame = t.frame;
        UpdatePlayerStats(player);
        EXPECT_EQ(plr_crates.count, t.level) << t.frame;
        EXPECT_EQ(bonus_crates_destroyed, t.bonus) << t.frame;
        EXPECT_EQ(bonus_crates_wait, t.wait) << t.frame;
    }

    // A death in the bonus stage freezes the bonus count and adds nothing.
    Bonus = 2;
    bonus_finish_frame = 0;
    // This update has to run while the player is alive: it takes in the two bonus crates that the
    // death then freezes.
    UpdatePlayerStats(player);
    player->obj.dead = 1;
    // One ordinary and one bonus crate stand again. A fresh bonus count would find 1 and the tally
    // would bring it to 0, so the 1 expected below shows that the frozen 2 was used. The ordinary
    // total does drop, to records 3 and 4, and would be 3 if the tallied crate were added.
    Crate[0].on = 1;
    Crate[6].on = 1;
    bonus_finish_frame = 6;
    UpdatePlayerStats(player);
    EXPECT_EQ(bonus_crates_destroyed, 1) << "the frozen two, one tallied";
    EXPECT_EQ(crates_destroyed, 2) << "the tally adds nothing while frozen";
    player->obj.dead = 0;
    // Leaves no crate records in play for the tests that follow.
    CRATECOUNT = 0;
}

// ---- panel debris and the screen message

TEST(PanelDebris, KindsRefusalsAndTheRingReused)
{
    NamedScene fruit({"berrix"});
    // The scene is set without an object in it, which lets the test tell a refused kind, which
    // takes no record, from a missing object, which uses up a record but leaves it inactive.
    ObjTab[OBJ_BERRIX].handle = {&fruit.scene, nullptr};
    ResetPanelDebris();
    // Sets the ring's position so that the record indices below are known: the refused calls leave
    // it at 0 and the next three accepted calls take records 0, 1 and 2.
    i_pdeb = 0;
    AddPanelDebris(2, 0, 0);
    AddPanelDebris(-1, 0, 0);
    EXPECT_EQ(i_pdeb, 0) << "unknown kinds take no record";
    AddPanelDebris(0, 0, 0);
    EXPECT_EQ(i_pdeb, 1);
    EXPECT_EQ(PDeb[0].active, 0) << "the fruit object is not in use";

    ObjTab[OBJ_BERRIX].handle.special = fruit.Special("berrix");
    AddPanelDebris(0, -0.8f, -0.9f);
    const PanelDebris &flying = PDeb[1];
    ASSERT_EQ(flying.active, 1);
    // Fixes the random sequence, so the falling piece's speeds can be stated exactly: the first
    // draw, 1 of 65536, goes into xv and the second, 9422 of 65536, into yv.
    qseed = 0;
    AddPanelDebris(1, 0.5f, 0.0f);
    const PanelDebris &falling = PDeb[2];
    ASSERT_EQ(falling.active, 1);
    EXPECT_FLOAT_EQ(falling.xv, 1.0f / 65536 * 0.5f / 60); // the first seed after 0 is 1
    EXPECT_FLOAT_EQ(falling.yv, (9422.0f / 65536 + 2.0f) / 60);
    EXPECT_FLOAT_EQ(falling.x, 0.5f + 2 * falling.xv);
    EXPECT_FLOAT_EQ(falling.y, 0.05f + falling.yv);

    // Kind 0 lives a quarter second flying to the fruit counter; kind 1 falls.
    float y = falling.y, yv = falling.yv;
    for (int update = 1; update <= 15; update++) {
        UpdatePanelDebris();
        if (update == 7) {
            // Seven updates of a sixtieth of a second are 7/15 of the quarter-second flight, so t
            // is about 0.467, the height about -0.186 and the scale 0.16.
            float t = 7 / 60.0f / 0.25f;
            EXPECT_NEAR(flying.x, -0.8f, 1e-5f) << "same x at both counters";
            EXPECT_NEAR(flying.y, -0.9f + 1.7f * 0.9f * t, 1e-4f);
            EXPECT_NEAR(flying.scale, 0.125f + 0.075f * t, 1e-5f);
        }
    }
    EXPECT_EQ(flying.active, 0) << "ended at its life";
    EXPECT_EQ(falling.active, 1);
    for (int update = 1; update <= 15; update++) {
        // The speed drops before it is added to the height. The other order would end 15 x
        // 0.0016667 = 0.025 higher after 15 updates, far outside the tolerance.
        yv -= 0.0016667f;
        y += yv;
    }
    EXPECT_NEAR(falling.y, y, 1e-4f);

    // Three records were taken before, so these 30 bring the number to 33, one past 32, and the
    // index back to 1. The next call therefore overwrites the record that held the flying fruit.
    for (int i = 0; i < 30; i++)
        AddPanelDebris(0, 0, 0);
    EXPECT_EQ(i_pdeb, 1) << "the ring wraps";
    AddPanelDebris(1, 0, 0);
    EXPECT_EQ(PDeb[1].kind, 1) << "the oldest record taken over";
    // The handle points into this test's own scene, so it is emptied before that scene goes away.
    ObjTab[OBJ_BERRIX].handle = {};
    ResetPanelDebris();
    for (const PanelDebris &debris : PDeb)
        EXPECT_EQ(debris.active, 0);
}

TEST(ScreenMessage, UpperCasesAndRefusesTextsOf32BytesOrMore)
{
    // The limit counts the terminating zero: 31 letters and the zero fill 32 bytes, while 32
    // letters are replaced as a whole by the fixed text and not cut short. The time is set in
    // either case.
    const struct {
        std::string text, shown;
    } cases[] = {
        {"Mind the gap", "MIND THE GAP"},
        {std::string(31, 'a'), std::string(31, 'A')},
        {std::string(32, 'a'), "INVALID MESSAGE"},
        {"", ""},
    };
    for (const auto &c : cases) {
        ScreenMessage(c.text.c_str(), 2.5f);
        EXPECT_STREQ(message_txt, c.shown.c_str()) << c.text;
        EXPECT_EQ(message_time, 2.5f);
    }
    message_time = 0;
}

// ---- the drawn panel

// A level with the HUD and the player, its icons in the fruit scene and the
// crate icon in the crate scene.
struct DrawnPanel {
    NamedScene fruit{{"berrix", "crystal", "crate_gem", "bonus_gem", "vromp_head", "pella_head", "relic_p", "relic_g",
                      "relic_s"}};
    NamedScene crates{{"crate"}};
    LevelData level = {};

    DrawnPanel()
    {
        // Drawing is started before the font, the camera and the scenes that are made drawable.
        StartDrawing();
        KhFntInit();
        pNuCam = KhCameraCreate();
        fruit.Drawable();
        crates.Drawable();
        // Each row's own name finds its icon, so a row added here also needs its name in the fruit
        // scene's list.
        for (int row : {OBJ_BERRIX, OBJ_CRYSTAL, OBJ_CRATE_GEM, OBJ_BONUS_GEM, OBJ_VROMP_HEAD, OBJ_PELLA_HEAD,
                        OBJ_RELIC_P, OBJ_RELIC_G, OBJ_RELIC_S})
            ObjTab[row].handle = {&fruit.scene, fruit.Special(ObjTab[row].name)};
        crate_list[5].handle = {&crates.scene, crates.Special("crate")};
        level.flags = LEVEL_PLAYER;
        // The global points at this object's member, so the object has to stay alive while the
        // panel is drawn.
        LDATA = &level;
        PLAYERCOUNT = 1;
        player->used = 1;
        Paused = 0;
        editor_active = 0;
        PANELBERRIXYROT = PANELCRATEYROT = 0;
        panel_head_xrot = panel_head_yrot = 0;
        // Count and value shown are equal and the slide is at its full 30, so each counter stands
        // at its resting place with nothing left to count.
        for (PanelItem *item : {&plr_berrixs, &plr_crates, &plr_lives, &plr_crystal, &plr_crategem, &plr_bonusgem})
            *item = {1, 1, 30, 0, 0};
    }
    // The camera-space places each object was drawn at.
    std::vector<KHVEC> Places(NamedScene &scene, const char *name)
    {
        std::vector<KHVEC> places;
        // The fourth row of a matrix holds its translation.
        for (const KHMTX &m : scene.DrawnAt(name))
            places.push_back({m.m[3][0], m.m[3][1], m.m[3][2]});
        return places;
    }
};

CONSOLE_TEST(DrawPanel, TheTopRowAndTheIconsWhereTheLevelHasAHub)
{
    InFreshProcess([] {
        DrawnPanel panel;
        // Panel positions run in units that are scaled to the screen: x by about 0.533 and y by
        // about 0.373.
        const float mx = 640.0f / 1200, my = 448.0f / 1200;
        const struct {
            const char *what;
            int hub, hero, fruit_slide;
            std::vector<std::string> drawn, absent;
        } cases[] = {
            {"in a hub", 0, 0, 30, {"berrix", "crystal", "crate_gem", "bonus_gem", "vromp_head"}, {"pella_head"}},
            {"in no hub", -1, 1, 30, {"berrix", "pella_head"}, {"crystal", "crate_gem", "bonus_gem", "vromp_head"}},
            {"the fruit counter hidden", 0, 0, 0, {"crystal"}, {"berrix"}},
        };
        DESTRUCTIBLECRATECOUNT = 4; // a level with crates
        for (const auto &c : cases) {
            panel.fruit.Reset();
            panel.crates.Reset();
            panel.level.hub = (signed char)c.hub;
            panel.level.character = (signed char)c.hero;
            plr_berrixs.slide = (signed char)c.fruit_slide;
            DrawPanel();
            for (const std::string &name : c.drawn)
                EXPECT_EQ(panel.Places(panel.fruit, name.c_str()).size(), 1u) << c.what << ": " << name;
            for (const std::string &name : c.absent)
                EXPECT_TRUE(panel.Places(panel.fruit, name.c_str()).empty()) << c.what << ": " << name;
            EXPECT_EQ(panel.Places(panel.crates, "crate").size(), c.hub == -1 ? 0u : 1u) << c.what;
        }
        panel.fruit.Reset();
        panel.level.hub = 0;
        // A counter is off its resting place by 0.4 times the share of the slide still missing. At
        // 15 of 30 the fruit is 0.2 above its 0.8, giving 1.0, and at 24 of 30 the crystal is 0.08
        // below its -0.9, giving -0.98.
        plr_berrixs.slide = 15; // half way: raised by 0.2
        plr_crystal.slide = 24; // lowered by 0.08
        DrawPanel();
        std::vector<KHVEC> fruit = panel.Places(panel.fruit, "berrix"), crystal = panel.Places(panel.fruit, "crystal");
        ASSERT_EQ(fruit.size(), 1u);
        EXPECT_NEAR(fruit[0].x, -0.8f * mx, 1e-5f);
        EXPECT_NEAR(fruit[0].y, 1.0f * my, 1e-5f);
        EXPECT_NEAR(fruit[0].z, 1.0f, 1e-5f);
        ASSERT_EQ(crystal.size(), 1u);
        EXPECT_NEAR(crystal[0].y, -0.98f * my, 1e-5f);

        panel.fruit.Reset();
        Paused = 1;
        DrawPanel();
        EXPECT_TRUE(panel.Places(panel.fruit, "berrix").empty()) << "paused: only the pause word";
        Paused = 0;
    });
}

TEST(FormatPanelPercent, LeadingZerosBecomeBlanks)
{
    // The text has three places for digits. Blanks stop at the first digit that is not zero and
    // the last place is kept, so 0 still shows a digit and the zero inside 105 stays.
    const struct {
        int percent;
        const char *shown;
    } cases[] = {{7, "  7%"}, {50, " 50%"}, {100, "100%"}, {0, "  0%"}, {5, "  5%"}, {105, "105%"}};
    for (const auto &c : cases) {
        char text[16];
        FormatPanelPercent(text, sizeof text, c.percent);
        EXPECT_STREQ(text, c.shown) << c.percent;
    }
}

// A letter scene with the letters of the game's words.
struct LetterScene : NamedScene {
    LetterScene() : NamedScene({"b", "o", "n", "u", "s", "p", "a", "e", "d"})
    {
        Drawable();
        // The global points at this object's scene, so the tests set it back to null before the
        // object goes away.
        font3d_scene = &scene;
        InitFont3DTable(font3d_scene);
    }
    // The letters drawn since the last reset, left to right.
    std::string Shown(void)
    {
        // Reads the word back from the screen positions: one entry for each time a letter was
        // drawn, sorted by x. A letter used twice in a word appears twice.
        std::vector<std::pair<float, char>> letters;
        for (const std::string &name : names)
            for (const KHMTX &m : DrawnAt(name))
                letters.push_back({m.m[3][0], (char)toupper(name[0])});
        std::sort(letters.begin(), letters.end());
        std::string text;
        for (const auto &letter : letters)
            text += letter.second;
        return text;
    }
};

// "BONUS": a cycle of 4 x 20 + 135 frames, frame 0 at the start of the last
// phase; the letters typed one at a time, then the word blinks.
CONSOLE_TEST(DrawGameMessage, TypesTheWordThenShowsItInThreeBlinks)
{
    InFreshProcess([] {
        StartDrawing();
        LetterScene letters;
        PANEL3DMULX = 640.0f / 1200, PANEL3DMULY = 448.0f / 1200;
        // The cycle is 215 frames, so frame 215 looks like frame 0 and 275 like 60. Typing starts
        // at frame 60 with 20 frames for each letter added, the last 7 of them dark. The whole
        // word follows from 140 in blinks of 30, 45 and 60 frames, each ending with 8 dark ones;
        // frame 0 is the start of the 60-frame blink.
        const struct {
            int frame;
            const char *shown;
        } cases[] = {
            {0, "BONUS"},   {51, "BONUS"},  {52, ""},       {59, ""},       {60, "B"},      {72, "B"},
            {73, ""},       {80, "BO"},     {120, "BONU"},  {133, ""},      {140, "BONUS"}, {161, "BONUS"},
            {162, ""},      {170, "BONUS"}, {206, "BONUS"}, {207, ""},      {215, "BONUS"}, {275, "B"},
        };
        for (const auto &c : cases) {
            letters.Reset();
            DrawGameMessage("BONUS", c.frame);
            EXPECT_EQ(letters.Shown(), c.shown) << "frame " << c.frame;
        }
        font3d_scene = nullptr;
    });
}

CONSOLE_TEST(DrawPanel, ThePauseWordBlinksAndHidesTheCounters)
{
    InFreshProcess([] {
        DrawnPanel panel;
        // Made after the panel, whose constructor starts the drawing that this scene needs.
        LetterScene letters;
        Paused = 30;
        // The word blinks over 60 pause frames, shown for the first 45 and dark for the last 15.
        // The counters stay hidden in the dark part too.
        const struct {
            int pause_frames;
            const char *shown;
        } cases[] = {{0, "PAUSED"}, {44, "PAUSED"}, {45, ""}, {59, ""}, {60, "PAUSED"}};
        for (const auto &c : cases) {
            letters.Reset();
            panel.fruit.Reset();
            PauseTimer.frames = c.pause_frames;
            DrawPanel();
            EXPECT_EQ(letters.Shown(), c.shown) << c.pause_frames;
            EXPECT_TRUE(panel.Places(panel.fruit, "berrix").empty());
        }
        Paused = 0;
        font3d_scene = nullptr;
    });
}

// "CHECK" over a checkpoint 40 ahead, the camera facing along z: each letter
// flies out of the checkpoint in its turn, bobs in its place on the row and
// runs off along the row at the end of its time.
CONSOLE_TEST(Draw3DCheckpointLetters, LettersFlyOutStandBobbingAndRunOff)
{
    InFreshProcess([] {
        StartDrawing();
        NamedScene letters({"c", "h", "e", "k", "p", "o", "i", "n", "t"});
        letters.Drawable();
        font3d_scene = &letters.scene;
        InitFont3DTable(font3d_scene);
        cpPOS = {0, 0, 40};
        GameCam.yaw = 0;
        // With the timer at 0, a letter's bob comes from its place in the word alone: 4995 angle
        // units for each letter before it.
        GameTimer.frames = 0;
        nCheckLetters = 5, nPointLetters = 5;
        check_delay = point_delay = 1.0f;
        check_duration = 10.0f;
        point_time = point_duration = 0; // the second word waits
        const float rest_y = 0.25f + 0.9f, bob = 0.125f, apart = CHECKPOINT3DSEPERATION;
        // Letter i, counted from 0, leaves at 0.15 x i, flies for 0.15 and rests at (i - 2) x
        // apart. At 0.21 the second has flown 0.06 of 0.15, so its offset and scale are at 0.4 of
        // their full values. A letter lasts 1.0, and in its last 0.15 it runs 5 units along the
        // row: at 0.95 the first has gone 5 x 0.1 / 0.15, about 3.33.
        const struct {
            const char *what;
            float s; // into the word's time
            const char *letter;
            int drawn;
            float x, y, scale;
        } cases[] = {
            {"the first letter leaves the checkpoint", 0.0f, "c", 1, 0, 0, 0},
            {"the second not yet out", 0.0f, "h", 0, 0, 0, 0},
            {"the first in its place", 0.16f, "c", 1, -2 * apart, rest_y, 0.3f},
            {"the second on its way", 0.21f, "h", 1, -apart * 0.4f, (rest_y + bob * KhTrigSin(4995)) * 0.4f, 0.12f},
            {"the first running off, the other C in place", 0.95f, "c", 2, -2 * apart - 5.0f * 0.1f / 0.15f, rest_y,
             0.3f},
            {"the first gone, the other C in place", 1.0f, "c", 1, apart, rest_y + bob * KhTrigSin(3 * 4995), 0.3f},
            {"the last in its place", 0.9f, "k", 1, 2 * apart, rest_y + bob * KhTrigSin(4 * 4995), 0.3f},
        };
        for (const auto &c : cases) {
            letters.Reset();
            // The word's time starts after its wait, so the wait is added to each row's time.
            check_time = CHECKWAIT + c.s;
            Draw3DCheckpointLetters();
            std::vector<KHMTX> drawn = letters.DrawnAt(c.letter); // in the word's order
            ASSERT_EQ(drawn.size(), (size_t)c.drawn) << c.what;
            // With no letter drawn there is no first matrix to look at.
            if (!c.drawn)
                continue;
            // The first matrix belongs to the earliest C still drawn: the word's first letter at
            // 0.95, but its fourth at 1.0, when the first has gone.
            EXPECT_NEAR(drawn[0].m[3][0], c.x, 1e-4f) << c.what;
            EXPECT_NEAR(drawn[0].m[3][1], c.y, 1e-4f) << c.what;
            EXPECT_NEAR(drawn[0].m[3][2], 40.0f, 1e-4f) << c.what;
            EXPECT_NEAR(drawn[0].m[0][0], c.scale, 1e-4f) << c.what;
        }
        // The second word's bob runs on from the first word's letters.
        letters.Reset();
        // Puts the first word at its end, so that the letters found below belong to the second.
        // Its P is in place at 0.16, and its bob is offset by the five letters of the first word.
        check_time = check_duration;
        point_duration = 10.0f;
        point_time = 0.16f;
        Draw3DCheckpointLetters();
        std::vector<KHMTX> p = letters.DrawnAt("p");
        ASSERT_EQ(p.size(), 1u);
        EXPECT_NEAR(p[0].m[3][1], rest_y + bob * KhTrigSin(5 * 4995), 1e-4f);
        EXPECT_TRUE(letters.DrawnAt("c").empty()) << "the first word has run";
        font3d_scene = nullptr;
    });
}

// The finish screen of a time trial: one line per best time held (each time
// has one colon), the new time and the verdict blinking, and the relic of
// the best grade the finish gained; slots without a time stand empty.
CONSOLE_TEST(DrawPanel, TheTrialsFinishShowsTheTimesHeldTheVerdictAndTheRelicGained)
{
    InFreshProcess([] {
        DrawnPanel panel;
        // Just enough letters to tell the lines apart: B occurs in BEST TIME and not in NO NEW
        // TIME, W the other way round.
        NamedScene letters({"colon", "b", "n", "w"});
        letters.Drawable();
        font3d_scene = &letters.scene;
        InitFont3DTable(font3d_scene);
        enum { TRIAL_LEVEL = 17 };
        Level = TRIAL_LEVEL;
        TimeTrial = 1;
        player->obj.frozen = 1;
        // Slot 3 lies past the three times listed and stands for no new time. The gained bits
        // 0x02, 0x04 and 0x08 are the grades from lowest to best, and the highest one set picks
        // the relic: 0x06 gives the middle one. In the dark part of the blink the new time's line,
        // the verdict and the relic all go, so three times held show two lines, while without a
        // new time both lines stay.
        const struct {
            const char *what;
            float times[BEST_TIMES];
            int slot, frame;
            unsigned short gained;
            size_t lines;
            bool verdict, no_new_time;
            const char *relic;
        } cases[] = {
            {"a first time, the best grade", {16.26f, 0, 0}, 0, 0, 0x0e, 1, true, false, "relic_p"},
            {"the first time blinked out", {16.26f, 0, 0}, 0, 50, 0x0e, 0, false, false, nullptr},
            {"a second best, the middle grade", {16.0f, 50.0f, 70.0f}, 1, 10, 0x06, 3, true, false, "relic_g"},
            {"the second best blinked out", {16.0f, 50.0f, 70.0f}, 1, 45, 0x06, 2, false, false, nullptr},
            {"the lowest grade", {90.0f, 0, 0}, 0, 0, 0x02, 1, true, false, "relic_s"},
            {"no new time, no grade", {16.0f, 50.0f, 0}, 3, 0, 0, 2, true, true, nullptr},
            {"no new time between blinks", {16.0f, 50.0f, 0}, 3, 59, 0, 2, false, false, nullptr},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            panel.fruit.Reset();
            letters.Reset();
            for (int slot = 0; slot < BEST_TIMES; slot++)
                Game.level[TRIAL_LEVEL].times[slot].time = c.times[slot];
            newleveltime_slot = c.slot;
            finish_frame = c.frame;
            new_flags = c.gained;
            DrawPanel();
            EXPECT_EQ(letters.DrawnAt("colon").size(), c.lines);
            EXPECT_EQ(!letters.DrawnAt("b").empty(), c.verdict && !c.no_new_time) << "BEST TIME";
            EXPECT_EQ(!letters.DrawnAt("w").empty(), c.no_new_time) << "NO NEW TIME";
            // Each relic is checked in every row, so drawing a lower grade beside the best one
            // would fail as well.
            for (const char *relic : {"relic_p", "relic_g", "relic_s"})
                EXPECT_EQ(panel.Places(panel.fruit, relic).size(), c.relic && !strcmp(relic, c.relic) ? 1u : 0u)
                    << relic;
        }
        TimeTrial = 0;
        player->obj.frozen = 0;
        font3d_scene = nullptr;
    });
}
