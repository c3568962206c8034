// The farm level: its reset and the reset's guard, the reset timer, the
// respawn rule (attempts counted at the link), the glider levels' hook with
// the fire-fly start after a restart, and a seeded run of the level's
// processor side until the glider's bullets have burst every blimp.
#include "demogame/camera.h"
#include "demogame/creature.h"
#include "demogame/game.h"
#include "demogame/level.h"
#include "demogame/mainloop.h"
#include "demogame/tests/soundbatch.h"
#include "demogame/vehicle.h"
#include "demogame/vehicle_bullets.h"
#include "demogame/vehicle_farm.h"
#include "demogame/vehicle_glider.h"
#include "demogame/vehicle_hova.h"
#include "demogame/vehicle_midair.h"
#include "demogame/vehicle_plane.h"
#include "demogame/vehicle_zoffa.h"
#include "khmath/khtrig.h"
#include "khps2/ps2ctl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

// Respawn attempts, and a result forced on them while force_restart is set.
static int restart_attempts;
// A flag apart from the pointer, because a null forced_point is itself a result: it means no
// restart point was found.
static bool force_restart;
static const float *forced_point;
// The linker binds this name to the game's own function, so the real search still runs when no
// result is forced.
extern "C" const float *__real__Z21FindZoffaRestartPointv(void);
extern "C" const float *__wrap__Z21FindZoffaRestartPointv(void)
{
    // Counted before the choice, so real and forced searches both add to the attempts.
    restart_attempts++;
    return force_restart ? forced_point : __real__Z21FindZoffaRestartPointv();
}

// SOME_LEVEL is a level for which the glider hook runs neither start.
enum { FARM = 13, FIREFLY = 18, SOME_LEVEL = 2 };

static bool Finite(const KHVEC &v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

class FarmLevel : public testing::Test {
protected:
    // Stays zeroed, so the glider gets no input from the player.
    KHPAD pad = {};

    void SetUp() override
    {
        KhTrigInit();
        // A fixed seed makes each run draw the same random numbers.
        game_rand = 1234;
        // A pending change would make the FarmReset below do nothing.
        new_level = new_mode = -1;
        Level = FARM;
        Paused = 0;
        player = &Character[0];
        *player = {};
        AlreadyInitFarm = 1; // the tests reset the level themselves
        FarmResetTimer = 0;
        restart_attempts = 0;
        force_restart = false;
        forced_point = nullptr;
        ClearSoundBatch();
        ResetGameSfx();
        // Last, because the reset reads the pending change and the player pointer set above.
        FarmReset();
    }

    // Goes through the hook shared by the glider levels, which picks its work by Level, so the
    // same helper serves the fire-fly test. It does not call MoveGlider.
    void Frame() { ProcessGliderLevel(&pad); }

    // State 0 is an inactive craft; every other state counts as active.
    int Active() const
    {
        int count = 0;
        for (const Zoffa &zoffa : EnemyZoffa)
            count += zoffa.state != 0;
        return count;
    }
};

TEST_F(FarmLevel, ResetSetsTheArenaCraftBlimpsBulletsAndZeppelin)
{
    EXPECT_EQ(Level_GliderCentreX, 0.0f);
    EXPECT_EQ(Level_GliderCentreZ, 0.0f);
    EXPECT_EQ(Level_GliderSpeed, 12.0f);
    EXPECT_EQ(Level_GliderFloor, 16.0f);
    EXPECT_EQ(Level_GliderCeiling, 66.0f);
    EXPECT_EQ(Level_GliderRadius, 140.0f);
    EXPECT_EQ(Level_DeadTime, 8.0f);
    EXPECT_EQ(GameCam.mtx.m[3][0], 50.0f);
    EXPECT_EQ(GameCam.mtx.m[3][1], 75.0f);
    EXPECT_EQ(GameCam.mtx.m[3][2], -140.0f);

    EXPECT_EQ(PlayerGlider.creature, player);
    EXPECT_EQ(PlayerGlider.health, 100);
    EXPECT_EQ(PlayerGlider.carried, 1);
    for (int slot = 0; slot < GLIDER_SMOKE_SLOTS; slot++)
        EXPECT_EQ(PlayerGlider.smoke_poi[slot], GLIDER_NO_POI);

    EXPECT_EQ(Active(), 4);
    for (int k = 0; k < ZOFFAS; k++) {
        SCOPED_TRACE(k);
        EXPECT_EQ(EnemyZoffa[k].state, 1);
        EXPECT_EQ(EnemyZoffa[k].pos.x, ZoffaStartPoints[k][0]);
        EXPECT_EQ(EnemyZoffa[k].pos.z, ZoffaStartPoints[k][2]);
        EXPECT_EQ(EnemyZoffa[k].respawn, 10.0f);
    }
    EXPECT_EQ(ZoffaTeleportIndx, 0);
    EXPECT_EQ(ZoffaCollisionCounter, 0);

    EXPECT_EQ(GetCurrentHovaBlimp(), 6);
    EXPECT_EQ(FreeFarmBulletNum, FARM_BULLETS);
    EXPECT_EQ(FreeEnemyFarmBulletNum, ENEMY_FARM_BULLETS);
    EXPECT_EQ(UsedFarmBulletNum + UsedEnemyFarmBulletNum, 0);

    EXPECT_EQ(PlayerPlane.active, 1);
    EXPECT_EQ(PlayerPlane.state, PLANE_CARRYING);
    EXPECT_EQ(PlayerPlane.pos.x, -50.0f);
    EXPECT_EQ(PlayerPlane.vel.z, -22.0f);
    // In seconds: the zeppelin carries the glider for 150 frames.
    EXPECT_EQ(PlayerPlane.timer, 2.5f);
}

TEST_F(FarmLevel, AResetWithAChangePendingIsIgnored)
{
    // A change of level alone, of mode alone and of both: each is enough to block the reset.
    struct Case {
        int new_level, new_mode;
    } cases[] = {{SOME_LEVEL, -1}, {-1, 1}, {21, 2}};
    for (const Case &t : cases) {
        SCOPED_TRACE(testing::Message() << t.new_level << " " << t.new_mode);
        // Three marks that a reset would undo, giving 1, 140 and 1. If they survive, the reset
        // returned before touching anything.
        HovaBlimp[0].active = 0;
        Level_GliderRadius = 65.0f;
        PlayerGlider.carried = 0;
        new_level = t.new_level;
        new_mode = t.new_mode;
        FarmReset();
        EXPECT_EQ(HovaBlimp[0].active, 0);
        EXPECT_EQ(Level_GliderRadius, 65.0f);
        EXPECT_EQ(PlayerGlider.carried, 0);
    }
    // With nothing pending the same call works, which shows that the guard caused the results
    // above.
    new_level = new_mode = -1;
    FarmReset();
    EXPECT_EQ(HovaBlimp[0].active, 1);
}

TEST_F(FarmLevel, TheFirstFrameOfTheRunAndTheResetTimerResetTheLevel)
{
    AlreadyInitFarm = 0;
    // A blimp switched off serves as the marker here: only a reset brings it back.
    HovaBlimp[4].active = 0;
    Frame();
    EXPECT_EQ(AlreadyInitFarm, 1);
    EXPECT_EQ(HovaBlimp[4].active, 1) << "the first frame resets";

    HovaBlimp[4].active = 0;
    FarmResetTimer = 60;
    // Runs 59 frames, which takes the timer from 60 to 1 without a reset; the next frame is the
    // one that reaches 0.
    for (int frame = 1; frame < 60; frame++)
        Frame();
    EXPECT_EQ(FarmResetTimer, 1);
    EXPECT_EQ(HovaBlimp[4].active, 0);
    Frame();
    EXPECT_EQ(FarmResetTimer, 0);
    EXPECT_EQ(HovaBlimp[4].active, 1) << "the 60th frame resets";
}

TEST_F(FarmLevel, ACraftKilledWhileCarriedKeepsItsTimerUntilTheRelease)
{
    // The level's step turns this flag into a shot-down craft within one frame.
    EnemyZoffa[2].explode = 1;
    Frame();
    ASSERT_EQ(EnemyZoffa[2].state, 0);
    float left = EnemyZoffa[2].respawn;
    EXPECT_EQ(left, 10.0f) << "shot down by a collision: the set-up's wait";
    // Ends when the zeppelin lets go. The timer has not moved even on the frame of the release
    // itself.
    while (PlayerGlider.carried)
        Frame();
    EXPECT_EQ(EnemyZoffa[2].respawn, 10.0f);
    Frame();
    EXPECT_NEAR(EnemyZoffa[2].respawn, 10.0f - 1.0f / 60, 1e-5f) << "counts once the glider is free";
}

TEST_F(FarmLevel, RespawnTriesOneCraftAFrameAndNoneWithFourActive)
{
    while (PlayerGlider.carried)
        Frame();
    // Starts the count afresh after the carry, so that only the ten frames below are measured.
    restart_attempts = 0;
    for (int frame = 0; frame < 10; frame++)
        Frame();
    EXPECT_EQ(restart_attempts, 0) << "four active";

    // Two craft are down with their waits already over, so both are due at once and the rule has
    // to choose.
    EnemyZoffa[1].state = EnemyZoffa[3].state = 0;
    EnemyZoffa[1].respawn = EnemyZoffa[3].respawn = 0.0f;
    // forced_point is still null from the set-up, so the search finds nothing and both craft stay
    // down.
    force_restart = true; // every point refused
    Frame();
    EXPECT_EQ(restart_attempts, 1) << "one attempt a frame, the first craft only";
    EXPECT_EQ(EnemyZoffa[3].state, 0);

    // Points clear of each other, as the real search only gives such: two
    // craft on one point would collide and swerve in the same frame.
    static float first[4] = {10, 30, 10, 45}, second[4] = {-60, 20, 60, 45};
    forced_point = first;
    Frame();
    EXPECT_EQ(restart_attempts, 2);
    EXPECT_EQ(EnemyZoffa[1].state, 1) << "the first inactive craft comes back";
    EXPECT_EQ(EnemyZoffa[3].state, 0) << "and only that one";
    // The other craft gets its own point, since the first is now taken by craft 1.
    forced_point = second;
    Frame();
    EXPECT_EQ(EnemyZoffa[3].state, 1);
    EXPECT_EQ(restart_attempts, 3);
}

TEST_F(FarmLevel, TheFireFlyStartRunsOnTheFirstFrameOfEachStartOfItsLevel)
{
    Level = FIREFLY;
    AlreadyInitLevel = 0;
    Frame();
    EXPECT_EQ(AlreadyInitLevel, 1);
    EXPECT_EQ(Level_GliderRadius, 65.0f);
    EXPECT_EQ(PlayerGlider.pos.x, 40.32f);
    EXPECT_EQ(PlayerGlider.carried, 0);

    // Marks that the start would wipe. The wreck timer surviving the next frame shows that the
    // start did not run.
    PlayerGlider.wreck = 30; // crashed
    PlayerGlider.pos = {1, 2, 3};
    Frame();
    EXPECT_EQ(PlayerGlider.wreck, 30) << "not again within the same start";

    // Clears AlreadyInitLevel, so the next frame runs the start again.
    ResetLevel(); // the restart after the wreck
    Frame();
    EXPECT_EQ(PlayerGlider.wreck, 0) << "the glider flies again";
    EXPECT_EQ(PlayerGlider.pos.x, 40.32f);
    EXPECT_EQ(PlayerGlider.health, 100);

    Level = SOME_LEVEL;
    AlreadyInitLevel = 0;
    Frame();
    EXPECT_EQ(AlreadyInitLevel, 0) << "another level runs neither start";
}

// The processor side of the level for 30 seconds: the glider, then the
// level's actors in the frame's order, nothing drawn. The test's gun puts a
// player bullet beside the first blimp left every 6th frame.
TEST_F(FarmLevel, ASeededRunBurstsEverySixBlimpsWithThePoolsWhole)
{
    InvincibilityCHEAT = 1;
    int burst_at = -1;
    // 1800 frames at sixty a second are the 30 seconds.
    for (int frame = 0; frame < 1800; frame++) {
        SCOPED_TRACE(frame);
        MoveGlider(player, &pad);
        Frame();
        // Each record is in either the free or the used list, so the two counts must add up to the
        // pool's size after every frame. A lost or doubled record shows here on the frame it
        // happens.
        ASSERT_EQ(FreeFarmBulletNum + UsedFarmBulletNum, FARM_BULLETS);
        ASSERT_EQ(FreeEnemyFarmBulletNum + UsedEnemyFarmBulletNum, ENEMY_FARM_BULLETS);
        ASSERT_TRUE(Finite(PlayerGlider.pos) && Finite(PlayerGlider.vel));
        for (const Zoffa &zoffa : EnemyZoffa)
            ASSERT_TRUE(Finite(zoffa.pos) && Finite(zoffa.vel) && std::isfinite(zoffa.yaw));
        for (const Blimp &blimp : HovaBlimp)
            ASSERT_TRUE(Finite(blimp.pos) && Finite(blimp.vel) && std::isfinite(blimp.yaw));
        for (int i = 0; i < UsedFarmBulletNum; i++)
            ASSERT_TRUE(std::isfinite(UsedFarmBulletList[i]->mtx.m[3][1]));
        for (int i = 0; i < UsedEnemyFarmBulletNum; i++)
            ASSERT_TRUE(std::isfinite(UsedEnemyFarmBulletList[i]->mtx.m[3][1]));

        // Remembers only the first frame without blimps; -1 means it never came.
        if (burst_at < 0 && GetCurrentHovaBlimp() == 0)
            burst_at = frame;
        // No shots while the zeppelin holds the glider. A bullet lives 180 frames, so one every
        // sixth frame keeps at most 30 of this gun's bullets out at a time.
        if (frame % 6 != 0 || PlayerGlider.carried)
            continue;
        for (const Blimp &blimp : HovaBlimp) {
            if (!blimp.active)
                continue;
            // Starts 4 units to the +z side and flies towards -z at 80 / 60, about 1.33 a frame,
            // so it reaches a blimp that stands still in three frames.
            const KHVEC muzzle = {blimp.pos.x, blimp.pos.y, blimp.pos.z + 4.0f};
            const KHVEC towards = {0, 0, -80};
            AddFarmBullet(&khmtx_identity, &muzzle, &towards, 0);
            // Only the first active blimp is shot at, so they go down in array order.
            break;
        }
    }
    InvincibilityCHEAT = 0;
    EXPECT_GE(burst_at, 0) << "every blimp burst";
    EXPECT_EQ(GetCurrentHovaBlimp(), 0);
    // The tornadoes end apart from their blimps, so they are checked on their own.
    for (const Tornado &tornado : TornadoList)
        EXPECT_EQ(tornado.active, 0) << "and every tornado faded";
}
