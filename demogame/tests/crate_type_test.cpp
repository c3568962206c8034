// Crate behaviour by type, the level reset of the crates, the shard bursts
// and their quads in the crate-explosion material's stream. Fruit, glider
// points and sounds are caught at the link.
#include "demogame/camera.h"
#include "demogame/crate.h"
#include "demogame/crate_draw.h"
#include "demogame/crate_type.h"
#include "demogame/creature.h"
#include "demogame/game.h"
#include "demogame/level.h"
#include "demogame/surface.h"
#include "demogame/mainloop.h"
#include "demogame/objtab.h"
#include "demogame/tests/objscene.h"
#include "gamelib/terrain/tests/terrtest.h"
#include "host/testsupport/consoletest.h"
#include "kh3d/khstream.h"
#include "kh3d/tests/gobjtest.h"
#include "khmath/khtrig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// Builds crates straight in the game's global tables, runs the game's crate functions on them and
// checks the records, counters and caught calls that result. The crate tests share a fixture whose
// SetUp clears that global state, and several tests call it again between table rows so that
// nothing carries over. A crate is added to group 0, then landed on, broken, reset or drawn, with
// one UpdateCrates call standing for 1/60 s. The replacement functions below record into counters
// and lists emptied before a test. Tests that need terrain or the renderer run in a process of
// their own.
static int screen_fruit, glider_points;
static std::vector<int> temp_fruit, sounds;

extern "C" {
// These are the mangled C++ names behind the prefix that the linker's wrap option redirects calls
// to. extern "C" keeps the compiler from mangling them a second time. Nothing checks the parameter
// lists against the real functions, so a changed signature there means changing both the name and
// the list here.
void __wrap__Z15AddScreenBerrixfff(float, float, float) { screen_fruit++; }
void __wrap__Z13AddTempBerrixP11CrateRecordifff(CrateRecord *, int n, float, float, float) { temp_fruit.push_back(n); }
// The 25 is added here and not by the game, so a total of 25 in a test means exactly one call.
void __wrap__Z18AddGliderHitPointsv(void) { glider_points += 25; }
void __wrap__Z7GameSfxiPK5KHVEC(int row, const KHVEC *) { sounds.push_back(row); }
}

struct Drawn {
    const KHGOBJ *object;
    KHMTX m;
};
static std::vector<Drawn> drawn;
extern "C" int __wrap__Z13KhRndrGScnObjPK6KHGOBJPK5KHMTX(const KHGOBJ *object, const KHMTX *m)
{
    // The matrix is copied, so a caller may reuse its own for the next object. Nothing is
    // rendered, which lets the drawing tests run without starting the renderer.
    drawn.push_back({object, *m});
    return 0;
}

static const float STEP = 1.0f / 60;

struct Crates : ::testing::Test {
    LevelData level = {};

    void SetUp() override
    {
        KhTrigInit();
        memset(Crate, 0, sizeof Crate);
        memset(CrateGroup, 0, sizeof CrateGroup);
        CRATEGROUPCOUNT = 1;
        CRATECOUNT = 0;
        level.draw_distance = 100;
        LDATA = &level;
        TimeTrial = Bonus = 0;
        PLAYERCOUNT = 0;
        // This clears the first player record only; the tests here use no other.
        memset(player, 0, sizeof *player);
        cpRAIL = cpALONG = -1;
        extra_life_crates = mask_crates = bonus_lives = 0;
        TimeTrialWait = 0;
        screen_fruit = glider_points = 0;
        temp_fruit.clear();
        sounds.clear();
        InitCrateExplosions();
        // Tests read the first burst from BoxExpList[0], so the next slot to fill is put back to 0
        // explicitly.
        iBOXEXP = 0;
    }

    // A crate of group 0 at a cell, standing on ground at height 0.
    CrateRecord *Add(int type, int gy = 0, int gx = 0)
    {
        // Records are taken in order from the cleared table, and the group's count must grow with
        // CRATECOUNT for the group to cover the new crate. A cell is 0.5 wide, so gx 20 puts the
        // corner at x 10 and the centre, a quarter further on, at 10.25.
        CrateRecord *c = &Crate[CRATECOUNT++];
        CrateGroup[0].count++;
        c->pos = {gx * 0.5f, gy * 0.5f, 0};
        c->gx = (short)gx;
        c->gy = (short)gy;
        c->type[0] = c->type[1] = (signed char)type;
        c->type[2] = c->type[3] = -1;
        c->y = c->oldy = c->pos.y;
        c->cx = c->pos.x + 0.25f;
        c->cz = 0.25f;
        c->on = 1;
        c->newtype = c->showtype = -1;
        c->animaction = c->animchar = -1;
        // All neighbour links stay at -1, even for crates stacked by a test. Code run on such a
        // stack gets nothing from the links and has just the group, cells and positions to go by.
        c->above = c->below = c->zplus = c->zminus = c->xplus = c->xminus = c->link = -1;
        c->spacemin = {-2, 0, -2};
        c->spacemax = {2, 4, 2};
        c->period = 1.0f;
        // Ten is the count ResetCrates gives a bouncy crate in a stack. Tests that want a single
        // crate's five bounces set them themselves or run the reset.
        if (type == CRATE_BOUNCY)
            c->bounces = 10;
        if (gy > 0)
            c->flags |= CRATE_FLAG_FALLS;
        return c;
    }

    // The word struct is needed: the global array has the same name as its type and hides it, so a
    // plain CrateGroup here would mean the array.
    struct CrateGroup *Group() { return &CrateGroup[0]; }
};

// Lit by the first landing only; it breaks on the 179th update after it,
// showing 3, 2 and 1 for 58, 60 and 60 updates.
TEST_F(Crates, TntFuseRunsOnceAndBreaksOnTheStepTimersCount)
{
    CrateRecord *tnt = Add(CRATE_TNT);
    UpdateCrates();
    EXPECT_EQ(tnt->showtype, CRATE_TNT);
    CrateBounceReaction(Group(), tnt, CRATE_TNT, CRATE_LANDED_ON);
    EXPECT_EQ(temp_crate_bounce, CRATE_BOUNCE);
    CrateBounceReaction(Group(), tnt, CRATE_TNT, CRATE_LANDED_ON);
    EXPECT_EQ(temp_crate_bounce, 0) << "a running fuse is not lit again";
    // The second landing left the timer at the single step that the first one put there. Had it
    // lit the fuse again or moved it on, the counts below would shift.
    EXPECT_EQ(tnt->timer, STEP);

    // The faces are numbered upwards from CRATE_TNT3 to CRATE_TNT1, so index 0 counts the updates
    // showing 3. The timer is already one step in, which is why the first face lasts 58 updates,
    // and 58 + 60 + 60 = 178 leaves the break to update 179.
    int shown[3] = {}, broke_on = 0;
    for (int update = 1; update <= 200 && !broke_on; update++) {
        UpdateCrates();
        if (!tnt->on)
            broke_on = update;
        else if (tnt->showtype >= CRATE_TNT3 && tnt->showtype <= CRATE_TNT1)
            shown[tnt->showtype - CRATE_TNT3]++;
    }
    EXPECT_EQ(broke_on, 179);
    EXPECT_EQ(shown[0], 58);
    EXPECT_EQ(shown[1], 60);
    EXPECT_EQ(shown[2], 60);
    EXPECT_EQ(BoxExpList[0].frames, CRATEEXPLOSIONFRAMES) << "the blast throws shards";
}

TEST_F(Crates, StackHopsWhenItsBottomBreaksAndSettlesOnTheFloor)
{
    CrateRecord *bottom = Add(CRATE_PLAIN, 0), *middle = Add(CRATE_PLAIN, 1), *top = Add(CRATE_PLAIN, 2);
    BreakCrate(Group(), bottom, CRATE_PLAIN, 0);
    EXPECT_EQ(bottom->on, 0);
    // The hop speed reaches the top crate as well as the one directly above the gap, so the stack
    // rises and falls together.
    EXPECT_EQ(middle->vy, CRATEHOPSPEED);
    EXPECT_EQ(top->vy, CRATEHOPSPEED);
    for (int update = 0; update < 300; update++)
        UpdateCrates();
    // Both crates end exactly one cell of 0.5 lower, from 0.5 to 0 and from 1.0 to 0.5. The
    // heights are compared exactly because a landed crate must sit on its support, while a little
    // leftover speed is tolerated in the top one.
    EXPECT_EQ(middle->y, 0.0f);
    EXPECT_EQ(top->y, 0.5f);
    EXPECT_NEAR(top->vy, 0.0f, 0.01f);
}

TEST_F(Crates, PlainCratePopsOneToFiveFruit)
{
    // The number of fruit varies from crate to crate, so forty are broken and checked against the
    // range alone. One entry per crate in temp_fruit also shows that a break makes a single call
    // with the whole number.
    for (int i = 0; i < 40; i++) {
        CrateRecord *crate = Add(CRATE_PLAIN, 0, i);
        ASSERT_EQ(CrateOff(Group(), crate, 0, 0), 1);
    }
    ASSERT_EQ(temp_fruit.size(), 40u);
    for (int n : temp_fruit) {
        EXPECT_GE(n, 1);
        EXPECT_LE(n, 5);
    }
    EXPECT_EQ(sounds.back(), 1);
}

// Only the crates' own blasts (kinds 1 and 2) withhold awards.
TEST_F(Crates, CrateWithAnotherOnTopSendsOneFruitToTheCounter)
{
    CrateRecord *bottom = Add(CRATE_PLAIN, 0);
    Add(CRATE_PLAIN, 1);
    CrateOff(Group(), bottom, 0, 0);
    EXPECT_EQ(screen_fruit, 1);
    EXPECT_TRUE(temp_fruit.empty());
}

TEST_F(Crates, BlastsOfTntAndNitroAwardNothingOthersAwardAsABreak)
{
    const struct {
        int cause, lives;
    } cases[] = {{0, 1}, {1, 0}, {2, 0}, {4, 1}, {8, 1}, {16, 1}};
    // SetUp runs again for each row, since extra_life_crates would otherwise keep the lives
    // counted by the rows before. CrateOff returns 1 for every cause: a blast of kind 1 or 2 still
    // breaks the crate and just withholds the life.
    for (const auto &c : cases) {
        SetUp();
        CrateRecord *life = Add(CRATE_LIFE);
        EXPECT_EQ(CrateOff(Group(), life, c.cause, 0), 1);
        EXPECT_EQ(extra_life_crates, c.lives) << "cause " << c.cause;
    }
}

TEST_F(Crates, SteelOutlineAndTriggerCratesDoNotBreak)
{
    // These crates survive the call and stay in the table, so the type doubles as the cell number
    // to keep them from sharing a place.
    for (int type : {CRATE_OUTLINE, CRATE_STEEL_ARROW, CRATE_EXCLAMATION, CRATE_STEEL, CRATE_NITRO_EXPLODER}) {
        CrateRecord *crate = Add(type, 0, type);
        EXPECT_EQ(CrateOff(Group(), crate, 0, 0), 0) << type;
        EXPECT_EQ(crate->on, 1) << type;
    }
}

TEST_F(Crates, BouncyCrateGivesFruitPerBounceThenBreaks)
{
    // Both rows come to ten fruit in total, 5 bounces of 2 and 10 bounces of 1. The flag is set by
    // hand because ResetCrates, which would work it out from the stack, is not run here.
    const struct {
        bool on_bouncy;
        int bounces, fruit_per_bounce;
    } cases[] = {{false, 5, 2}, {true, 10, 1}};
    for (const auto &c : cases) {
        SetUp();
        CrateRecord *bouncy = Add(CRATE_BOUNCY);
        bouncy->bounces = (signed char)c.bounces;
        if (c.on_bouncy)
            bouncy->flags |= CRATE_FLAG_ON_BOUNCY;
        for (int bounce = 1; bounce <= c.bounces; bounce++) {
            // Checked before every landing, so the crate has to last until its final bounce, and
            // that bounce must both break it and still throw the player up.
            ASSERT_EQ(bouncy->on, 1) << "bounce " << bounce;
            CrateBounceReaction(Group(), bouncy, CRATE_BOUNCY, CRATE_LANDED_ON);
            EXPECT_EQ(temp_crate_bounce, CRATE_BOUNCE);
        }
        EXPECT_EQ(bouncy->on, 0);
        EXPECT_EQ(screen_fruit, c.bounces * c.fruit_per_bounce);
    }
}

TEST_F(Crates, BouncyWindowClosesAfterFiveSeconds)
{
    CrateRecord *bouncy = Add(CRATE_BOUNCY);
    bouncy->bounces = 5;
    CrateBounceReaction(Group(), bouncy, CRATE_BOUNCY, CRATE_LANDED_ON);
    for (int update = 0; update < 300; update++)
        UpdateCrates();
    EXPECT_EQ(bouncy->bounces, 0);
    // Taken after the window has closed, so the fruit of the first bounce is already in it and the
    // comparison sees just the last landing. The 300 updates before it are 5 s at 60 a second.
    int fruit = screen_fruit;
    CrateBounceReaction(Group(), bouncy, CRATE_BOUNCY, CRATE_LANDED_ON);
    EXPECT_EQ(bouncy->on, 0);
    EXPECT_EQ(screen_fruit, fruit) << "the last bounce after the window gives nothing";
}

// A face a second; once the player came near, every step shortens the
// period by a tenth, and the 39th such step turns the crate to steel.
TEST_F(Crates, ChangerCyclesFacesAndFreezesToSteel)
{
    CrateRecord *changer = Add(CRATE_CHANGER);
    // Slots 2 and 3 hold further faces, and Add has put the changer itself in slots 0 and 1. The
    // cycle therefore runs plain, TNT and back to the changer.
    changer->type[2] = CRATE_PLAIN;
    changer->type[3] = CRATE_TNT;
    player->obj.pos = {100, 0, 0};
    std::vector<int> faces;
    for (int update = 0; update < 180; update++) {
        UpdateCrates();
        // A timer of 0 marks the update on which the face has just changed, so one entry is taken
        // per step. With a period of 1 s, 180 updates give three.
        if (changer->timer == 0)
            faces.push_back(changer->showtype);
    }
    EXPECT_EQ(faces, (std::vector<int>{CRATE_PLAIN, CRATE_TNT, CRATE_CHANGER}));

    PLAYERCOUNT = 1;
    player->used = 1;
    player->obj.pos = {changer->cx, 0, changer->cz};
    while (!(changer->flags & CRATE_FLAG_TRIGGERED))
        UpdateCrates();
    int steps = 0;
    // Shortening by a tenth leaves 0.0182 s after 38 steps and 0.0164 s after 39, the first period
    // below one update of 0.0167 s. Even without end the periods would add up to 10 s, about 600
    // updates plus rounding, so 3000 is ample.
    for (int update = 0; update < 3000 && changer->newtype == -1; update++) {
        UpdateCrates();
        if (changer->timer == 0)
            steps++;
    }
    EXPECT_EQ(changer->newtype, CRATE_STEEL);
    EXPECT_EQ(steps, 39);
    EXPECT_EQ(GetCrateType(changer, 0), CRATE_STEEL);
}

TEST_F(Crates, ResetCountsFlagsAndRestoresByCheckpoint)
{
    // The columns lie two cells apart so that none touches the next. The pair at cell 6 is the one
    // stack, and its crates are bouncy on bouncy.
    CrateRecord *plain = Add(CRATE_PLAIN, 0, 0), *checkpoint = Add(CRATE_CHECKPOINT, 0, 2);
    CrateRecord *bouncy = Add(CRATE_BOUNCY, 0, 4), *stacked = Add(CRATE_BOUNCY, 0, 6), *upper = Add(CRATE_BOUNCY, 1, 6);
    plain->on = checkpoint->on = 0;
    cpRAIL = 0;
    cpALONG = 3;
    ResetCrates();
    EXPECT_EQ(plain->on, 1) << "ahead of the checkpoint";
    EXPECT_EQ(checkpoint->on, 0) << "a reached checkpoint crate stays open";
    // Add set this count to 10, so the 5 can come only from ResetCrates.
    EXPECT_EQ(bouncy->bounces, 5);
    EXPECT_EQ(stacked->bounces, 10);
    EXPECT_TRUE(upper->flags & CRATE_FLAG_ON_BOUNCY);
    EXPECT_FALSE(bouncy->flags & CRATE_FLAG_ON_BOUNCY);
    EXPECT_FALSE(plain->flags & CRATE_FLAG_FLOATING);

    // The crates lie on no rail: they count where the level has no rails
    // to lie on, or flies.
    const struct {
        const char *what;
        int rails, flags, counted;
    } levels[] = {
        {"rails elsewhere", 1, 0, 0},
        {"no rails", 0, 0, 5},
        {"flying", 1, LEVEL_FLYING, 5},
    };
    // Rail[0] is global and other tests may use it, so it is saved here and put back at the end.
    // The loop below uses EXPECT, which carries on after a failure, so the restoring lines are
    // still reached.
    CameraRail saved = Rail[0];
    Rail[0] = {};
    Rail[0].kind = RAIL_NORMAL; // of no quads, so nothing lies on it
    for (const auto &c : levels) {
        nRAILS = c.rails;
        level.flags = c.flags;
        ResetCrates();
        // Five is every crate added above, the checkpoint crate among them.
        EXPECT_EQ(DESTRUCTIBLECRATECOUNT, c.counted) << c.what;
        EXPECT_EQ(!!(plain->flags & CRATE_FLAG_DESTRUCTIBLE), c.counted > 0) << c.what;
        EXPECT_EQ(!!(plain->flags & CRATE_FLAG_FLOATING), c.flags == LEVEL_FLYING) << c.what;
    }
    nRAILS = 0;
    Rail[0] = saved;
}

// Ground along x: a mirroring floor (-4 to 0), a plain floor at 0 (0 to 4),
// then a step up to 1 with its face at x 4; z runs 0 to 4.
static std::string GroundWithAStep(void)
{
    TerPolyDesc mirror = TerFloorQuad(-4, 0, 0, 4, 0), plain = TerFloorQuad(0, 0, 4, 4, 0);
    TerPolyDesc top = TerFloorQuad(4, 0, 8, 4, 1), face;
    mirror.surface = SURFACE_MIRROR;
    plain.surface = top.surface = 0;
    face.v[0] = {4, 0, 0}, face.v[1] = {4, 0, 4}, face.v[2] = {4, 1, 0}, face.v[3] = {4, 1, 4};
    face.surface = 0;
    return TerFileBytes({TerPiece({mirror, plain, top, face})});
}

// Each crate's centre stands at z 2; the casts reach 1.5 each way unless
// the step's face is nearer.
TEST_F(Crates, ResetFindsTheGroundItsFlagsAndTheFreeSpaceAround)
{
    // The engine starts once a process.
    InFreshProcess([this] {
        StartTerrainTests();
        // The terrain is loaded once for all rows. SetUp, called again below, clears crates and
        // level data and leaves this ground in place.
        LoadTestLevel("CRATEGROUND", GroundWithAStep());
        const struct {
            const char *what;
            int type;
            float x, y; // the crate's corner; its centre is 0.25 further along x
            float floory;
            unsigned short flags;
            float min_x, max_x;
        } cases[] = {
            {"on flat ground", CRATE_PLAIN, 1.75f, 0, 0, CRATE_FLAG_ON_GROUND, 0.5f, 3.5f},
            {"resting within 0.1", CRATE_PLAIN, 1.75f, 0.09f, 0, CRATE_FLAG_ON_GROUND, 0.5f, 3.5f},
            {"a nitro crate on the ground falls", CRATE_NITRO, 1.75f, 0, 0,
             CRATE_FLAG_ON_GROUND | CRATE_FLAG_FALLS, 0.5f, 3.5f},
            {"sunk", CRATE_PLAIN, 1.75f, -0.3f, 0, CRATE_FLAG_SUNK, 0.5f, 3.5f},
            {"above the ground", CRATE_PLAIN, 1.75f, 1.5f, 0, 0, 0.5f, 3.5f},
            {"beside the step", CRATE_PLAIN, 3.25f, 0, 0, CRATE_FLAG_ON_GROUND, 2.0f, 4.0f},
            {"on the step", CRATE_PLAIN, 5.75f, 1, 1, CRATE_FLAG_ON_GROUND, 4.5f, 7.5f},
            {"over the mirror", CRATE_PLAIN, -2.25f, 0, 0, CRATE_FLAG_ON_GROUND | CRATE_FLAG_MIRRORED, -3.5f, -0.5f},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            SetUp();
            CrateRecord *crate = Add(c.type);
            // Only pos and the heights are moved; cx and cz keep the 0.25 that Add gave them. The
            // expected spaces are centred on the new corner, so ResetCrates must work the centre
            // out from pos.
            crate->pos = {c.x, c.y, 1.75f};
            crate->y = crate->oldy = c.y;
            ResetCrates();
            EXPECT_FLOAT_EQ(crate->floory, c.floory);
            // The test level has no rails, so every crate also counts.
            EXPECT_EQ(crate->flags, c.flags | CRATE_FLAG_DESTRUCTIBLE);
            // A corner at 1.75 has its centre at 2, and 1.5 each way gives 0.5 to 3.5. Beside the
            // step the centre is 3.5: the lower end is 2.0, but the upper one stops at the face at
            // x 4 instead of reaching 5.
            EXPECT_NEAR(crate->spacemin.x, c.min_x, 1e-4f);
            EXPECT_NEAR(crate->spacemax.x, c.max_x, 1e-4f);
            EXPECT_NEAR(crate->spacemin.z, 0.5f, 1e-4f);
            EXPECT_NEAR(crate->spacemax.z, 3.5f, 1e-4f);
            EXPECT_FLOAT_EQ(crate->spacemin.y, c.floory);
            EXPECT_FLOAT_EQ(crate->spacemax.y, c.floory + 4);
        }
    });
}

TEST_F(Crates, FloatingCrateBobsAndFallsToBreakWhenItsBalloonPops)
{
    level.flags = LEVEL_FLYING;
    CrateRecord *question = Add(CRATE_QUESTION, 4);
    ResetCrates();
    // Set after the reset, which writes floory itself; there is no ground loaded here for it to
    // find.
    question->floory = 0;
    // The bob follows GameTimer.frames and not the number of updates. Frames 15 and 45 are the top
    // and bottom of a swing of 0.25 about the height of 2.0, which is cell 4.
    GameTimer.frames = 15;
    UpdateCrates();
    EXPECT_FLOAT_EQ(question->y, 2.0f + 0.25f);
    GameTimer.frames = 45;
    UpdateCrates();
    EXPECT_FLOAT_EQ(question->y, 2.0f - 0.25f);
    EXPECT_LT(question->vy, 0);

    // Clearing the flag is all that a popped balloon amounts to here. The crate must then reach
    // the floor and break by itself, awarding the points once.
    question->flags &= ~CRATE_FLAG_FLOATING;
    for (int update = 0; update < 300 && question->on; update++)
        UpdateCrates();
    EXPECT_EQ(question->on, 0);
    EXPECT_EQ(glider_points, 25);
}

TEST_F(Crates, SeventeenthBurstTakesTheOldestRecord)
{
    const KHVEC centre = {0, 0, 0}, lo = {-2, 0, -2}, hi = {2, 4, 2};
    // The burst's number is passed as its type, so a record tells which burst wrote it. The last
    // one wraps round into slot 0, while slot 1 still holds burst 1 and is next to be replaced.
    for (int burst = 0; burst < CRATE_EXPLOSIONS + 1; burst++)
        AddCrateExplosion(&centre, burst, 0, &lo, &hi);
    EXPECT_EQ(iBOXEXP, 1);
    EXPECT_EQ(BoxExpList[0].type, CRATE_EXPLOSIONS);
    EXPECT_EQ(BoxExpList[1].type, 1);
}

// Walls 0.3 from the centre each side: every shard stays between them and
// above the floor the whole burst.
TEST_F(Crates, ShardsStayInsideTheCratesFreeSpace)
{
    const KHVEC centre = {5, 1, 5}, lo = {4.7f, 1, 3}, hi = {5.3f, 5, 7};
    for (unsigned short angle : {0, 0x2000, 0x4000}) {
        InitCrateExplosions();
        AddCrateExplosion(&centre, CRATE_PLAIN, angle, &lo, &hi);
        // Steps back one slot from the next free one, going round the end, to find the burst just
        // added wherever the index stands after InitCrateExplosions.
        CrateExplosion *burst = &BoxExpList[(iBOXEXP + CRATE_EXPLOSIONS - 1) % CRATE_EXPLOSIONS];
        // Stops one update before the end, so shard positions are checked only while the burst is
        // alive. The update after the loop is the one that must bring frames to 0.
        while (burst->frames > 1) {
            UpdateCrateExplosions();
            for (int i = 0; i < CRATE_SHARDS; i++) {
                const KHVEC &p = burst->shards[i].pos;
                ASSERT_GE(p.x, lo.x);
                ASSERT_LE(p.x, hi.x);
                ASSERT_GE(p.y, lo.y);
            }
        }
        UpdateCrateExplosions();
        EXPECT_EQ(burst->frames, 0);
    }
}

// Each case starts the renderer in a fresh process: the engine starts once a
// process.
struct CrateQuads : ::testing::Test {
    KHMTL *material = nullptr;

    // Called inside the fresh process and not from SetUp, which would start the renderer in the
    // parent. The material therefore exists in the child alone.
    void Start()
    {
        StartDrawing();
        material = CheckerMaterial(0xFF0000FF, 0x00FF00FF);
    }

    std::vector<const unsigned int *> Packets() { return StreamTagsWith(&material->rstream, DMATAG_CNT); }
};

static const KHVEC QUAD[4] = {{-0.25f, 0.25f, 0}, {0.25f, 0.25f, 0}, {-0.25f, -0.25f, 0}, {0.25f, -0.25f, 0}};

// Each corner's ST comes before its RGBAQ with Q 1.0, so the colour's Q
// is the corner's own.
TEST_F(CrateQuads, QuadGoesAsOneStripWithStFirst)
{
    InFreshProcess([this] {
        Start();
        const int rot[3] = {0, 0x1000, 0};
        AddQuad3DrotXYZ(&ahead, QUAD, material, rot, uvs[1], 0x40606060);
        auto packets = Packets();
        ASSERT_EQ(packets.size(), 1u);
        const unsigned int *p = packets[0];
        // The low 16 bits of a DMA tag count the quadwords after it: one GIF tag and four corners
        // of three registers each, 1 + 4 * 3 = 13.
        EXPECT_EQ(p[0] & 0xFFFF, 13u);
        const unsigned int *corner = p + 8; // past the DMA tag and the GIF tag
        float q, s;
        memcpy(&s, &corner[0], 4);
        memcpy(&q, &corner[2], 4);
        EXPECT_EQ(s, uvs[1][0][0]);
        EXPECT_EQ(q, 1.0f);
        EXPECT_EQ(corner[4], 0x60u);
        EXPECT_EQ(corner[7], 0x40u) << "alpha from the colour's top byte";
    });
}

TEST_F(CrateQuads, NothingWhenThePointOrACornerIsOutOfView)
{
    InFreshProcess([this] {
        Start();
        const int flat[3] = {0, 0, 0};
        const KHVEC behind = {0, 0, -10};
        AddQuad3DrotXYZ(&behind, QUAD, material, flat, uvs[0], 0x80808080);
        const KHVEC reaching_back[4] = {{-0.25f, 0.25f, 0}, {0.25f, 0.25f, 0}, {-0.25f, -0.25f, -20}, {0.25f, -0.25f, 0}};
        AddQuad3DrotXYZ(&ahead, reaching_back, material, flat, uvs[0], 0x80808080);
        // One check covers both calls, since neither may leave a packet. The second quad has three
        // corners in view and one far behind, and it is dropped whole instead of being clipped.
        EXPECT_TRUE(Packets().empty());
    });
}

// Crates drawn with their scene objects, caught as they are handed to the
// renderer; the camera stands at the origin.
struct CrateDrawing : Crates {
    NamedScene scene{{"crate", "checkpoint_crate", "crate_open", "shadow"}};

    void SetUp() override
    {
        // The base SetUp comes first, as it empties the crate tables and LDATA has to point at the
        // level before anything is drawn.
        Crates::SetUp();
        memset(CRemap, -1, sizeof CRemap);
        crate_list[CRATE_PLAIN].handle = {&scene.scene, scene.Special("crate")};
        crate_list[CRATE_CHECKPOINT].handle = {&scene.scene, scene.Special("checkpoint_crate")};
        crate_list[CRATE_OPENED].handle = {&scene.scene, scene.Special("crate_open")};
        ObjTab[28].handle = {&scene.scene, scene.Special("shadow")};
        drawn.clear();
    }

    const KHGOBJ *Object(const char *name) { return scene.objs[scene.Index(name)]; }
};

TEST_F(CrateDrawing, FarCratesAreSkipped)
{
    Add(CRATE_PLAIN, 0, 20);
    Add(CRATE_PLAIN, 0, 60);
    DrawCrates();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_FLOAT_EQ(drawn[0].m.m[3][0], 10.25f);
}

// A crate the camera comes up to would fill the view: it is left out, but
// for the editors, which place crates from any distance.
TEST_F(CrateDrawing, ACrateAtTheCameraIsLeftOut)
{
    Add(CRATE_PLAIN, 0, 0); // its middle 0.43 from the camera
    Add(CRATE_PLAIN, 0, 2); // 1.3 away
    DrawCrates();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_FLOAT_EQ(drawn[0].m.m[3][0], 1.25f);
    drawn.clear();
    editor_active = 1;
    DrawCrates();
    // Put back before the check, because editor_active is global and SetUp does not touch it.
    editor_active = 0;
    EXPECT_EQ(drawn.size(), 2u);
}

// A checkpoint crate without a model to play its opening shows the opened
// crate, not itself whole.
TEST_F(CrateDrawing, OnlyTheOpenedCheckpointCrateDrawsWhenBroken)
{
    Add(CRATE_PLAIN, 0, 0)->on = 0;
    Add(CRATE_CHECKPOINT, 0, 2)->on = 0;
    DrawCrates();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].object, Object("crate_open"));
}

TEST_F(CrateDrawing, ReflectiveGroundAddsAMirroredCopy)
{
    CrateRecord *crate = Add(CRATE_PLAIN, 2);
    crate->flags |= CRATE_FLAG_MIRRORED;
    // The crate's middle is at 1.25, and reflecting it in a floor at 0.5 gives 2 * 0.5 - 1.25 =
    // -0.25. The copy turns over in y alone, so the x scale has to stay as it was.
    crate->floory = 0.5f;
    DrawCrates();
    ASSERT_GE(drawn.size(), 2u);
    EXPECT_EQ(drawn[1].object, Object("crate"));
    EXPECT_FLOAT_EQ(drawn[0].m.m[3][1], 1.25f);
    EXPECT_FLOAT_EQ(drawn[1].m.m[3][1], -0.25f);
    EXPECT_FLOAT_EQ(drawn[1].m.m[1][1], -drawn[0].m.m[1][1]);
    EXPECT_FLOAT_EQ(drawn[1].m.m[0][0], drawn[0].m.m[0][0]);
}

TEST_F(CrateDrawing, OneShadowUnderEachColumn)
{
    for (int column = 1; column <= 2; column++) // clear of the camera
        for (int gy = 0; gy < 2; gy++)
            Add(CRATE_PLAIN, gy, 4 * column)->floory = -0.5f;
    DrawCrates();
    int shadows = 0;
    for (const Drawn &d : drawn)
        if (d.object == Object("shadow")) {
            shadows++;
            // The shadow lies 0.025 above the floor at -0.5. Four crates in two columns must give
            // two shadows, so a crate standing on another adds none.
            EXPECT_FLOAT_EQ(d.m.m[3][1], -0.475f);
        }
    EXPECT_EQ(shadows, 2);
}
