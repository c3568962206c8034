// The player controller on a small collision world: pad records scripted
// per update step drive the hero through jumps, the stick, spins, a ledge,
// a ceiling and the restart.
#include "demogame/camera.h"
#include "demogame/game.h"
#include "demogame/game_obj.h"
#include "demogame/level.h"
#include "demogame/mainloop.h"
#include "demogame/panel.h"
#include "demogame/player.h"
#include "demogame/roster.h"
#include "demogame/surface.h"
#include "gamelib/terrain/tests/terrtest.h"
#include "host/hostpad.h"
#include "kh3d/khanim.h"
#include "khps2/ps2ctl.h"
#include "khps2/tests/readypad.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

static const float FLOOR_TOP = 0.0f, LOW_FLOOR = -3.0f, CEILING = 0.8f;
static const float LEDGE_X = 10.0f; // the floor drops to LOW_FLOOR beyond
// The world ends past the low floor: open along its far side (z 10), behind
// a kerb along its end (x 40) whose top can hold the hero.
static const float LOW_FLOOR_END_X = 40.0f, LOW_FLOOR_SIDE_Z = 10.0f, KERB = 0.5f, KERB_HEIGHT = 0.6f;
static const float ROOF_X0 = -20.0f, ROOF_X1 = -15.0f; // a low roof over the floor
// Beside the floor (z 10 to 30) a pool: its bed below the floor, a deadly
// strip at x below -20, and the liquid's surface level with the floor.
static const float POOL_BED = -2.0f, POOL_Z = 20.0f, POOL_DEADLY_X = -25.0f;
// Before the floor (z -30 to -10) dry deadly and bouncy patches, and on
// its plain part a wall standing at a slant to the axes, from SLANT_A to
// SLANT_B, its face towards SLANT_FACE.
static const float PATCH_Z = -20.0f, DEADLY_X = -25.0f, BOUNCY_X = -15.0f;
static const KHVEC SLANT_A = {-8.0f, FLOOR_TOP, -28.0f}, SLANT_B = {8.0f, FLOOR_TOP, -16.0f};
static const KHVEC SLANT_FACE = {-0.6f, 0.0f, 0.8f};

static TerPolyDesc Floor(float x0, float z0, float x1, float z1, float y, int surface = SURFACE_GROUND)
{
    TerPolyDesc quad = TerFloorQuad(x0, z0, x1, z1, y);
    quad.surface = (unsigned char)surface;
    return quad;
}

// The floor, the lower floor past the ledge, and a roof facing down.
static std::string FixtureWorld(void)
{
    TerPolyDesc roof = Floor(ROOF_X0, -10.0f, ROOF_X1, 10.0f, CEILING);
    std::swap(roof.v[1], roof.v[2]); // the outline reversed: the solid side up
    TerPolyDesc liquid = Floor(-30.0f, 10.0f, LEDGE_X, 30.0f, FLOOR_TOP);
    liquid.layers = 1;
    const float kerb_x = LOW_FLOOR_END_X - KERB, kerb_top = LOW_FLOOR + KERB_HEIGHT;
    TerPolyDesc kerb_face = TerWallQuad(kerb_x, -10.0f, kerb_x, 10.0f, LOW_FLOOR, kerb_top, -1.0f, 0.0f);
    kerb_face.surface = SURFACE_GROUND;
    TerPolyDesc slant = TerWallQuad(SLANT_A.x, SLANT_A.z, SLANT_B.x, SLANT_B.z, FLOOR_TOP, FLOOR_TOP + 2.0f,
                                    SLANT_FACE.x, SLANT_FACE.z);
    slant.surface = SURFACE_GROUND;
    return TerFileBytes({TerPiece({Floor(-30.0f, -10.0f, LEDGE_X, 10.0f, FLOOR_TOP),
                                   Floor(LEDGE_X, -10.0f, LOW_FLOOR_END_X, LOW_FLOOR_SIDE_Z, LOW_FLOOR),
                                   Floor(kerb_x, -10.0f, LOW_FLOOR_END_X, 10.0f, kerb_top), kerb_face, roof,
                                   Floor(-30.0f, 10.0f, -20.0f, 30.0f, POOL_BED, SURFACE_DEADLY),
                                   Floor(-20.0f, 10.0f, LEDGE_X, 30.0f, POOL_BED), liquid,
                                   Floor(-30.0f, -30.0f, -20.0f, -10.0f, FLOOR_TOP, SURFACE_DEADLY),
                                   Floor(-20.0f, -30.0f, -10.0f, -10.0f, FLOOR_TOP, SURFACE_BOUNCY),
                                   Floor(-10.0f, -30.0f, LEDGE_X, -10.0f, FLOOR_TOP), slant})});
}

static MoveInfo test_moves;

struct PlayerTest : ::testing::Test {
    static KHPAD *pad;

    // The engine starts once a process.
    static void SetUpTestSuite()
    {
        StartTerrainTests();
        LoadTestLevel("player", FixtureWorld());
        pad = OpenPad();
    }

    void SetUp() override
    {
        ASSERT_TRUE(pad);
        Level = 3;
        LDATA = &LData[Level];
        GameTimer.frames = 60;
        GameCam.yaw = 0;
        ExtraMoves = LIFTPLAYER = InvincibilityCHEAT = 0;
        E3TIMEOUT = 0;
        vehicle_ok = VEHICLECONTROL = 0;
        cpALONG = -1;
        bonus_restart = 0;
        test_moves = VrompMoveInfo;
        // the timings the hero's clips give
        test_moves.somersault_frames = 60;
        test_moves.getup_frames = 60;
        test_moves.slide_frames = 30;
        test_moves.crouch_frames = 30;
        test_moves.land_frames = 30;
        PlacePlayer({0.0f, FLOOR_TOP, 0.0f});
    }

    void PlacePlayer(KHVEC at)
    {
        Creature *c = &Character[0];
        memset(c, 0, sizeof *c);
        player = c;
        PLAYERCOUNT = 1;
        c->used = c->on = 1;
        c->ai_slot = -1;
        c->moveinfo = &test_moves;
        GameObject *o = &c->obj;
        o->owner = c;
        o->character = VROMP;
        o->flags = OBJ_PLAYER | 0x2;
        o->vehicle = -1;
        o->liquid = -1;
        o->y_bot = 0.0f;
        o->y_top = o->cyl_top = 0.5f;
        o->radius = o->radius_eff = 0.25f;
        o->size = o->scale = o->old_scale = 1.0f;
        o->pos = o->oldpos = o->startpos = at;
        o->shadow_y = at.y;
        o->reflect_y = 2000000.0f;
        o->clearance = 2000000.0f;
        o->ground = o->old_ground = 0x3;
        o->anim.action = o->anim.old_action = o->anim.new_action = ACT_IDLE;
    }

    // One update step with the buttons held and the left stick at x, y.
    void Step(unsigned int buttons, int stick_x = 128, int stick_y = 128)
    {
        ReadPadWith(pad, buttons, stick_x, stick_y);
        MovePlayer(player, pad);
    }

    // Settles the hero on the floor.
    void Settle(void)
    {
        for (int i = 0; i < 10; i++)
            Step(0);
    }
};

KHPAD *PlayerTest::pad;

// Rise frames counted while the jump's rise runs, the kind and whether a
// somersault came of it.
struct JumpResult {
    int rise = 0;
    int kind = -1;
    bool somersault = false;
    float air_friction = 0.0f;
};

static JumpResult WatchJump(PlayerTest *t, const std::function<unsigned int(int)> &buttons, int frames)
{
    JumpResult r;
    Creature *c = player;
    for (int f = 0; f < frames; f++) {
        int before = c->rise_count;
        t->Step(buttons(f));
        if (c->jump && c->rise_count == before + 1)
            r.rise++;
        if (c->jump && r.kind == -1)
            r.kind = c->jump_kind;
        if (c->somersault)
            r.somersault = true;
        if (c->jump && !c->obj.ground)
            r.air_friction = in_s_friction;
    }
    return r;
}

TEST_F(PlayerTest, JumpRiseFollowsTheButton)
{
    struct Case {
        const char *name;
        std::function<unsigned int(int)> buttons;
        int rise, kind;
    } cases[] = {
        {"held", [](int) { return (unsigned int)KHPAD_CROSS; }, 18, JUMP_NORMAL},
        {"a one-frame tap", [](int f) { return f == 0 ? (unsigned int)KHPAD_CROSS : 0u; }, 7, JUMP_NORMAL},
        {"crouched first", [](int f) { return f < 5 ? (unsigned int)KHPAD_R1 : (unsigned int)KHPAD_CROSS; }, 24,
         JUMP_STAR},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        PlacePlayer({0.0f, FLOOR_TOP, 0.0f});
        Settle();
        JumpResult r = WatchJump(this, k.buttons, 40);
        EXPECT_EQ(r.rise, k.rise);
        EXPECT_EQ(r.kind, k.kind);
    }
}

TEST_F(PlayerTest, StarJumpHalvesFrictionWithoutSomersault)
{
    Settle();
    // a running start, then crouch and jump: the somersault needs the stick
    JumpResult r = WatchJump(
        this, [](int f) { return f < 5 ? (unsigned int)KHPAD_R1 : (unsigned int)(KHPAD_CROSS | KHPAD_UP); }, 40);
    EXPECT_EQ(r.kind, JUMP_STAR);
    EXPECT_FALSE(r.somersault);
    EXPECT_FLOAT_EQ(r.air_friction, 0.0025f);
}

TEST_F(PlayerTest, HeldJumpWithTheStickPushedEndsInASomersault)
{
    Settle();
    JumpResult r = WatchJump(this, [](int) { return (unsigned int)(KHPAD_CROSS | KHPAD_UP); }, 30);
    EXPECT_EQ(r.rise, 18);
    EXPECT_TRUE(r.somersault);
}

TEST_F(PlayerTest, CrossHeldThroughALandingStartsNothing)
{
    Settle();
    Creature *c = player;
    int starts = 0;
    auto count = [&](unsigned int buttons) {
        int before = c->jump;
        Step(buttons);
        if (c->jump == 1 && before != 1)
            starts++;
    };
    for (int f = 0; f < 120; f++)
        count(KHPAD_CROSS);
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(c->obj.ground & 0x2);
    count(0);
    count(KHPAD_CROSS);
    EXPECT_EQ(starts, 2);
}

TEST_F(PlayerTest, JumpAcceptedOnTheFirstFiveFramesOffALedge)
{
    for (int late = 1; late <= 6; late++) {
        SCOPED_TRACE(late);
        PlacePlayer({LEDGE_X - 0.5f, FLOOR_TOP, 0.0f});
        Creature *c = player;
        c->obj.yaw = c->obj.target_yaw = 0x4000;
        Settle();
        c->obj.vel.x = 0.05f;
        int air = 0;
        for (int f = 0; f < 60 && air < late; f++) {
            Step(air == late - 1 ? KHPAD_RIGHT | KHPAD_CROSS : KHPAD_RIGHT);
            if (!c->obj.ground || air)
                air++;
        }
        ASSERT_EQ(air, late);
        EXPECT_EQ(c->jump != 0, late <= 5);
    }
}

TEST_F(PlayerTest, StickThresholdsPickStandWalkOrRun)
{
    struct Case {
        float push;
        float speed;
    } cases[] = {{0.19f, 0.0f}, {0.59f, test_moves.walk_speed}, {0.6f, test_moves.run_speed}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.push);
        int x = (int)(127.5f + k.push * 127.5f + 0.5f);
        Step(0, x, 128);
        EXPECT_EQ(player->obj.input_speed, k.speed);
        EXPECT_EQ(player->input_mode, k.push < 0.2f ? 0 : 2);
    }
}

TEST_F(PlayerTest, TheStickRestsForTheLevelsFirstSecond)
{
    GameTimer.frames = 59;
    Step(KHPAD_RIGHT, 255, 128);
    EXPECT_EQ(player->obj.input_speed, 0.0f);
    EXPECT_EQ(player->input_mode, 1);
}

TEST_F(PlayerTest, ChainedSpinsLastTheirWindows)
{
    struct Case {
        int extra;
        int spin_frames;
    } cases[] = {{1, 35 + 3 * 40}, {0, 35}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.extra);
        PlacePlayer({0.0f, FLOOR_TOP, 0.0f});
        ExtraMoves = k.extra;
        Settle();
        int spinning = 0;
        for (int f = 0; f < 300; f++) {
            // pressed on frames 0, 10, 20 and 30, each for one frame
            Step(f % 10 == 0 && f <= 30 ? (unsigned int)KHPAD_SQUARE : 0u);
            if (player->spin)
                spinning++;
        }
        EXPECT_EQ(spinning, k.spin_frames);
        EXPECT_EQ(player->spin, 0);
    }
}

TEST_F(PlayerTest, ARoofHoldsTheRiseBelowIt)
{
    PlacePlayer({(ROOF_X0 + ROOF_X1) / 2, FLOOR_TOP, 0.0f});
    Settle();
    float top = -100.0f;
    for (int f = 0; f < 40; f++) {
        Step(KHPAD_CROSS);
        top = std::max(top, player->obj.pos.y + player->obj.y_top);
    }
    EXPECT_LE(top, CEILING + 0.01f);
    EXPECT_GT(top, CEILING - 0.1f);
}

// Where the collision world ends, pushed at its end, along it or jumping
// over the kerb before it, the hero keeps his radius back from the end,
// slides along it with what of the stick runs along it and is never held in
// the air; held in place there, he stands rather than run on the spot.
TEST_F(PlayerTest, AtTheWorldsEndTheHeroKeepsBackSlidesAndFalls)
{
    const float r = 0.25f;
    enum { X = 0, Z = 2 };
    const struct {
        const char *what;
        KHVEC start;
        int stick_x, stick_y;
        bool jump;
        int across;      // the axis towards the end
        float end;       // where the world ends on it
        float along_min; // the least way made along the end
        bool held;       // nothing of the stick runs along the end
    } cases[] = {
        {"pushed at the open side", {25.0f, LOW_FLOOR, 9.0f}, 128, 0, false, Z, LOW_FLOOR_SIDE_Z, 0.0f, true},
        {"along the open side, mostly along", {25.0f, LOW_FLOOR, 9.0f}, 255, 60, false, Z, LOW_FLOOR_SIDE_Z, 1.0f, false},
        {"along the open side, mostly towards", {25.0f, LOW_FLOOR, 9.0f}, 200, 0, false, Z, LOW_FLOOR_SIDE_Z, 2.5f, false},
        {"jumping onto the kerb", {39.0f, LOW_FLOOR, 0.0f}, 255, 128, true, X, LOW_FLOOR_END_X, 0.0f, true},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.what);
        PlacePlayer(k.start);
        Settle();
        GameObject *o = &player->obj;
        auto across = [&] { return k.across == X ? o->pos.x : o->pos.z; };
        auto along = [&] { return k.across == X ? o->pos.z : o->pos.x; };
        float along_start = along(), furthest = across();
        int aloft = 0, longest_aloft = 0;
        for (int f = 0; f < 120; f++) {
            Step(k.jump && f < 20 ? (unsigned int)KHPAD_CROSS : 0u, k.stick_x, k.stick_y);
            furthest = std::max(furthest, across());
            aloft = o->ground & 0x2 ? 0 : aloft + 1;
            longest_aloft = std::max(longest_aloft, aloft);
        }
        EXPECT_LE(furthest, k.end - r + 0.005f) << "his radius back from the end";
        if (!k.jump) {
            EXPECT_GE(across(), k.end - r - 0.05f) << "up to it";
        }
        EXPECT_GE(along() - along_start, k.along_min);
        EXPECT_LT(longest_aloft, 60) << "back down within a jump's time";
        EXPECT_TRUE(o->ground & 0x2);
        EXPECT_EQ(o->anim.new_action == ACT_RUN, !k.held) << "his legs in stride as he moves";
    }
}

// The stick's bytes that point the way (x, z) on the ground (the camera
// looking along +z), pushed fully, and the way they point as the controller
// reads them, each axis under a third of a push read as none.
static KHVEC StickTowards(float x, float z, int *stick_x, int *stick_y)
{
    float full = std::max(fabsf(x), fabsf(z));
    *stick_x = (int)lroundf(127.5f + 127.5f * x / full);
    *stick_y = (int)lroundf(127.5f - 127.5f * z / full);
    KHVEC read = {*stick_x - 127.5f, 0.0f, 127.5f - *stick_y};
    if (fabsf(read.x) < 42.5f)
        read.x = 0.0f;
    if (fabsf(read.z) < 42.5f)
        read.z = 0.0f;
    KhVecNorm(&read, &read);
    return read;
}

// Held at a wall at any slant short of straight into it, the hero slides
// along it with what of the stick runs along the wall, and keeps his
// radius off its face; straight into it he stays.
TEST_F(PlayerTest, AtAWallAtASlantTheHeroSlidesAlongIt)
{
    const float r = 0.25f;
    const float slant_length = hypotf(SLANT_B.x - SLANT_A.x, SLANT_B.z - SLANT_A.z);
    const KHVEC slant_along = {(SLANT_B.x - SLANT_A.x) / slant_length, 0.0f, (SLANT_B.z - SLANT_A.z) / slant_length};
    const struct {
        const char *what;
        KHVEC face;  // a point on the wall's face
        KHVEC out;   // its normal
        KHVEC along; // the way along it the stick leans
        std::vector<float> slants; // degrees off straight into the wall, none with an axis of the stick dead
    } walls[] = {
        {"the kerb's face", {LOW_FLOOR_END_X - KERB, LOW_FLOOR, -8.0f}, {-1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f},
         {0.0f, 20.0f, 45.0f, 70.0f}},
        {"a wall at a slant to the axes", {0.0f, FLOOR_TOP, -22.0f}, SLANT_FACE, slant_along, {0.0f, 15.0f, 30.0f}},
    };
    for (const auto &wall : walls) {
        for (float slant : wall.slants) {
            SCOPED_TRACE(std::string(wall.what) + ", " + std::to_string((int)slant) + " degrees off straight");
            KHVEC start = wall.face;
            KhVecScaleAccum(&start, &wall.out, 1.0f);
            PlacePlayer(start);
            Settle();
            float a = slant * 3.14159265f / 180.0f;
            int stick_x, stick_y;
            KHVEC stick = StickTowards(-wall.out.x * cosf(a) + wall.along.x * sinf(a),
                                       -wall.out.z * cosf(a) + wall.along.z * sinf(a), &stick_x, &stick_y);
            ASSERT_NEAR(acosf(-KhVecDot(&stick, &wall.out)), a, 0.1f) << "the stick as it is read";
            float share = KhVecDot(&stick, &wall.along);
            GameObject *o = &player->obj;
            auto along = [&] {
                KHVEC d;
                KhVecSub(&d, &o->pos, &wall.face);
                return KhVecDot(&d, &wall.along);
            };
            auto off_face = [&] {
                KHVEC d;
                KhVecSub(&d, &o->pos, &wall.face);
                return KhVecDot(&d, &wall.out);
            };
            float nearest = off_face(), from = 0.0f;
            const int reach_wall = 50, frames = 120;
            for (int f = 0; f < frames; f++) {
                if (f == reach_wall)
                    from = along();
                Step(0, stick_x, stick_y);
                nearest = std::min(nearest, off_face());
            }
            float speed = (along() - from) / (frames - reach_wall);
            EXPECT_NEAR(speed, test_moves.run_speed * share, 0.1f * test_moves.run_speed * share + 0.0005f);
            EXPECT_GE(nearest, r - 0.01f) << "his radius off the face";
            EXPECT_LT(off_face(), r + 0.05f) << "at the wall";
            EXPECT_TRUE(o->ground & 0x2);
        }
    }
}

TEST_F(PlayerTest, AttackBitsFollowTheMoves)
{
    Settle();
    Step(KHPAD_SQUARE);
    EXPECT_EQ(player->obj.attack, ATTACK_SPIN);
    for (int f = 0; f < 60; f++)
        Step(0);
    for (int f = 0; f < 3; f++)
        Step(KHPAD_CROSS);
    Step(KHPAD_CROSS | KHPAD_CIRCLE);
    EXPECT_EQ(player->slam, 1);
    Step(0);
    EXPECT_TRUE(player->obj.attack & ATTACK_SLAM);
}

TEST_F(PlayerTest, ResetPlayerReturnsToTheCheckpointOrTheStart)
{
    struct Case {
        const char *name;
        int along;
        KHVEC expect;
    } cases[] = {
        {"at a checkpoint", 3, {2.0f, FLOOR_TOP, 1.0f}},
        {"without one", -1, {-1.0f, FLOOR_TOP, -2.0f}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        PlacePlayer({-1.0f, 4.0f, -2.0f});
        Creature *c = player;
        c->jump = 3;
        c->spin = 2;
        c->obj.dead = 9;
        c->obj.vel = {0.1f, 0.2f, 0.0f};
        cpALONG = k.along;
        cpPOS = {2.0f, 5.0f, 1.0f};
        ResetPlayer(1);
        EXPECT_FLOAT_EQ(c->obj.pos.x, k.expect.x);
        EXPECT_FLOAT_EQ(c->obj.pos.y, k.expect.y);
        EXPECT_FLOAT_EQ(c->obj.pos.z, k.expect.z);
        EXPECT_EQ(c->obj.vel.y, 0.0f);
        EXPECT_EQ(c->obj.dead, 0);
        EXPECT_EQ(c->jump + c->spin, 0);
        EXPECT_EQ(c->obj.ground, 3);
        EXPECT_EQ(force_panel_lives_update, 60);
    }
}

TEST_F(PlayerTest, APartialResetOnlyRevivesInPlace)
{
    Creature *c = player;
    c->obj.pos = {5.0f, 1.0f, 0.0f};
    c->obj.dead = 3;
    c->jump = 2;
    ResetPlayer(0);
    EXPECT_EQ(c->obj.pos.x, 5.0f);
    EXPECT_EQ(c->obj.dead, 0);
    EXPECT_EQ(c->jump, 2);
}


// The hero's death clips in model slot 0, which also stands for the body
// parts and the ice cube when asked.
struct DeathClips {
    KHANIMDATA data = {};
    AnimList entry = {};
    DeathClips(bool ice_cube)
    {
        memset(CRemap, -1, sizeof CRemap);
        memset(&CModel[0], 0, sizeof CModel[0]);
        static int loaded;
        CModel[0].obj = (KHHGOBJ *)&loaded;
        data.end_time = 31.0f;
        entry = {"death", 0, 1, 1, 1.0f, 0, 0, 0, 0xFFFFFFFFu};
        for (int action : {ACT_DIE, ACT_DIE2, ACT_DROWN, ACT_FALL, ACT_FLY}) {
            CModel[0].anmdata[action] = &data;
            CModel[0].animlist[action] = &entry;
        }
        CRemap[VROMP] = CRemap[BODY_PARTS] = 0;
        if (ice_cube)
            CRemap[ICECUBE] = 0;
    }
    ~DeathClips()
    {
        memset(&CModel[0], 0, sizeof CModel[0]);
        memset(CRemap, -1, sizeof CRemap);
    }
};

TEST_F(PlayerTest, SixtyFramesUnderLiquidDrown)
{
    DeathClips clips(false);
    PlacePlayer({0.0f, POOL_BED, POOL_Z});
    for (int f = 1; f <= 60; f++) {
        Step(0);
        ASSERT_EQ(player->obj.dead, f < 60 ? 0 : 9) << f;
    }
    // the body floats up towards the surface
    float before = player->obj.pos.y;
    Step(0);
    EXPECT_GT(player->obj.pos.y, before);
}

TEST_F(PlayerTest, DeadlySurfacesKillByWhatIsAround)
{
    struct Case {
        const char *name;
        KHVEC at;
        bool ice_cube;
        int dead;
    } cases[] = {
        {"dry", {DEADLY_X, FLOOR_TOP, PATCH_Z}, false, 5},
        {"under liquid", {POOL_DEADLY_X, POOL_BED, POOL_Z}, false, 9},
        {"under liquid with the ice cube", {POOL_DEADLY_X, POOL_BED, POOL_Z}, true, 8},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        DeathClips clips(k.ice_cube);
        PlacePlayer(k.at);
        Step(0);
        EXPECT_EQ(player->obj.dead, k.dead);
    }
}

// Fallen apart, the hero is shown by his pieces, whose clip is theirs
// alone: it plays on, and does not stand at its first frame for want of it
// in his own model.
TEST_F(PlayerTest, TheHerosPiecesPlayTheirOwnClip)
{
    KHANIMDATA fall = {};
    fall.end_time = 17.0f;
    AnimList entry = {"fall", ACT_FALL, 0, 0, 1.0f, ANIM_SKELETAL, 0xff, 0xff, 0xFFFFFFFFu};
    static int loaded;
    memset(CRemap, -1, sizeof CRemap);
    memset(CModel, 0, 2 * sizeof CModel[0]);
    CModel[0].obj = CModel[1].obj = (KHHGOBJ *)&loaded;
    CModel[1].anmdata[ACT_FALL] = &fall;
    CModel[1].animlist[ACT_FALL] = &entry;
    CRemap[VROMP] = 0;
    CRemap[BODY_PARTS] = 1;
    PlacePlayer({DEADLY_X, FLOOR_TOP, PATCH_Z});
    player->obj.model = &CModel[0];
    Step(0);
    ASSERT_EQ(player->obj.dead, 5);
    ASSERT_EQ(player->obj.death_model, 1);
    float killed = player->obj.anim.time;
    for (int f = 0; f < 10; f++)
        Step(0);
    EXPECT_FLOAT_EQ(player->obj.anim.time, killed + 10 * 0.5f);
    memset(CModel, 0, 2 * sizeof CModel[0]);
    memset(CRemap, -1, sizeof CRemap);
}

TEST_F(PlayerTest, ABouncySurfaceThrowsTheHeroHigh)
{
    PlacePlayer({BOUNCY_X, FLOOR_TOP, PATCH_Z});
    Step(0);
    EXPECT_EQ(player->jump, 1);
    EXPECT_EQ(player->jump_kind, JUMP_HIGH);
    Step(0);
    EXPECT_GT(player->obj.pos.y, FLOOR_TOP + 0.05f);
}

// One pad script across the fixture world: a run, a slide into a crouch, a
// jump ended by a body slam, a walk into the pool to drown, and the restart.
TEST_F(PlayerTest, APadScriptTakesTheHeroAcrossTheWorld)
{
    DeathClips clips(false);
    Creature *c = player;
    Settle();
    for (int f = 0; f < 60; f++)
        Step(KHPAD_RIGHT);
    EXPECT_GT(c->obj.pos.x, 2.0f) << "a run";

    Step(KHPAD_RIGHT | KHPAD_R1);
    EXPECT_GT(c->slide, 0) << "a slide";
    for (int f = 0; f < 40; f++)
        Step(KHPAD_R1);
    EXPECT_EQ(c->slide, 0);
    EXPECT_EQ(c->crouch, 1) << "the slide ends crouched";
    Step(0);
    EXPECT_EQ(c->crouch, 0);

    for (int f = 0; f < 30; f++)
        Step(0);
    for (int f = 0; f < 3; f++)
        Step(KHPAD_CROSS);
    Step(KHPAD_CIRCLE);
    EXPECT_EQ(c->slam, 1) << "a body slam";
    int f = 0;
    while (!(c->obj.ground & 0x2) && f++ < 120)
        Step(0);
    Step(0);
    EXPECT_GT(c->getup, 0) << "the slam lands and the hero gets up";

    for (f = 0; f < 80; f++)
        Step(0);
    for (f = 0; f < 600 && !c->obj.dead; f++)
        Step(KHPAD_UP);
    EXPECT_EQ(c->obj.dead, 9) << "drowned in the pool";

    ResetPlayer(1);
    EXPECT_EQ(c->obj.dead, 0);
    EXPECT_FLOAT_EQ(c->obj.pos.z, 0.0f);
    Step(0);
    EXPECT_TRUE(c->obj.ground & 0x2) << "back on the floor";
}
