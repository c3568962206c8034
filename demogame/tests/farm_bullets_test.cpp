// The glider level's bullets and the zeppelin: the two pools' take and
// release, firing, the hit test every target uses, motion and ageing, the
// player's bullets on crates, balloons and the clock, the drawing; the
// zeppelin's carry, release and fly-off, and the fire-fly start. Debris and
// thrown pieces are caught at the link; sounds are read from the batch.
#include "demogame/berrix.h"
#include "demogame/camera.h"
#include "demogame/crate.h"
#include "demogame/crate_draw.h"
#include "demogame/crate_query.h"
#include "demogame/crate_type.h"
#include "demogame/game.h"
#include "demogame/level.h"
#include "demogame/mainloop.h"
#include "demogame/objtab.h"
#include "demogame/roster.h"
#include "demogame/tests/lonecrate.h"
#include "demogame/tests/objscene.h"
#include "demogame/tests/soundbatch.h"
#include "demogame/vehicle.h"
#include "demogame/vehicle_bullets.h"
#include "demogame/vehicle_farm.h"
#include "demogame/vehicle_glider.h"
#include "demogame/vehicle_plane.h"
#include "host/testsupport/consoletest.h"

#include <cstring>
#include <vector>

// One call caught by a wrapper. How to read what depends on the list holding it: in pieces it is
// kind * 10 + profile, so kind 4 with profile 3 reads 43.
struct DebrisShot {
    int what; // GDeb row, the particle type of a trail puff, or a thrown kind
    KHVEC at;
};
// Filled by the wrappers below and emptied by the FarmBullets set-up. A test that runs several
// cases in a loop has to empty them again between cases if it counts entries.
static std::vector<DebrisShot> debris, puffs, pieces;

extern "C" {
// The linker's wrap option sends calls of the mangled name here, so nothing real is spawned. The
// name spells out the parameter types: a changed signature in the game needs a changed wrapper
// name, here and in the link options.
void __wrap__Z13AddGameDebrisiPK5KHVEC(int row, const KHVEC *at) { debris.push_back({row, *at}); }
void __wrap__Z27AddVariableShotDebrisEffectiPK5KHVECiss(int type, const KHVEC *at, int count, short, short)
{
    // One entry for each puff asked for, not for each call, so the tests count puffs the same way
    // however the caller splits them up.
    for (int i = 0; i < count; i++)
        puffs.push_back({type, *at});
}
// The caller gets a null piece back, so the code under test must cope with no piece being
// available.
struct Deb3Piece *__wrap__Z7AddDeb3PK5KHVECiiPK8KHANGVEC(const KHVEC *at, int kind, int profile, const KHANGVEC *)
{
    pieces.push_back({kind * 10 + profile, *at});
    return nullptr;
}
}

// PLAYER and ENEMY are the values of the enemy argument that picks the pool. TRAIL_TYPE is a
// marker the set-up writes into the debris table, so that a trail puff can be recognised by its
// type.
enum { PLAYER = 0, ENEMY = 1, TRAIL_TYPE = 7 };

// The y scale stays 1 while x and z are halved, so a copied matrix can be told from an identity
// and from an evenly scaled one.
static KHMTX GunMatrix(float x, float y, float z)
{
    KHMTX m = khmtx_identity;
    m.m[0][0] = m.m[2][2] = 0.5f; // scaled down, as the glider gun's is
    m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
    return m;
}

// A bullet's position is kept in the translation row of its matrix, row 3, so that is where every
// position check reads it.
static KHVEC At(const Bullet *b) { return {b->mtx.m[3][0], b->mtx.m[3][1], b->mtx.m[3][2]}; }

// A bullet of the pool standing still at `at`.
static Bullet *Place(int enemy, KHVEC at)
{
    const KHMTX m = khmtx_identity;
    const KHVEC still = {};
    // A full pool makes AddFarmBullet return 0. Without this check the line below would hand back
    // some older bullet as if it were the new one.
    if (!AddFarmBullet(&m, &at, &still, enemy))
        return nullptr;
    // A new bullet is appended to its used list, so the last entry is the one just added. The
    // pointer outlives later releases, which reorder the list but do not move the records.
    return enemy ? UsedEnemyFarmBulletList[UsedEnemyFarmBulletNum - 1] : UsedFarmBulletList[UsedFarmBulletNum - 1];
}

struct FarmBullets : testing::Test {
    // Not used by the plain bullet tests; GliderShots fills it in and points LDATA at it.
    LevelData level = {};

    void SetUp() override
    {
        // The pools are globals shared by all tests, so each test starts by putting every record
        // back on the free lists.
        ResetFarmBullets();
        debris.clear();
        puffs.clear();
        pieces.clear();
        // Trail puffs depend on this flag and one of the tests sets it, so it is cleared for the
        // next.
        Paused = 0;
        // The trail takes its particle type from this row's effect field.
        GDeb[42].effect = TRAIL_TYPE;
    }
};

TEST_F(FarmBullets, TheHighestRecordIsTakenFirstAndAFullPoolRefuses)
{
    // Both pools go through the same steps; pointers to the counters are kept so that each check
    // reads the live value.
    const struct {
        int enemy, size;
        Bullet *records;
        int *free_num, *used_num;
    } pools[] = {
        {PLAYER, FARM_BULLETS, FarmBullet, &FreeFarmBulletNum, &UsedFarmBulletNum},
        {ENEMY, ENEMY_FARM_BULLETS, EnemyFarmBullet, &FreeEnemyFarmBulletNum, &UsedEnemyFarmBulletNum},
    };
    for (const auto &pool : pools) {
        SCOPED_TRACE(pool.enemy ? "enemy" : "player");
        EXPECT_EQ(*pool.free_num, pool.size);
        EXPECT_EQ(*pool.used_num, 0);
        // Records are handed out from the top down: take 0 gives records[size - 1] and the final
        // take gives records[0]. Each take also enters the record in the used list, which is full
        // after the loop.
        for (int i = 0; i < pool.size; i++)
            ASSERT_EQ(GrabFarmBullet(pool.enemy), &pool.records[pool.size - 1 - i]) << "take " << i;
        const KHMTX m = khmtx_identity;
        const KHVEC at = {}, ahead = {0, 0, -60};
        // A refusal must leave both counters as they were, which the next two checks confirm.
        EXPECT_EQ(AddFarmBullet(&m, &at, &ahead, pool.enemy), 0) << "one more than the pool holds";
        EXPECT_EQ(*pool.free_num, 0);
        EXPECT_EQ(*pool.used_num, pool.size);

        // Releasing used entry 5 moves the last into its place; the released
        // record is the next one taken.
        Bullet **used = pool.enemy ? UsedEnemyFarmBulletList : UsedFarmBulletList;
        // Both pointers are read before the release, because the release overwrites entry 5.
        Bullet *released = used[5], *last = used[pool.size - 1];
        FreeFarmBullet(5, pool.enemy);
        EXPECT_EQ(used[5], last);
        EXPECT_EQ(*pool.used_num, pool.size - 1);
        EXPECT_EQ(*pool.free_num, 1);
        // After the release only size - 1 entries are in use, so index size - 1 is the first one
        // past the end. It and a negative index must be ignored, or the counters would drift
        // apart.
        FreeFarmBullet(pool.size - 1, pool.enemy); // past the used entries: nothing
        FreeFarmBullet(-1, pool.enemy);
        EXPECT_EQ(*pool.used_num, pool.size - 1);
        EXPECT_EQ(AddFarmBullet(&m, &at, &ahead, pool.enemy), 1);
        // The free list works as a stack: the record released last comes back first, and it is
        // appended at the end of the used list.
        EXPECT_EQ(used[pool.size - 1], released);
    }
    // The release and retake above have shuffled the lists. The reset must restore record order as
    // well as the counts, so the highest record is again the first one taken.
    ResetFarmBullets();
    EXPECT_EQ(FreeFarmBulletNum + FreeEnemyFarmBulletNum, FARM_BULLETS + ENEMY_FARM_BULLETS);
    EXPECT_EQ(GrabFarmBullet(PLAYER), &FarmBullet[FARM_BULLETS - 1]) << "a reset refills in record order";
}

TEST_F(FarmBullets, AShotKeepsTheGunsTurnTakesTheMuzzleAndMovesItsSpeedASixtiethAFrame)
{
    // The gun sits at 100 on each axis, far from the muzzle, so a bullet that kept the gun's
    // translation would fail the position checks.
    const KHMTX gun = GunMatrix(100, 100, 100);
    const KHVEC muzzle = {1, 2, 3}, direction = {6, 0, -60};
    for (int enemy : {PLAYER, ENEMY}) {
        ASSERT_EQ(AddFarmBullet(&gun, &muzzle, &direction, enemy), 1);
        const Bullet *b = enemy ? UsedEnemyFarmBulletList[0] : UsedFarmBulletList[0];
        // Lives are counted in frames: at sixty a second the player's bullet flies for 3 seconds
        // and the enemy's for 2.
        EXPECT_EQ(b->life, enemy ? 120 : 180);
        EXPECT_EQ(b->mtx.m[0][0], 0.5f);
        EXPECT_EQ(b->mtx.m[1][1], 1.0f);
        EXPECT_EQ(b->mtx.m[3][3], 1.0f);
        EXPECT_EQ(At(b).x, 1.0f);
        EXPECT_EQ(At(b).y, 2.0f);
        EXPECT_EQ(At(b).z, 3.0f);
        // The direction is a speed per second and is stored per frame: 6 / 60 = 0.1 and -60 / 60 =
        // -1.
        EXPECT_FLOAT_EQ(b->vel.x, 0.1f);
        EXPECT_FLOAT_EQ(b->vel.z, -1.0f);
    }
}

// Radius 1 and height factor 2: an ellipsoid 1 across and 0.5 high.
TEST_F(FarmBullets, AHitLiesInTheEllipsoidOfTheRadiusAndHeightFactor)
{
    const KHVEC target = {10, 20, 30};
    // The cases fit x*x + (2*y)*(2*y) + z*z <= 1, with the rim counted as a hit. The box corner
    // gives 0.36 + 0.36 + 0.36 = 1.08 and misses; the point off every axis gives 0.25 + 0.16 +
    // 0.25 = 0.66 and hits. The rim sums come out exact, since 11, 29 and 20.5 have no rounding as
    // floats.
    const struct {
        const char *what;
        KHVEC offset;
        bool hit;
    } cases[] = {
        {"at the centre", {0, 0, 0}, true},
        {"on the horizontal rim", {1, 0, 0}, true},
        {"on the rim along z", {0, 0, -1}, true},
        {"at the top", {0, 0.5f, 0}, true},
        {"above the top", {0, 0.51f, 0}, false},
        {"beyond the rim", {1.01f, 0, 0}, false},
        {"in the box's corner, outside the ellipsoid", {0.6f, 0.3f, 0.6f}, false},
        {"inside, off every axis", {0.5f, 0.2f, 0.5f}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A case that misses leaves its bullet in the pool, where it would spoil the next case's
        // count.
        ResetFarmBullets();
        debris.clear();
        KHVEC at;
        KhVecAdd(&at, &target, &c.offset);
        ASSERT_NE(Place(PLAYER, at), nullptr);
        EXPECT_EQ(CollideFarmBullets(&target, PLAYER, 0, 1.0f, 2.0f), c.hit ? 1 : 0);
        // A hit also releases the bullet, so the used count shows whether it was spent.
        EXPECT_EQ(UsedFarmBulletNum, c.hit ? 0 : 1);
        EXPECT_EQ(debris.size(), c.hit ? 1u : 0u);
    }
}

TEST_F(FarmBullets, OneHitTakesOneBulletWithItsListsSplashAndAThrownPieceWhenAsked)
{
    // Both bullets lie inside the radius of 0.5. The one farther from the centre is placed first,
    // so the test can tell list order from nearest first.
    const KHVEC target = {0, 10, 0}, near = {0.2f, 10, 0}, nearer = {0.1f, 10, 0};
    Place(PLAYER, near);
    Place(PLAYER, nearer);
    Place(ENEMY, near);

    // Two targets over one bullet: the first to test takes it.
    ASSERT_EQ(CollideFarmBullets(&target, PLAYER, 0, 0.5f, 1.0f), 1);
    EXPECT_EQ(UsedFarmBulletNum, 1) << "at most one bullet a call";
    EXPECT_EQ(At(UsedFarmBulletList[0]).x, 0.1f) << "the first in list order went";
    ASSERT_EQ(debris.size(), 1u);
    EXPECT_EQ(debris[0].what, 25) << "the player's splat";
    EXPECT_EQ(debris[0].at.x, 0.2f) << "at the bullet";
    EXPECT_TRUE(pieces.empty());

    // The third argument asks for the thrown piece; the call above passed 0 and left pieces empty.
    ASSERT_EQ(CollideFarmBullets(&target, PLAYER, 1, 0.5f, 1.0f), 1);
    EXPECT_EQ(CollideFarmBullets(&target, PLAYER, 1, 0.5f, 1.0f), 0) << "the second target finds nothing";
    ASSERT_EQ(pieces.size(), 1u);
    // The kind may vary from hit to hit, so a range is checked. Together with the last digit being
    // 3, it leaves only 33, 43 and 53.
    EXPECT_GE(pieces[0].what, 33) << "kind 3 to 5, profile 3";
    EXPECT_LE(pieces[0].what, 53);
    EXPECT_EQ(pieces[0].what % 10, 3);

    // Friendly fire: the enemy's bullet hits whatever tests the enemy list.
    ASSERT_EQ(CollideFarmBullets(&target, ENEMY, 0, 0.5f, 1.0f), 1);
    EXPECT_EQ(debris.back().what, 24) << "the enemy's hit";
    EXPECT_EQ(UsedEnemyFarmBulletNum, 0);
}

TEST_F(FarmBullets, EveryBulletMovesOnceAndGoesWhenItsLifeRunsOut)
{
    const KHMTX m = khmtx_identity;
    const KHVEC start = {}, speed = {0, 0, -60};
    // Releasing an entry moves the last one into its place, so the short lives sit where a
    // careless loop would go wrong: when entry 0 goes, the bullet with life 2 takes its slot and
    // must be neither skipped nor moved twice.
    int lives[] = {1, 5, 1, 2};
    for (int life : lives) {
        AddFarmBullet(&m, &start, &speed, PLAYER);
        UsedFarmBulletList[UsedFarmBulletNum - 1]->life = life;
    }
    // Kept as record pointers, because the releases below change which index each bullet has.
    Bullet *long_lived = UsedFarmBulletList[1], *second = UsedFarmBulletList[3];
    AddFarmBullet(&m, &start, &speed, ENEMY);
    UsedEnemyFarmBulletList[0]->life = 1;

    // A bullet whose life ends this frame can still hit: targets test first.
    EXPECT_EQ(CollideFarmBullets(&start, ENEMY, 0, 0.1f, 1.0f), 1);
    EXPECT_EQ(UsedEnemyFarmBulletNum, 0);
    ProcessFarmBullets();
    ASSERT_EQ(UsedFarmBulletNum, 2) << "both one-frame bullets released";
    for (int k = 0; k < UsedFarmBulletNum; k++)
        EXPECT_FLOAT_EQ(At(UsedFarmBulletList[k]).z, -1.0f) << "moved once, entry " << k;
    EXPECT_EQ(long_lived->life, 4);
    EXPECT_EQ(second->life, 1);
    // All four bullets leave a trail, the two that end on this frame included: 4 * 4 = 16.
    EXPECT_EQ(puffs.size(), 16u) << "four puffs for each player bullet";
    // The life of 2 has run down to 0 by this second frame, leaving only the bullet that began
    // with 5.
    ProcessFarmBullets();
    EXPECT_EQ(UsedFarmBulletNum, 1);
    EXPECT_FLOAT_EQ(At(long_lived).z, -2.0f);
}

TEST_F(FarmBullets, TrailPuffsFillThisFramesStepOnlyWhileTheGameRuns)
{
    const KHMTX m = khmtx_identity;
    const KHVEC start = {0, 5, 0}, speed = {0, 0, -120}; // 2 units a frame
    AddFarmBullet(&m, &start, &speed, PLAYER);
    AddFarmBullet(&m, &start, &speed, ENEMY);
    ProcessFarmBullets();
    ASSERT_EQ(puffs.size(), 4u) << "none behind the enemy's bullet";
    // The puffs start at the bullet's new place, z = -2, and go back towards the old one in steps
    // of 2 / 4 = 0.5. The old place, z = 0, gets none, since the previous frame's step ends there.
    const float behind[] = {-2.0f, -1.5f, -1.0f, -0.5f};
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(puffs[i].what, TRAIL_TYPE);
        EXPECT_FLOAT_EQ(puffs[i].at.z, behind[i]) << i;
        EXPECT_EQ(puffs[i].at.y, 5.0f);
    }
    puffs.clear();
    Paused = 1;
    ProcessFarmBullets();
    EXPECT_TRUE(puffs.empty());
    EXPECT_FLOAT_EQ(At(UsedFarmBulletList[0]).z, -4.0f) << "paused, the bullets still move";
}

// The player's bullets on crates, crate balloons and the clock.
struct GliderShots : FarmBullets {
    // Set away from the crates, which stand near x = 5, so a shot at one cannot touch the other.
    KHVEC clock = {50, 30, 50};

    // Some tests call this again for each case of their table, so it must bring back everything a
    // case can change.
    void SetUp() override
    {
        // The base set-up empties the pools and the recorded calls; an override has to call it
        // itself.
        FarmBullets::SetUp();
        KhTrigInit();
        memset(Crate, 0, sizeof Crate);
        memset(CrateGroup, 0, sizeof CrateGroup);
        CRATEGROUPCOUNT = CRATECOUNT = 0;
        level.draw_distance = 100;
        level.flags = LEVEL_FLYING;
        LDATA = &level;
        Level = 13;
        memset(player, 0, sizeof *player);
        TimeTrial = Bonus = 0;
        // -1 means no checkpoint is held.
        cpRAIL = cpALONG = -1;
        NEWBERRIXS = 0;
        InitCrateExplosions();
        memset(&PlayerGlider, 0, sizeof PlayerGlider);
        PlayerGlider.health = 40;
        Game.level[13].progress = 0;
        // With the clock down, a shot in the crate tests cannot start a time trial.
        clock_ok = 0;
        pos_CLOCK = nullptr;
        ResetGameSfx();
        ClearSoundBatch();
    }
    // pos_CLOCK may point at the fixture's own clock member, which is gone once the test ends.
    void TearDown() override { pos_CLOCK = nullptr; }

    // Sets the crystal, the clock's flag and its position together. The clock test then takes
    // these conditions away one at a time.
    void ClockUp(void)
    {
        Game.level[13].progress = LP_CRYSTAL;
        clock_ok = 1;
        pos_CLOCK = &clock;
    }
};

TEST_F(GliderShots, ACrateBreaksSendsItsFruitAndAQuestionCrateMendsTheGlider)
{
    // A question crate adds 50 health, limited to 100: 40 becomes 90, while 70 would be 120 and
    // stops at 100. A plain crate adds none.
    const struct {
        int type, health, mended;
    } cases[] = {{CRATE_PLAIN, 40, 40}, {CRATE_QUESTION, 40, 90}, {CRATE_QUESTION, 70, 100}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        SetUp();
        // This has to come after SetUp, which puts the health back to 40.
        PlayerGlider.health = c.health;
        CrateRecord *crate = AddLoneCrate(c.type, 5, 10, 5);
        // The crate is tested as if raised by 0.25, so this bullet is at the centre of the test.
        Place(PLAYER, {5, 10.25f, 5});
        Place(PLAYER, {20, 10, 5}); // hits nothing
        GliderBulletsHitThings(&PlayerGlider);
        EXPECT_EQ(crate->on, 0);
        ASSERT_EQ(UsedFarmBulletNum, 1);
        EXPECT_EQ(At(UsedFarmBulletList[0]).x, 20.0f);
        // The crate may send more than one fruit, so only the newest is looked at.
        ASSERT_GE(NEWBERRIXS, 1);
        const KHVEC &fruit = NewBerrixPos[NEWBERRIXS - 1];
        EXPECT_EQ(fruit.x, 5.0f);
        EXPECT_EQ(fruit.y, 10.25f) << "from the crate raised by 0.25";
        ASSERT_FALSE(debris.empty());
        EXPECT_EQ(debris.back().what, 25) << "the splat after the crate's own";
        EXPECT_EQ(PlayerGlider.health, c.mended);
    }
}

TEST_F(GliderShots, ABalloonBurstsAndItsCrateFalls)
{
    CrateRecord *crate = AddLoneCrate(CRATE_PLAIN, 5, 10, 5);
    crate->flags = CRATE_FLAG_FLOATING | CRATE_FLAG_FALLS;
    // The balloon's centre is CRATEBALLOONOFFSET above the crate, and the bullet is one radius
    // above that, at the balloon's top and well clear of the crate itself.
    Place(PLAYER, {5, 10 + CRATEBALLOONOFFSET + CRATEBALLOONRADIUS, 5});
    GliderBulletsHitThings(&PlayerGlider);
    EXPECT_EQ(UsedFarmBulletNum, 0);
    EXPECT_EQ(crate->on, 1);
    // Bursting the balloon clears only the floating flag. The crate stays on and keeps the flag
    // that lets it fall.
    EXPECT_EQ(crate->flags, CRATE_FLAG_FALLS);
    ASSERT_EQ(NEWBERRIXS, 1);
    // The fruit comes from the balloon's centre, not from the crate.
    EXPECT_EQ(NewBerrixPos[0].y, 10 + CRATEBALLOONOFFSET);
    // The bullet's splat is the only debris, as the crate did not break.
    ASSERT_EQ(debris.size(), 1u);
    EXPECT_EQ(debris[0].what, 25);
}

TEST_F(GliderShots, TheClockStartsTheTrialOnceTheCrystalIsWon)
{
    // The first four cases bracket the reach: on the clock 0.56 along x is already too far, and
    // the balloon adds between 0.29 and 0.31 to its radius. The last three put the bullet in the
    // balloon's very centre, so only the missing condition can explain the miss.
    const struct {
        const char *what;
        KHVEC offset;
        bool balloon; // the offset is from the clock's balloon
        unsigned short progress;
        int time_trial, clock_ok;
        bool hit;
    } cases[] = {
        {"on the clock", {0.5f, 0, 0.2f}, false, LP_CRYSTAL, 0, 1, true},
        {"just off it", {0.56f, 0, 0}, false, LP_CRYSTAL, 0, 1, false},
        {"on its balloon's rim", {0, CRATEBALLOONRADIUS + 0.29f, 0}, true, LP_CRYSTAL, 0, 1, true},
        {"beyond it", {0, CRATEBALLOONRADIUS + 0.31f, 0}, true, LP_CRYSTAL, 0, 1, false},
        {"without the crystal", {0, 0, 0}, true, 0, 0, 1, false},
        {"in a trial", {0, 0, 0}, true, LP_CRYSTAL, 1, 1, false},
        {"the clock gone", {0, 0, 0}, true, LP_CRYSTAL, 0, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        ClockUp();
        // ClockUp has set every condition, so these lines override it with the case's own values
        // and must follow it.
        Game.level[13].progress = c.progress;
        TimeTrial = c.time_trial;
        clock_ok = c.clock_ok;
        // Any value other than -1 will do; it makes the clearing visible on a hit and shows that a
        // miss leaves the checkpoint alone.
        cpRAIL = cpALONG = 3;
        KHVEC at;
        KhVecAdd(&at, &clock, &c.offset);
        if (c.balloon)
            at.y += CRATEBALLOONOFFSET;
        Place(PLAYER, at);
        GliderBulletsHitThings(&PlayerGlider);
        EXPECT_EQ(UsedFarmBulletNum, c.hit ? 0 : 1);
        EXPECT_EQ(TimeTrial, c.hit ? 1 : c.time_trial);
        EXPECT_EQ(cpRAIL, c.hit ? -1 : 3) << "the checkpoint cleared";
        EXPECT_EQ(SoundsQueued(), c.hit ? std::vector<int>{63} : std::vector<int>{});
    }
}

TEST_F(GliderShots, OnlyThePlayersBulletsHitThings)
{
    AddLoneCrate(CRATE_PLAIN, 5, 10, 5);
    // The same place where a player's bullet breaks this crate in the test above, so only the
    // choice of pool can spare it.
    Place(ENEMY, {5, 10.25f, 5});
    GliderBulletsHitThings(&PlayerGlider);
    EXPECT_EQ(UsedEnemyFarmBulletNum, 1);
    EXPECT_EQ(Crate[0].on, 1);
}

// The fruit object draws the player's bullets, "ammo" the enemy's; a level
// without one of them leaves those bullets unseen.
CONSOLE_TEST(DrawFarmBullets, EachListDrawsItsObjectAtTheBulletsMatricesAndAMissingObjectDrawsNothing)
{
    InFreshProcess([] {
        StartDrawing();
        NamedScene scene({"berrix", "ammo"});
        scene.Drawable();
        ResetFarmBullets();
        const KHMTX gun = GunMatrix(0, 0, 0);
        // The two places differ in x and z, so the matrices also show that the bullets are drawn
        // in list order.
        const KHVEC at[2] = {{1, 2, 10}, {-1, 2, 12}}, still = {};
        AddFarmBullet(&gun, &at[0], &still, PLAYER);
        AddFarmBullet(&gun, &at[1], &still, PLAYER);
        AddFarmBullet(&gun, &at[0], &still, ENEMY);
        const struct {
            bool ammo;
            size_t enemy_drawn;
        } cases[] = {{true, 1}, {false, 0}};
        for (const auto &c : cases) {
            SCOPED_TRACE(c.ammo ? "both objects" : "the enemy's object missing");
            ObjTab[OBJ_BERRIX].handle = {&scene.scene, scene.Special("berrix")};
            // Slot 21 is the enemy bullet's object. An empty handle stands for a level that lacks
            // it.
            ObjTab[21].handle = c.ammo ? KHSPECIALHANDLE{&scene.scene, scene.Special("ammo")} : KHSPECIALHANDLE{};
            // Forgets the draws of the previous case; otherwise the second pass would count four
            // fruit.
            scene.Reset();
            DrawFarmBullets();
            std::vector<KHMTX> fruit = scene.DrawnAt("berrix");
            ASSERT_EQ(fruit.size(), 2u);
            for (int i = 0; i < 2; i++) {
                EXPECT_EQ(fruit[i].m[0][0], 0.5f);
                EXPECT_EQ(fruit[i].m[3][0], at[i].x);
                EXPECT_EQ(fruit[i].m[3][2], at[i].z);
            }
            EXPECT_EQ(scene.DrawnAt("ammo").size(), c.enemy_drawn);
        }
        // The handles point into the local scene, so they are emptied before it is destroyed.
        ObjTab[OBJ_BERRIX].handle = ObjTab[21].handle = {};
    });
}

// ---- the zeppelin

struct Zeppelin : testing::Test {
    const KHVEC start = {-50, 50, -44};

    void SetUp() override
    {
        memset(&PlayerGlider, 0, sizeof PlayerGlider);
        PlayerGlider.carried = 1;
        // Pitch and roll start away from zero so that the carry can be seen to level the glider.
        PlayerGlider.pitch = 10;
        PlayerGlider.roll = -20;
        Level_GliderCeiling = Level_GliderCurrentCeiling = 66;
        ResetGameSfx();
        ClearSoundBatch();
        // Speed 22 and a carry of 2.5 seconds, which is 150 steps of a sixtieth. It comes last,
        // after the glider has been cleared and marked as carried.
        InitPlane(&start, 22.0f, 2.5f);
    }
};

TEST_F(Zeppelin, CarriesTheGliderFor150StepsReleasesItOnTheNextAndIsGone60StepsLater)
{
    EXPECT_EQ(PlayerPlane.active, 1);
    EXPECT_EQ(PlayerPlane.state, PLANE_CARRYING);
    EXPECT_EQ(PlayerPlane.vel.z, -22.0f);
    for (int step = 1; step <= 150; step++) {
        MovePlane(&PlayerPlane);
        ASSERT_EQ(PlayerGlider.carried, 1) << "step " << step;
        // The ceiling is held at 36 during the carry, below the level's own 66.
        ASSERT_EQ(Level_GliderCurrentCeiling, 36.0f) << "step " << step;
        ASSERT_EQ(PlayerGlider.pitch, 0.0f);
        ASSERT_EQ(PlayerGlider.roll, 0.0f);
        ASSERT_EQ(PlayerGlider.pos.z, PlayerPlane.pos.z) << "under the zeppelin";
        ASSERT_EQ(GliderAutoPosition.z, PlayerPlane.pos.z);
        ASSERT_EQ(PlayerGlider.vel.z, -22.0f) << "with its velocity";
        ASSERT_TRUE(SoundsQueued().empty()) << "step " << step;
    }
    // 2.5 seconds at 22 a second is 55 units, so z goes from -44 to -99. The tolerance covers the
    // rounding of 150 additions.
    EXPECT_NEAR(PlayerPlane.pos.z, -44 - 22 * 2.5f, 1e-3f);
    // Step 150 only changes the state. The glider is still carried until the next call carries out
    // the release.
    EXPECT_EQ(PlayerPlane.state, PLANE_RELEASE) << "the carry ends on step 150";

    KHVEC held = PlayerGlider.pos;
    MovePlane(&PlayerPlane);
    EXPECT_EQ(PlayerGlider.carried, 0) << "released on step 151";
    EXPECT_EQ(PlayerGlider.returning, 1);
    EXPECT_EQ(SoundsQueued(), std::vector<int>{58});
    EXPECT_EQ(PlayerGlider.pos.z, held.z) << "the glider is left to fly";

    // Steps 1 to 59 after the release are still flying off; the call after the loop is the 60th.
    for (int step = 1; step < 60; step++) {
        MovePlane(&PlayerPlane);
        ASSERT_EQ(PlayerPlane.state, PLANE_FLYING_OFF) << step << " steps after the release";
    }
    MovePlane(&PlayerPlane);
    EXPECT_EQ(PlayerPlane.state, PLANE_GONE) << "60 steps after the release";
    // Being gone and being inactive are separate steps: this extra call is the one that clears
    // active.
    MovePlane(&PlayerPlane);
    EXPECT_EQ(PlayerPlane.active, 0);
    KHVEC parked = PlayerPlane.pos;
    MovePlane(&PlayerPlane);
    EXPECT_EQ(PlayerPlane.pos.z, parked.z) << "an inactive zeppelin stays put";
    EXPECT_EQ(PlayerGlider.carried, 0);
}

TEST_F(Zeppelin, AnInactiveZeppelinLeavesTheGliderAlone)
{
    // Only the active flag is cleared. The glider's values are those of the set-up, so any change
    // would come from MovePlane.
    PlayerPlane.active = 0;
    MovePlane(&PlayerPlane);
    EXPECT_EQ(PlayerGlider.carried, 1);
    EXPECT_EQ(PlayerGlider.pitch, 10.0f);
    EXPECT_EQ(Level_GliderCurrentCeiling, 66.0f);
}

// ---- the fire-fly start

TEST(FireFlyReset, PlacesTheGliderOverTheArenaAndStartsTheCameraBehindIt)
{
    memset(&PlayerGlider, 0, sizeof PlayerGlider);
    // The values set from here to the camera mode are all ones the start must replace, so a field
    // it forgot would show up.
    PlayerGlider.carried = PlayerGlider.dead = 1;
    PlayerGlider.yaw = 90;
    LevelResetTimer = GliderCamHighTimer = 5;
    // The start copies the creature's size into the player's object, which the cyl_top and
    // radius_eff checks read back.
    CData[GLIDER].y_bot = -0.5f;
    CData[GLIDER].y_top = 0.5f;
    CData[GLIDER].radius = 1.0f;
    GameCam.mode = CAM_FLYING;

    FireFlyReset();
    EXPECT_FLOAT_EQ(Level_GliderCentreX, 40.32f);
    EXPECT_FLOAT_EQ(Level_GliderCentreZ, 52.09f);
    EXPECT_EQ(Level_GliderRadius, 65.0f);
    EXPECT_EQ(Level_GliderFloor, 15.0f);
    EXPECT_EQ(Level_GliderCeiling, 25.0f);
    EXPECT_EQ(Level_GliderCurrentCeiling, 25.0f);
    EXPECT_EQ(Level_GliderSpeed, 8.0f);
    EXPECT_EQ(Level_DeadTime, 8.0f);
    EXPECT_EQ(LevelResetTimer, 0);
    EXPECT_EQ(GliderCamHighTimer, 0);

    EXPECT_EQ(PlayerGlider.creature, player);
    EXPECT_FLOAT_EQ(PlayerGlider.pos.y, 18.65f);
    EXPECT_EQ(PlayerGlider.health, 100);
    EXPECT_EQ(PlayerGlider.carried, 0) << "no zeppelin here";
    EXPECT_EQ(PlayerGlider.dead, 0);
    EXPECT_EQ(PlayerGlider.yaw, 0.0f);
    for (signed char poi : PlayerGlider.smoke_poi)
        EXPECT_EQ(poi, 127);
    EXPECT_EQ(player->obj.cyl_top, 0.5f);
    EXPECT_EQ(player->obj.radius_eff, 1.0f);

    // The camera starts at the arena's centre in x, 2 above the glider (18.65 + 2) and 5 further
    // along z than the centre (52.09 + 5).
    EXPECT_FLOAT_EQ(GameCam.mtx.m[3][0], 40.32f);
    EXPECT_FLOAT_EQ(GameCam.mtx.m[3][1], 20.65f);
    EXPECT_FLOAT_EQ(GameCam.mtx.m[3][2], 57.09f);
    EXPECT_EQ(GameCam.mode, CAM_NONE);
}

TEST(ProcessFireFlyLevel, RunsTheStartOnce)
{
    AlreadyInitLevel = 0;
    ProcessFireFlyLevel();
    EXPECT_EQ(AlreadyInitLevel, 1);
    // A marker: a second start would put the health back to 100.
    PlayerGlider.health = 3;
    ProcessFireFlyLevel();
    EXPECT_EQ(PlayerGlider.health, 3) << "not again";
}
