// One flight on the fixture world with pad 0 scripted, frame by frame in the
// frame loop's order: carried in under the zeppelin and released, the gun
// breaking a crate, bursting a balloon and starting the clock's trial, a
// barrel roll, a tornado knock, then enemy fire, the dead spiral and the
// wreck.
#include "demogame/berrix.h"
#include "demogame/crate_draw.h"
#include "demogame/crate_type.h"
#include "demogame/tests/gliderworld.h"
#include "demogame/tests/lonecrate.h"
#include "demogame/vehicle_bullets.h"
#include "demogame/vehicle_plane.h"

#include <cmath>
#include <cstring>

enum { CROSS = 0x40, R1 = 0x08, FLIGHT_LIMIT = 1200 };
// Released 57 units short of the arena's centre, heading away from it.
static const KHVEC ZEPPELIN_START = {40.0f, 20.0f, 50.0f};
// Frames of a shot's flight to its target: about 5 units on, far enough
// that the rider does not reach the target first.
enum { TARGET_FRAMES = 6 };

struct GliderFlight : GliderWorld {
    KHVEC clock = {};

    void SetUp() override
    {
        GliderWorld::SetUp();
        ResetFarmBullets();
        memset(Crate, 0, sizeof Crate);
        memset(CrateGroup, 0, sizeof CrateGroup);
        CRATEGROUPCOUNT = CRATECOUNT = 0;
        InitCrateExplosions();
        NEWBERRIXS = 0;
        cpRAIL = cpALONG = -1;
        GameMode = 1;
        PlayerGlider.carried = 1;
        InitPlane(&ZEPPELIN_START, 22.0f, 2.5f);
    }
    void TearDown() override { pos_CLOCK = nullptr; }

    // The player's vehicle, then the level's zeppelin and bullets; the
    // rider's gun point is posed with the glider as the drawing would, and
    // the camera keeps the glider's placed sounds within earshot.
    void Frame(unsigned int buttons = 0, int stick_x = STICK_CENTRED, int stick_y = STICK_CENTRED)
    {
        KhMtxSetTranslation(&player->poi_mtx[0], &PlayerGlider.pos);
        KhMtxSetTranslation(&global_camera.mtx, &PlayerGlider.pos);
        Step(stick_x, stick_y, buttons);
        MovePlane(&PlayerPlane);
        ProcessFarmBullets();
    }

    // Cross held until a bullet leaves the gun: where that bullet will be
    // `frames` frames on, or nowhere (y at TERR_NO_HEIGHT) when none left.
    KHVEC InTheLineOfFire(int frames)
    {
        enum { NEW_SHOT_LIFE = 179 }; // moved once since it was fired
        for (int frame = 0; frame < 10; frame++) {
            Frame(CROSS);
            for (int k = 0; k < UsedFarmBulletNum; k++) {
                const Bullet *b = UsedFarmBulletList[k];
                if (b->life == NEW_SHOT_LIFE)
                    return {b->mtx.m[3][0] + b->vel.x * frames, b->mtx.m[3][1] + b->vel.y * frames,
                            b->mtx.m[3][2] + b->vel.z * frames};
            }
        }
        return {0, TERR_NO_HEIGHT, 0};
    }

    // Cross held until the condition holds; the frames it took, or -1.
    template <typename DONE> int FireUntil(DONE done, int limit = 60)
    {
        for (int frame = 1; frame <= limit; frame++) {
            Frame(CROSS);
            if (done())
                return frame;
        }
        return -1;
    }
};

TEST_F(GliderFlight, FromTheZeppelinsReleaseThroughGunfireRollsAndAKnockToTheWreck)
{
    // Carried: no gun, the zeppelin's ceiling.
    for (int frame = 1; frame <= 150; frame++) {
        Frame(CROSS);
        ASSERT_EQ(PlayerGlider.carried, 1) << "frame " << frame;
        ASSERT_EQ(UsedFarmBulletNum, 0) << "frame " << frame;
        ASSERT_EQ(Level_GliderCurrentCeiling, 36.0f);
    }
    Frame();
    ASSERT_EQ(PlayerGlider.carried, 0) << "released on frame 151";
    EXPECT_EQ(PlayerGlider.returning, 1);
    EXPECT_EQ(SoundsQueued(), std::vector<int>{58});

    // Turned back towards the arena's centre.
    int frames = 0;
    while (PlayerGlider.returning && frames++ < FLIGHT_LIMIT)
        Frame();
    ASSERT_EQ(PlayerGlider.returning, 0) << "faces the centre";
    EXPECT_EQ(PlayerPlane.active, 0) << "the zeppelin has flown off";

    // The gun: a crate, a balloon and the clock each set in a shot's path.
    KHVEC at = InTheLineOfFire(TARGET_FRAMES);
    ASSERT_NE(at.y, TERR_NO_HEIGHT) << "the gun fires";
    CrateRecord *crate = AddLoneCrate(CRATE_PLAIN, at.x, at.y - CRATE_HALF, at.z);
    ASSERT_GT(FireUntil([&] { return crate->on == 0; }), 0) << "the crate broken";
    EXPECT_GE(NEWBERRIXS, 1) << "its fruit sent to the HUD";
    NEWBERRIXS = 0;

    at = InTheLineOfFire(TARGET_FRAMES);
    CrateRecord *floating = AddLoneCrate(CRATE_PLAIN, at.x, at.y - CRATEBALLOONOFFSET, at.z);
    floating->flags = CRATE_FLAG_FLOATING | CRATE_FLAG_FALLS;
    ASSERT_GT(FireUntil([&] { return !(floating->flags & CRATE_FLAG_FLOATING); }), 0) << "the balloon burst";
    EXPECT_EQ(floating->on, 1) << "the crate falls whole";
    EXPECT_GE(NEWBERRIXS, 1);

    clock = InTheLineOfFire(TARGET_FRAMES);
    pos_CLOCK = &clock;
    clock_ok = 1;
    Game.level[Level].progress = LP_CRYSTAL;
    bool clock_heard = false;
    ASSERT_GT(FireUntil([&] {
                  for (int row : SoundsQueued())
                      clock_heard |= row == 63;
                  return TimeTrial == 1;
              }),
              0)
        << "the clock shot";
    EXPECT_TRUE(clock_heard);
    EXPECT_GT(UsedFarmBulletNum, 0) << "the rest of the burst still flies";

    // A barrel roll: the heading held from start to end.
    Frame(R1);
    ASSERT_EQ(PlayerGlider.roll_state, 3);
    EXPECT_EQ(SoundsQueued(), std::vector<int>{59});
    float heading = PlayerGlider.yaw;
    frames = 0;
    while (PlayerGlider.roll_state != 0 && frames++ < FLIGHT_LIMIT) {
        Frame();
        ASSERT_EQ(PlayerGlider.yaw, heading) << "frame " << frames << " of the roll";
    }
    EXPECT_EQ(PlayerGlider.roll_state, 0) << "the roll ended";
    EXPECT_EQ(PlayerGlider.roll, 0.0f);

    // A tornado of strength 1.37: 18 points and a second's stun.
    ASSERT_EQ(PlayerGlider.health, 100);
    PlayerGlider.in_wind = 1;
    PlayerGlider.wind = 1.37f;
    Frame();
    PlayerGlider.in_wind = 0;
    EXPECT_EQ(PlayerGlider.health, 82);
    EXPECT_EQ(SoundsQueued(), std::vector<int>{59});

    // Enemy fire where the glider flies, a point a hit, until it dies; the
    // knock's throw carries it past some of the shots.
    const KHMTX still_gun = khmtx_identity;
    const KHVEC still = {};
    frames = 0;
    while (!PlayerGlider.dead && frames++ < FLIGHT_LIMIT) {
        int health = PlayerGlider.health;
        AddFarmBullet(&still_gun, &PlayerGlider.pos, &still, 1);
        Frame();
        ASSERT_GE(PlayerGlider.health, health - 1) << "frame " << frames << " of the enemy's fire";
    }
    ASSERT_EQ(PlayerGlider.dead, 1);
    EXPECT_EQ(PlayerGlider.health, 0);
    EXPECT_GE(frames, 82);

    // The dead spiral down to the wreck, the gun silent; the clock's trial
    // runs, so the wreck restarts it and costs no life.
    frames = 0;
    bool wreck_heard = false;
    while (!PlayerGlider.wreck && frames++ < FLIGHT_LIMIT) {
        int flying = UsedFarmBulletNum;
        Frame(CROSS);
        ASSERT_LE(UsedFarmBulletNum, flying) << "no shot while dead";
        for (int row : SoundsQueued())
            wreck_heard |= row == 53;
    }
    ASSERT_NE(PlayerGlider.wreck, 0) << "wrecked";
    EXPECT_TRUE(wreck_heard);
    EXPECT_LT(PlayerGlider.pos.y, 6.0f);
    EXPECT_EQ(FarmResetTimer, 60);
    EXPECT_EQ(plr_lives.count, 3);
    EXPECT_EQ(new_mode, GameMode);
    KHVEC wreck = PlayerGlider.pos;
    Frame();
    EXPECT_EQ(PlayerGlider.wreck, 60) << "exploded on the next frame";
    EXPECT_EQ(PlayerGlider.pos.y, wreck.y) << "the wreck hangs where it hit";
}
