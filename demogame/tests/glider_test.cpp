// The glider flown over a small collision world with pad 0 scripted: stick
// shaping, the gun's cadence, barrel rolls, tornado knocks, bullet hits,
// the wreck and its life rules, damage smoke, the chase camera and the
// first call's report. The bullet pools, debris and model drawing are
// recorded through wrappers.
#include "demogame/camera.h"
#include "demogame/crate_query.h"
#include "demogame/crate_type.h"
#include "demogame/creature_anim.h"
#include "demogame/objtab.h"
#include "demogame/tests/gliderworld.h"
#include "host/testsupport/consoletest.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Checks the glider one behaviour at a time, mostly from tables of cases in which PlaceGlider puts
// the glider back before each row is applied. A test sets fields of the global PlayerGlider, runs
// a frame through Step or calls a single routine such as ControlGlider, MoveGlider or GliderCam,
// then reads back the fields, the queued sounds and what the wrappers recorded. The wrappers stand
// in for the bullet, debris and model calls and share file-level counters and lists with the
// tests. Those outlive a test, so the fixture empties them in SetUp, and a loop that counts per
// row or per frame must clear them itself.
enum {
    SFX_LIFE = 2,
    SFX_WRECK = 53,
    SFX_BULLET_HIT = 54,
    SFX_WHOOSH = 59,
    SFX_CLOCK = 63,
    SFX_GUN = 68,
    DEBRIS_EXPLOSION = 23,
    DEBRIS_SPLAT = 25,
    DEBRIS_FLAME = 27,
};

// The player's pool as the gun sees it: how many bullets are free, and the
// shots taken.
struct Shot {
    // Carries the bullet's scale as well as its orientation; the cadence test reads a scale of 0.5
    // back out of it.
    KHMTX matrix;
    KHVEC position, direction;
    // Passed through from the caller: the player's gun is expected to give 0, while the collision
    // wrapper answers to 1 for the enemy's side.
    int enemy;
};
// Counts down with each shot and is not refilled by the wrappers, so a test gets 64 shots unless
// it sets the number itself.
static int free_bullets = 64;
static std::vector<Shot> shots;
static int enemy_hits; // hits the enemy's bullets score, one per call
// One radius for each collision query that matches the glider's expected arguments, whether or not
// it scored, so its length also tells how many times the glider asked.
static std::vector<float> hit_radii;
struct Debris {
    int row;
    KHVEC at;
};
static std::vector<Debris> debris;
static std::vector<KHMTX> glider_draws;

extern "C" {
// The linker's --wrap option sends calls for a symbol to __wrap_ plus that symbol. The rest of the
// name is therefore the C++ mangled name, parameter types included, and extern "C" keeps it
// exactly as spelled. Changing the real function's signature means changing this name and the wrap
// option with it.
int __wrap__Z13AddFarmBulletPK5KHMTXPK5KHVECS4_i(const KHMTX *m, const KHVEC *at, const KHVEC *dir, int enemy)
{
    // Returning 0 without recording plays the part of a full pool; the gun has to take that as no
    // shot fired, with no sound and no wait.
    if (free_bullets == 0)
        return 0;
    free_bullets--;
    shots.push_back({*m, *at, *dir, enemy});
    return 1;
}

int __wrap__Z18CollideFarmBulletsPK5KHVECiiff(const KHVEC *, int enemy, int rigid, float radius, float height)
{
    // Queries with other arguments score nothing and leave no trace, so a change in how the glider
    // asks shows up as missing hits in the damage test.
    if (enemy != 1 || rigid != 0 || height != 1.0f)
        return 0;
    hit_radii.push_back(radius);
    if (enemy_hits == 0)
        return 0;
    // A hit is used up by the call that scores it: with enemy_hits at 1, one query hits and the
    // next misses.
    enemy_hits--;
    return 1;
}

void __wrap__Z13AddGameDebrisiPK5KHVEC(int row, const KHVEC *at) { debris.push_back({row, *at}); }
void __wrap__Z14AddGameDebris2iPK5KHVECitt(int row, const KHVEC *at, int shots_count, unsigned short zrot,
                                           unsigned short yrot)
{
    // Just single, unrotated bursts are recorded. A caller that passed another count or an angle
    // would make the DebrisCount checks come up short.
    if (shots_count == 1 && zrot == 0 && yrot == 0)
        debris.push_back({row, *at});
}

int __wrap__Z18DrawCharacterModelP14CharacterModelP8CreaturePK5KHMTXS5_iS5_i(CharacterModel *, Creature *,
                                                                             const KHMTX *world, const KHMTX *shadow,
                                                                             int draw, const KHMTX *mirror, int)
{
    // Keeps plain visible draws and skips calls with a shadow or mirror matrix, so one drawn
    // glider adds one entry.
    if (draw && !shadow && !mirror)
        glider_draws.push_back(*world);
    return 1;
}
}

static int Count(const std::vector<int> &rows, int row) { return (int)std::count(rows.begin(), rows.end(), row); }
static int DebrisCount(int row)
{
    // Counts over everything recorded since the last clear, not over the last frame.
    return (int)std::count_if(debris.begin(), debris.end(), [row](const Debris &d) { return d.row == row; });
}

// Gives each test the world of GliderWorld with empty recorders. The base SetUp runs first, so
// anything recorded while it builds the world is thrown away too.
struct Glide : GliderWorld {
    Glider *g = &PlayerGlider;
    void SetUp() override
    {
        GliderWorld::SetUp();
        free_bullets = 64;
        shots.clear();
        enemy_hits = 0;
        hit_radii.clear();
        debris.clear();
        glider_draws.clear();
    }
};

// Stick shaping

TEST_F(Glide, TheStickHasADeadZoneAndReachesFullJustShortOfTheRim)
{
    // Offsets are from the centre at 127. 31 units off still reads 0, and 126 units reads just
    // under 1. The vertical axis is turned over, so y = 0 gives +1. The corner (255, 255) is 128
    // units off on both axes, yet the result keeps length 1: 0.70711 on each axis.
    const struct {
        int x, y;
        float stick_x, stick_y;
    } cases[] = {
        {127 + 31, 127, 0, 0},      {127, 127 - 31, 0, 0},          {127 + 126, 127, 0.99875f, 0},
        {127 - 126, 127, -0.99875f, 0}, {127, 127 - 126, 0, 0.99875f}, {127, 127 + 126, 0, -0.99875f},
        {127 + 127, 127, 1, 0},     {0, 127, -1, 0},                {127, 0, 0, 1},
        {127, 255, 0, -1},          {255, 255, 0.70711f, -0.70711f},
    };
    for (const auto &c : cases) {
        ReadPad(c.x, c.y);
        ControlGlider(g, pad);
        EXPECT_NEAR(g->stick_x, c.stick_x, 1e-5f) << c.x << ", " << c.y;
        EXPECT_NEAR(g->stick_y, c.stick_y, 1e-5f) << c.x << ", " << c.y;
    }

    // Full right stick, so a reading of 0 below means the input was dropped and not that there was
    // none. Carried is cleared before the stun is set, so each check has a single cause.
    ReadPad(255, 127);
    g->carried = 1;
    ControlGlider(g, pad);
    EXPECT_EQ(g->stick_x, 0.0f) << "no input while carried";
    g->carried = 0;
    g->stun = 0.5f;
    ControlGlider(g, pad);
    EXPECT_EQ(g->stick_x, 0.0f) << "no input while stunned";
}

TEST_F(Glide, PushingTheStickUpDivesAndTheBandsBoundThePitch)
{
    // The bounds work in a band of 1.3 units inside the floor at 15 and the ceiling, at 10 degrees
    // per unit. At 15.3 the least pitch is (16.3 - 15.3) * 10 = 10. In the last row the ceiling of
    // 16 starts its band at 14.7 and allows at most -(15.3 - 14.7) * 10 = -6, but the floor's
    // bound is applied after it, so the target is 10.
    const struct {
        const char *what;
        float y, ceiling;
        int stick_y;
        float target;
    } cases[] = {
        {"full up dives", 20, 25, 0, -40},
        {"full down climbs", 20, 25, 255, 40},
        {"near the floor the least pitch rises", 15.3f, 25, 0, (15 + 1.3f - 15.3f) * 10},
        {"near the ceiling the greatest pitch falls", 24.7f, 25, 255, -(24.7f - 23.7f) * 10},
        {"the greater bound first, then the least", 15.3f, 16, 127, (15 + 1.3f - 15.3f) * 10},
    };
    for (const auto &c : cases) {
        PlaceGlider({40, c.y, 52}, 0);
        Level_GliderCurrentCeiling = c.ceiling;
        ReadPad(127, c.stick_y);
        ControlGlider(g, pad);
        EXPECT_NEAR(g->target_pitch, c.target, 1e-4f) << c.what;
    }

    // The ceiling of 36 belongs to the carried flight. A glider let go high up keeps it until it
    // has come down, otherwise it would find itself far above the level's 25 at once.
    PlaceGlider({40, 40, 52}, 0);
    Level_GliderCurrentCeiling = 36;
    ControlGlider(g, pad);
    EXPECT_EQ(Level_GliderCurrentCeiling, 36.0f) << "above the carried ceiling's band it holds";
    g->pos.y = 20;
    ControlGlider(g, pad);
    EXPECT_EQ(Level_GliderCurrentCeiling, 25.0f) << "below it the level's ceiling returns";
}

// The gun

TEST_F(Glide, HoldingCrossFiresEverySixthFrameFromTheRidersFirstPoint)
{
    // Row 3 of the matrix holds the translation, so these three distinct values show that the shot
    // starts at the rider's point 0 and not at the glider's own position.
    player->poi_mtx[0].m[3][0] = 1, player->poi_mtx[0].m[3][1] = 2, player->poi_mtx[0].m[3][2] = 3;
    std::vector<int> fired, gun_sounds;
    // The wait after a shot is 0.1 s, which is six frames of 1/60 s, so 24 frames hold four shots.
    for (int frame = 0; frame < 24; frame++) {
        size_t before = shots.size();
        Step(127, 127, KHPAD_CROSS);
        if (shots.size() > before)
            fired.push_back(frame);
        if (Count(SoundsQueued(), SFX_GUN))
            gun_sounds.push_back(frame);
    }
    // Both lists must match: a sound without a shot, or a shot without its sound, breaks the
    // second comparison.
    EXPECT_EQ(fired, (std::vector<int>{0, 6, 12, 18}));
    EXPECT_EQ(gun_sounds, fired);
    for (const Shot &s : shots) {
        EXPECT_EQ(s.enemy, 0);
        EXPECT_FLOAT_EQ(s.position.x, 1);
        EXPECT_FLOAT_EQ(s.position.y, 2);
        EXPECT_FLOAT_EQ(s.position.z, 3);
        // level, heading 0: forward is -Z at half the aim's 100
        EXPECT_LE(fabsf(s.direction.x), 2.0f);
        EXPECT_LE(fabsf(s.direction.y), 1.0f);
        EXPECT_NEAR(s.direction.z, -50.0f, 1e-3f);
        KHVEC scale;
        KhMtxGetScale(&scale, &s.matrix);
        EXPECT_NEAR(scale.x, 0.5f, 1e-5f);
    }
}

TEST_F(Glide, AFullPoolFiresNothingAndTheNextFreeBulletFiresAtOnce)
{
    // A failed shot must leave fire_wait at 0. If the wait were charged anyway, the bullet freed
    // below could come up to six frames late.
    free_bullets = 0;
    for (int frame = 0; frame < 5; frame++) {
        Step(127, 127, KHPAD_CROSS);
        EXPECT_EQ(g->fire_wait, 0.0f) << frame;
        EXPECT_EQ(Count(SoundsQueued(), SFX_GUN), 0) << frame;
    }
    EXPECT_TRUE(shots.empty());
    free_bullets = 1;
    Step(127, 127, KHPAD_CROSS);
    EXPECT_EQ(shots.size(), 1u);
    // The exact 0.1 shows that the wait is set after the frame's countdown, since a countdown
    // afterwards would have taken 1/60 from it.
    EXPECT_EQ(g->fire_wait, 0.1f);
}

TEST_F(Glide, NoGunWhileCarriedOrDead)
{
    const struct {
        const char *what;
        int carried, dead;
    } cases[] = {{"carried", 1, 0}, {"dead", 0, 1}};
    for (const auto &c : cases) {
        PlaceGlider({40, 40, 52}, 0);
        g->carried = c.carried;
        g->dead = c.dead;
        // Eight frames outlast the six-frame cadence, so a gun that was merely waiting would fire
        // within the loop.
        for (int frame = 0; frame < 8; frame++)
            Step(127, 127, KHPAD_CROSS);
        EXPECT_TRUE(shots.empty()) << c.what;
    }
}

// Barrel rolls

TEST_F(Glide, RollStartsOnTheShouldersWhenFree)
{
    // The sign of roll_state is the direction and its size counts down from 3 to 0. A press in the
    // same direction restarts a roll in state 1 or -1, while the opposite shoulder leaves it
    // alone. Stun, returning and a place outside the arena block a start.
    const struct {
        const char *what;
        int state;
        unsigned int button;
        float stun;
        int returning;
        KHVEC pos;
        int after;
        bool sound;
    } cases[] = {
        {"R1 level starts right", 0, KHPAD_R1, 0, 0, FIREFLY_START, 3, true},
        {"L1 level starts left", 0, KHPAD_L1, 0, 0, FIREFLY_START, -3, true},
        {"R1 in the last quarter restarts", 1, KHPAD_R1, 0, 0, FIREFLY_START, 3, true},
        {"L1 in the last quarter of a right roll", 1, KHPAD_L1, 0, 0, FIREFLY_START, 1, false},
        {"L1 in the last quarter restarts", -1, KHPAD_L1, 0, 0, FIREFLY_START, -3, true},
        {"R1 past the half turn", 2, KHPAD_R1, 0, 0, FIREFLY_START, 2, false},
        {"stunned", 0, KHPAD_R1, 0.5f, 0, FIREFLY_START, 0, false},
        {"returning", 0, KHPAD_R1, 0, 1, FIREFLY_START, 0, false},
        {"outside the arena", 0, KHPAD_R1, 0, 0, {40.32f + 70, 20, 52.09f}, 0, false},
    };
    for (const auto &c : cases) {
        PlaceGlider(c.pos, 0);
        g->roll_state = c.state;
        // Gives each state an angle that belongs to it, wrapped to half a turn either way: a right
        // roll at 320 degrees reads -40, in its last quarter, and one at 260 degrees reads -100.
        g->roll = c.state == 1 ? -40.0f : c.state == -1 ? 40.0f : c.state == 2 ? -100.0f : 0.0f;
        g->stun = c.stun;
        g->returning = c.returning;
        // The whoosh is counted per row, so sounds left over from the row before must go first.
        // ControlGlider is then called alone, which leaves the new state as the button set it.
        EmptySoundBatch();
        ResetGameSfx();
        ReadPad(127, 127, c.button);
        ControlGlider(g, pad);
        EXPECT_EQ(g->roll_state, c.after) << c.what;
        EXPECT_EQ(Count(SoundsQueued(), SFX_WHOOSH), c.sound ? 1 : 0) << c.what;
    }
}

TEST_F(Glide, ARollTurnsOnceWithTheHeadingFrozenAndDriftsSideways)
{
    for (int sign : {1, -1}) {
        PlaceGlider({40, 20, 52}, 30);
        g->speed = g->target_speed = -8;
        Step(127, 127, sign > 0 ? KHPAD_R1 : KHPAD_L1);
        ASSERT_EQ(g->roll_state, 3 * sign);
        // The first step has already turned the glider, so its roll opens the sum and the frame
        // count starts at 1.
        float turned = Rationalise360f(g->roll), last = g->roll, most_drift = 0;
        int frames = 1;
        // The bound of 600 ends the loop if the roll never does; the assertion after it then
        // reports that instead of the test hanging.
        for (; g->roll_state != 0 && frames < 600; frames++) {
            EXPECT_EQ(g->yaw, 30.0f) << "frame " << frames;
            EXPECT_FLOAT_EQ(g->target_speed, -8 * 0.125f);
            // Drift runs against the roll, negative for a right roll, so the extreme is the
            // minimum for one direction and the maximum for the other.
            most_drift = sign > 0 ? fminf(most_drift, g->drift) : fmaxf(most_drift, g->drift);
            EXPECT_LE(fabsf(g->drift), 10.0f);
            Step();
            // Wrapping each difference keeps the sum right where the angle jumps. From 175 to -175
            // the plain difference is -350, which wraps to the 10 degrees really turned.
            turned += Rationalise360f(g->roll - last);
            last = g->roll;
        }
        ASSERT_EQ(g->roll_state, 0) << "the roll ends";
        EXPECT_EQ(g->roll, 0.0f);
        EXPECT_NEAR(turned, 360.0f * sign, 0.01f) << "one whole turn";
        EXPECT_LT(frames, 120);
        EXPECT_GT(fabsf(most_drift), 5.0f) << "drifting towards 10 units/s against the roll";
        EXPECT_LT(most_drift * sign, 0.0f);
        Step();
        EXPECT_FLOAT_EQ(g->target_speed, -8.0f) << "cruise again";
    }
}

// Damage

TEST_F(Glide, ATornadoKnocksOncePerEntryAndTheStunShieldsReEntry)
{
    // A knock costs more with strength: 1.37 takes 18 points and 2.0 takes 25. Health stops at 0,
    // as in the third row, where 20 - 25 would be -5. For every row to be a first knock,
    // PlaceGlider has to clear the stun and the entry left by the row before.
    const struct {
        float wind;
        int health, after;
    } cases[] = {{1.37f, 100, 82}, {2.0f, 100, 75}, {2.0f, 20, 0}, {1.0f, 7, 0}};
    for (const auto &c : cases) {
        PlaceGlider({40, 20, 52}, 0);
        g->health = c.health;
        g->wind = c.wind;
        g->in_wind = 1;
        Step();
        EXPECT_EQ(g->health, c.after) << c.wind << " from " << c.health;
        EXPECT_EQ(Count(SoundsQueued(), SFX_WHOOSH), 1);
        EXPECT_EQ(g->stun, 1.0f);
    }

    PlaceGlider({40, 20, 52}, 0);
    g->wind = 2.0f;
    g->in_wind = 1;
    Step();
    Step(); // still inside: no second knock
    EXPECT_EQ(g->health, 75);
    // Leaving for one frame makes the next contact a new entry. The stun from the first knock is
    // still running, so the entry renews the stun to 1.0 but takes no health.
    g->in_wind = 0;
    Step();
    g->in_wind = 1;
    Step();
    EXPECT_EQ(g->health, 75) << "re-entry within the stun costs nothing";
    EXPECT_EQ(g->stun, 1.0f) << "but knocks again";
    g->in_wind = 0;
    int stunned = 0;
    for (; g->stun > 0 && stunned < 100; stunned++)
        Step();
    EXPECT_EQ(stunned, 60) << "one second of 60 steps";
    // With the stun run out, the same wind costs its full 25 again: 75 - 25 = 50.
    g->in_wind = 1;
    Step();
    EXPECT_EQ(g->health, 50);

    PlaceGlider({40, 20, 52}, 0);
    InvincibilityCHEAT = 1;
    g->wind = 2.0f;
    g->in_wind = 1;
    Step();
    EXPECT_EQ(g->health, 100) << "the cheat";
}

TEST_F(Glide, AKnockThrowsTheGliderAndSpinsItWhileStunned)
{
    g->wind = 2.0f;
    g->in_wind = 1;
    // Fixes the random numbers behind the throw, so its direction and speed are the same on every
    // run.
    game_rand = 7;
    float yaw = g->yaw;
    Step();
    float speed = KhVecMag(&g->vel);
    // The weakest throw at strength 2 is 2 * 45 = 90 units/s; the limit of 80 leaves room for the
    // easing within the same step.
    EXPECT_GT(speed, 2.0f * 40.0f) << "thrown at 45 to 60 units/s times the strength, then eased";
    EXPECT_NE(g->yaw, yaw);
    EXPECT_LE(fabsf(g->spin), 1200.0f);
    ReadPad(255, 127);
    ControlGlider(g, pad);
    EXPECT_EQ(g->stick_x, 0.0f) << "the stick is dead while stunned";
}

TEST_F(Glide, EnemyBulletsCostAPointAndSmokeAndHealthOutKills)
{
    enemy_hits = 1;
    Step();
    // A single entry means one query per step, with the glider's radius of 0.8.
    EXPECT_EQ(hit_radii, (std::vector<float>{0.8f}));
    EXPECT_EQ(g->health, 99);
    EXPECT_FLOAT_EQ(g->smoke, 0.5f);
    EXPECT_EQ(Count(SoundsQueued(), SFX_BULLET_HIT), 1);

    InvincibilityCHEAT = 1;
    enemy_hits = 1;
    Step();
    EXPECT_EQ(g->health, 99) << "the cheat";
    InvincibilityCHEAT = 0;

    // One point left, so the next hit is the one that kills. Smoke is then set to Level_DeadTime
    // instead of the short puff an ordinary hit gives.
    g->health = 1;
    enemy_hits = 1;
    Step();
    EXPECT_EQ(g->health, 0);
    EXPECT_EQ(g->dead, 1);
    EXPECT_EQ(g->smoke, Level_DeadTime);
    EXPECT_EQ(fabsf(g->spiral_dir), 0.0f) << "the spiral starts on the next control step";
    Step();
    // Either direction is allowed, hence the absolute value. From here the stick fields are
    // written by the spiral and not by the pad: 0.8 on one axis and half of spiral_dir on the
    // other.
    EXPECT_EQ(fabsf(g->spiral_dir), 1.0f);
    EXPECT_EQ(g->stick_y, 0.8f);
    EXPECT_EQ(g->stick_x, g->spiral_dir * 0.5f);
}

TEST_F(Glide, HitPointsCapAtAHundredAndTheHudReadsTheRidersGlider)
{
    // Each pick-up adds 25: 60 becomes 85, and 110 is cut to 100.
    g->health = 60;
    AddGliderHitPoints();
    EXPECT_EQ(GetGliderHealthPercentage(player), 85);
    AddGliderHitPoints();
    EXPECT_EQ(GetGliderHealthPercentage(player), 100);
    player->vehicle_data = nullptr;
    EXPECT_EQ(GetGliderHealthPercentage(player), 0) << "not riding yet";
}

// The ground

TEST_F(Glide, HittingTheGroundWrecksOnceWithItsLifeRules)
{
    // A wreck takes a life and asks for a restart by setting new_mode to the current mode. With no
    // lives left it asks for the game-over level instead, and during a time trial it restarts
    // without taking a life. A restart already asked for, or a frame count of 60 or less, prevents
    // the wreck altogether.
    const struct {
        const char *what;
        KHVEC pos;
        int frames, lives, trial, pending_mode;
        bool wrecks;
        int lives_after, new_level_after, new_mode_after;
    } cases[] = {
        {"below 6", {40, 5.9f, 52}, 61, 3, 0, -1, true, 2, -1, 1},
        {"into the field", {100, FIELD_Y + 0.5f, 100}, 61, 3, 0, -1, true, 2, -1, 1},
        {"high over the field", {100, FIELD_Y + 3, 100}, 61, 3, 0, -1, false, 3, -1, -1},
        {"no lives left", {40, 5, 52}, 61, 0, 0, -1, true, 0, LEVEL_GAMEOVER, -1},
        {"a time trial", {40, 5, 52}, 61, 3, 1, -1, true, 3, -1, 1},
        {"a restart pending", {40, 5, 52}, 61, 3, 0, 1, false, 3, -1, 1},
        {"the level's first 60 frames", {40, 5, 52}, 60, 3, 0, -1, false, 3, -1, -1},
    };
    for (const auto &c : cases) {
        PlaceGlider(c.pos, 0);
        g->speed = 0; // hovering where it was put
        GameMode = 1;
        // Together with the increment below this gives the step exactly c.frames: 59 + 1 = 60 is
        // still protected, while 60 + 1 = 61 wrecks.
        GameTimer.frames = c.frames - 1; // counted before the step's test
        plr_lives.count = (short)c.lives;
        // The life count is held in two places, and the checks below require a wreck to lower both
        // by the same amount.
        Game.lives = (unsigned char)c.lives;
        LivesLost = 0;
        TimeTrial = c.trial;
        new_level = -1;
        new_mode = c.pending_mode;
        FarmResetTimer = 0;
        GameTimer.frames++;
        EmptySoundBatch();
        ReadPad(127, 127);
        // Called directly because the timer has been advanced by hand above.
        MoveGlider(player, pad);
        EXPECT_EQ(g->wreck != 0, c.wrecks) << c.what;
        EXPECT_EQ(FarmResetTimer, c.wrecks ? 60 : 0) << c.what;
        EXPECT_EQ(Count(SoundsQueued(), SFX_WRECK), c.wrecks ? 1 : 0) << c.what;
        EXPECT_EQ(plr_lives.count, c.lives_after) << c.what;
        EXPECT_EQ(Game.lives, c.lives_after) << c.what;
        EXPECT_EQ(LivesLost, c.lives - c.lives_after) << c.what;
        EXPECT_EQ(new_level, c.new_level_after) << c.what;
        EXPECT_EQ(new_mode, c.new_mode_after) << c.what;
    }
    TimeTrial = 0;
}

TEST_F(Glide, TheWreckHangsAndExplodesOnTheNextFrameThenEverySixty)
{
    PlaceGlider({40, 5, 52}, 0);
    GameMode = 1;
    Step();
    ASSERT_EQ(g->wreck, 1);
    KHVEC where = g->pos;
    // A pending restart would itself block a second wreck, as the table in the life rules test
    // shows. Clearing it leaves the wreck state alone to guard the life count checked at the end.
    new_mode = -1; // the restart is not carried out here: nothing wrecks twice
    std::vector<int> explosions;
    for (int frame = 1; frame <= 130; frame++) {
        // Cleared every frame so that an explosion is listed under the frame that made it and not
        // again under later ones.
        debris.clear();
        // Stick and both buttons are held throughout to show that a wreck neither moves, rolls nor
        // fires.
        Step(255, 0, KHPAD_CROSS | KHPAD_R1);
        for (const Debris &d : debris)
            if (d.row == DEBRIS_EXPLOSION) {
                explosions.push_back(frame);
                EXPECT_EQ(d.at.y, where.y);
            }
    }
    EXPECT_EQ(explosions, (std::vector<int>{1, 61, 121}));
    EXPECT_EQ(memcmp(&g->pos, &where, sizeof where), 0) << "frozen where it hit";
    EXPECT_TRUE(shots.empty());
    EXPECT_EQ(plr_lives.count, 2) << "one life for one wreck";
}

// The first call

TEST_F(Glide, TheFirstCallOnlyLinksTheRecordsAndReports)
{
    ConsoleCapture console;
    KHVEC start = g->pos;
    // Both links are cut to bring back the state before the first call. That call restores them
    // and ignores the stick and the gun held down; movement begins with the following step.
    player->vehicle_data = nullptr;
    PlayerGlider.creature = nullptr;
    Step(255, 0, KHPAD_CROSS);
    EXPECT_NE(console.Text().find("Init Glider Called"), std::string::npos) << console.Text();
    EXPECT_EQ(player->vehicle_data, &PlayerGlider);
    EXPECT_EQ(PlayerGlider.creature, player);
    EXPECT_EQ(memcmp(&g->pos, &start, sizeof start), 0) << "it moves from the next frame";
    EXPECT_TRUE(shots.empty());
    Step();
    EXPECT_NE(g->pos.z, start.z);
}

// Smoke

TEST_F(Glide, SmokeLightsFreePointsAndBurnsFasterWithMore)
{
    // The addresses are cast to point-of-interest pointers but refer to plain chars, so they must
    // not be read through. It is enough that they are not null.
    static char points[16]; // stand-ins: only their presence counts
    CRemap[GLIDER] = 5;
    CharacterModel *m = &CModel[5];
    memset(m->pLOCATOR, 0, sizeof m->pLOCATOR);
    // Point i sits at x = i, so the x of a recorded flame names the point it came from.
    for (int i = 0; i < 16; i++)
        KhMtxSetTranslation(&player->poi_mtx[i], &(const KHVEC &)KHVEC{(float)i, 0, 0});
    // A dead glider with full smoke has eleven slots, and each needs a point of its own. With
    // sixteen points all eleven burn; with three the other eight slots find none free, so three
    // flames appear.
    const struct {
        const char *what;
        std::vector<int> points;
        float smoke, dead_time;
        int flames; // in one frame with the slots already charged
    } cases[] = {
        {"a dead glider lights eleven of sixteen points", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
         8, 8, 11},
        {"three points for eleven slots", {2, 5, 9}, 8, 8, 3},
        {"a short dead time lights none", {2, 5, 9}, 2, 2, 0},
    };
    for (const auto &c : cases) {
        memset(m->pLOCATOR, 0, sizeof m->pLOCATOR);
        for (int i : c.points)
            m->pLOCATOR[i] = (KHPOINTOFINTEREST *)&points[i];
        Level_DeadTime = c.dead_time;
        g->dead = 1;
        g->smoke = c.smoke;
        // Slots remember their point from call to call, so they are emptied before each row;
        // otherwise a row could go on burning points its model no longer has.
        memset(g->smoke_poi, GLIDER_NO_POI, sizeof g->smoke_poi);
        memset(g->smoke_acc, 0, sizeof g->smoke_acc);
        debris.clear();
        GliderSmoke(g);
        EXPECT_EQ(DebrisCount(DEBRIS_FLAME), c.flames) << c.what;
        std::vector<float> at;
        for (const Debris &d : debris)
            at.push_back(d.at.x);
        std::sort(at.begin(), at.end());
        // After the sort, equal values are neighbours, so unique reaching the end means that no
        // two flames share a point.
        EXPECT_EQ(std::unique(at.begin(), at.end()), at.end()) << c.what << ": each point once";
        for (float x : at) {
            EXPECT_NE(std::find(c.points.begin(), c.points.end(), (int)x), c.points.end()) << c.what;
        }
    }

    // A light smoke of 1.0 s: two slots at 1.0 and 0.5 burn every third and sixth frame.
    memset(m->pLOCATOR, 0, sizeof m->pLOCATOR);
    m->pLOCATOR[3] = (KHPOINTOFINTEREST *)&points[3];
    m->pLOCATOR[4] = (KHPOINTOFINTEREST *)&points[4];
    Level_DeadTime = 8;
    g->dead = 0;
    memset(g->smoke_poi, GLIDER_NO_POI, sizeof g->smoke_poi);
    memset(g->smoke_acc, 0, sizeof g->smoke_acc);
    debris.clear();
    // Over six frames the slot at 1.0 burns twice and the slot at 0.5 once, which makes the three
    // flames expected below. Smoke is set again before each call so that the rates stay the same
    // for all six.
    for (int frame = 0; frame < 6; frame++) {
        g->smoke = 1.0f;
        GliderSmoke(g);
    }
    EXPECT_EQ(DebrisCount(DEBRIS_FLAME), 3);
    EXPECT_EQ(g->smoke_poi[2], GLIDER_NO_POI) << "slots beyond the walk are idle";

    CRemap[GLIDER] = -1;
    debris.clear();
    g->smoke = 8;
    GliderSmoke(g);
    EXPECT_TRUE(debris.empty()) << "no model, no smoke";
}

// The camera and the drawing

TEST_F(Glide, TheCameraChasesFromBehindFollowsTheFallAndStopsOverTheWreck)
{
    static GameCamera cam;
    // The target lies 1 unit above the glider, at (10, 21, 30). A camera already at its goal must
    // stay there and just turn: 3 down over 4 across is atan(3/4) = 36.87 degrees.
    PlaceGlider({10, 20, 30}, 90);
    // behind a glider heading 90: (0, 3, 4) turned to (4, 3, 0), above the target
    const KHVEC goal = {14, 24, 30};
    KhMtxSetTranslation(&cam.mtx, &goal);
    GliderCam(&cam);
    EXPECT_NEAR(cam.pos.x, 14, 1e-3f);
    EXPECT_NEAR(cam.pos.y, 24, 1e-3f);
    EXPECT_NEAR(VehCamY, 270.0f, 0.01f) << "looking along -x";
    EXPECT_NEAR(VehCamX, 36.87f, 0.01f) << "down at the target";

    const KHVEC far = {14, 24, 40};
    // The camera takes its old position from the matrix, so placing it means writing the
    // translation there and not cam.pos.
    KhMtxSetTranslation(&cam.mtx, &far);
    GliderCam(&cam);
    // The camera is 10 units from its goal in z. In one frame of 1/60 s a half-life of 0.3 s
    // leaves 2^(-0.0556) = 0.962 of that, so it moves about 0.378 units.
    float step = 10 * (1 - exp2f(-(1.0f / 60) / 0.3f));
    EXPECT_NEAR(cam.pos.z, 40 - step, 1e-3f) << "a 0.3 s half-life";
    EXPECT_NEAR(LastVel.z, -step, 1e-3f);
    EXPECT_EQ(cam.mtx.m[3][2], cam.pos.z);

    g->carried = 1;
    KhMtxSetTranslation(&cam.mtx, &far);
    GliderCam(&cam);
    EXPECT_NEAR(cam.pos.z, 40 - 10 * (1 - exp2f(-(1.0f / 60) / 0.8f)), 1e-3f) << "slower while carried";

    // Shot down, the glider heads every way in its spiral: the camera keeps
    // to its own side, 4 across and 3 above the target (10, 21, 30).
    g->carried = 0;
    g->dead = 1;
    // A heading that would put the usual goal somewhere else entirely. The camera stays on its
    // side at z = 40 and aims for 4 across, at z = 34, which leaves a gap of 6.
    g->yaw = 200;
    const KHVEC side = {10, 24, 40};
    KhMtxSetTranslation(&cam.mtx, &side);
    GliderCam(&cam);
    EXPECT_NEAR(cam.pos.x, 10, 1e-3f);
    EXPECT_NEAR(cam.pos.z, 40 - 6 * (1 - exp2f(-(1.0f / 60) / 0.3f)), 1e-3f) << "closing in to 4 across";
    const KHVEC over = {10, 24, 34};
    KhMtxSetTranslation(&cam.mtx, &over);
    // With the glider at 10 the target is at 11 and the goal at 14, which is 10 below the camera.
    // Already 4 across, it moves in height alone.
    g->pos.y = 10;
    GliderCam(&cam);
    EXPECT_NEAR(cam.pos.y, 24 - 10 * (1 - exp2f(-(1.0f / 60) / 0.3f)), 1e-3f) << "following the fall";
    EXPECT_NEAR(cam.pos.z, 34, 1e-3f);

    g->wreck = 1;
    LastVel = {0, 0, -1};
    KhMtxSetTranslation(&cam.mtx, &far);
    GliderCam(&cam);
    // The last velocity is kept and halved every 0.5 s: -1 becomes -2^(-1/30), about -0.977, and
    // the camera moves by that much from z = 40 without chasing the goal.
    float v = -(1 - (1 - exp2f(-1.0f / 30)));
    EXPECT_NEAR(LastVel.z, v, 1e-5f);
    EXPECT_NEAR(cam.pos.z, 40 + v, 1e-4f) << "drifting to a stop over the wreck";
}

TEST_F(Glide, DrawnPitchedUpAndUnderTheZeppelinWhileCarried)
{
    CRemap[GLIDER] = 5;
    PlaceGlider({1, 20, 3}, 90);
    g->pitch = 10;
    DrawVehicleCharacterModel(player, GLIDER);
    ASSERT_EQ(glider_draws.size(), 1u);
    // Compared bit for bit, so it has to be built with the same calls in the same order as the
    // drawing: roll, pitch, heading, then position. The pitch of 10 is drawn as 25, 15 degrees
    // further up, and 0x4000 is a quarter of the 65536 units in a turn, the heading of 90.
    KHMTX expected;
    KhMtxSetRotationZ(&expected, 0);
    KhMtxRotateX(&expected, DegreesToAngle(25));
    KhMtxRotateY(&expected, 0x4000);
    KhMtxTranslate(&expected, &g->pos);
    EXPECT_EQ(memcmp(&glider_draws[0], &expected, sizeof expected), 0);
    EXPECT_EQ(memcmp(&mTEMP, &expected, sizeof expected), 0) << "the rider's matrix";

    g->carried = 1;
    GliderAutoPosition = {-50, 50, -44};
    DrawGlider(player);
    // 15 degrees in 65536ths of a turn is 2730.67, cut to 2730. While carried, the glider's own
    // pitch, heading and position play no part; it is drawn at GliderAutoPosition.
    KhMtxSetRotationX(&expected, 2730);
    KhMtxTranslate(&expected, &GliderAutoPosition);
    ASSERT_EQ(glider_draws.size(), 2u);
    EXPECT_EQ(memcmp(&glider_draws[1], &expected, sizeof expected), 0);

    CRemap[GLIDER] = -1;
    DrawGlider(player);
    EXPECT_EQ(glider_draws.size(), 2u) << "no model, nothing drawn";
}

// Flight

TEST_F(Glide, CruisesAtTheLevelSpeedAndTurnsWithTheRoll)
{
    PlaceGlider({40, 20, 52}, 0);
    // Ten seconds, long enough for speed and height to settle before they are measured.
    for (int frame = 0; frame < 600; frame++)
        Step();
    EXPECT_NEAR(g->vel.z, -8.0f, 0.05f) << "flying along -Z at the cruise speed";
    EXPECT_NEAR(g->pos.y, 20.0f, 0.5f);
    EXPECT_EQ(memcmp(&player->obj.pos, &g->pos, sizeof g->pos), 0) << "the rider follows";

    // full right stick: 60 degrees of roll turn 120 degrees a second
    PlaceGlider({40, 20, 52}, 0);
    for (int frame = 0; frame < 120; frame++)
        Step(255, 127);
    float yaw = g->yaw;
    Step(255, 127);
    EXPECT_NEAR(g->roll, 60.0f, 1.0f);
    // The turn rate is twice the roll in degrees per second, so a roll of 60 turns 120 a second,
    // or 2 degrees in this one frame.
    EXPECT_NEAR(g->yaw - yaw, 2 * g->roll / 60, 1e-3f);
}

TEST_F(Glide, OutsideTheArenaOrReleasedItTurnsBackToTheCentre)
{
    // east of the centre heading east: the centre lies behind, 170 degrees
    // to the left
    PlaceGlider({40.32f + 70, 20, 52.09f}, 260);
    for (int frame = 0; frame < 60; frame++)
        Step(255, 127); // full right stick cannot hold the turn away
    EXPECT_LT(g->roll, -50.0f);

    // Only 30 units from the centre and so inside the arena; it is the returning flag that turns
    // the glider here.
    PlaceGlider({40.32f + 30, 20, 52.09f}, 0);
    g->returning = 1;
    int frames = 0;
    for (; g->returning && frames < 600; frames++)
        Step();
    EXPECT_LT(frames, 600);
    // The angle runs from the centre out to the glider. Heading 0 flies along -Z, so a glider on
    // the +Z side, at angle 0, faces the centre at heading 0: the two are equal when it heads
    // home.
    float a = (float)KhAtan2D(g->pos.x - 40.32f, g->pos.z - 52.09f) / (65536.0f / 360);
    EXPECT_LT(fabsf(Rationalise360f(a - g->yaw)), 2.0f) << "facing the centre";
}

TEST_F(Glide, TheEnemyAimsAtWhereTheGliderHeadedThirtyFramesAgo)
{
    PlaceGlider({40, 20, 52}, 0);
    std::vector<KHVEC> predicted;
    for (int frame = 0; frame < 31; frame++) {
        Step();
        KHVEC p;
        // The prediction is half a second of flight ahead of the current position. Each one waits
        // 30 frames in the ring, so the aim after the 31st step is the prediction of the first.
        KhVecScale(&p, &g->vel, 0.5f);
        KhVecAdd(&p, &p, &g->pos);
        predicted.push_back(p);
        if (frame < 30) {
            // The glider flies near z = 52, so a 0 here cannot be mistaken for a stored
            // prediction.
            EXPECT_EQ(g->aim_pos.z, 0.0f) << "the ring starts empty";
        }
    }
    EXPECT_EQ(memcmp(&g->aim_pos, &predicted[0], sizeof(KHVEC)), 0);
}

// Pick-ups

TEST_F(Glide, TheClockStartsATimeTrialOnceTheCrystalIsWon)
{
    static KHVEC clock;
    const struct {
        const char *what;
        unsigned short progress;
        int trial;
        bool starts;
    } cases[] = {
        {"crystal won", LP_CRYSTAL, 0, true},
        {"no crystal", 0, 0, false},
        {"a trial already runs", LP_CRYSTAL, 1, false},
    };
    for (const auto &c : cases) {
        PlaceGlider({40, 20, 52}, 0);
        // Without speed the glider stays at its starting point through the step, so it is certain
        // to meet the clock.
        g->speed = 0;
        // The clock is met at balloon height, so it is placed that offset below the glider, just
        // as the crate is in the balloon test.
        clock = {40, 20 - CRATEBALLOONOFFSET, 52};
        pos_CLOCK = &clock;
        clock_ok = 1;
        Game.level[Level].progress = c.progress;
        TimeTrial = c.trial;
        Step();
        EXPECT_EQ(Count(SoundsQueued(), SFX_CLOCK), c.starts ? 1 : 0) << c.what;
        EXPECT_EQ(DebrisCount(DEBRIS_SPLAT), c.starts ? 1 : 0) << c.what;
        // A trial that was running before the step must still be running, and then with neither
        // sound nor splat.
        EXPECT_EQ(TimeTrial, c.starts || c.trial) << c.what;
        debris.clear();
    }
    TimeTrial = 0;
    // The pointer is global and would otherwise offer the clock to later tests.
    pos_CLOCK = nullptr;
}

TEST_F(Glide, FlyingThroughABalloonPopsItAndLetsTheCrateFall)
{
    const struct {
        const char *what;
        unsigned short flags;
        bool pops;
    } cases[] = {{"a floating crate", CRATE_FLAG_FLOATING, true}, {"a crate on the ground", 0, false}};
    for (const auto &c : cases) {
        PlaceGlider({40, 20, 52}, 0);
        g->speed = 0;
        memset(Crate, 0, sizeof Crate);
        memset(CrateGroup, 0, sizeof CrateGroup);
        // The crates are searched by group, so the lone crate needs a group with a count of 1; the
        // cleared memory makes that group begin at record 0.
        CRATEGROUPCOUNT = 1;
        CrateGroup[0].count = 1;
        CrateRecord *crate = &Crate[0];
        crate->on = 1;
        crate->flags = c.flags;
        crate->cx = 40, crate->cz = 52;
        crate->y = 20 - CRATEBALLOONOFFSET; // its balloon where the glider flies
        debris.clear();
        Step();
        // Popping the balloon clears the floating flag and makes one splat. The second row has no
        // balloon, so the same contact does nothing.
        EXPECT_EQ(DebrisCount(DEBRIS_SPLAT), c.pops ? 1 : 0) << c.what;
        EXPECT_EQ(crate->flags & CRATE_FLAG_FLOATING, 0) << c.what;
        EXPECT_EQ(crate->on, 1) << c.what << ": the crate itself stays";
    }
    CRATEGROUPCOUNT = 0;
}

TEST_F(Glide, BreakingAQuestionCrateCountsALife)
{
    PlaceGlider({0.25f, 20, 0.25f}, 0);
    g->speed = 0;
    player->obj.radius_eff = player->obj.radius = 0.5f;
    memset(Crate, 0, sizeof Crate);
    memset(CrateGroup, 0, sizeof CrateGroup);
    CRATEGROUPCOUNT = 1;
    CrateGroup[0].count = 1;
    // The group's box must enclose both crate and glider, or the crate inside it would not be
    // considered.
    CrateGroup[0].min = {-1.0f, 18.0f, -1.0f};
    CrateGroup[0].max = {2.0f, 22.0f, 2.0f};
    CrateRecord *crate = &Crate[0];
    crate->on = 1;
    crate->type[0] = crate->type[1] = CRATE_QUESTION;
    crate->type[2] = crate->type[3] = -1;
    crate->newtype = crate->showtype = -1;
    // The height in grid rows of half a unit: 20 / 0.5 = 40. It has to agree with y, as cx and cz
    // must with pos, whose corner at 0 puts the centre of a half-unit crate at 0.25.
    crate->gy = (short)(20 / 0.5f);
    crate->y = crate->oldy = 20;
    crate->pos = {0.0f, 20, 0.0f};
    crate->cx = crate->cz = 0.25f;
    // -1 means no neighbour. Left at the cleared 0, these would all name crate 0, the crate
    // itself.
    crate->above = crate->below = crate->xplus = crate->xminus = crate->zplus = crate->zminus = crate->link = -1;
    crate->animchar = crate->animaction = -1;
    crate->rail = -1;
    crate->along = -1;
    extra_life_crates = 0;
    Step();
    EXPECT_EQ(crate->on, 0) << "broken";
    EXPECT_EQ(extra_life_crates, 1);
    EXPECT_EQ(Count(SoundsQueued(), SFX_LIFE), 1);
    CRATEGROUPCOUNT = 0;
}
