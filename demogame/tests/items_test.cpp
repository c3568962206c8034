// The level's items: picking up the crystal, the crate gem and the clock,
// and what is drawn where. Sounds, draws, effects and the checkpoint are
// caught at the link (see berrix_test.cpp).
#include "demogame/items.h"
#include "demogame/camera.h"
#include "demogame/crate.h"
#include "demogame/creature.h"
#include "demogame/font3d.h"
#include "demogame/game.h"
#include "demogame/level.h"
#include "demogame/mainloop.h"
#include "demogame/objtab.h"
#include "demogame/panel.h"
#include "demogame/tests/drawcatch.h"
#include "demogame/tests/objscene.h"
#include "khmath/khtrig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// Places the player on or near the level's items, calls CollectItems and DrawItems, and checks the
// counters, flags and caught calls that result. The fixture points the game's globals at its own
// level, places and scenes before each test and takes the scene and place pointers back
// afterwards. Checkpoint resets and debris end in the vectors below, so a test can read them.
// Taking the crystal or the gem clears clock_ok, which ties both to the clock. Tests that loop
// over cases must reset this shared state themselves.
struct CheckpointCall {
    int rail, quad;
    KHVEC *pos;
};
static std::vector<CheckpointCall> checkpoint_calls;
static std::vector<int> debris_rows;

extern "C" {
void __wrap__Z15ResetCheckpointiiP5KHVEC(int rail, int quad, KHVEC *pos) { checkpoint_calls.push_back({rail, quad, pos}); }
void __wrap__Z13AddGameDebrisiPK5KHVEC(int row, const KHVEC *) { debris_rows.push_back(row); }
}

enum { ITEMS_LEVEL = 3, OBJ_END_CRATE_ROW = 23 };

// The places are members, so a test can work out positions from them, and they lie at least 20
// apart, so the player reaches one at a time.
struct Items : ::testing::Test {
    LevelData level = {};
    KHVEC clock = {10, 0, 0}, crystal = {-10, 0, 0}, crategem = {0, 0, 40};
    NamedScene fruit{{"clock", "crystal", "crate_gem"}}, crates{{"end_crate"}}, letters{{"no1", "no2"}};
    GameObject *body = &player->obj;

    // Also called by a test between its cases, so it has to restore what such a case changes and
    // not just fill in a new fixture.
    void SetUp() override
    {
        KhTrigInit();
        level.draw_distance = 100;
        LDATA = &level;
        Level = ITEMS_LEVEL;
        // -1 means that no change of level or mode is pending; a pending one keeps the items from
        // being taken.
        new_level = new_mode = -1;
        memset(&Game, 0, sizeof Game);
        TimeTrial = 0;
        clock_ok = 1;
        crategem_active = crategem_frame = 0;
        DESTRUCTIBLECRATECOUNT = 2;
        plr_crates = plr_crystal = plr_crategem = {};
        pos_CLOCK = &clock;
        pos_CRYSTAL = &crystal;
        pos_CRATEGEM = &crategem;
        memset(player, 0, sizeof *player);
        PLAYERCOUNT = 1;
        // Feet at pos, head 1.5 above and radius 0.5: with the 0.2 margin an item is in reach up
        // to 0.7 sideways and from 0.2 below the feet to 1.7 above them.
        body->y_top = 1.5f;
        body->scale = 1;
        body->radius_eff = 0.5f;
        checkpoint_calls.clear();
        debris_rows.clear();
        fruit_sounds.clear();
        fruit_draws.clear();
        GameTimer = {};
        GameCam.yaw = 0;
        for (int row : {OBJ_CLOCK, OBJ_CRYSTAL, OBJ_CRATE_GEM})
            ObjTab[row].handle = {&fruit.scene, fruit.Special(ObjTab[row].name)};
        ObjTab[OBJ_END_CRATE_ROW].handle = {&crates.scene, crates.Special("end_crate")};
        font3d_scene = &letters.scene;
        InitFont3DTable(font3d_scene);
    }
    void TearDown() override
    {
        // The handles point into scenes owned by the fixture, which die with it, so no later test
        // may find them here.
        for (int row : {(int)OBJ_CLOCK, (int)OBJ_CRYSTAL, (int)OBJ_CRATE_GEM, (int)OBJ_END_CRATE_ROW})
            ObjTab[row].handle = {};
        font3d_scene = nullptr;
        InitFont3DTable(nullptr);
        pos_CLOCK = pos_CRYSTAL = pos_CRATEGEM = nullptr;
    }

    unsigned short &Progress() { return Game.level[ITEMS_LEVEL].progress; }
    void StandAt(const KHVEC &at) { body->pos = at; }

    // Where each draw of the object was placed.
    std::vector<KHVEC> DrawnAt(const NamedScene &scene, const char *name)
    {
        // Row 3 of the draw matrix holds its translation. The object is matched by pointer, so
        // equal names in two scenes would stay apart.
        std::vector<KHVEC> at;
        for (const FruitDraw &d : fruit_draws)
            if (d.object == scene.objs[scene.Index(name)])
                at.push_back({d.m.m[3][0], d.m.m[3][1], d.m.m[3][2]});
        return at;
    }
};

// The reach is a box and not a circle: 0.69 in both x and z is 0.98 away, yet the crystal is
// taken.
TEST_F(Items, CrystalIsTakenWithinItsMarginOnly)
{
    const struct {
        const char *what;
        KHVEC offset;
        int taken;
    } cases[] = {
        {"at its centre", {0, 0, 0}, 1},
        {"just within radius + 0.2 in x and z", {0.69f, 0, 0.69f}, 1},
        {"beyond radius + 0.2", {0.71f, 0, 0}, 0},
        {"just within 0.2 above the head", {0, 1.69f, 0}, 1},
        {"beyond 0.2 above the head", {0, 1.75f, 0}, 0},
        {"beyond 0.2 below the feet", {0, -0.25f, 0}, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        player->finish_bits = 0;
        plr_crystal = {};
        clock_ok = 1;
        fruit_sounds.clear();
        // The offset is the crystal's place seen from the player, so the player goes to the
        // crystal minus the offset: y -0.25 puts the feet 0.25 above it.
        StandAt({crystal.x - c.offset.x, crystal.y - c.offset.y, crystal.z - c.offset.z});
        CollectItems(player);
        EXPECT_EQ(player->finish_bits, c.taken ? ITEM_CRYSTAL : 0);
        EXPECT_EQ(plr_crystal.count, c.taken);
        EXPECT_EQ(plr_crystal.slide, c.taken ? 30 : 0);
        EXPECT_EQ(clock_ok, !c.taken);
        EXPECT_EQ(fruit_sounds, c.taken ? std::vector<int>{63} : std::vector<int>{});
    }
}

TEST_F(Items, NothingIsTakenWhileDeadFinishedOrLeavingOrWhereItIsWon)
{
    const struct {
        const char *what;
        void (*set)(Items *);
    } cases[] = {
        {"dying", [](Items *t) { t->body->dead = 1; }},
        {"finished", [](Items *t) { t->body->frozen = 1; }},
        {"a level pending", [](Items *) { new_level = 20; }},
        {"a mode pending", [](Items *) { new_mode = 1; }},
        {"won before", [](Items *t) { t->Progress() = LP_CRYSTAL; }},
        {"a flying level", [](Items *t) { t->level.flags = LEVEL_FLYING; }},
        {"no crystal place", [](Items *) { pos_CRYSTAL = nullptr; }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the last case set, such as the pending level 20. It must come before set,
        // which it would undo.
        SetUp();
        c.set(this);
        StandAt(crystal);
        CollectItems(player);
        EXPECT_EQ(player->finish_bits & ITEM_CRYSTAL, 0);
        EXPECT_EQ(plr_crystal.count, 0);
    }
}

// Revealing and hiding have different limits, under 5 and over 25, so the gem doesn't flicker
// while the player moves about between them.
TEST_F(Items, CrateGemShowsNearbyOnceEveryCrateIsBroken)
{
    plr_crates.count = 1;
    StandAt({crategem.x, 0, crategem.z - 1});
    CollectItems(player);
    EXPECT_EQ(crategem_active, 0) << "a crate is left";

    plr_crates.count = 2;
    StandAt({crategem.x, 0, crategem.z - 5});
    CollectItems(player);
    EXPECT_EQ(crategem_active, 0) << "5 away is not near enough";
    StandAt({crategem.x, 0, crategem.z - 4.9f});
    CollectItems(player);
    EXPECT_EQ(crategem_active, 1);
    EXPECT_EQ(crategem_frame, 0);
    EXPECT_EQ(debris_rows, std::vector<int>{5});

    StandAt({crategem.x, 0, crategem.z - 25});
    CollectItems(player);
    EXPECT_EQ(crategem_active, 1) << "25 away it stays";
    StandAt({crategem.x, 0, crategem.z - 25.1f});
    CollectItems(player);
    EXPECT_EQ(crategem_active, 0) << "hidden again";
    StandAt({crategem.x, 0, crategem.z - 3});
    CollectItems(player);
    EXPECT_EQ(crategem_active, 1);
    EXPECT_EQ(debris_rows, (std::vector<int>{5, 5})) << "revealed again with the effect";

    StandAt(crategem);
    // Set by hand on both sides of the limit: at frame 59 the gem can't be taken, at 60 it can.
    crategem_frame = 59;
    CollectItems(player);
    EXPECT_EQ(player->finish_bits, 0) << "still settling";
    crategem_frame = 60;
    CollectItems(player);
    EXPECT_EQ(player->finish_bits, ITEM_CRATEGEM);
    EXPECT_EQ(plr_crategem.count, 1);
    EXPECT_EQ(plr_crategem.slide, 30);
    EXPECT_EQ(clock_ok, 0);
    EXPECT_EQ(fruit_sounds, std::vector<int>{63});
}

TEST_F(Items, ClockStartsTheTrialOnlyWhereTheCrystalWasWonAndStillOnOffer)
{
    const struct {
        const char *what;
        unsigned short progress;
        int clock_on_offer, trial, drawn;
    } cases[] = {
        {"crystal not yet won", 0, 1, 0, 0},
        {"crystal won", LP_CRYSTAL, 1, 1, 1},
        {"crystal or gem taken in this attempt", LP_CRYSTAL, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Progress() = c.progress;
        clock_ok = c.clock_on_offer;
        TimeTrial = 0;
        checkpoint_calls.clear();
        fruit_draws.clear();
        // Drawn before collecting, since CollectItems may start the trial and the draw has to be
        // judged before that.
        DrawItems();
        EXPECT_EQ(DrawnAt(fruit, "clock").size(), (size_t)c.drawn);
        StandAt(clock);
        CollectItems(player);
        EXPECT_EQ(TimeTrial, c.trial);
        ASSERT_EQ(checkpoint_calls.size(), (size_t)c.trial);
        if (c.trial) {
            EXPECT_EQ(checkpoint_calls[0].rail, -1) << "the checkpoint is cleared";
            EXPECT_EQ(checkpoint_calls[0].quad, -1);
            EXPECT_EQ(checkpoint_calls[0].pos, nullptr);
        }
    }
}

// The glider and its bullets ask the same question on their levels.
TEST_F(Items, NoClockOnALevelOutsideTheProgressTable)
{
    // Each level in the table has its crystal, so a refusal below can only come from the level
    // number.
    for (LevelProgress &progress : Game.level)
        progress.progress = LP_CRYSTAL;
    EXPECT_TRUE(ClockCanStartTrial());
    for (int outside : {-1, (int)PROGRESS_LEVELS}) {
        SCOPED_TRACE(outside);
        Level = outside;
        EXPECT_FALSE(ClockCanStartTrial());
    }
}

TEST_F(Items, TakingTheCrateGemTakesTheClockAway)
{
    Progress() = LP_CRYSTAL; // won before: the crystal is gone but the gem is not
    plr_crates.count = 2;
    crategem_active = 1;
    crategem_frame = 60;
    StandAt(crategem);
    CollectItems(player);
    ASSERT_EQ(player->finish_bits, ITEM_CRATEGEM);
    StandAt(clock);
    CollectItems(player);
    EXPECT_EQ(TimeTrial, 0);
    fruit_draws.clear();
    DrawItems();
    EXPECT_TRUE(DrawnAt(fruit, "clock").empty());
}

TEST_F(Items, EndCrateAndCountStandWhereTheGemWillDropInAndSettle)
{
    // The 1 of the drawn count comes from shown, not from count, which is still 0 here; the 2 is
    // DESTRUCTIBLECRATECOUNT.
    plr_crates.shown = 1;
    DrawItems();
    ASSERT_EQ(DrawnAt(crates, "end_crate").size(), 1u);
    EXPECT_TRUE(DrawnAt(fruit, "crate_gem").empty());
    EXPECT_EQ(DrawnAt(fruit, "crystal").size(), 1u);
    // "1/2" facing a camera of yaw 0: the count stands 0.55 nearer the
    // camera, centred on the place; the font has no '/'.
    std::vector<KHVEC> one = DrawnAt(letters, "no1"), two = DrawnAt(letters, "no2");
    ASSERT_EQ(one.size(), 1u);
    ASSERT_EQ(two.size(), 1u);
    // Three characters 0.25 apart are centred at -0.25, 0 and +0.25; the middle one isn't drawn
    // but still takes its place.
    EXPECT_FLOAT_EQ(one[0].x, crategem.x - 0.25f);
    EXPECT_FLOAT_EQ(two[0].x, crategem.x + 0.25f);
    EXPECT_FLOAT_EQ(one[0].z, crategem.z - 0.55f);

    crategem_active = 1;
    // Heights from the gem's place: 0 at frame 0, 0.075 + 0.4625 = 0.5375 at frame 30, and 0.075
    // below it at frame 90, past the 60 from which it can be taken.
    const struct {
        int frame;
        float height;
    } swing[] = {{0, 0.0f}, {30, 0.075f + 0.925f * 0.5f}, {90, -0.075f}};
    for (const auto &s : swing) {
        SCOPED_TRACE(s.frame);
        crategem_frame = s.frame;
        fruit_draws.clear();
        DrawItems();
        std::vector<KHVEC> gem = DrawnAt(fruit, "crate_gem");
        ASSERT_EQ(gem.size(), 1u);
        EXPECT_NEAR(gem[0].y, crategem.y + s.height, 1e-4f);
        EXPECT_TRUE(DrawnAt(crates, "end_crate").empty());
    }
}
