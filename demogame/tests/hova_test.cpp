// The blimps and their tornadoes: set-up, the rest and move cycle with its
// arena limit and spacing, hits from both bullet pools, the burst, the
// tornado's fade, and the tornado's drawing and effects caught at the link.
#include "demogame/berrix.h"
#include "demogame/game.h"
#include "demogame/level.h"
#include "demogame/mainloop.h"
#include "demogame/objtab.h"
#include "demogame/sfx.h"
#include "demogame/tests/objscene.h"
#include "demogame/tests/soundbatch.h"
#include "demogame/vehicle.h"
#include "demogame/vehicle_bullets.h"
#include "demogame/vehicle_glider.h"
#include "demogame/vehicle_hova.h"
#include "khmath/khtrig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

// One caught draw call. The matrix is copied because the pointer handed to the renderer need not
// outlive the call, while the object is kept as a pointer so that tests can compare its identity.
struct TornadoDraw {
    const KHGOBJ *object;
    KHMTX m;
};
static std::vector<TornadoDraw> tornado_draws;
struct EffectShot {
    int effect;
    KHVEC at;
};
static std::vector<EffectShot> effect_shots;

// The linker's wrap option sends calls of the mangled name after __wrap_ here, so drawing is
// recorded and nothing is rendered. C linkage keeps the symbol exactly as spelt. A change to the
// real function's parameters changes its mangled name, and this one must follow it.
extern "C" int __wrap__Z13KhRndrGScnObjPK6KHGOBJPK5KHMTX(const KHGOBJ *object, const KHMTX *m)
{
    tornado_draws.push_back({object, *m});
    return 1;
}
// Only the effect number and position are kept; the other three arguments are dropped, so no test
// here can check them.
extern "C" void __wrap__Z27AddVariableShotDebrisEffectiPK5KHVECiss(int effect, const KHVEC *at, int, short, short)
{
    effect_shots.push_back({effect, *at});
}

// Two distinct numbers, put into GDeb by the drawing test, so a caught shot tells which of the two
// entries it came from.
enum { TORNADO_EFFECT = 143, LEAVES_EFFECT = 144 };

class Blimps : public testing::Test {
protected:
    // Tests with a case table also call this before each row, so whatever a step may change and a
    // later row may read has to be reset here.
    void SetUp() override
    {
        KhTrigInit();
        game_rand = 7;
        new_level = new_mode = -1;
        Level_GliderRadius = 140.0f;
        PlayerGlider = {};
        Paused = 0;
        clock_ok = 1;
        NEWBERRIXS = 0;
        ResetFarmBullets();
        // The records must be cleared before InitHova runs: it finds no room when all six are
        // active, and a second set-up would then leave the previous row's blimps in place.
        memset(HovaBlimp, 0, sizeof HovaBlimp);
        memset(TornadoList, 0, sizeof TornadoList);
        for (const KHVEC &start : HovaStartPoints)
            InitHova(&start, 0.0f);
        ClearSoundBatch();
        ResetGameSfx();
        tornado_draws.clear();
        effect_shots.clear();
    }

    // One step of every blimp with the sound batch emptied first.
    void Step()
    {
        // SoundsQueued after a step then lists that step's sounds alone, which the exact
        // comparisons in the hit test rely on.
        ClearSoundBatch();
        ResetGameSfx();
        ProcessAllHovaBlimps();
    }

    // A blimp alone in the arena, moving at vel with a move under way.
    Blimp *Moving(int index, KHVEC pos, KHVEC vel)
    {
        // The other blimps are not touched here; a test that needs this one alone must clear their
        // active flags itself.
        Blimp *blimp = &HovaBlimp[index];
        blimp->pos = blimp->home = pos;
        blimp->vel = vel;
        // Any clearly positive time would do. One step takes off only 1/60, so a zero straight
        // afterwards means that the step ended the move.
        blimp->move_time = 4.0f;
        blimp->wait_time = 0.0f;
        return blimp;
    }

    // The bullet has no velocity, so it stays where it is put until the next step tests it. A
    // non-zero enemy chooses the enemy pool, 0 the player's. The ASSERT returns from this helper
    // only, and the calling test carries on.
    static void Fire(const KHVEC &at, int enemy)
    {
        const KHVEC still = {0, 0, 0};
        ASSERT_EQ(AddFarmBullet(&khmtx_identity, &at, &still, enemy), 1);
    }
};

TEST_F(Blimps, SetUpFillsTheSixRecordsAndTheirTornadoes)
{
    EXPECT_EQ(GetCurrentHovaBlimp(), 6);
    EXPECT_EQ(GetMaxHovaBlimp(), 6);
    EXPECT_EQ(FindFreeHova(), nullptr);
    for (int i = 0; i < HOVA_BLIMPS; i++) {
        SCOPED_TRACE(i);
        const Blimp &blimp = HovaBlimp[i];
        const KHVEC &start = HovaStartPoints[i];
        EXPECT_EQ(blimp.home.y, start.y);
        EXPECT_EQ(blimp.pos.x, start.x);
        EXPECT_EQ(blimp.pos.z, start.z);
        // The height may start up to half a unit off, while home keeps the exact start height.
        EXPECT_LE(fabsf(blimp.pos.y - start.y), 0.5f);
        EXPECT_EQ(blimp.vel.x, 0.0f);
        EXPECT_LE(fabsf(blimp.vel.y), 2.5f);
        EXPECT_EQ(blimp.vel.z, 0.5f);
        EXPECT_EQ(blimp.hits, 10);
        EXPECT_EQ(blimp.bob_over, 0.1f);
        EXPECT_EQ(blimp.wait_time, 0.0f);
        EXPECT_EQ(blimp.move_time, 0.0f);
        EXPECT_EQ(TornadoList[i].active, 1);
        EXPECT_EQ(TornadoList[i].pos.x, blimp.pos.x);
        EXPECT_EQ(TornadoList[i].pos.y, 27.0f);
        EXPECT_EQ(TornadoList[i].strength, 2.0f);
    }
    // With all six in use, another set-up must write nothing; the last record stands for them all
    // here.
    const Blimp before = HovaBlimp[5];
    InitHova(&HovaStartPoints[0], 90.0f);
    EXPECT_EQ(memcmp(&before, &HovaBlimp[5], sizeof before), 0) << "a seventh set-up finds no room";
    // Clearing active is enough to free a record: the search returns this very one and the count
    // drops to five.
    HovaBlimp[2].active = 0;
    EXPECT_EQ(FindFreeHova(), &HovaBlimp[2]);
    EXPECT_EQ(GetCurrentHovaBlimp(), 5);
}

TEST_F(Blimps, FirstMoveStartsOnTheFirstStepAfterTheRelease)
{
    PlayerGlider.carried = 1;
    // 150 steps are 2.5 seconds at 60 steps a second, time enough for a move to show if one could
    // start.
    for (int step = 0; step < 150; step++)
        Step();
    for (const Blimp &blimp : HovaBlimp) {
        EXPECT_EQ(blimp.move_time, 0.0f) << "no move while the glider is carried";
        EXPECT_EQ(blimp.wait_time, 0.0f) << "nor a rest";
        EXPECT_LT(fabsf(blimp.vel.x) + fabsf(blimp.vel.z), 0.5f) << "the set-up drift decays";
    }
    PlayerGlider.carried = 0;
    Step();
    for (int i = 0; i < HOVA_BLIMPS; i++) {
        SCOPED_TRACE(i);
        const Blimp &blimp = HovaBlimp[i];
        // The last two start beyond the arena's inner limit, where a move
        // outwards ends at once and the next step tries another.
        if (i < 4) {
            // The step that starts a move also counts it down, so 8 has already become about
            // 7.983.
            EXPECT_NEAR(blimp.move_time, 8.0f - 1.0f / 60, 1e-4f);
        }
        float speed = sqrtf(blimp.vel.x * blimp.vel.x + blimp.vel.z * blimp.vel.z);
        // Speed halves every second: one step multiplies it by 2 to the power -1/60, about 0.9885,
        // which gives about 12.36. This holds for all six, because a move ended at once keeps its
        // velocity.
        EXPECT_NEAR(speed, 12.5f * exp2f(-1.0f / 60), 1e-3f) << "12.5 units/s less one step's decay";
    }
}

TEST_F(Blimps, AMoveRunsEightSecondsThenRestsTwoToFive)
{
    for (int i = 1; i < HOVA_BLIMPS; i++)
        HovaBlimp[i].active = 0;
    Blimp *blimp = Moving(0, {0, 50, 0}, {0, 0, 0});
    // With both timers at zero the next step starts a move. From the centre it cannot be cut
    // short: even without decay, 12.5 units/s for 8 seconds is 100 units, less than the limit near
    // 125.
    blimp->move_time = 0.0f;
    Step();
    int steps = 1;
    while (blimp->move_time > 0.0f && steps < 1000) {
        Step();
        steps++;
    }
    EXPECT_EQ(steps, 480) << "eight seconds of move";
    EXPECT_GE(blimp->wait_time, 2.0f);
    EXPECT_LT(blimp->wait_time, 5.0f);
    int rest = 0;
    // The rest is over when a step sets move_time again. 120 and 300 steps are 2 and 5 seconds,
    // and the cap of 1000 only keeps a failure from looping for ever.
    while (blimp->move_time == 0.0f && rest < 1000) {
        Step();
        rest++;
    }
    EXPECT_GE(rest, 120);
    EXPECT_LE(rest, 300);
}

TEST_F(Blimps, TheArenasInnerLimitEndsAnOutwardMoveButTheBlimpAdvances)
{
    struct Case {
        KHVEC pos, vel;
        bool ends;
    } cases[] = {
        {{125, 50, 0}, {12.5f, 0, 0}, true},    // outwards at radius 125
        {{125, 50, 0}, {-12.5f, 0, 0}, false},  // back inwards
        {{124.9f, 50, 0}, {0, 0, 12.5f}, false}, // along the limit, still inside
        {{0, 50, -130}, {0, 0, -1}, true},      // already beyond, going further
        {{0, 50, -130}, {0, 0, 1}, false},      // beyond, coming back
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(testing::Message() << t.pos.x << "," << t.pos.z << " moving " << t.vel.x << "," << t.vel.z);
        SetUp();
        // With the others inactive the spacing rule cannot end the move, so only the arena limit
        // is tested.
        for (int i = 1; i < HOVA_BLIMPS; i++)
            HovaBlimp[i].active = 0;
        Blimp *blimp = Moving(0, t.pos, t.vel);
        Step();
        EXPECT_EQ(blimp->move_time == 0.0f, t.ends);
        // Velocity decays before it is applied, so 12.5 units/s moves the blimp about 0.206 in the
        // step, from 125 to 125.206, even when that step ends the move.
        float factor = exp2f(-1.0f / 60) / 60;
        EXPECT_NEAR(blimp->pos.x, t.pos.x + t.vel.x * factor, 1e-4f) << "the blimp still advances";
        EXPECT_NEAR(blimp->pos.z, t.pos.z + t.vel.z * factor, 1e-4f);
    }
}

TEST_F(Blimps, BlimpsClosingWithinTheSpacingBothEndTheirMoves)
{
    // Each blimp covers about 0.206, so the gap changes by 0.41. From 4.6 it falls to 4.19, under
    // the 4.47 spacing; from 5.0 only to 4.59. From 4.0 it grows to 4.41, still under the spacing,
    // so there the direction alone keeps the moves going.
    struct Case {
        float gap, speed; // along x, each blimp towards the other when speed > 0
        bool ends;
    } cases[] = {
        {4.6f, 12.5f, true},   // about 4.47 is reached this step
        {5.0f, 12.5f, false},  // still out of reach
        {4.0f, -12.5f, false}, // close but drawing apart
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(testing::Message() << "gap " << t.gap << " speed " << t.speed);
        SetUp();
        for (int i = 2; i < HOVA_BLIMPS; i++)
            HovaBlimp[i].active = 0;
        Blimp *a = Moving(0, {0, 50, 0}, {t.speed, 0, 0});
        Blimp *b = Moving(1, {t.gap, 50, 0}, {-t.speed, 0, 0});
        Step();
        EXPECT_EQ(a->move_time == 0.0f, t.ends);
        EXPECT_EQ(b->move_time == 0.0f, t.ends);
    }
}

TEST_F(Blimps, BobbingStaysNearHomeAndTurnsOnlyWhileSinking)
{
    PlayerGlider.carried = 1; // no moves: the bobbing alone
    Blimp *blimp = &HovaBlimp[0];
    float lowest = blimp->pos.y, highest = blimp->pos.y;
    for (int step = 0; step < 600; step++) {
        float yaw = blimp->yaw;
        Step();
        lowest = fminf(lowest, blimp->pos.y);
        highest = fmaxf(highest, blimp->pos.y);
        EXPECT_GE(blimp->vel.y, -2.0f);
        EXPECT_LE(blimp->vel.y, 1.0f);
        // The yaw is checked against the velocity after the step, so the turn uses the updated
        // value. Sinking at 2 units/s turns the blimp by -10 in one step, while rising leaves the
        // yaw exactly as it was.
        if (blimp->vel.y >= 0.0f)
            ASSERT_EQ(blimp->yaw, yaw) << step;
        else
            ASSERT_FLOAT_EQ(blimp->yaw, yaw + blimp->vel.y * 5.0f) << step;
    }
    EXPECT_GT(lowest, blimp->home.y - 3.0f);
    EXPECT_LT(highest, blimp->home.y + 3.0f);
    EXPECT_LT(lowest, blimp->home.y) << "it goes through its home height";
    EXPECT_GT(highest, blimp->home.y);
}

TEST_F(Blimps, EnemyBulletsVanishHarmlesslyAndTheTenthPlayerBulletBurstsOne)
{
    PlayerGlider.carried = 1;
    Blimp *blimp = &HovaBlimp[3];
    for (int shot = 0; shot < 5; shot++) {
        Fire(blimp->pos, 1);
        Step();
        EXPECT_EQ(UsedEnemyFarmBulletNum, 0) << "absorbed";
    }
    EXPECT_EQ(blimp->hits, 10);
    EXPECT_EQ(NEWBERRIXS, 0);
    EXPECT_EQ(clock_ok, 1);
    for (int shot = 1; shot <= 10; shot++) {
        SCOPED_TRACE(shot);
        Fire(blimp->pos, 0);
        // Taken before the step, which may move the blimp.
        KHVEC at = blimp->pos;
        Step();
        EXPECT_EQ(UsedFarmBulletNum, 0);
        // The counter is not cleared between shots, so it equals the number of hits so far and the
        // newest position is at shot - 1.
        EXPECT_EQ(NEWBERRIXS, shot) << "a fruit to the HUD each hit";
        EXPECT_EQ(NewBerrixPos[shot - 1].x, at.x);
        EXPECT_EQ(clock_ok, 0) << "the clock is lost at the first hit";
        std::vector<int> sounds = SoundsQueued();
        if (shot < 10) {
            EXPECT_EQ(blimp->hits, 10 - shot);
            EXPECT_EQ(sounds, std::vector<int>{60});
            EXPECT_EQ(blimp->active, 1);
        } else {
            // The tenth hit queues the ordinary hit sound first and then the burst's.
            EXPECT_EQ(sounds, (std::vector<int>{60, 67}));
            EXPECT_EQ(blimp->active, 0) << "burst";
        }
    }
    EXPECT_EQ(GetCurrentHovaBlimp(), 5);
    EXPECT_EQ(HovaBlimp[2].hits, 10) << "the others untouched";
}

TEST_F(Blimps, ABurstBlimpsTornadoFadesOverEightSeconds)
{
    // Setting the flag directly bursts the blimp without ten bullets.
    HovaBlimp[1].destroyed = 1;
    Step();
    ASSERT_EQ(HovaBlimp[1].active, 0);
    // Losing 1/240 each step, a strength of 2 lasts 2 * 240 = 480 steps, or eight seconds. The
    // burst's own step is the first of them, which is why the count below starts at 1.
    EXPECT_EQ(TornadoList[1].strength, 2.0f - 1.0f / 240) << "the fade starts in the burst's step";
    KHVEC left = TornadoList[1].pos;
    int steps = 1;
    while (TornadoList[1].active && steps < 1000) {
        Step();
        steps++;
    }
    EXPECT_EQ(steps, 480);
    EXPECT_EQ(TornadoList[1].pos.x, left.x) << "it stays where its blimp burst";
    EXPECT_EQ(TornadoList[0].active, 1);
    EXPECT_EQ(TornadoList[0].pos.x, HovaBlimp[0].pos.x) << "a live blimp's tornado follows it";
    EXPECT_EQ(TornadoList[0].pos.y, 27.0f);
}

TEST_F(Blimps, TornadoesDrawWithTheirEffectsEveryThirdFrameUnlessPaused)
{
    NamedScene scene({"tornado"});
    ObjTab[66].handle = {&scene.scene, scene.Special("tornado")};
    GDeb[43].effect = TORNADO_EFFECT;
    GDeb[44].effect = LEAVES_EFFECT;
    for (int i = 1; i < HOVA_BLIMPS; i++)
        HovaBlimp[i].active = TornadoList[i].active = 0;
    // Different from the set-up's 2, so the matrix check shows that the scale comes from the
    // strength.
    TornadoList[0].strength = 1.5f;
    // At 2 the counter is one frame short of emitting, so the first frame emits. It runs on during
    // a pause: the fourth frame is due but paused, its shots are dropped rather than put off, and
    // the next come on the seventh.
    VehicleFxEmit = 2;
    struct Frame {
        int paused, shots;
    } frames[] = {{0, 2}, {0, 0}, {0, 0}, {1, 0}, {0, 0}, {0, 0}, {0, 2}};
    for (const Frame &frame : frames) {
        tornado_draws.clear();
        effect_shots.clear();
        Paused = frame.paused;
        DrawAllHovaBlimps();
        ASSERT_EQ(tornado_draws.size(), 1u);
        EXPECT_EQ(tornado_draws[0].object, scene.objs[0]);
        EXPECT_EQ(tornado_draws[0].m.m[0][0], 1.5f) << "scaled by the strength";
        EXPECT_EQ(tornado_draws[0].m.m[3][1], 27.0f);
        ASSERT_EQ(effect_shots.size(), (size_t)frame.shots);
        if (frame.shots) {
            EXPECT_EQ(effect_shots[0].effect, TORNADO_EFFECT);
            EXPECT_EQ(effect_shots[1].effect, LEAVES_EFFECT);
            EXPECT_EQ(effect_shots[0].at.y, 27.0f - 23.0f);
        }
    }

    // The handle points into the local scene, so it must be emptied before the test ends. That
    // also sets up the case without an object.
    ObjTab[66].handle = {};
    // Effects are due again on this frame, so their absence comes from the missing object and not
    // from the counter.
    VehicleFxEmit = 2;
    tornado_draws.clear();
    effect_shots.clear();
    DrawAllHovaBlimps();
    EXPECT_TRUE(tornado_draws.empty()) << "no tornado object in the scene";
    EXPECT_TRUE(effect_shots.empty());
    GDeb[43].effect = GDeb[44].effect = -1;
}
