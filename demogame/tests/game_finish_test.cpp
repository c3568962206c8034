// The level's start and finish, the finish's progress, checkpoints, the
// bonus transporters with their tally, and the level reset, with the player
// as a plain creature record. Sounds, blimps and drawn objects are caught at
// the link.
#include "demogame/camera.h"
#include "demogame/crate.h"
#include "demogame/crate_type.h"
#include "demogame/creature.h"
#include "demogame/game.h"
#include "demogame/level.h"
#include "demogame/objtab.h"
#include "demogame/panel.h"
#include "demogame/spline.h"
#include "demogame/tests/objscene.h"
#include "demogame/vehicle_farm.h"
#include "khmath/khtrig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

// Checks level rules by setting the game's globals, calling a game function once per update and
// comparing the globals with values worked out beforehand. Calls to sounds, blimps and drawing
// land in the wrappers below, which record into sounds and drawn or answer from blimps_left.
// CheckpointTest and BonusTest build on FinishTest and must run its SetUp first, because it
// empties the rails they then fill in. The globals outlive a test, so what one test changes has to
// be put back by SetUp or by the next test itself.
static std::vector<int> sounds;
static int blimps_left;
// The matrix is kept by value, since the caller may build it in a local that is gone when the test
// looks; the object is kept by address to compare identity.
struct Drawn {
    const KHGOBJ *object;
    KHMTX m;
};
static std::vector<Drawn> drawn;

extern "C" {
// With the linker's wrap option, calls to the mangled name go to the __wrap_ function instead. The
// name encodes the parameter types, so a changed signature in the game needs a new name here, and
// extern "C" stops it from being mangled a second time.
void __wrap__Z7GameSfxiPK5KHVEC(int row, const KHVEC *) { sounds.push_back(row); }
int __wrap__Z19GetCurrentHovaBlimpv(void) { return blimps_left; }
int __wrap__Z13KhRndrGScnObjPK6KHGOBJPK5KHMTX(const KHGOBJ *object, const KHMTX *m)
{
    drawn.push_back({object, *m});
    return 0;
}
}

// These are plain numbers written out here, so they must follow the game's own numbering of levels
// and rails.
enum { FARM = 13, FIREFLY = 18, PLAY_LEVEL = 3, BONUS_RAIL_INDEX = 6 };
enum { LOST_FRUIT_SOUND = 3, BONUS_FRUIT_SOUND = 9 };

// A spline over its own points.
struct TestSpline {
    std::vector<KHVEC> points;
    KHGSPLINE spline = {};
    explicit TestSpline(std::vector<KHVEC> at) : points(std::move(at))
    {
        spline.point_count = (short)points.size();
        spline.point_size = (short)sizeof(KHVEC);
        // The spline points into this object's own vector. A copied TestSpline would still refer
        // to the source's points, and adding a point could move the storage, so tests change
        // point_count instead.
        spline.points = points.data();
    }
};

struct FinishTest : ::testing::Test {
    LevelData level = {};
    Creature *c = &Character[0];
    KHVEC finish = {0.0f, 0.0f, 0.0f};

    // Some tests call this again between cases, so it has to undo whatever a case may have
    // changed, not just prepare a fresh process.
    void SetUp() override
    {
        KhTrigInit();
        // The limits fall from the easiest grade to the hardest; the trial test's expected relics
        // follow from 180, 150 and 120 seconds.
        level.relic_time[0] = 180.0f;
        level.relic_time[1] = 150.0f;
        level.relic_time[2] = 120.0f;
        // LDATA points into this fixture, so it must be set again for each test: the record of the
        // previous one has gone.
        LDATA = &level;
        Level = PLAY_LEVEL;
        memset(&Game, 0, sizeof Game);
        memset(Rail, 0, sizeof Rail);
        for (CameraRail &rail : Rail)
            rail.kind = RAIL_EMPTY;
        // Rails 0 to 2 are normal and 7 is deadly; 3 to 6 stay empty until a derived fixture turns
        // 6 into the bonus rail.
        Rail[0].kind = Rail[1].kind = Rail[2].kind = RAIL_NORMAL;
        Rail[7].kind = RAIL_DEATH;
        // Tests hang their own splines and scenes in these tables, so both are emptied here to
        // leave no pointer to an object of an earlier test.
        for (SPLTAB &row : SplTab)
            row.spline = nullptr;
        for (ObjectTable &row : ObjTab)
            row.handle = {};
        TimeTrial = Bonus = 0;
        // Minus one means that no level change is asked for; UpdatesToEnd relies on it to notice
        // one.
        new_level = new_mode = -1;
        new_flags = 0;
        finish_frame = 0;
        Cursor.menu = MENU_NONE;
        cpRAIL = cpALONG = -1;
        pos_FINISH = nullptr;
        sounds.clear();
        drawn.clear();
        blimps_left = 6;
        PlacePlayer({0.0f, 0.0f, 0.0f});
    }

    // Clears the whole creature, so dead, finish_bits or riding must be set after this call. The
    // height of 0.5 and radius of 0.25 are the numbers behind the bounds in the box test, and
    // equal old and new positions mean the player starts without movement.
    void PlacePlayer(KHVEC at)
    {
        memset(c, 0, sizeof *c);
        player = c;
        PLAYERCOUNT = 1;
        c->used = c->on = 1;
        c->ai_slot = -1;
        GameObject *o = &c->obj;
        o->owner = c;
        o->y_bot = 0.0f;
        o->y_top = 0.5f;
        o->radius = o->radius_eff = 0.25f;
        o->size = o->scale = o->old_scale = 1.0f;
        o->pos = o->oldpos = o->startpos = at;
    }

    // The first update on which the finish ends the level or opens a menu,
    // 0 when none does within the limit.
    int UpdatesToEnd(int limit)
    {
        // Counting starts at 1, so a result of 60 means that the sixtieth call ended the level.
        // The loop stops there, leaving the globals as that update left them.
        for (int update = 1; update <= limit; update++) {
            CheckFinish(c);
            if (new_level != -1 || Cursor.menu != MENU_NONE)
                return update;
        }
        return 0;
    }
};

TEST_F(FinishTest, PlacesComeFromTheStartFinishSplineAndTheLevelRecord)
{
    struct Case {
        const char *name;
        int points; // -1: no spline
        bool start, finish;
        float safe_y;
    } cases[] = {
        {"no spline", -1, false, false, -100.0f},
        {"one point: a start but no finish", 1, true, false, -100.0f},
        {"two points", 2, true, true, -100.0f},
        {"three points: the lowest ground", 3, true, true, -7.5f},
    };
    TestSpline spline({{1, 2, 3}, {4, 5, 6}, {0, -7.5f, 0}});
    level.clock_pos = {1, 0, 0};
    // All three coordinates zero mean no item, while a single non-zero one, as in the crystal's z
    // of 2, is enough for a place.
    level.crategem_pos = {0, 0, 0};
    level.crystal_pos = {0, 0, 2};
    for (const Case &t : cases) {
        SCOPED_TRACE(t.name);
        // Every place starts at a non-null marker, so the checks can tell a pointer that was
        // cleared or refreshed from one that was left alone.
        pos_START = pos_FINISH = pos_CLOCK = pos_CRATEGEM = pos_CRYSTAL = &spline.points[0];
        spline.spline.point_count = (short)(t.points < 0 ? 0 : t.points);
        SplTab[SPL_START_FINISH].spline = t.points < 0 ? nullptr : &spline.spline;
        InitPositions();
        EXPECT_EQ(pos_START, t.start ? &spline.points[0] : nullptr);
        EXPECT_EQ(pos_FINISH, t.finish ? &spline.points[1] : nullptr);
        EXPECT_EQ(SAFEY, t.safe_y);
        if (t.points < 0) {
            EXPECT_EQ(pos_CLOCK, &spline.points[0]) << "item places not refreshed without the spline";
            continue;
        }
        EXPECT_EQ(pos_CLOCK, &level.clock_pos);
        EXPECT_EQ(pos_CRATEGEM, nullptr) << "all three coordinates zero";
        EXPECT_EQ(pos_CRYSTAL, &level.crystal_pos);
    }
}

TEST_F(FinishTest, BoxBoundsAreInclusive)
{
    finish = {10.0f, 2.0f, 20.0f};
    pos_FINISH = &finish;
    // The reach is the player's radius plus 0.5, so x may be up to 10.75 for a finish at 10. These
    // values are exact in a float, which lets the cases test the boundary itself. Vertically the
    // player spans y to y + 0.5: at y 1 the top is 1.5, just 0.5 below the finish.
    const float reach = 0.25f + 0.5f;
    struct Case {
        const char *name;
        KHVEC at;
        bool dead;
        bool finishes;
    } cases[] = {
        {"at the finish", {10.0f, 2.0f, 20.0f}, false, true},
        {"exactly the reach away in x and z", {10.0f + reach, 2.0f, 20.0f - reach}, false, true},
        {"beyond the reach in x", {10.0f + reach + 0.01f, 2.0f, 20.0f}, false, false},
        {"beyond the reach in z", {10.0f, 2.0f, 20.0f + reach + 0.01f}, false, false},
        {"top exactly 0.5 below", {10.0f, 2.0f - 0.5f - 0.5f, 20.0f}, false, true},
        {"top lower", {10.0f, 2.0f - 1.01f, 20.0f}, false, false},
        {"bottom exactly 0.5 above", {10.0f, 2.5f, 20.0f}, false, true},
        {"bottom higher", {10.0f, 2.51f, 20.0f}, false, false},
        {"dead at the finish", {10.0f, 2.0f, 20.0f}, true, false},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.name);
        PlacePlayer(t.at);
        // Set after PlacePlayer, which would clear it. finish_frame is a separate global and needs
        // its own reset.
        c->obj.dead = t.dead;
        finish_frame = 0;
        CheckFinish(c);
        EXPECT_EQ(c->obj.frozen, t.finishes);
        EXPECT_EQ(finish_frame, t.finishes ? 1 : 0) << "the countdown starts on the finishing update";
    }
    pos_FINISH = nullptr;
    PlacePlayer(finish);
    CheckFinish(c);
    EXPECT_EQ(c->obj.frozen, 0) << "a level without a finish point cannot be finished";
}

// A time must be below a limit to earn its relic: 149 beats 180 and 150 but not 120, so it earns
// two, and exactly 180 earns none. new_flags holds the new grades alone, while progress keeps the
// old ones too. With no gain the menu opens and no level change is asked for; both endings come on
// update 180.
TEST_F(FinishTest, TrialTimesGainRelicsAndAWeakTimeOpensTheTrialMenu)
{
    pos_FINISH = &finish;
    const unsigned short all_relics = LP_RELIC1 | LP_RELIC2 | LP_RELIC3;
    struct Case {
        float seconds;
        unsigned short held, gained;
        int ends_on;
        bool menu;
    } cases[] = {
        {119.9f, 0, all_relics, 180, false},
        {149.0f, 0, LP_RELIC1 | LP_RELIC2, 180, false},
        {179.0f, 0, LP_RELIC1, 180, false},
        {180.0f, 0, 0, 180, true},
        // a grade already held is no gain: the trial's menu opens
        {100.0f, all_relics | LP_CRYSTAL, 0, 180, true},
        {149.0f, LP_RELIC1 | LP_CRYSTAL, LP_RELIC2, 180, false},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.seconds);
        SetUp();
        // SetUp has just cleared the finish pointer, so it is set again for each case.
        pos_FINISH = &finish;
        TimeTrial = 1;
        TimeTrialTimer.seconds = t.seconds;
        Game.level[PLAY_LEVEL].progress = t.held;
        EXPECT_EQ(UpdatesToEnd(400), t.ends_on);
        EXPECT_EQ(new_flags, t.gained);
        EXPECT_EQ(Game.level[PLAY_LEVEL].progress, t.held | t.gained);
        EXPECT_EQ(Game.level[PLAY_LEVEL].times[0].time, t.seconds) << "the time is kept";
        EXPECT_EQ(Cursor.menu, t.menu ? MENU_TRIAL_OVER : MENU_NONE);
        EXPECT_EQ(new_level, t.menu ? -1 : LEVEL_HUB);
    }
}

// Outside a trial the finish takes 60 updates. Bit 0x01 becomes the crystal and 0x20 the second
// gem.
TEST_F(FinishTest, ItemsTakenBecomeProgressAndOldProgressIsNoGain)
{
    pos_FINISH = &finish;
    c->finish_bits = 0x01 | 0x20;
    EXPECT_EQ(UpdatesToEnd(100), 60);
    EXPECT_EQ(new_flags, LP_CRYSTAL | LP_GEM2) << "0x20 is the second gem";
    EXPECT_EQ(new_level, LEVEL_HUB);

    SetUp();
    pos_FINISH = &finish;
    // With both flags held beforehand the same items leave new_flags empty, although the finish
    // still runs its full 60 updates.
    Game.level[PLAY_LEVEL].progress = LP_CRYSTAL | LP_GEM2 | LP_OPEN;
    c->finish_bits = 0x01 | 0x20;
    EXPECT_EQ(UpdatesToEnd(100), 60);
    EXPECT_EQ(new_flags, 0) << "a finish with the flags already set gains nothing";
}

// SetUp leaves this level without a finish point, so here the blimp count alone decides. The
// ending takes 180 updates, as in a trial.
TEST_F(FinishTest, FlyingLevelFinishesWhenNoBlimpIsLeft)
{
    Level = FARM;
    PlacePlayer({100.0f, 0.0f, 100.0f});
    CheckFinish(c);
    EXPECT_EQ(c->obj.frozen, 0) << "blimps left";

    blimps_left = 0;
    // All 4 of 4 crates are broken, which would earn the crate gem, but the progress already holds
    // it and finish_bits gets the crystal alone.
    DESTRUCTIBLECRATECOUNT = 4;
    plr_crates.count = 4;
    Game.level[FARM].progress = LP_CRATEGEM;
    EXPECT_EQ(UpdatesToEnd(400), 180);
    EXPECT_EQ(c->finish_bits, 0x01) << "the crystal; the crate gem was already won";
    EXPECT_EQ(new_flags, LP_CRYSTAL);
}

TEST_F(FinishTest, RingIsDrawnAtTheFinishOnly)
{
    NamedScene fruit({"ring"});
    ObjTab[OBJ_RING].handle = {&fruit.scene, fruit.Special("ring")};
    DrawStartFinish();
    EXPECT_TRUE(drawn.empty()) << "no finish";
    finish = {3.0f, 4.0f, 5.0f};
    pos_FINISH = &finish;
    DrawStartFinish();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].object, fruit.objs[0]);
    EXPECT_EQ(drawn[0].m.m[0][0], 1.0f);
    // The place is in the matrix's fourth row, and the 1 in the first element shows a ring drawn
    // without scaling.
    EXPECT_EQ(drawn[0].m.m[3][0], 3.0f);
    EXPECT_EQ(drawn[0].m.m[3][1], 4.0f);
    EXPECT_EQ(drawn[0].m.m[3][2], 5.0f);
}

struct CheckpointTest : FinishTest {
    KHVEC at = {1.0f, 2.0f, 3.0f};
    CrateItem items[CRATE_RECORDS] = {};

    void SetUp() override
    {
        // The base SetUp has to come first, because it would empty the bonus rail again.
        FinishTest::SetUp();
        Rail[BONUS_RAIL_INDEX].kind = RAIL_BONUS;
        memset(Crate, 0, sizeof Crate);
        memset(CrateGroup, 0, sizeof CrateGroup);
        CRATEGROUPCOUNT = 1;
        CRATECOUNT = 0;
        // Both start non-zero so that the clearing by a new checkpoint can be seen.
        LivesLost = 3;
        clock_ok = 1;
    }

    // Crate i always gets items[i], so a test can check the two by one index. The counts of the
    // group and of all crates rise together, as all crates go into group 0. No more than
    // CRATE_RECORDS crates fit.
    CrateRecord *AddCrate(int type, int rail, int quad)
    {
        int i = CRATECOUNT++;
        CrateGroup[0].count++;
        CrateRecord *crate = &Crate[i];
        crate->type[0] = (signed char)type;
        crate->rail = (signed char)rail;
        crate->along = (short)quad;
        crate->on = 1;
        crate->item = &items[i];
        items[i].on = 1;
        return crate;
    }
};

// Starting from rail 1, quad 5, a place is accepted on a normal rail when its rail or its quad is
// greater; it need not be both. Rail 0 with quad 6 therefore counts as forwards.
TEST_F(CheckpointTest, MovesOnlyForwardsPartByPartOnNormalRails)
{
    struct Case {
        const char *name;
        int rail, quad;
        bool null_pos;
        bool set;
    } cases[] = {
        {"the same rail and quad", 1, 5, false, false},
        {"an earlier quad", 1, 4, false, false},
        {"an earlier rail, an earlier quad", 0, 4, false, false},
        {"a later quad of an earlier rail", 0, 6, false, true},
        {"a later rail", 2, 0, false, true},
        {"the bonus rail", BONUS_RAIL_INDEX, 9, false, false},
        {"the death rail", 7, 9, false, false},
        {"a rail outside the table", 8, 9, false, false},
        {"a negative rail", -2, 9, false, false},
        {"no rail", -1, 9, false, false},
        {"no quad", 2, -1, false, false},
        {"no position", 2, 9, true, false},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.name);
        cpRAIL = 1;
        cpALONG = 5;
        cpPOS = {};
        ResetCheckpoint(t.rail, t.quad, t.null_pos ? nullptr : &at);
        // A refused place does not leave the old checkpoint standing: rail and quad both become
        // -1.
        EXPECT_EQ(cpRAIL, t.set ? t.rail : -1);
        EXPECT_EQ(cpALONG, t.set ? t.quad : -1);
        if (t.set) {
            EXPECT_EQ(cpPOS.z, at.z);
        }
    }
}

TEST_F(CheckpointTest, OpeningStartsTheBannerAndClearsTheLivesLostAndTheClock)
{
    // A stale value, so that the reset to 0 can be seen.
    check_time = 9.0f;
    ResetCheckpoint(0, 0, &at);
    ASSERT_EQ(cpRAIL, 0);
    EXPECT_EQ(nCheckLetters, 5);
    EXPECT_EQ(nPointLetters, 5);
    EXPECT_FLOAT_EQ(check_delay, 0.15f * 5 + 0.45f);
    EXPECT_FLOAT_EQ(point_delay, 0.15f * 5 + 0.45f);
    EXPECT_EQ(check_time, 0.0f);
    // Five letters have four gaps of 0.15, so the duration is 0.5 + 1.2 + 0.6 = 2.3 seconds. The
    // first word counts from 0 while the second starts at its full duration.
    EXPECT_FLOAT_EQ(check_duration, 0.5f + 1.2f + 4 * 0.15f);
    EXPECT_FLOAT_EQ(point_time, 0.5f + 1.2f + 4 * 0.15f) << "the second word waits for the first";
    EXPECT_EQ(point_time, point_duration);
    EXPECT_EQ(LivesLost, 0);
    EXPECT_EQ(clock_ok, 0);
}

// On normal rails a crate is spent when its rail or its quad is smaller than the checkpoint's.
// Rail 2 with quad 2 is spent against rail 1, quad 5, because the quad alone is enough.
TEST_F(CheckpointTest, CheckpointCratesBehindItAreSpent)
{
    struct Case {
        const char *name;
        int type, rail, quad;
        bool spent;
    } cases[] = {
        {"an earlier quad", CRATE_CHECKPOINT, 1, 3, true},
        {"the same quad", CRATE_CHECKPOINT, 1, 5, false},
        {"a later quad", CRATE_CHECKPOINT, 1, 7, false},
        {"an earlier rail", CRATE_CHECKPOINT, 0, 9, true},
        {"a later rail with an earlier quad", CRATE_CHECKPOINT, 2, 2, true},
        {"the bonus rail", CRATE_CHECKPOINT, BONUS_RAIL_INDEX, 0, false},
        {"no rail", CRATE_CHECKPOINT, -1, 0, false},
        {"a rail outside the table", CRATE_CHECKPOINT, 9, 0, false},
        {"another type", CRATE_TNT, 0, 0, false},
    };
    for (const Case &t : cases)
        AddCrate(t.type, t.rail, t.quad);
    // Added after the table's crates, so the indices of the cases still match. It has no list item
    // to switch off, and the crate itself must still go.
    CrateRecord *no_item = AddCrate(CRATE_CHECKPOINT, 0, 0);
    no_item->item = nullptr;
    ResetCheckpoint(1, 5, &at);
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(Crate[i].on, cases[i].spent ? 0 : 1);
        EXPECT_EQ(items[i].on, cases[i].spent ? 0 : 1);
    }
    EXPECT_EQ(no_item->on, 0) << "a crate without a list item";
}

// On the normal rails both parts must be at least the checkpoint's, so rail 2 with quad 4 is not
// ahead of rail 1, quad 5. Without a checkpoint, or for a place off those rails, the answer is 1.
TEST_F(CheckpointTest, AheadOfCheckpointRestoresEverythingOffTheNormalRails)
{
    struct Case {
        const char *name;
        bool checkpoint;
        int rail, quad;
        int ahead;
    } cases[] = {
        {"no checkpoint", false, 0, 0, 1},
        {"at the checkpoint", true, 1, 5, 1},
        {"a later quad", true, 1, 6, 1},
        {"a later rail", true, 2, 5, 1},
        {"an earlier quad", true, 1, 4, 0},
        {"an earlier rail", true, 0, 9, 0},
        {"a later rail, an earlier quad", true, 2, 4, 0},
        {"the bonus rail", true, BONUS_RAIL_INDEX, 0, 1},
        {"the death rail", true, 7, 0, 1},
        {"no rail", true, -1, 0, 1},
        {"no quad", true, 0, -1, 1},
        {"a rail outside the table", true, 8, 0, 1},
        {"a negative rail", true, -5, 0, 1},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.name);
        cpRAIL = t.checkpoint ? 1 : -1;
        cpALONG = t.checkpoint ? 5 : -1;
        EXPECT_EQ(AheadOfCheckpoint(t.rail, t.quad), t.ahead);
    }
}

// The bonus rail with its two platform paths along z, each 4 units long.
struct BonusTest : FinishTest {
    // The entry path is at x 0 and the exit path at x 10, far enough apart that a landing on one
    // platform does not touch the other.
    TestSpline plat_in{{{0, 0, 0}, {0, 0, 4}}};
    TestSpline cam_in{{{0, 5, -5}, {0, 5, 0}}};
    TestSpline plat_out{{{10, 0, 0}, {10, 0, 4}}};
    TestSpline cam_out{{{10, 5, -5}, {10, 5, 0}}};
    NamedScene world{{"bonus_plat"}};

    void SetUp() override
    {
        FinishTest::SetUp();
        CameraRail &rail = Rail[BONUS_RAIL_INDEX];
        rail.kind = RAIL_BONUS;
        rail.plat_in = &plat_in.spline;
        rail.cam_in = &cam_in.spline;
        rail.plat_out = &plat_out.spline;
        rail.cam_out = &cam_out.spline;
        // The ride's time comes from this length and not from the 4 units between the points: 25 /
        // 5 gives 5 seconds.
        rail.plat_in_length = rail.plat_out_length = 25.0f;
        // Restores the count that a case of the transporter test sets to 0 before it calls SetUp
        // again.
        plat_out.spline.point_count = 2;
        ObjTab[OBJ_BONUS_PLAT].handle = {&world.scene, world.Special("bonus_plat")};
        plr_bonus_berrixs = plr_berrixs = plr_lives = {};
        bonus_lives = 0;
        GameCam = {};
        PlacePlayer({0.0f, 3.0f, 0.0f});
    }

    // One update with the player dropping onto the platform at its place.
    void Land(const KHVEC &on)
    {
        // The old position is above the platform and the new one just below, so the player crosses
        // its surface within this one update.
        c->obj.oldpos = {on.x, on.y + 0.2f, on.z};
        c->obj.pos = {on.x, on.y - 0.05f, on.z};
        BonusTransporter(c);
    }

    // One update of a player standing still.
    void Stand(void)
    {
        // With equal positions the player has no movement of his own; whatever moves him in this
        // update is the platform.
        c->obj.oldpos = c->obj.pos;
        BonusTransporter(c);
    }
};

// A length of 10 would give 2 seconds and is raised to 5, 100 would give 20 and is cut to 10, and
// 40 gives 8 unchanged.
TEST_F(BonusTest, RideLengthIsAFifthOfThePathWithinFiveToTenSeconds)
{
    struct Case {
        float length, seconds;
    } cases[] = {{10.0f, 5.0f}, {100.0f, 10.0f}, {25.0f, 5.0f}, {40.0f, 8.0f}};
    for (const Case &t : cases) {
        SCOPED_TRACE(t.length);
        // The previous case left a ride running, so the state goes back to waiting before the next
        // landing.
        Bonus = BONUS_WAITING;
        Rail[BONUS_RAIL_INDEX].plat_in_length = t.length;
        Land(plat_in.points[0]);
        ASSERT_EQ(Bonus, BONUS_RIDING_IN);
        EXPECT_EQ(bonus_duration, t.seconds);
        EXPECT_EQ(bonus_pCAM, &cam_in.spline);
    }
}

TEST_F(BonusTest, PlayerRidesInPlaysAndRidesOut)
{
    // This first update also puts both platforms at their paths' starts, which the landing below
    // depends on.
    Stand();
    EXPECT_EQ(Bonus, BONUS_WAITING) << "not on a platform";
    EXPECT_EQ(bonus_obj[BONUS_EXIT_PLATFORM].pos.x, 10.0f) << "both platforms parked at their first points";

    // Leftovers from an earlier visit, there to show that the landing clears them.
    plr_bonus_berrixs = {7, 7, 0, 0, 0};
    bonus_lives = 2;
    Land(plat_in.points[0]);
    ASSERT_EQ(Bonus, BONUS_RIDING_IN);
    EXPECT_EQ(plr_bonus_berrixs.count, 0) << "the tally starts empty";
    EXPECT_EQ(bonus_lives, 0);
    EXPECT_EQ(bonus_berrix_delay, 6);
    EXPECT_EQ(bonus_life_delay, 12);
    EXPECT_EQ(GameCam.blend_duration, 1.0f);

    // The ride of 5 s ends on the update after its time ran out.
    int ended_on = 0;
    float last_z = 0.0f;
    // Five seconds at 60 updates a second are 300 updates, and the state changes on the one after.
    // The limit of 400 keeps a ride that never ends from hanging the test.
    for (int update = 1; update <= 400 && !ended_on; update++) {
        Stand();
        const GameObject &platform = bonus_obj[BONUS_ENTRY_PLATFORM];
        EXPECT_EQ(c->obj.riding, 1);
        ASSERT_GE(platform.pos.z, last_z) << update;
        last_z = platform.pos.z;
        EXPECT_FLOAT_EQ(c->obj.pos.y, platform.pos.y + platform.y_top) << "on the platform";
        if (Bonus == BONUS_PLAYING)
            ended_on = update;
    }
    EXPECT_EQ(ended_on, 301);
    EXPECT_NEAR(bonus_obj[BONUS_ENTRY_PLATFORM].pos.z, 4.0f, 0.05f);
    EXPECT_NEAR(c->obj.pos.z, bonus_obj[BONUS_ENTRY_PLATFORM].pos.z, 0.01f) << "carried, held ever closer";
    EXPECT_EQ(bonus_panel_wait, 0.5f);

    for (int update = 1; update <= 30; update++)
        Stand();
    EXPECT_EQ(c->obj.riding, 0);
    EXPECT_EQ(bonus_panel_wait, 0.0f) << "half a second by the step timers";
    EXPECT_EQ(plr_bonus_berrixs.slide, 30);
    EXPECT_EQ(Bonus, BONUS_PLAYING);

    // The fruit is added after the ride in, whose landing would have emptied the tally, and before
    // the ride out, whose start plays the sound because there is fruit to count.
    plr_bonus_berrixs.count = 2;
    Land(plat_out.points[0]);
    ASSERT_EQ(Bonus, BONUS_RIDING_OUT);
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), BONUS_FRUIT_SOUND), 1) << "bonus fruit to tally";
    EXPECT_EQ(bonus_pCAM, &cam_out.spline);
    ended_on = 0;
    for (int update = 1; update <= 400 && !ended_on; update++) {
        Stand();
        if (Bonus == BONUS_DONE)
            ended_on = update;
    }
    EXPECT_EQ(ended_on, 301);
    EXPECT_NEAR(c->obj.pos.z, 4.0f, 0.05f);
}

TEST_F(BonusTest, RideOutWithoutBonusFruitIsSilent)
{
    Bonus = BONUS_PLAYING;
    bonus_obj[BONUS_EXIT_PLATFORM] = {};
    // No earlier update has parked the platforms in this test, so the exit platform is put in
    // place by hand before the landing.
    StartTransporter(&bonus_obj[BONUS_EXIT_PLATFORM], &plat_out.points[0]);
    Land(plat_out.points[0]);
    EXPECT_EQ(Bonus, BONUS_RIDING_OUT);
    EXPECT_EQ(std::count(sounds.begin(), sounds.end(), BONUS_FRUIT_SOUND), 0);
}

TEST_F(BonusTest, NoTransportersWithoutTheRailItsPathsOrItsObjectOrInATrial)
{
    struct Case {
        const char *name;
        // Lambdas without captures convert to this plain pointer; the fixture is passed in for the
        // case that changes one of its members.
        void (*spoil)(BonusTest *);
    } cases[] = {
        {"an empty bonus rail", [](BonusTest *) { Rail[BONUS_RAIL_INDEX].kind = RAIL_EMPTY; }},
        {"no entry path", [](BonusTest *) { Rail[BONUS_RAIL_INDEX].plat_in = nullptr; }},
        {"no exit path", [](BonusTest *) { Rail[BONUS_RAIL_INDEX].plat_out = nullptr; }},
        {"an exit path without points", [](BonusTest *t) { t->plat_out.spline.point_count = 0; }},
        {"no platform object", [](BonusTest *) { ObjTab[OBJ_BONUS_PLAT].handle.special = nullptr; }},
        {"a time trial", [](BonusTest *) { TimeTrial = 1; }},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.name);
        SetUp();
        t.spoil(this);
        // Set beforehand so that the check below sees it cleared, not merely never set.
        c->obj.riding = 1;
        Land(plat_in.points[0]);
        EXPECT_EQ(Bonus, BONUS_WAITING);
        EXPECT_EQ(c->obj.riding, 0);
        DrawTransporters();
        EXPECT_TRUE(drawn.empty());
    }
}

TEST_F(BonusTest, BothPlatformsAreDrawnAtTheirPlaces)
{
    Stand();
    // A full turn is 0x10000, so 0x4000 is 90 degrees and the first matrix element, a cosine,
    // drops from 1 to about 0.
    bonus_obj[BONUS_EXIT_PLATFORM].yaw = 0x4000;
    DrawTransporters();
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].m.m[3][0], 0.0f);
    EXPECT_EQ(drawn[0].m.m[0][0], 1.0f);
    EXPECT_EQ(drawn[1].m.m[3][0], 10.0f);
    EXPECT_NEAR(drawn[1].m.m[0][0], 0.0f, 1e-5f) << "the exit platform turned a quarter";
}

// Updates of the tally on which the fruit counter and the lives moved.
struct TallyTrace {
    std::vector<int> fruit, lives;
};

// Compares the counters before and after each call, so a rise and a fall are recorded alike.
// Update numbers start again at 1 on each run.
static TallyTrace RunTally(Creature *c, int updates)
{
    TallyTrace trace;
    for (int update = 1; update <= updates; update++) {
        int fruit = plr_bonus_berrixs.count, lives = bonus_lives;
        BonusTiming(c);
        if (plr_bonus_berrixs.count != fruit)
            trace.fruit.push_back(update);
        if (bonus_lives != lives)
            trace.lives.push_back(update);
    }
    return trace;
}

TEST_F(BonusTest, TallyMovesAFruitEverySeventhAndALifeEveryThirteenthUpdate)
{
    Land(plat_in.points[0]);
    // The landing sets the delays to 6 and 12 and empties the tally, so the state and the counters
    // are forced after it.
    Bonus = BONUS_RIDING_OUT;
    plr_bonus_berrixs.count = 3;
    bonus_lives = 2;
    plr_berrixs.count = 10;
    plr_lives.count = 4;
    TallyTrace trace = RunTally(c, 40);
    // A delay of 6 runs down before each move, giving updates 7, 14 and 21; for lives the delay of
    // 12 gives 13 and 26. The totals become 10 + 3 and 4 + 2.
    EXPECT_EQ(trace.fruit, (std::vector<int>{7, 14, 21}));
    EXPECT_EQ(trace.lives, (std::vector<int>{13, 26}));
    EXPECT_EQ(plr_berrixs.count, 13);
    EXPECT_EQ(plr_bonus_berrixs.shown, 0);
    EXPECT_EQ(plr_lives.count, 6);
    EXPECT_EQ(bonus_finish_frame, 40);
    EXPECT_TRUE(sounds.empty());

    // The rows' waits then run out by the step timers.
    RunTally(c, 30);
    EXPECT_EQ(bonus_berrix_wait, 0.0f);
    EXPECT_EQ(bonus_lives_wait, 0.0f);
}

TEST_F(BonusTest, DeathInTheSectionLosesTheFruitAndTheLives)
{
    Land(plat_in.points[0]);
    Bonus = BONUS_PLAYING;
    plr_bonus_berrixs.count = 3;
    bonus_lives = 1;
    plr_berrixs.count = 10;
    plr_lives.count = 4;
    // Five updates with a living player in the section must leave the tally untouched, so the
    // death below starts from the full delay.
    RunTally(c, 5);
    EXPECT_EQ(bonus_finish_frame, 0) << "no tally while the player lives";

    c->obj.dead = 1;
    NamedScene fruit({"berrix"});
    ObjTab[OBJ_BERRIX].handle = {&fruit.scene, fruit.Special("berrix")};
    ResetPanelDebris();
    // Debris is taken from the start of the table, so the three lost pieces are expected in the
    // first three entries.
    i_pdeb = 0;
    TallyTrace trace = RunTally(c, 30);
    // The rhythm matches the paid tally, but here each piece plays the loss sound and the player's
    // own count stays at 10.
    EXPECT_EQ(trace.fruit, (std::vector<int>{7, 14, 21}));
    EXPECT_EQ(sounds, (std::vector<int>{LOST_FRUIT_SOUND, LOST_FRUIT_SOUND, LOST_FRUIT_SOUND}));
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(PDeb[i].kind, 1) << "lost fruit falls";
    EXPECT_EQ(plr_berrixs.count, 10);
    EXPECT_EQ(trace.lives, std::vector<int>{13});
    EXPECT_EQ(plr_lives.count, 4) << "no lives";
    EXPECT_EQ(bonus_berrix_delay + bonus_crate_delay + bonus_life_delay, 0)
        << "every delay ran out, so the section can restart";
}

TEST(ResetLevel, ClearsTheFireFlyStartOnItsLevelOnly)
{
    struct Case {
        int level;
        int cleared;
    } cases[] = {{FIREFLY, 1}, {FARM, 0}, {PLAY_LEVEL, 0}, {LEVEL_HUB, 0}};
    for (const Case &t : cases) {
        SCOPED_TRACE(t.level);
        Level = t.level;
        // Set before each call, since a flag cleared by the first case would make the later ones
        // meaningless.
        AlreadyInitLevel = 1;
        ResetLevel();
        EXPECT_EQ(AlreadyInitLevel, t.cleared ? 0 : 1);
    }
}
