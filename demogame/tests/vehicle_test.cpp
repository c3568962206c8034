// The vehicles on a small collision world: the shared float maths, the
// rolling sphere and the jeep stepped with scripted pad records, and the
// debug sphere read through the line recorder.
#include "demogame/camera.h"
#include "demogame/crate.h"
#include "demogame/crate_type.h"
#include "demogame/creature_anim.h"
#include "demogame/creature_draw.h"
#include "demogame/game.h"
#include "demogame/game_obj.h"
#include "demogame/level.h"
#include "demogame/mainloop.h"
#include "demogame/player.h"
#include "demogame/roster.h"
#include "demogame/tests/vehicleworld.h"
#include "demogame/vehicle.h"
#include "demogame/vehicle_jeep.h"
#include "demogame/vehicle_orvix.h"
#include "host/hostpad.h"
#include "kh3d/khrndr3d.h"
#include "khps2/ps2ctl.h"
#include "khps2/tests/readypad.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

// True when no component is NaN or infinite. The stepping tests assert it so that a bad collision
// answer is reported at the step where it arises.
static bool Finite(const KHVEC &v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The shared maths

TEST(VehicleMaths, Rationalise360fFoldsIntoAHalfOpenTurn)
{
    // The result lies in [-180, 180): 180 itself becomes -180, 540 loses two turns to give -180,
    // and -725 gains two to give -5.
    const struct {
        float in, out;
    } cases[] = {{190, -170}, {-190, 170}, {180, -180}, {-180, -180}, {0, 0}, {540, -180}, {-725, -5}, {359, -1}};
    for (const auto &c : cases)
        EXPECT_FLOAT_EQ(Rationalise360f(c.in), c.out) << c.in;
}

TEST(VehicleMaths, HalfLifeSeeks)
{
    float v = 0.0f;
    // The arguments are value, target, half-life and elapsed time. The distance left shrinks by
    // half for each half-life that passes, so the result does not depend on how the time is cut
    // into steps.
    SeekHalfLife(&v, 10.0f, DT, DT);
    EXPECT_FLOAT_EQ(v, 5.0f) << "a half-life of one step moves half way";
    v = 3.0f;
    // A half-life of zero cannot be divided into the elapsed time, so it has to be handled as an
    // immediate arrival.
    SeekHalfLife(&v, -7.0f, 0.0f, DT);
    EXPECT_EQ(v, -7.0f) << "no half-life lands on the target";
    KHVEC p = {0, 2, -4}, target = {4, 2, 0};
    SeekHalfLifeNUVEC(&p, &target, DT, DT);
    EXPECT_FLOAT_EQ(p.x, 2.0f);
    EXPECT_FLOAT_EQ(p.y, 2.0f);
    EXPECT_FLOAT_EQ(p.z, -2.0f);
    // From 170 to -170 is 20 degrees through 180, and half of that gives 180. A plain difference
    // of -340 would swing the angle back to 0. The result is left at 180, not folded to -180.
    float angle = 170.0f;
    SeekAngHalfLife360f(&angle, -170.0f, DT, DT);
    EXPECT_FLOAT_EQ(angle, 180.0f) << "the short way round";
    // Two seconds at a half-life of one second leave a quarter of the distance, so 0.75 has been
    // covered.
    EXPECT_NEAR(HalfLifeFraction(1.0f, 2.0f), 0.75f, 1e-6f);
}

TEST(VehicleMaths, ApplyFrictionStopsAtZero)
{
    // Friction 6 takes 0.1 off the speed in one step. A speed of 0.05 is smaller than that and
    // must end at 0, not cross over to -0.05.
    const struct {
        float in, friction, out;
    } cases[] = {{0.05f, 6, 0}, {-0.05f, 6, 0}, {1, 6, 0.9f}, {-1, 6, -0.9f}, {0, 6, 0}, {2, 0, 2}};
    for (const auto &c : cases) {
        float v = c.in;
        ApplyFriction(&v, c.friction, DT);
        EXPECT_NEAR(v, c.out, 1e-6f) << c.in << " with " << c.friction;
    }
}

TEST(VehicleMaths, DegreesToEngineAngles)
{
    KhTrigInit();
    // A turn is 65536 units, truncated and kept to 16 bits: 180.004 degrees is 32768.7 and gives
    // 0x8000, and -90 wraps to 0xC000. Values too large for an int saturate first, hence 0xFFFF
    // for the largest int and 0 for the smallest, and NaN gives 0.
    const struct {
        float degrees;
        int angle;
    } cases[] = {{0, 0},      {90, 0x4000},      {-90, 0xC000}, {360, 0},     {180.004f, 0x8000},
                 {NAN, 0},    {INFINITY, 0xFFFF}, {-INFINITY, 0}, {1e30f, 0xFFFF}};
    for (const auto &c : cases)
        EXPECT_EQ(DegreesToAngle(c.degrees), c.angle) << c.degrees;
    EXPECT_FLOAT_EQ(Sin360f(90), 1.0f);
    EXPECT_FLOAT_EQ(Cos360f(180), -1.0f);
    EXPECT_EQ(Sin360f(NAN), 0.0f);
}

TEST(VehicleMaths, FrandStaysBelowOneAndRepeatsFromItsSeed)
{
    // game_rand is the generator's whole state as far as this test sees: putting it back to 0 must
    // repeat the same values bit for bit, which the last loop checks on the first hundred.
    game_rand = 0;
    std::vector<float> first;
    float lowest = 1.0f, highest = 0.0f;
    for (int i = 0; i < 200000; i++) {
        float r = frand();
        if (i < 100)
            first.push_back(r);
        lowest = fminf(lowest, r);
        highest = fmaxf(highest, r);
    }
    EXPECT_GE(lowest, 0.0f);
    EXPECT_LT(highest, 1.0f);
    // A narrow generator would also satisfy the two bounds above, so this checks that the range is
    // really filled.
    EXPECT_GT(highest, 0.99f);
    game_rand = 0;
    for (int i = 0; i < 100; i++)
        ASSERT_EQ(frand(), first[i]) << i;
}

TEST(VehicleMaths, SmallVectorRoutines)
{
    KHVEC out, a = {1, 2, 3}, b = {-2, 0.5f, 4};
    CrossProduct(&out, &khvec_x, &khvec_y);
    EXPECT_EQ(out.z, 1.0f);
    CrossProduct(&out, &a, &b);
    // A cross product is at right angles to both of its inputs, so both dot products vanish; x
    // cross y giving +z fixes the sign.
    EXPECT_FLOAT_EQ(DotProduct(&out, &a), 0.0f);
    EXPECT_FLOAT_EQ(DotProduct(&out, &b), 0.0f);
    EXPECT_FLOAT_EQ(DotProduct(&a, &b), 11.0f);
    // Zero counts as positive, so callers never get 0 as a sign.
    EXPECT_EQ(fsign(0.0f), 1.0f);
    EXPECT_EQ(fsign(-0.5f), -1.0f);
}

TEST(VehicleModels, StandAloneModelRecords)
{
    static Creature record;
    // Filling with -1 bytes makes every entry -1, which means that the character has no model
    // slot. Tests set just the slots they need and put them back.
    memset(CRemap, -1, sizeof CRemap);
    EXPECT_EQ(MyInitModel(&record, GYRO, ACT_IDLE), 0) << "no model loaded";
    EXPECT_EQ(MyInitModel(&record, -1, ACT_IDLE), 0);
    CRemap[GYRO] = 4;
    record.obj.anim.finished = record.obj.anim.blending = 1; // left from an earlier use
    EXPECT_EQ(MyInitModel(&record, GYRO, ACT_RUN2), 1);
    EXPECT_EQ(record.obj.model, &CModel[4]);
    EXPECT_EQ(record.obj.anim.action, ACT_RUN2);
    EXPECT_EQ(record.obj.anim.old_action, ACT_RUN2);
    EXPECT_EQ(record.obj.anim.new_action, ACT_RUN2);
    EXPECT_EQ(record.obj.anim.time, 1.0f);
    EXPECT_EQ(record.obj.anim.finished, 0);
    EXPECT_EQ(record.obj.anim.blending, 0) << "the action set shows, not an old blend";
    CRemap[GYRO] = -1;

    // The flags and the pointer start non-zero so that InitVehicle's clearing can be seen.
    vehicle_ok = VEHICLECONTROL = 1;
    JeepChassis = (KHHGOBJ *)&record; // any model
    InitVehicle();
    EXPECT_EQ(vehicle_ok, 0);
    EXPECT_EQ(VEHICLECONTROL, 0);
    EXPECT_EQ(JeepChassis, nullptr);
}

// The model renders caught at the link: which ran, with what.
struct ModelDraw {
    // Holds a call to either renderer. For a still object, model is the KHHGOBJ, creature is null
    // and args are the count and whether a list was given. For an animated one, model is the
    // CharacterModel and args are shadow given, draw, mirror given and locators. The matrix is
    // copied because the caller may reuse its own.
    const void *model;
    const Creature *creature;
    KHMTX world;
    std::vector<int> args;
};
static std::vector<ModelDraw> model_draws;
// The linker's wrap option sends calls for a symbol to the same name prefixed with __wrap_. The
// rest of the name is the mangled signature, so a change to KhHGobjRndr's parameters means
// changing this name too, or the calls are no longer caught. extern "C" keeps the name from being
// mangled again.
extern "C" int __wrap__Z11KhHGobjRndrPK7KHHGOBJPK5KHMTXiPKs(const KHHGOBJ *obj, const KHMTX *world, int n,
                                                           const short *list)
{
    model_draws.push_back({obj, nullptr, *world, {n, list != nullptr}});
    return 1;
}
// Caught in the same way. The optional matrices are recorded only as present or absent, since the
// tests ask no more of them.
extern "C" int __wrap__Z18DrawCharacterModelP14CharacterModelP8CreaturePK5KHMTXS5_iS5_i(
    CharacterModel *model, Creature *c, const KHMTX *world, const KHMTX *shadow, int draw, const KHMTX *mirror,
    int locators)
{
    model_draws.push_back({model, c, *world, {shadow != nullptr, draw, mirror != nullptr, locators}});
    return 1;
}

TEST(VehicleModels, CharacterModelVehiclesDrawnStillOrAnimated)
{
    KhTrigInit();
    static Creature rider;
    memset(&rider, 0, sizeof rider);
    GameObject *o = &rider.obj;
    o->scale = 2.0f;
    o->yaw = 0x1000;
    o->zrot = 0x0800;
    o->xrot = 0xF000;
    o->pos = {1, 2, 3};
    KHMTX expected;
    const KHVEC two = {2, 2, 2};
    KhMtxSetScale(&expected, &two);
    // The model faces half a turn from the rider: yaw 0x1000 plus 0x8000 is 0x9000. The order of
    // the calls matters because rotations do not commute, and the translation comes last so that
    // the position is neither scaled nor turned.
    KhMtxRotateY(&expected, 0x9000);
    KhMtxRotateZ(&expected, 0x0800);
    KhMtxRotateX(&expected, 0xF000);
    KhMtxTranslate(&expected, &o->pos);

    memset(CRemap, -1, sizeof CRemap);
    CRemap[GYRO] = 2;
    CRemap[ORVIXSPHERE] = 3;
    // These only supply distinct addresses to recognise; the caught renderers do not look inside
    // them.
    static char gyro_obj, still_obj;
    CModel[2].obj = (KHHGOBJ *)&gyro_obj;
    CModel[3].obj = (KHHGOBJ *)&still_obj;
    // GYRO has a slot and goes through the animated renderer, while the sphere goes through the
    // still one. GLIDER and MONKEY have no slot in CRemap here, so nothing may be drawn for them.
    const struct {
        int character;
        const void *drawn; // null: nothing
        bool animated;
    } cases[] = {{GYRO, &CModel[2], true}, {ORVIXSPHERE, &still_obj, false}, {GLIDER, nullptr, false},
                 {MONKEY, nullptr, false}};
    for (const auto &c : cases) {
        model_draws.clear();
        // Cleared for each row, so that a matrix left by the row before cannot satisfy the
        // comparison.
        mTEMP = khmtx_zero;
        DrawVehicleCharacterModel(&rider, c.character);
        if (!c.drawn) {
            EXPECT_TRUE(model_draws.empty()) << c.character;
            continue;
        }
        ASSERT_EQ(model_draws.size(), 1u) << c.character;
        const ModelDraw &d = model_draws[0];
        EXPECT_EQ(d.model, c.drawn) << c.character;
        // A comparison of bytes works because expected was built with the same kind of operations
        // in the same order; a different order could differ in the last bit.
        EXPECT_EQ(memcmp(&mTEMP, &expected, sizeof expected), 0) << c.character << ": the rider's matrix";
        EXPECT_EQ(memcmp(&d.world, &expected, sizeof expected), 0) << c.character;
        if (c.animated) {
            EXPECT_EQ(d.creature, &rider);
            EXPECT_EQ(d.args, (std::vector<int>{0, 1, 0, 1}));
        } else {
            EXPECT_EQ(d.args, (std::vector<int>{1, 0}));
        }
    }

    model_draws.clear();
    // MyInitModel has to come first: it looks up the slot through CRemap and stores the model that
    // MyDrawModel then draws.
    MyInitModel(&rider, GYRO, ACT_IDLE);
    MyDrawModel(&rider, &expected);
    ASSERT_EQ(model_draws.size(), 1u);
    EXPECT_EQ(model_draws[0].model, &CModel[2]);
    EXPECT_EQ(model_draws[0].args, (std::vector<int>{0, 1, 0, 1}));
    memset(CRemap, -1, sizeof CRemap);
    // The model table is shared by all tests in the program, so the borrowed slots are emptied
    // again.
    CModel[2].obj = CModel[3].obj = nullptr;
}

// The debug sphere

static std::vector<std::vector<float>> recorded_lines;
static void RecordLine(unsigned int, float x1, float y1, float z1, float x2, float y2, float z2)
{
    // Only the two end points are kept, as six numbers; the colour is not checked.
    recorded_lines.push_back({x1, y1, z1, x2, y2, z2});
}

TEST(VehicleDebug, DrawSphereIsCentredOnItsCentre)
{
    KhTrigInit();
    khrndr_line3d_dbg_hook = RecordLine;
    const KHVEC centre = {1, 2, 3};
    // f squashes the sphere's height and leaves its width alone: with radius 0.5 and f 0.5 it is
    // 0.5 high and still 1.0 wide.
    const struct {
        int on;
        float f;
    } cases[] = {{0, 1}, {1, 1}, {1, 0.5f}};
    for (const auto &c : cases) {
        recorded_lines.clear();
        VehicleDebugDraw = c.on;
        DrawSphere(&centre, 0.5f, c.f);
        if (!c.on) {
            EXPECT_TRUE(recorded_lines.empty());
            continue;
        }
        ASSERT_FALSE(recorded_lines.empty());
        // The bounds start inside out, so the first point recorded replaces both.
        float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
        for (const auto &l : recorded_lines)
            for (int i = 0; i < 6; i++) {
                // Index modulo 3 folds both end points of a line into the same x, y and z bounds.
                lo[i % 3] = fminf(lo[i % 3], l[i]);
                hi[i % 3] = fmaxf(hi[i % 3], l[i]);
            }
        const float mid[3] = {centre.x, centre.y, centre.z};
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR((lo[i] + hi[i]) / 2, mid[i], 1e-3f) << "axis " << i << " f " << c.f;
        EXPECT_NEAR(hi[1] - lo[1], 2 * 0.5f * c.f, 1e-3f) << "heights scaled by " << c.f;
        EXPECT_NEAR(hi[0] - lo[0], 1.0f, 1e-3f);
    }

    // A cross: three lines of twice its size through the point.
    recorded_lines.clear();
    VehicleDebugDraw = 1;
    DrawCross(&centre, 0.25f, 0xFF);
    // The values are exact in binary, so the lines can be compared with ==. This also fixes the
    // order in which they are drawn: x, then y, then z.
    const std::vector<std::vector<float>> cross = {
        {0.75f, 2, 3, 1.25f, 2, 3}, {1, 1.75f, 3, 1, 2.25f, 3}, {1, 2, 2.75f, 1, 2, 3.25f}};
    EXPECT_EQ(recorded_lines, cross);
    VehicleDebugDraw = 0;
    recorded_lines.clear();
    DrawCross(&centre, 0.25f, 0xFF);
    EXPECT_TRUE(recorded_lines.empty()) << "only while debugging";
    // The hook is global, so it is taken out before other tests draw lines.
    khrndr_line3d_dbg_hook = nullptr;
}

// The vehicles on the world

struct VehicleWorld : ::testing::Test {
    // Both are static, so every test on this fixture, including those of the derived JeepTest,
    // shares one pad and one scene.
    static KHPAD *pad;
    static TestScene *scene;

    static void SetUpTestSuite()
    {
        // The test framework calls this once for each suite, and JeepTest inherits it, so it can
        // run twice in a process. pad is assigned last, which makes it a sign that the whole
        // set-up was done.
        if (pad)
            return; // the engine starts once a process
        StartTerrainTests();
        scene = new TestScene(1);
        KHMTX &lift = scene->insts[LIFT_INST].mtx;
        // Row 3 of the matrix holds the translation. The lift is put in its place before the level
        // is loaded from the scene.
        lift.m[3][0] = LIFT_X, lift.m[3][1] = FLOOR_Y, lift.m[3][2] = 0;
        LoadTestLevel("vehicles", FixtureWorld(), &scene->scene);
        // Running both updates with the lift unmoved gives it equal old and new places, so it
        // starts without any motion to pass on.
        TerrainPlatformOldUpdate();
        TerrainPlatformNewUpdate();
        pad = OpenPad();
    }

    void SetUp() override
    {
        ASSERT_TRUE(pad);
        Level = 0;
        LDATA = &LData[Level];
        // The sphere takes no notice of the stick before frame 60, so tests that steer it need at
        // least this count.
        GameTimer.frames = 60;
        // The stick is read relative to the camera; at yaw 0, pushing it up means +z.
        GameCam.yaw = 0;
        LIFTPLAYER = InvincibilityCHEAT = 0;
        ClearGameObjects();
        memset(CRemap, -1, sizeof CRemap);
    }

    Creature *PlaceRider(KHVEC feet, int vehicle)
    {
        Creature *c = &Character[0];
        // Clearing the whole record drops the death, flash and vehicle_data of an earlier rider,
        // so this must come before any field is set.
        memset(c, 0, sizeof *c);
        player = c;
        PLAYERCOUNT = 1;
        c->used = c->on = 1;
        c->ai_slot = -1;
        GameObject *o = &c->obj;
        AddGameObject(o, c);
        o->owner = c;
        o->character = VROMP;
        o->flags = OBJ_PLAYER | 0x2;
        // This number decides what MoveVehicle and DrawVehicle do: ORVIXSPHERE selects the ball,
        // and 0 and 32 are both moved as the jeep.
        o->vehicle = (signed char)vehicle;
        o->liquid = -1;
        o->y_top = o->cyl_top = 0.5f;
        o->radius = o->radius_eff = 0.25f;
        o->size = o->scale = o->old_scale = 1.0f;
        // All three places are equal, so the first step sees no movement from where an earlier
        // rider stood.
        o->pos = o->oldpos = o->startpos = feet;
        o->shadow_y = feet.y;
        o->norm = khvec_y;
        o->reflect_y = TERR_NO_HEIGHT;
        return c;
    }

    // The ball dropped a little onto the ground at height y and settled,
    // then given its velocity.
    OrvixData *PlaceBall(float x, float y, float z, KHVEC vel = {0, 0, 0})
    {
        Creature *c = PlaceRider({x, y + BALL + DROP - 1.0f, z}, ORVIXSPHERE);
        ResetOrvix(c);
        for (int i = 0; i < 10; i++)
            Step();
        // The velocity is set only after settling. This also wipes out any speed gained during
        // those ten steps, so a ball placed on a slope starts from rest.
        PlayerOrvix.vel = vel;
        // There is one shared ball record, so a pointer from an earlier PlaceBall shows the new
        // ball.
        return &PlayerOrvix;
    }

    // The pad read with the left stick at x, y (127, 127 centred).
    void ReadPad(int stick_x, int stick_y, unsigned int buttons = 0)
    {
        ReadPadWith(pad, buttons, stick_x, stick_y);
    }

    // One update step.
    void Step(int stick_x = 127, int stick_y = 127, unsigned int buttons = 0)
    {
        // The pad must be read before the move, because MoveVehicle works from the record that the
        // read fills in. Stick y 0 is forwards and 254 or 255 is back.
        ReadPad(stick_x, stick_y, buttons);
        MoveVehicle(player, pad);
    }
};

// Static storage starts out null, which is what the test at the top of SetUpTestSuite relies on
// the first time.
KHPAD *VehicleWorld::pad;
TestScene *VehicleWorld::scene;

// The sphere

TEST_F(VehicleWorld, BallAtRestStaysAtRest)
{
    OrvixData *b = PlaceBall(0, FLOOR_Y, 0);
    for (int i = 0; i < 10; i++)
        Step();
    // The reference is taken after ten further steps, so the two seconds that follow measure drift
    // and not the end of the settling.
    KHVEC settled = b->pos;
    for (int i = 0; i < 120; i++)
        Step();
    EXPECT_NEAR(b->pos.x, settled.x, 1e-3f);
    EXPECT_NEAR(b->pos.z, settled.z, 1e-3f);
    EXPECT_NEAR(b->pos.y, FLOOR_Y + BALL, 0.02f);
    EXPECT_LT(KhVecMag(&b->vel), 0.01f);
    EXPECT_EQ(player->obj.dead, 0);
    EXPECT_NEAR(player->obj.pos.y, b->pos.y - BALL, 1e-5f) << "the rider sits a radius below the centre";
}

TEST_F(VehicleWorld, FullStickTiltsThePullBy53DegreesLessAsSpeedRises)
{
    OrvixData *b = PlaceBall(STRIP_X, FLOOR_Y, 0);
    Step(127, 0);
    // The pull has the size of gravity, 10, and is tilted 53 degrees towards the stick, so its
    // part along the ground is 10 sin 53, about 7.99.
    EXPECT_NEAR(b->acc.z, 10.0f * sinf(53.0f * (float)M_PI / 180.0f), 0.01f) << "from rest";
    EXPECT_NEAR(b->acc.x, 0.0f, 1e-4f);
    float first = b->acc.z;
    for (int i = 0; i < 60; i++)
        Step(127, 0);
    EXPECT_GT(b->vel.z, 4.0f);
    EXPECT_LT(b->acc.z, first * 0.5f) << "the pull flattens as the ball rolls forwards";
    EXPECT_NEAR(b->vel.x, 0.0f, 1e-3f);
}

TEST_F(VehicleWorld, RollingFrictionGrowsAboveFourUnitsPerSecond)
{
    // The rows above 4 fit a loss of 0.1 for each unit of speed beyond it: 6 loses 0.2 a second
    // and 10 loses 0.6. The rows below 4 lose a flat 0.05, and a ball at rest loses nothing, so
    // friction never pushes it backwards.
    const struct {
        float speed, loss; // per second
    } cases[] = {{0.0f, 0.0f}, {2.0f, 0.05f}, {3.9f, 0.05f}, {6.0f, 0.2f}, {10.0f, 0.6f}};
    for (const auto &c : cases) {
        OrvixData *b = PlaceBall(STRIP_X, FLOOR_Y, 0, {0, 0, c.speed});
        b->throttle = 0;
        // Called directly for a single movement with no throttle, so the change in speed is one
        // step's friction: at speed 10 it is 0.6 / 60 = 0.01.
        ProcessMovementOrvix(b);
        // gravity acts straight down: the horizontal speed shows the friction
        EXPECT_NEAR(b->vel.z, c.speed - c.loss * DT, 1e-4f) << c.speed;
    }
}

TEST_F(VehicleWorld, RollingOneCircumferenceTurnsTheBallOnce)
{
    // The quarter turns show the sense: rolling along +z the top goes forwards.
    const struct {
        float turns;
        KHVEC top; // where the ball's top ends up
    } cases[] = {{0.25f, {0, 0, 1}}, {0.5f, {0, -1, 0}}, {1.0f, {0, 1, 0}}};
    for (const auto &c : cases) {
        OrvixData *b = PlaceBall(0, FLOOR_Y, 0);
        // The identity quaternion, with w last, so that what comes out is the roll of this one
        // move.
        b->step_rot = {0, 0, 0, 1};
        // Rolling without slipping turns the ball by distance over radius, so a quarter of the
        // circumference brings the top to the front.
        KHVEC move = {0, 0, 2 * (float)M_PI * BALL * c.turns};
        AdjustOrvixRotations(b, &move, &khvec_y, BALL);
        KHMTX m;
        KhQuatToMtx(&b->step_rot, &m);
        KHVEC top;
        KhVecMtxRotate(&top, &khvec_y, &m);
        EXPECT_NEAR(top.x, c.top.x, 1e-4f) << c.turns;
        EXPECT_NEAR(top.y, c.top.y, 1e-4f) << c.turns;
        EXPECT_NEAR(top.z, c.top.z, 1e-4f) << c.turns;
    }

    // Stepped: the orientation follows the distance actually rolled.
    OrvixData *b = PlaceBall(STRIP_X, FLOOR_Y, 0, {0, 0, 3.0f});
    KHVEC start = b->pos;
    for (int i = 0; i < 120; i++) {
        Step();
        float rolled = b->pos.z - start.z;
        float half = rolled / BALL * 0.5f;
        // The w of a quaternion is the cosine of half the angle turned. A quaternion and its
        // negative are the same rotation, hence the absolute values.
        ASSERT_NEAR(fabsf(b->orient.w), fabsf(cosf(half)), 2e-3f) << "step " << i;
        if (rolled > 2 * (float)M_PI * BALL)
            break;
    }
    // Makes sure that the loop ended because of a full turn and not because the 120 steps ran out.
    EXPECT_GT(b->pos.z - start.z, 2 * (float)M_PI * BALL) << "rolled a whole turn";
}

// Each step's roll turns the ball about an axis of the world, not of the
// ball: a ball already turned about the vertical still rolls its top forwards.
TEST_F(VehicleWorld, RollingTurnsAboutTheWorldWhateverTheBallsOrientation)
{
    OrvixData *b = PlaceBall(STRIP_X, FLOOR_Y, 0, {0, 0, 3.0f});
    // A quaternion takes half the angle, so a quarter turn about y uses an eighth of a turn, pi /
    // 4.
    const float half_quarter = (float)M_PI / 4;
    b->orient = {0, sinf(half_quarter), 0, cosf(half_quarter)};
    KHVEC start = b->pos;
    for (int i = 0; i < 20; i++)
        Step();
    float rolled = (b->pos.z - start.z) / BALL;
    // With too little roll the expected top would hardly differ from straight up and the checks
    // below would prove nothing.
    ASSERT_GT(rolled, 0.5f);
    KHMTX m;
    KhQuatToMtx(&b->orient, &m);
    KHVEC top;
    KhVecMtxRotate(&top, &khvec_y, &m);
    // If the roll were applied about the ball's own turned axis, the top would tip sideways along
    // x instead of forwards.
    EXPECT_NEAR(top.x, 0.0f, 2e-3f);
    EXPECT_NEAR(top.y, cosf(rolled), 2e-3f);
    EXPECT_NEAR(top.z, sinf(rolled), 2e-3f);
}

TEST_F(VehicleWorld, WallStopsTheBallAndSlopePullsItDown)
{
    // At 6 units a second the ball covers the two units in about a third of a second, so most of
    // the 60 steps are spent against the wall.
    OrvixData *b = PlaceBall(WALL_X + 2, FLOOR_Y, 0, {-6, 0, 0});
    for (int i = 0; i < 60; i++)
        Step();
    EXPECT_GE(b->pos.x, WALL_X + BALL - 0.02f) << "outside the wall";
    EXPECT_NEAR(b->vel.x, 0.0f, 0.05f);

    // The slope rises by tan 30 for each unit of z. A ball touching it has its centre BALL / cos
    // 30 straight above the surface, not BALL; the last BALL is taken off because PlaceBall adds
    // it itself.
    b = PlaceBall(SLOPE_X, FLOOR_Y + 10 * 0.57735027f + BALL / cosf(30 * (float)M_PI / 180) - BALL, 10);
    KHVEC start = b->pos;
    for (int i = 0; i < 30; i++)
        Step();
    // half a second down the 30 degree slope: along it 5 units/s^2, less friction
    float along = (start.z - b->pos.z) / cosf(30 * (float)M_PI / 180);
    // Half a t squared: 5 is 10 sin 30, 0.05 is the rolling friction, and half a second squared is
    // 0.25, which makes about 0.62 units.
    EXPECT_NEAR(along, 0.5f * (5.0f - 0.05f) * 0.25f, 0.05f);
    EXPECT_LT(b->pos.y, start.y);
}

TEST_F(VehicleWorld, StepIntoTheCreaseSlidesAlongIt)
{
    // Dropped into the trough moving along it and into one wall.
    OrvixData *b = PlaceBall(0, FLOOR_Y + 1.5f, TROUGH_Z, {3, 0, 2});
    for (int i = 0; i < 90; i++) {
        Step();
        // Two walls push on the ball at once here, so each step is checked and the test stops at
        // the first bad one.
        ASSERT_TRUE(Finite(b->pos) && Finite(b->vel)) << "step " << i;
    }
    // The speed into the wall is lost, while the part along x must survive the contact.
    EXPECT_GT(b->pos.x, 1.0f) << "slid along the crease";
    EXPECT_NEAR(b->pos.z, TROUGH_Z, 0.1f);
    // 60 degree walls hold the centre twice the radius above the crease
    EXPECT_NEAR(b->pos.y, FLOOR_Y + 2 * BALL, 0.05f);
}

TEST_F(VehicleWorld, EmbeddedStartIsFreed)
{
    const float depths[] = {0.02f, 0.1f};
    for (float depth : depths) {
        OrvixData *b = PlaceBall(0, FLOOR_Y, 0);
        // Both places are sunk, so going back to the previous one would not free the ball; it has
        // to be pushed out.
        b->pos.y = b->oldpos.y = FLOOR_Y + BALL - depth;
        Step();
        EXPECT_TRUE(Finite(b->pos));
        EXPECT_GE(b->pos.y, FLOOR_Y + BALL - 0.02f) << depth;
        KHVEC none = khvec_zero;
        // A cast of no length tests the place itself: the overlap bit would mean that the sphere
        // still cuts into the ground there.
        EXPECT_FALSE(NewRayCastSet(&b->pos, &none, 1, BALL, 0.01f, 0.00001f) & TERR_HIT_OVERLAP) << depth;
    }
}

TEST_F(VehicleWorld, UnembedWithNowhereFreeKeepsThePreviousPlace)
{
    OrvixData *b = PlaceBall(0, FLOOR_Y, 0);
    // Half sunk in the floor, and the whole way back to the previous place too.
    KHVEC buried = {0, FLOOR_Y + 0.2f, 0}, previous = {1, FLOOR_Y + 0.2f, 0};
    b->pos = buried;
    b->oldpos = previous;
    b->normal = khvec_y;
    // The return value 0 tells the caller that no free place was found, although the position has
    // still been changed to the previous one.
    EXPECT_EQ(UnembedRayCastOrvix(b), 0);
    EXPECT_EQ(b->pos.x, previous.x);
    EXPECT_EQ(b->pos.y, previous.y);
    EXPECT_EQ(b->pos.z, previous.z);
}

TEST_F(VehicleWorld, WalkBackToASafePlace)
{
    KHVEC pos = {0, FLOOR_Y + 0.2f, 0};
    const KHVEC safe = {0, FLOOR_Y + 1.5f, 0};
    // The walk goes from 0.2 above the floor towards the safe point in steps of 0.1 and stops
    // after five, at 0.7, instead of going on to 1.5.
    EXPECT_EQ(TryUnembeddPointSafe(&pos, &safe, BALL), 1);
    EXPECT_NEAR(pos.y, FLOOR_Y + 0.7f, 1e-4f) << "the first free point 0.1 apart";
    KHVEC sunk = {0, FLOOR_Y + 0.2f, 0};
    const KHVEC also_sunk = {0.5f, FLOOR_Y + 0.3f, 0};
    // The target is sunk as well, so no point on the way is free; the call returns 0 and leaves
    // the position unchanged.
    EXPECT_EQ(TryUnembeddPointSafe(&sunk, &also_sunk, BALL), 0);
    EXPECT_EQ(sunk.y, FLOOR_Y + 0.2f) << "left alone";
}

TEST_F(VehicleWorld, DeadlyPatchKillsTheBall)
{
    PlaceBall(PATCH_X, FLOOR_Y, 0);
    // Starts at a non-zero value so that the step's clearing of it can be seen.
    player->obj.flash = 9;
    Step();
    EXPECT_EQ(PlayerOrvix.surface, SURFACE_DEADLY_KIND);
    EXPECT_NE(player->obj.dead, 0);
    EXPECT_EQ(player->obj.flash, 0);

    // PlaceBall clears the rider's record, so the death above does not carry over into this half.
    PlaceBall(0, FLOOR_Y, 0);
    Step();
    EXPECT_EQ(player->obj.dead, 0) << "plain ground";
}

TEST_F(VehicleWorld, RidesTheLiftUp)
{
    OrvixData *b = PlaceBall(LIFT_X, FLOOR_Y, 0);
    // A reference to the instance's own matrix: writing to it moves the lift in the collision
    // world once the platform updates have run.
    KHMTX &lift = scene->insts[LIFT_INST].mtx;
    for (int i = 0; i < 5; i++)
        Step();
    float start = b->pos.y;
    for (int i = 0; i < 60; i++) {
        // The order matters: the old place is recorded, the lift is moved, the new place is
        // recorded, and only then does the ball step, so that it sees the difference and is
        // carried by it.
        TerrainPlatformOldUpdate();
        lift.m[3][1] += 0.02f;
        TerrainPlatformNewUpdate();
        Step();
    }
    EXPECT_NE(b->platform, -1) << "standing on the lift";
    // 60 steps of 0.02 lift the platform by 1.2, and the ball has to follow.
    EXPECT_NEAR(b->pos.y - start, 1.2f, 0.1f);
    EXPECT_NEAR(b->pos.x, LIFT_X, 0.05f);
    TerrainPlatformOldUpdate();
    // The scene is shared by the whole process, so the lift goes back down, again between the two
    // updates.
    lift.m[3][1] = FLOOR_Y;
    TerrainPlatformNewUpdate();
}

TEST_F(VehicleWorld, LandingStartsANewTrailSegmentAfterAGap)
{
    OrvixData *b = PlaceBall(0, FLOOR_Y, LEDGE_Z - 4, {0, 0, 5});
    std::vector<int> upper, lower; // entries written on each floor
    int gap = -1;
    for (int i = 0; i < 120; i++) {
        Step();
        // Each step looks at the newest entry. Those at floor height count as the upper run until
        // a gap entry turns up, and after it those at the lower height count as the landing.
        const KHTRAILPOINT &e = trail[trailpt];
        if (e.p1[0] == KHTRAIL_EMPTY)
            gap = trailpt;
        else if (fabsf(e.p1[1] - FLOOR_Y) < 0.05f && gap == -1)
            upper.push_back(trailpt);
        else if (fabsf(e.p1[1] - LOWER_Y) < 0.05f && gap != -1)
            lower.push_back(trailpt);
        if (b->pos.z > LEDGE_Z + 6)
            break;
    }
    // An entry stays the newest for several steps and is pushed each time. The repeats are
    // adjacent, so unique is enough to remove them.
    upper.erase(std::unique(upper.begin(), upper.end()), upper.end());
    ASSERT_GE(upper.size(), 10u) << "an entry every 0.2 units of the run";
    ASSERT_NE(gap, -1) << "the flight left a gap";
    ASSERT_FALSE(lower.empty()) << "the landing started a segment";
    EXPECT_EQ(trail[gap].p1[0], KHTRAIL_EMPTY) << "the gap stays";
    // The trail is a ring, so the entry after the last wraps round to 0.
    EXPECT_EQ(lower.front(), (gap + 2) % TRAIL_POINTS) << "the landing moves on twice";
    EXPECT_EQ(trailair, 0);
    // spacing of the entries along the run
    for (size_t i = 1; i < upper.size(); i++) {
        const KHTRAILPOINT &a = trail[upper[i - 1]], &c = trail[upper[i]];
        // Half the sum of the two edges is the ribbon's middle. At 5 units a second a step covers
        // 0.083, so the first step to pass 0.2 is the third, at about 0.25.
        EXPECT_GT(fabsf((a.p1[2] + a.p2[2]) - (c.p1[2] + c.p2[2])) / 2, 0.2f);
        EXPECT_LT(fabsf((a.p1[2] + a.p2[2]) - (c.p1[2] + c.p2[2])) / 2, 0.3f);
    }
    // the ribbon is half a unit wide and the newest entries are lit
    const KHTRAILPOINT &newest = trail[trailpt];
    EXPECT_NEAR(fabsf(newest.p1[0] - newest.p2[0]), 0.5f, 1e-3f);
    EXPECT_NE(newest.glow, 0);
}

TEST_F(VehicleWorld, StoppedBallLeavesNoNaNInItsTrail)
{
    OrvixData *b = PlaceBall(0, FLOOR_Y, 0);
    for (int i = 0; i < 20; i++)
        Step();
    // A ball that does not move has no direction to lay a ribbon across, and scaling a zero vector
    // to unit length would divide by zero. The whole ring is checked, unused entries included.
    for (const KHTRAILPOINT &e : trail)
        for (int i = 0; i < 3; i++)
            ASSERT_TRUE(std::isfinite(e.p1[i]) && std::isfinite(e.p2[i]));
    EXPECT_TRUE(Finite(b->pos));
}

TEST_F(VehicleWorld, ExplodingCratesKillTheRider)
{
    const struct {
        int type;
        bool kills;
    } cases[] = {{CRATE_TNT, true}, {CRATE_NITRO, true}, {CRATE_PLAIN, false}};
    for (const auto &c : cases) {
        // The group count is still 0 here, so the ball settles without meeting a crate and the
        // single Step below is the one that can kill.
        PlaceBall(0.25f, FLOOR_Y, 0.25f);
        memset(Crate, 0, sizeof Crate);
        memset(CrateGroup, 0, sizeof CrateGroup);
        CRATEGROUPCOUNT = 1;
        CrateGroup[0].count = 1;
        // The box has to contain both the crate and the ball.
        CrateGroup[0].min = {-1.0f, -3.0f, -1.0f};
        CrateGroup[0].max = {2.0f, 0.0f, 2.0f};
        // one crate in the cell the ball rolls through
        CrateRecord *crate = &Crate[0];
        crate->on = 1;
        crate->type[0] = crate->type[1] = (signed char)c.type;
        crate->type[2] = crate->type[3] = -1;
        crate->newtype = crate->showtype = -1;
        // Grid height is counted in cells of half a unit.
        crate->gy = (short)(FLOOR_Y / 0.5f);
        crate->y = crate->oldy = FLOOR_Y;
        crate->pos = {0.0f, FLOOR_Y, 0.0f};
        crate->cx = crate->cz = 0.25f;
        // After the memset these links would be 0, the index of this very crate, so each is set to
        // -1 for no neighbour.
        crate->above = crate->below = crate->xplus = crate->xminus = crate->zplus = crate->zminus = crate->link = -1;
        crate->animchar = crate->animaction = -1;
        crate->rail = -1;
        crate->along = -1;
        Step();
        EXPECT_EQ(player->obj.dead != 0, c.kills) << c.type;
        // With no groups, later rows and tests meet no crates, whatever the table still holds.
        CRATEGROUPCOUNT = 0;
    }
}

TEST_F(VehicleWorld, SphereStickFromTheCameraAfterTheFadeIn)
{
    // The dead zone is 40: an offset of 39 does nothing, and 84 gives 44 * 1.02 / 88 = 0.51. Full
    // deflection, 127, comes to 1.008 and is held at 1. The camera's yaw is added to the stick's
    // direction, so back from a camera at 90 degrees is 180 + 90 = 270.
    const struct {
        const char *what;
        int frames, camera_yaw, x, y;
        float throttle, heading; // heading -1: left as it was
    } cases[] = {
        {"ignored while the level fades in", 59, 0, 127, 0, 0, -1},
        {"full forward", 60, 0, 127, 0, 1, 0},
        {"inside the dead zone", 60, 0, 127 + 39, 127, 0, -1},
        {"half right", 60, 0, 127 + 84, 127, (84 - 40) * 1.02f / 88, 90},
        {"forward from a camera turned right", 60, 0x4000, 127, 0, 1, 90},
        {"back from a camera turned right", 60, 0x4000, 127, 254, 1, 270},
    };
    for (const auto &c : cases) {
        OrvixData *b = PlaceBall(0, FLOOR_Y, 0);
        // An arbitrary heading, which shows that a stick without effect leaves the old one alone.
        b->target_heading = 33;
        GameTimer.frames = c.frames;
        GameCam.yaw = c.camera_yaw;
        ReadPad(c.x, c.y);
        // Control alone, without the movement that Step would add, so the values are those taken
        // straight from the stick.
        ControlOrvix(b, pad);
        EXPECT_NEAR(b->throttle, c.throttle, 1e-4f) << c.what;
        EXPECT_NEAR(b->target_heading, c.heading < 0 ? 33 : c.heading, 0.01f) << c.what;
    }
}

TEST_F(VehicleWorld, LiftCheatRaisesTheBall)
{
    OrvixData *b = PlaceBall(0, FLOOR_Y, 0);
    float rest = b->pos.y;
    Step(127, 127, KHPAD_TRIANGLE);
    EXPECT_NEAR(b->pos.y, rest, 1e-3f) << "only with the cheat on";
    LIFTPLAYER = 1;
    // More than 0.45 in five steps means that the ball rises by about 0.1 a step.
    for (int i = 0; i < 5; i++)
        Step(127, 127, KHPAD_TRIANGLE);
    EXPECT_GT(b->pos.y, rest + 0.45f);
    LIFTPLAYER = 0;
}

TEST(VehicleTrail, EntriesFadeInBehindTheNewest)
{
    KhTrigInit();
    InitTrail();
    // Every entry starts lit, so any darkening below was done by the call. The strength sits in
    // the top byte of glow.
    for (KHTRAILPOINT &e : trail)
        e.base_glow = e.glow = 16 << 24;
    const KHVEC along_x[2] = {{0, 0, 0}, {0.5f, 0, 0}};
    SetTrailPos(0, along_x, 1);
    EXPECT_EQ(IntoTrail, 0);
    EXPECT_EQ(trail[0].glow, 0) << "a landing starts dark";
    // In a full ring, the entries just after the newest are the oldest, and they rise evenly from
    // dark: entry 1 gets 0, entry 2 one share, and so on.
    for (int k = 1; k <= TRAIL_FADE_IN; k++)
        EXPECT_EQ(trail[k].glow, (16 << 24) / TRAIL_FADE_IN * (k - 1)) << "entry " << k;
    EXPECT_EQ(trail[TRAIL_FADE_IN + 1].glow, 16 << 24) << "beyond the fade";

    // Brightening a step at a time up to the full strength.
    const int expected[] = {3, 7, 11, 15, 19, 23, 27, 31, 31}; // eighths of 31.9999, truncated
    // Each step adds an eighth of 31.9999, just under 4, so truncation gives 3, 7, 11 and so on.
    // The eighth step reaches the maximum, which is 31 and not 32, and the ninth stays there.
    for (int i = 0; i < 9; i++) {
        SetTrailPos(i + 1, along_x, 0);
        EXPECT_EQ(trail[i + 1].glow, expected[i] << 24) << "step " << i;
        EXPECT_EQ(trail[i + 1].base_glow, trail[i + 1].glow);
    }

    // Falling by at most 12.8 a step, snapping onto the target.
    IntoTrail = 0;
    // IntoTrail 0 makes the first target one eighth, about 4, which is more than 12.8 below 31.9,
    // so the strength falls only to 19.1. The second target is about 8, now within 12.8, so it is
    // reached at once.
    CurrentIntensity = 31.9f;
    SetTrailPos(20, along_x, 0);
    EXPECT_FLOAT_EQ(CurrentIntensity, 31.9f - 12.8f);
    SetTrailPos(21, along_x, 0);
    EXPECT_FLOAT_EQ(CurrentIntensity, 2 * 31.9999f / 8);

    // The lit edge follows the ribbon's direction.
    const struct {
        KHVEC right;
        bool negative;
    } edges[] = {{{0.5f, 0, 0}, false}, {{-0.5f, 0, 0}, true}, {{0, 0, 0.5f}, true}, {{0, 0, -0.5f}, false}};
    for (const auto &e : edges) {
        const KHVEC points[2] = {{0, 0, 0}, e.right};
        // The first call, a landing, leaves a dark entry, and zero can carry no sign. It takes the
        // second call to give a lit entry whose sign tells which edge is lit.
        SetTrailPos(30, points, 1);
        SetTrailPos(31, points, 0);
        EXPECT_EQ(trail[31].glow < 0, e.negative) << e.right.x << ", " << e.right.z;
    }
}

TEST(VehicleTrail, FadeOutStopsAtAGap)
{
    InitTrail();
    // Entries 5 to 9 form the last segment. Entry 4 is left empty, and entry 3 beyond it must keep
    // its own glow.
    for (int i = 5; i <= 9; i++) {
        trail[i].p1[0] = 0;
        trail[i].base_glow = trail[i].glow = 9 << 24;
    }
    trail[3].p1[0] = 0;
    trail[3].glow = 7;
    // Works backwards from entry 9, the newest, which becomes the dimmest: it keeps one ninth of
    // its base glow, while entry 5 keeps five ninths.
    FadeOutLastTrail(9, 8);
    for (int i = 5; i <= 9; i++)
        EXPECT_EQ(trail[i].glow, (int)((float)(9 << 24) * (10 - i) / 9)) << i;
    EXPECT_EQ(trail[3].glow, 7) << "beyond the gap";
}

TEST_F(VehicleWorld, SphereDrawnAtItsOrientationAndCentre)
{
    OrvixData *b = PlaceBall(0, FLOOR_Y, 0);
    // For a quarter turn, the sine and cosine of half the angle are both the square root of a
    // half.
    const float h = sqrtf(0.5f);
    b->orient = {h, 0, 0, h}; // a quarter turn about x
    static char sphere_obj;
    CRemap[ORVIXSPHERE] = 3;
    CModel[3].obj = (KHHGOBJ *)&sphere_obj;
    model_draws.clear();
    DrawVehicle(player);
    ASSERT_EQ(model_draws.size(), 1u);
    KHMTX expected;
    KhQuatToMtx(&b->orient, &expected);
    // The sphere is drawn at the ball's centre, not at the rider's position, which lies a radius
    // lower.
    KhMtxTranslate(&expected, &b->pos);
    EXPECT_EQ(model_draws[0].model, &sphere_obj);
    EXPECT_EQ(memcmp(&model_draws[0].world, &expected, sizeof expected), 0);
    EXPECT_EQ(model_draws[0].args, (std::vector<int>{1, 0}));

    model_draws.clear();
    // The rider's vehicle number is still the sphere's; it is the missing vehicle_data alone that
    // must stop the drawing.
    player->vehicle_data = nullptr;
    DrawVehicle(player);
    EXPECT_TRUE(model_draws.empty()) << "not riding the sphere";
    CModel[3].obj = nullptr;
}

// A level whose sphere model did not load plays on: the ball rolls, and the
// creature drawer draws no sphere and goes on to the rider, seated in its
// place.
TEST_F(VehicleWorld, WithoutItsModelTheSphereRollsUndrawnUnderItsRider)
{
    OrvixData *b = PlaceBall(STRIP_X, FLOOR_Y, 0);
    // The rest of the test depends on this, so a slot left set by another test ends it here.
    ASSERT_EQ(CRemap[ORVIXSPHERE], -1) << "no model slot";
    const KHVEC from = b->pos;
    for (int i = 0; i < 30; i++)
        Step(127, 0);
    EXPECT_GT(b->pos.z - from.z, 0.5f) << "rolled forwards";

    static CharacterModel rider_model; // nothing to draw
    player->obj.model = &rider_model;
    VEHICLECONTROL = 1;
    GameCam.pos = player->obj.pos; // in the creatures' drawing range
    model_draws.clear();
    // Cleared so that the matrix found afterwards can only have been written by this drawing call.
    mTEMP = khmtx_zero;
    DrawCreatures(player, 1, 1, 0);
    // This flag is global too, so it is put back before the checks.
    VEHICLECONTROL = 0;
    EXPECT_TRUE(model_draws.empty()) << "no sphere";
    KHMTX seated;
    // The rider is seated by yaw and position alone, without the sphere's rolling.
    KhMtxSetRotationY(&seated, player->obj.yaw);
    KhMtxTranslate(&seated, &player->obj.pos);
    EXPECT_EQ(memcmp(&mTEMP, &seated, sizeof seated), 0) << "the rider's matrix";
}

// The jeep

struct JeepTest : VehicleWorld {
    void SetUp() override
    {
        // The base set-up must run first: it selects level 0 and clears the object list, which
        // would undo the level choice and the placing that follow.
        VehicleWorld::SetUp();
        Level = 3;
        LDATA = &LData[Level];
        memset(&PlayerBuggy, 0, sizeof PlayerBuggy);
        PlaceRider({STRIP_X, FLOOR_Y, 0}, 0);
    }
    // Speed over the ground only; vertical motion from bumps or falling is left out.
    float Speed() const { return sqrtf(PlayerBuggy.vel.x * PlayerBuggy.vel.x + PlayerBuggy.vel.z * PlayerBuggy.vel.z); }
};

TEST_F(JeepTest, CentredStickCoastsDownAtFrictionRate)
{
    PlayerBuggy.vel = {0, 0, 6};
    Step(140, 117); // inside the dead zone
    // Measured after one step, so the 30 that follow are plain coasting: 30 * 2.5 / 60 = 1.25
    // units a second lost.
    float before = Speed();
    for (int i = 0; i < 30; i++)
        Step();
    EXPECT_NEAR(before - Speed(), 30 * 2.5f * DT, 0.02f);
    EXPECT_NEAR(PlayerBuggy.heading, 0.0f, 1e-4f) << "no throttle, no turn";
    EXPECT_EQ(PlayerBuggy.throttle, 0.0f);
    EXPECT_EQ(player->vehicle_data, &PlayerBuggy);
}

TEST_F(JeepTest, FullStickForwardTopsOutAtTwelve)
{
    float top = 0;
    for (int i = 0; i < 600; i++) {
        Step(127, 0);
        // The highest speed of the whole ten seconds is kept, so a brief overshoot of the limit
        // would be seen as well.
        top = fmaxf(top, Speed());
    }
    EXPECT_LE(top, 12.0f + 1e-3f);
    EXPECT_GT(top, 11.0f);
    EXPECT_GT(player->obj.pos.z, 50.0f);
    EXPECT_NEAR(player->obj.pos.y, FLOOR_Y, 0.05f) << "on the strip";
}

TEST_F(JeepTest, StickAtRightAnglesSteersAtMost45Degrees)
{
    PlayerBuggy.vel = {0, 0, 6};
    float most = 0;
    for (int i = 0; i < 60; i++) {
        Step(255, 127);
        // The jeep turns towards the stick and needs less and less steering, so the largest angle
        // has to be caught on the way.
        most = fmaxf(most, fabsf(PlayerBuggy.steer));
    }
    EXPECT_LE(most, 45.0f);
    EXPECT_GT(most, 40.0f);
    EXPECT_GT(PlayerBuggy.heading, 10.0f) << "turning right, towards +x";
}

TEST_F(JeepTest, ReversingSetsBeyond100AndClearsWithin20)
{
    PlayerBuggy.driver = player;
    // The rows depend on their order, since reversing carries over from one to the next. The same
    // 60 degrees gives 1 after the 110 row and 0 after the 15 row; between the two limits the
    // state is kept, which stops it from flickering.
    const struct {
        float stick; // degrees from the heading
        int reversing;
    } script[] = {{90, 0}, {110, 1}, {60, 1}, {25, 1}, {15, 0}, {60, 0}};
    for (const auto &s : script) {
        // Heading and speed are reset for each row so that the stick's angle is measured from a
        // heading of 0.
        PlayerBuggy.heading = 0;
        PlayerBuggy.yaw_rate = 0;
        PlayerBuggy.vel = {0, 0, 6};
        float r = s.stick * (float)M_PI / 180;
        // Puts the stick 120 from the centre at the wanted angle, with up as 0: 110 degrees
        // becomes x 240, y 168.
        Step(127 + (int)lroundf(120 * sinf(r)), 127 - (int)lroundf(120 * cosf(r)));
        EXPECT_EQ(PlayerBuggy.reversing, s.reversing) << s.stick;
        if (s.reversing) {
            EXPECT_GE(PlayerBuggy.throttle, 0.5f) << s.stick;
        }
    }
}

TEST_F(JeepTest, ThreeStepsWithoutContactAddGravity)
{
    // High enough that six steps, a tenth of a second, cannot reach the ground.
    player->obj.pos.y = FLOOR_Y + 6;
    float vy = 0;
    for (int i = 0; i < 6; i++) {
        Step();
        // The first three steps are not checked. From the fourth on, each one must add the full
        // -32 / 60 = -0.533 to the vertical speed.
        if (i >= 3) {
            EXPECT_NEAR(PlayerBuggy.vel.y - vy, -32.0f * DT, 1e-4f) << "step " << i;
        }
        vy = PlayerBuggy.vel.y;
    }
    EXPECT_EQ(PlayerBuggy.contact_mask, 0);
}

TEST_F(JeepTest, BodyLeansWithTheSlope)
{
    // Facing up the 30 degree slope: the ground normal leans back.
    PlaceRider({SLOPE_X, FLOOR_Y + 10 * 0.57735027f, 10}, 0);
    for (int i = 0; i < 120; i++)
        Step();
    const GameObject *o = &player->obj;
    // 30 degrees is 5461 of the 65536 units in a turn, negative because the nose points up.
    int slope = -(int)(30 * 65536 / 360);
    // The cast to short wraps the difference, so 60075 and -5461, which are the same angle,
    // compare as equal. The margin of 40 units is about a fifth of a degree.
    EXPECT_LT(abs((short)(o->xrot_sample - slope)), 40) << o->xrot_sample;
    EXPECT_LT(abs((short)o->zrot_sample), 40);
    EXPECT_LT(abs((short)(o->xrot - o->xrot_sample)), 8) << "the body follows on the ground";
    EXPECT_EQ(PlayerBuggy.xrot_sample, o->xrot_sample);
    EXPECT_NEAR(o->pos.z, 10.0f, 0.05f) << "parked";
}

TEST(JeepParts, SteeringSpeedLimitAndWheelSpin)
{
    // The value moves by at most 0.025 a call and lands on a target that is nearer than that: 0.01
    // goes straight to 0.02 without overshooting.
    const struct {
        float value, target, out;
    } steering[] = {{0, 1, 0.025f}, {0.01f, 0.02f, 0.02f}, {0, -1, -0.025f}, {0.5f, 0.5f, 0.5f}};
    for (const auto &c : steering) {
        float v = c.value;
        SteeringUpdate(&v, c.target);
        EXPECT_FLOAT_EQ(v, c.out) << c.value << " to " << c.target;
    }

    // Sideways speed is cut to the limit first and forward speed gets what is left: with x 3, z
    // becomes the square root of 144 - 9, about 11.62. Vertical speed is untouched, and the row
    // moving backwards at 20 is not cut.
    const struct {
        KHVEC in, out;
    } limits[] = {{{13, 0, 5}, {12, 0, 0}}, {{3, 1, 12}, {3, 1, sqrtf(135)}}, {{-3, 0, -20}, {-3, 0, -20}}};
    for (const auto &c : limits) {
        KHVEC v = c.in;
        LimitSpeedZbyXZ(&v, 12);
        EXPECT_FLOAT_EQ(v.x, c.out.x);
        EXPECT_FLOAT_EQ(v.y, c.out.y);
        EXPECT_FLOAT_EQ(v.z, c.out.z);
    }

    // 6 units/s forwards turns the wheels 7.2 degrees a step; a turn of the
    // chassis spins the outer wheels faster.
    const struct {
        float turn, throttle, gear, start;
        float wheels[4];
    } spins[] = {
        {0, 0, 1, 0, {-7.2f, -7.2f, -7.2f, -7.2f}},
        {1, 0, 1, 0, {-8.0f, -6.4f, -6.4f, -8.0f}},
        {0, 0, 1, -179, {173.8f, 173.8f, 173.8f, 173.8f}},
        {0, 1, 0, 0, {-7.2f, -7.2f, -24.0f, -24.0f}}, // a spinning rear axle in low gear
    };
    for (const auto &c : spins) {
        BuggyData jeep = {};
        jeep.local_vel.z = 6;
        jeep.heading = c.turn;
        jeep.throttle = c.throttle;
        jeep.gear = c.gear;
        for (float &w : jeep.wheel_spin)
            w = c.start;
        SpinWheelsJeep(&jeep);
        for (int i = 0; i < JEEP_WHEELS; i++)
            EXPECT_NEAR(jeep.wheel_spin[i], c.wheels[i], 1e-3f) << "turn " << c.turn << " wheel " << i;
    }
}

// AddShadow caught at the link: its arguments, one row a call.
static std::vector<std::vector<float>> shadows;
// The name again carries the mangled parameter types. Angles of 16 bits and the small colour value
// fit a float exactly, so the rows can be compared with ==.
extern "C" void __wrap__Z9AddShadowPK5KHVECjiiif(const KHVEC *at, unsigned int colour, int x, int y, int z, float size)
{
    shadows.push_back({at->x, at->y, at->z, (float)colour, (float)x, (float)y, (float)z, size});
}

TEST_F(JeepTest, OnlyVehicleZeroDrawsItsShadow)
{
    // Vehicles 1 and 32 draw no shadow even when driven, and vehicle 0 draws none before its first
    // step has attached the jeep's data to the rider.
    const struct {
        int vehicle;
        bool driven;
        float size; // of the shadow drawn, 0 none
    } cases[] = {{0, true, 1.0f}, {1, true, 0}, {32, true, 0}, {0, false, 0}};
    for (const auto &c : cases) {
        Creature *rider = PlaceRider({STRIP_X, FLOOR_Y, 0}, c.vehicle);
        rider->obj.size = 1.5f;
        if (c.driven)
            Step();
        // Set after the step, which would otherwise replace them with the ground's own angles.
        rider->obj.xrot_sample = 3;
        rider->obj.zrot_sample = 5;
        shadows.clear();
        DrawVehicle(rider);
        ASSERT_EQ(shadows.size(), c.size ? 1u : 0u) << c.vehicle;
        if (!c.size)
            continue;
        // The shadow lies at shadow_y, the height of the ground, not at the rider's own y, and its
        // size follows the rider's.
        const std::vector<float> expected = {rider->obj.pos.x, rider->obj.shadow_y, rider->obj.pos.z, 127, 3,
                                             (float)rider->obj.yaw, 5, 1.5f * c.size};
        EXPECT_EQ(shadows[0], expected);
    }
}

// The dispatch

TEST_F(VehicleWorld, DispatchByVehicleKind)
{
    PlaceBall(0, FLOOR_Y, 0);
    // Cleared after the ball is placed, so a driver found later can only come from the steps
    // below.
    memset(&PlayerBuggy, 0, sizeof PlayerBuggy);
    int frame = OrvixFrame;
    Step();
    EXPECT_EQ(OrvixFrame, frame + 1) << "the sphere moved";
    EXPECT_EQ(PlayerBuggy.driver, nullptr) << "the jeep did not";

    // 32 is a jeep to MoveVehicle although, as the shadow test shows, DrawVehicle gives it no
    // shadow.
    PlaceRider({STRIP_X, FLOOR_Y, 0}, 32);
    Step();
    EXPECT_EQ(PlayerBuggy.driver, player);
}
