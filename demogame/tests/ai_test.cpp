// The creatures' command interpreter on a small collision world: every
// command, condition and watcher over one step, then timing, jumps, movement,
// turning, grounding, the hurting locators and the dying creature. The calls
// into sounds, explosions, debris and projectiles are caught at the link.
#include "demogame/ai.h"
#include "demogame/camera.h"
#include "demogame/game.h"
#include "demogame/game_obj.h"
#include "demogame/level.h"
#include "demogame/mainloop.h"
#include "demogame/roster.h"
#include "demogame/spline.h"
#include "demogame/tests/chartest.h"
#include "demogame/tests/objscene.h"
#include "gamelib/terrain/tests/terrtest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace {

enum CallKind { CALL_SOUND, CALL_KABOOM, CALL_DEBRIS, CALL_SHOT };
// One caught call. A field its kind has no use for is left at zero, as value, vel and angle are
// for a sound.
struct Call {
    CallKind kind;
    int row; // sound or debris row, explosion type, projectile kind
    KHVEC at;
    float value;
    KHVEC vel;
    unsigned short angle;
};
std::vector<Call> calls;

} // namespace

extern "C" {
// The linker sends calls of the wrapped functions here, so the commands' arguments can be checked
// without the real effects. The position is copied out at the call, since the caller's vector may
// be gone when the test looks; it must not be null.
void __wrap__Z7GameSfxiPK5KHVEC(int row, const KHVEC *at) { calls.push_back({CALL_SOUND, row, *at, 0, {}, 0}); }
void __wrap__Z9AddKaboomiP5KHVECf(int type, KHVEC *at, float radius)
{
    calls.push_back({CALL_KABOOM, type, *at, radius, {}, 0});
}
void __wrap__Z13AddGameDebrisiPK5KHVEC(int row, const KHVEC *at) { calls.push_back({CALL_DEBRIS, row, *at, 0, {}, 0}); }
void __wrap__Z13AddProjectilePK5KHVECS1_it(const KHVEC *pos, const KHVEC *vel, int kind, unsigned short angle)
{
    calls.push_back({CALL_SHOT, kind, *pos, 0, *vel, angle});
}
}

namespace {

const float STEP = 1.0f / 60.0f;
const float FLOOR_HALF = 50.0f; // the floor at height 0 spans x and z from -50 to 50
const KHVEC NOWHERE = {100.0f, 5.0f, 100.0f}; // off the floor
const int QSEED_LEVEL_START = 12345;
char locator; // a model locator: only its presence counts

// The placement's path: a line of 4 along x, then points beside it.
const KHVEC PATH[AI_PATH_POINTS] = {{0, 0, 0}, {4, 0, 0}, {0, 0, 4}, {4, 0, 4},
                                    {8, 0, 0}, {8, 0, 8}, {0, 0, 8}, {-4, 0, 0}};

// Compares each axis by itself. With a tolerance of 0 it asks for equal coordinates.
bool Near(const KHVEC &a, const KHVEC &b, float tolerance = 1e-4f)
{
    return fabsf(a.x - b.x) <= tolerance && fabsf(a.y - b.y) <= tolerance && fabsf(a.z - b.z) <= tolerance;
}

class Interpreter : public testing::Test {
protected:
    // The terrain and the level are loaded once for the whole suite; the state a test changes is
    // made anew in SetUp.
    static void SetUpTestSuite()
    {
        StartTerrainTests();
        LoadTestLevel("aiworld",
                      TerFileBytes({TerPiece({TerFloorQuad(-FLOOR_HALF, -FLOOR_HALF, FLOOR_HALF, FLOOR_HALF, 0.0f)})}));
    }

    // A crab whose attack clip lasts one second and idle clip half a second,
    // with locator 0.
    HandModel crab{CRAB, {{ACT_ATTACK, {0, 0, 1.0f, 0, 31.0f}}, {ACT_IDLE, {0, 0, 2.0f, 0, 31.0f}}}};

    // Besides the run before each test, the tests with a table call this themselves for every
    // case, so whatever a case may change has to be put back here: the player, the placement, the
    // seed, the recorded calls and the model's locator.
    void SetUp() override
    {
        calls.clear();
        ClearGameObjects();
        memset(Character, 0, sizeof Character);
        memset(AITab, 0, sizeof AITab);
        memset(CRemap, -1, sizeof CRemap);
        memcpy(AITab[0].points, PATH, sizeof PATH);
        LEVELAICOUNT = 1;
        LDATA = &LData[LEVEL_TEST];
        InvincibilityCHEAT = 0;
        world_scene = nullptr;
        // A fixed seed makes the first random draw a known number, which the command table works
        // out for itself.
        qseed = QSEED_LEVEL_START;
        PLAYERCOUNT = 1;
        crab.model.pLOCATOR[0] = reinterpret_cast<KHPOINTOFINTEREST *>(&locator);

        GameObject *pl = &player->obj;
        player->used = player->on = 1;
        pl->flags = OBJ_PLAYER;
        pl->character = VROMP;
        pl->vehicle = -1;
        pl->scale = 1.0f;
        pl->y_top = pl->cyl_top = 1.0f;
        pl->radius = pl->radius_eff = 0.5f;
        pl->death_action = -1;
        // Twenty units from the creature at the origin, so a test that wants the player near has
        // to place it.
        PlacePlayer({0, 0, -20});
    }

    static void PlacePlayer(KHVEC at)
    {
        player->obj.pos = at;
        // The top and bottom of the object follow from its position, so moving the player by pos
        // alone would leave them at the old height.
        NewTopBot(&player->obj);
    }

    // The crab of placement 0 standing on point 0 with script.
    Creature *Spawn(AICommand *script)
    {
        Creature *c = &Character[1];
        // A second Spawn in one test starts from nothing. The creature keeps a pointer to script,
        // so the array has to live as long as the creature is stepped.
        memset(c, 0, sizeof *c);
        GameObject *obj = &c->obj;
        c->used = c->on = 1;
        c->ai_slot = 0;
        obj->flags = OBJ_CREATURE;
        obj->character = CRAB;
        obj->model = &crab.model;
        obj->vehicle = -1;
        obj->scale = 1.0f;
        obj->y_top = obj->cyl_top = 1.0f;
        obj->radius = obj->radius_eff = 0.5f;
        obj->shadow_y = TERR_NO_HEIGHT;
        obj->death_action = -1;
        obj->death_model = -1;
        obj->pos = obj->oldpos = PATH[0];
        obj->bottom = 0.0f;
        obj->top = 1.0f;
        c->ai_move.scale = 1.0f;
        // Many scripts here have no AI_INIT, so Spawn gives the resting values itself. The
        // watchers need it most: the memset's 0 is not AI_WATCH_NONE, which is -1.
        c->ai_move.event[0] = c->ai_move.event[1] = AI_WATCH_NONE;
        c->script = c->pc = script;
        return c;
    }

    // Keeps stepping after a death, which the test of the dying creature relies on.
    static void Steps(Creature *c, int n)
    {
        for (int i = 0; i < n; i++)
            MoveCreature(c);
    }

    static int Pc(const Creature *c) { return (int)(c->pc - c->script); }
};

// One command then AI_GO: the state after one step.
TEST_F(Interpreter, EachCommandOverOneStep)
{
    // before runs after Spawn and ahead of the step, check after it. pc is where the script should
    // stand: 1 when the command went on to the AI_GO behind it, 0 when it blocked, and 2 when that
    // AI_GO also ended within the step.
    struct Case {
        const char *name;
        AICommand cmd;
        std::function<void(Creature *)> before;
        std::function<void(Creature *)> check;
        int pc = 1; // 0 when the command blocks
    };
    // Lays the creature's line from point 0 to point 1, 4 units along x, so a ratio of 0.25 is x =
    // 1.
    auto line = [](Creature *c) {
        c->ai_move.i0 = 0;
        c->ai_move.i1 = 1;
    };
    // The first number the generator gives from this seed: 12345 * 9421 + 1 = 116302246, of which
    // the low 16 bits are 41382. AI_ROTSPEED_RANDOM of 1000 then gives 631, and
    // AI_DIRECTION_RANDOM of 2 gives 41382 / 32768 = 1.
    const int first_rand = (QSEED_LEVEL_START * 9421 + 1) & 0xFFFF;
    Case cases[] = {
        {"AI_POS_POINT", {AI_POS_POINT, 2, 0}, nullptr, [](Creature *c) { EXPECT_TRUE(Near(c->obj.pos, PATH[2])); }},
        {"AI_POS_GROUND", {AI_POS_GROUND, 0, 0}, [](Creature *c) { c->obj.shadow_y = -0.5f; },
         [](Creature *c) { EXPECT_EQ(c->obj.pos.y, -0.5f); }},
        {"AI_POS_GROUND without ground", {AI_POS_GROUND, 0, 0}, [](Creature *c) { c->obj.pos.y = 3.0f; },
         [](Creature *c) { EXPECT_EQ(c->obj.pos.y, 3.0f); }},
        {"AI_POS_ADDY", {AI_POS_ADDY, 0, 1.5f}, nullptr, [](Creature *c) { EXPECT_EQ(c->obj.pos.y, 1.5f); }},
        {"AI_POS_LINE", {AI_POS_LINE, 0, 0.25f}, line,
         [](Creature *c) {
             EXPECT_EQ(c->ai_move.lateral, 0.25f);
             EXPECT_TRUE(Near(c->obj.pos, {1, 0, 0}));
         }},
        {"AI_POS_PLAYERLINE", {AI_POS_PLAYERLINE, 0, 0},
         [&](Creature *c) {
             line(c);
             PlacePlayer({3, 0, 7});
         },
         [](Creature *c) {
             // The player at (3, 0, 7) counts by its place along the line: x = 3 of 4 is 0.75, and
             // the 7 units to the side drop out.
             EXPECT_NEAR(c->ai_move.lateral, 0.75f, 1e-5f);
             EXPECT_TRUE(Near(c->obj.pos, {3, 0, 0}));
         }},
        {"AI_TARGET_POINT", {AI_TARGET_POINT, 3, 0}, nullptr,
         [](Creature *c) { EXPECT_TRUE(Near(c->ai_move.newpos, PATH[3])); }},
        {"AI_TARGET_HERE", {AI_TARGET_HERE, 0, 0}, [](Creature *c) { c->obj.pos = {1, 2, 3}; },
         [](Creature *c) { EXPECT_TRUE(Near(c->ai_move.newpos, {1, 2, 3})); }},
        {"AI_TARGET_GROUND", {AI_TARGET_GROUND, 0, 0}, [](Creature *c) { c->obj.shadow_y = 2.0f; },
         [](Creature *c) { EXPECT_EQ(c->ai_move.newpos.y, 2.0f); }},
        {"AI_TARGET_ADDY", {AI_TARGET_ADDY, 0, -1.0f}, nullptr,
         [](Creature *c) { EXPECT_EQ(c->ai_move.newpos.y, -1.0f); }},
        {"AI_TARGET_LINE", {AI_TARGET_LINE, 0, 0.5f}, line,
         [](Creature *c) {
             EXPECT_EQ(c->ai_move.lateral, 0.5f);
             EXPECT_TRUE(Near(c->ai_move.newpos, {2, 0, 0}));
         }},
        {"AI_TARGET_PLAYERLINE", {AI_TARGET_PLAYERLINE, 0, 0},
         [&](Creature *c) {
             line(c);
             PlacePlayer({1, 0, -3});
         },
         [](Creature *c) { EXPECT_TRUE(Near(c->ai_move.newpos, {1, 0, 0})); }},
        {"AI_TARGET_BETWEEN: from the high byte's point to the low byte's", {AI_TARGET_BETWEEN, 0x0103, 0.25f},
         nullptr, [](Creature *c) { EXPECT_TRUE(Near(c->ai_move.newpos, {4, 0, 1})); }},
        {"AI_FACE_POINT", {AI_FACE_POINT, 2, 0}, [](Creature *c) { c->obj.yaw = 0x1234; },
         [](Creature *c) { EXPECT_EQ(c->obj.yaw, 0); }},
        {"AI_FACE_PLAYER", {AI_FACE_PLAYER, 0, 0}, [](Creature *) { PlacePlayer({5, 0, 0}); },
         [](Creature *c) { EXPECT_EQ(c->obj.yaw, 0x4000); }},
        {"AI_FACE_PLAYER without a player faces the camera", {AI_FACE_PLAYER, 0, 0},
         [](Creature *) {
             // With no player the creature looks at the camera; at x = -5 that is the quarter turn
             // the other way, 0xC000.
             PLAYERCOUNT = 0;
             GameCam.pos = {-5, 0, 0};
         },
         [](Creature *c) { EXPECT_EQ(c->obj.yaw, 0xC000); }},
        {"AI_FACE_RANDOM", {AI_FACE_RANDOM, 0, 0}, nullptr,
         [=](Creature *c) { EXPECT_EQ(c->obj.yaw, first_rand); }},
        {"AI_TURN", {AI_TURN, 0x4000, 0}, [](Creature *c) { c->obj.yaw = 0xF000; },
         [](Creature *c) { EXPECT_EQ(c->obj.yaw, 0x3000); }},
        {"AI_ROTSPEED", {AI_ROTSPEED, 300, 0}, nullptr, [](Creature *c) { EXPECT_EQ(c->ai_move.rotspeed, 300); }},
        {"AI_ROTSPEED_RANDOM", {AI_ROTSPEED_RANDOM, 1000, 0}, nullptr,
         [=](Creature *c) { EXPECT_EQ(c->ai_move.rotspeed, first_rand * 1000 / 65536); }},
        {"AI_ROTSPEED_FLIP always", {AI_ROTSPEED_FLIP, -1, 0}, [](Creature *c) { c->ai_move.rotspeed = 273; },
         [](Creature *c) { EXPECT_EQ(c->ai_move.rotspeed, (unsigned short)-273); }},
        {"AI_ROTSPEED_FLIP never", {AI_ROTSPEED_FLIP, 0, 0}, [](Creature *c) { c->ai_move.rotspeed = 273; },
         [](Creature *c) { EXPECT_EQ(c->ai_move.rotspeed, 273); }},
        {"AI_GROUND_CLEAR", {AI_GROUND_CLEAR, 0, 0}, [](Creature *c) { c->obj.shadow_y = 1.0f; },
         [](Creature *c) { EXPECT_EQ(c->obj.shadow_y, TERR_NO_HEIGHT); }},
        {"AI_GROUND_SAMPLE", {AI_GROUND_SAMPLE, 0, 0}, [](Creature *c) { c->obj.pos.y = 2.0f; },
         [](Creature *c) {
             EXPECT_EQ(c->obj.shadow_y, 0.0f);
             EXPECT_EQ(c->obj.pos.y, 2.0f) << "only sampled";
         }},
        {"AI_GROUND_SAMPLE off the floor", {AI_GROUND_SAMPLE, 0, 0},
         [](Creature *c) {
             c->obj.pos = NOWHERE;
             // A height from before, so the check shows that a probe finding no floor replaces it
             // and does not leave it standing.
             c->obj.shadow_y = 1.0f;
         },
         [](Creature *c) { EXPECT_EQ(c->obj.shadow_y, TERR_NO_HEIGHT); }},
        {"AI_TILT_APPLY", {AI_TILT_APPLY, 0, 0},
         [](Creature *c) {
             c->obj.xrot_sample = 100;
             c->obj.zrot_sample = 200;
         },
         [](Creature *c) { EXPECT_TRUE(c->obj.xrot == 100 && c->obj.zrot == 200); }},
        {"AI_ATTACK", {AI_ATTACK, 2, 0}, nullptr, [](Creature *c) { EXPECT_EQ(c->obj.attack, 2); }},
        {"AI_DEFENCE", {AI_DEFENCE, 510, 0}, nullptr, [](Creature *c) { EXPECT_EQ(c->obj.defence, 510); }},
        {"AI_HAZARD", {AI_HAZARD, 3, 0.15f}, nullptr,
         [](Creature *c) { EXPECT_TRUE(c->ai_move.hazard_mask == 3 && c->ai_move.hazard_radius == 0.15f); }},
        {"AI_TIME", {AI_TIME, 0, 2.0f}, nullptr, [](Creature *c) { EXPECT_EQ(c->ai_move.duration, 2.0f); }},
        {"AI_TIME_SPEED", {AI_TIME_SPEED, 0, 2.0f}, [](Creature *c) { c->ai_move.newpos = {0, 3, 4}; },
         [](Creature *c) { EXPECT_FLOAT_EQ(c->ai_move.duration, 2.5f); }},
        {"AI_TIME_SPEED at least a step: done at once", {AI_TIME_SPEED, 0, 2.0f}, nullptr,
         [](Creature *c) { EXPECT_FLOAT_EQ(c->ai_move.duration, STEP); }, 2},
        {"AI_TIME_ANIM", {AI_TIME_ANIM, 0, 0}, [](Creature *c) { c->obj.anim.new_action = ACT_ATTACK; },
         [](Creature *c) { EXPECT_FLOAT_EQ(c->ai_move.duration, 1.0f); }},
        {"AI_TIME_ANIM lengthened", {AI_TIME_ANIM, 0, 3.0f}, [](Creature *c) { c->obj.anim.new_action = ACT_IDLE; },
         [](Creature *c) { EXPECT_FLOAT_EQ(c->ai_move.duration, 1.5f); }},
        {"AI_TIME_ANIM without the clip", {AI_TIME_ANIM, 0, 3.0f}, [](Creature *c) { c->obj.anim.new_action = 40; },
         [](Creature *c) { EXPECT_FLOAT_EQ(c->ai_move.duration, 3.0f); }},
        {"AI_TIME_FRAMES", {AI_TIME_FRAMES, 0, 16.0f}, [](Creature *c) { c->obj.anim.new_action = ACT_ATTACK; },
         [](Creature *c) { EXPECT_FLOAT_EQ(c->ai_move.duration, 0.5f); }},
        {"AI_TIME_FRAMES without the clip", {AI_TIME_FRAMES, 0, 16.0f},
         [](Creature *c) { c->obj.anim.new_action = 40; },
         [](Creature *c) { EXPECT_FLOAT_EQ(c->ai_move.duration, 1.0f); }},
        {"AI_TIME_ANIMREST", {AI_TIME_ANIMREST, 0, 0},
         [](Creature *c) {
             c->obj.anim.new_action = ACT_ATTACK;
             // The attack clip ends at frame 31 and lasts 1 s, which makes 30 frames a second
             // counted from frame 1. From frame 16 there are 15 left, 0.5 s; AI_TIME_FRAMES of 16
             // gives the same 0.5 s from the other end.
             c->obj.anim.time = 16.0f;
         },
         [](Creature *c) { EXPECT_FLOAT_EQ(c->ai_move.duration, 0.5f); }},
        {"AI_TIME_ANIMREST without the clip", {AI_TIME_ANIMREST, 0, 0},
         [](Creature *c) { c->obj.anim.new_action = 40; },
         [](Creature *c) { EXPECT_FLOAT_EQ(c->ai_move.duration, 1.0f); }},
        {"AI_TIME_CLEAR", {AI_TIME_CLEAR, 0, 0}, [](Creature *c) { c->ai_move.duration = 5.0f; },
         [](Creature *c) { EXPECT_EQ(c->ai_move.duration, 0.0f); }},
        {"AI_TIME_RANDOM", {AI_TIME_RANDOM, 0, 2.0f}, nullptr,
         [=](Creature *c) { EXPECT_FLOAT_EQ(c->ai_move.duration, first_rand / 65535.0f * 2.0f); }},
        {"AI_TIME_ADD", {AI_TIME_ADD, 0, 1.0f}, [](Creature *c) { c->ai_move.duration = 5.0f; },
         [](Creature *c) { EXPECT_EQ(c->ai_move.duration, 6.0f); }},
        {"AI_ACTION cuts", {AI_ACTION, ACT_IDLE, 0}, nullptr,
         [](Creature *c) {
             const AnimPacket &a = c->obj.anim;
             // A cut sets the current, the old and the new action together, so there is nothing
             // left to blend from.
             EXPECT_TRUE(a.action == ACT_IDLE && a.old_action == ACT_IDLE && a.new_action == ACT_IDLE);
             EXPECT_FALSE(a.blending);
         }},
        {"AI_ACTION_BLEND", {AI_ACTION_BLEND, ACT_ATTACK, 0}, [](Creature *c) { c->obj.anim.new_action = ACT_IDLE; },
         [](Creature *c) { EXPECT_EQ(c->obj.anim.new_action, ACT_ATTACK); }},
        {"AI_ANGLE", {AI_ANGLE, 0x1234, 0}, nullptr,
         [](Creature *c) { EXPECT_TRUE(c->ai_move.angle == 0x1234 && c->ai_move.oldangle == 0x1234); }},
        {"AI_ANGLE_RANDOM", {AI_ANGLE_RANDOM, 0, 0}, nullptr,
         [=](Creature *c) { EXPECT_TRUE(c->ai_move.angle == first_rand && c->ai_move.oldangle == first_rand); }},
        {"AI_SPEED", {AI_SPEED, 0, 0.75f}, nullptr, [](Creature *c) { EXPECT_EQ(c->ai_move.speed, 0.75f); }},
        {"AI_SPEED_RANDOM", {AI_SPEED_RANDOM, 0, 3.0f}, nullptr,
         [=](Creature *c) { EXPECT_FLOAT_EQ(c->ai_move.speed, first_rand / 65535.0f * 3.0f); }},
        {"AI_SPEED_ADD", {AI_SPEED_ADD, 0, 0.5f}, [](Creature *c) { c->ai_move.speed = 1.0f; },
         [](Creature *c) { EXPECT_EQ(c->ai_move.speed, 1.5f); }},
        {"AI_DIRECTION: the low byte", {AI_DIRECTION, 0x0201, 0}, nullptr,
         [](Creature *c) { EXPECT_EQ(c->ai_move.direction, 1); }},
        {"AI_DIRECTION_RANDOM", {AI_DIRECTION_RANDOM, 2, 0}, nullptr,
         [=](Creature *c) { EXPECT_EQ(c->ai_move.direction, first_rand / 32768); }},
        {"AI_DIRECTION_RANDOM of 0", {AI_DIRECTION_RANDOM, 0, 0}, [](Creature *c) { c->ai_move.direction = 1; },
         [](Creature *c) { EXPECT_EQ(c->ai_move.direction, 0); }},
        {"AI_DISTANCE", {AI_DISTANCE, 0, 4.0f}, nullptr, [](Creature *c) { EXPECT_EQ(c->ai_move.distance, 4.0f); }},
        {"AI_RADIUS", {AI_RADIUS, 0, 0.5f}, nullptr, [](Creature *c) { EXPECT_EQ(c->ai_move.radius, 0.5f); }},
        {"AI_HEIGHT", {AI_HEIGHT, 0, 2.0f}, nullptr, [](Creature *c) { EXPECT_EQ(c->ai_move.height, 2.0f); }},
        {"AI_MOVEFLAGS", {AI_MOVEFLAGS, 0x40, 0}, nullptr, [](Creature *c) { EXPECT_EQ(c->ai_move.movflags, 0x40); }},
        {"AI_ROTFLAGS with a spin takes the turns unsigned", {AI_ROTFLAGS, 0x101, -8.0f}, nullptr,
         [](Creature *c) { EXPECT_TRUE(c->ai_move.rotflags == 0x101 && c->ai_move.spins == 8.0f); }},
        {"AI_ROTFLAGS without", {AI_ROTFLAGS, 0x200, -8.0f}, nullptr,
         [](Creature *c) { EXPECT_TRUE(c->ai_move.rotflags == 0x200 && c->ai_move.spins == 0.0f); }},
        {"AI_TERRFLAGS", {AI_TERRFLAGS, 0x40, 0}, nullptr, [](Creature *c) { EXPECT_EQ(c->ai_move.terflags, 0x40); }},
        {"code 49 blocks", {49, 0, 0}, nullptr, nullptr, 0},
        {"AI_ANIMTIME", {AI_ANIMTIME, 0, 5.0f}, [](Creature *c) { c->obj.anim.action = c->obj.anim.new_action = 40; },
         [](Creature *c) { EXPECT_EQ(c->obj.anim.time, 5.0f); }},
        {"AI_HIDE", {AI_HIDE, 0, 0}, nullptr, [](Creature *c) { EXPECT_EQ(c->obj.hidden, 1); }},
        {"AI_SHOW", {AI_SHOW, 0, 0}, [](Creature *c) { c->obj.hidden = 1; },
         [](Creature *c) { EXPECT_EQ(c->obj.hidden, 0); }},
        {"AI_LINE_FROM: the low byte", {AI_LINE_FROM, 0x0103, 0}, nullptr,
         [](Creature *c) { EXPECT_EQ(c->ai_move.i0, 3); }},
        {"AI_LINE_TO", {AI_LINE_TO, 4, 0}, nullptr, [](Creature *c) { EXPECT_EQ(c->ai_move.i1, 4); }},
        {"AI_OBJFLAGS_SET", {AI_OBJFLAGS_SET, 0x6000, 0}, nullptr,
         [](Creature *c) { EXPECT_EQ(c->obj.flags, OBJ_CREATURE | 0x6000); }},
        {"AI_OBJFLAGS_CLEAR", {AI_OBJFLAGS_CLEAR, 0x2000, 0}, [](Creature *c) { c->obj.flags |= 0x6000; },
         [](Creature *c) { EXPECT_EQ(c->obj.flags, OBJ_CREATURE | 0x4000); }},
        {"AI_SHOT_TYPE alone shoots nothing", {AI_SHOT_TYPE, 2, 0}, nullptr,
         [](Creature *) { EXPECT_TRUE(calls.empty()); }},
        {"code 58 blocks", {58, 0, 0}, nullptr, nullptr, 0},
        {"AI_SOUND", {AI_SOUND, 39, 0}, [](Creature *c) { c->obj.pos = {1, 2, 3}; },
         [](Creature *) {
             ASSERT_EQ(calls.size(), 1u);
             EXPECT_TRUE(calls[0].kind == CALL_SOUND && calls[0].row == 39 && Near(calls[0].at, {1, 2, 3}));
         }},
        {"AI_KABOOM", {AI_KABOOM, 0, 1.5f}, [](Creature *c) { c->obj.pos = {1, 2, 3}; },
         [](Creature *) {
             ASSERT_EQ(calls.size(), 1u);
             // The argument 0 arrives as type 16, and the command's value as the radius.
             EXPECT_TRUE(calls[0].kind == CALL_KABOOM && calls[0].row == 16 && calls[0].value == 1.5f);
             EXPECT_TRUE(Near(calls[0].at, {1, 2, 3}));
         }},
        {"AI_SHOOT from the locator", {AI_SHOOT, 0, 0},
         [](Creature *c) {
             c->obj.yaw = 0x1000;
             c->poi_mtx[0] = khmtx_identity;
             // The fourth row of the matrix holds the locator's place, where the shot starts;
             // poi_delta becomes the shot's velocity and the creature's yaw its angle.
             c->poi_mtx[0].m[3][0] = 1;
             c->poi_mtx[0].m[3][1] = 2;
             c->poi_mtx[0].m[3][2] = 3;
             c->poi_delta[0] = {0.1f, 0, 0};
         },
         [](Creature *) {
             ASSERT_EQ(calls.size(), 1u);
             EXPECT_TRUE(calls[0].kind == CALL_SHOT && calls[0].row == 0 && calls[0].angle == 0x1000);
             EXPECT_TRUE(Near(calls[0].at, {1, 2, 3}) && Near(calls[0].vel, {0.1f, 0, 0}));
         }},
        {"AI_SHOOT without the locator", {AI_SHOOT, 1, 0}, nullptr, [](Creature *) { EXPECT_TRUE(calls.empty()); }},
        {"AI_SHOOT past the locators", {AI_SHOOT, 16, 0}, nullptr, [](Creature *) { EXPECT_TRUE(calls.empty()); }},
        {"AI_DEBRIS", {AI_DEBRIS, 10, 0}, nullptr,
         [](Creature *) {
             ASSERT_EQ(calls.size(), 1u);
             EXPECT_TRUE(calls[0].kind == CALL_DEBRIS && calls[0].row == 10);
         }},
        {"AI_GONG_RESET without a gong", {AI_GONG_RESET, 0, 0}, nullptr,
         [](Creature *c) { EXPECT_EQ(c->ai_move.gong.special, nullptr); }},
        {"AI_GONG_START without a gong", {AI_GONG_START, 0, 0}, nullptr,
         [](Creature *c) { EXPECT_EQ(c->ai_move.gong.special, nullptr); }},
        {"AI_SCALE", {AI_SCALE, 0, 2.0f}, nullptr, [](Creature *c) { EXPECT_EQ(c->ai_move.scale, 2.0f); }},
        {"AI_EVENT1 arms with a distance", {AI_EVENT1, 0x0112, 5.0f},
         [](Creature *c) {
             // Left over from an earlier watcher: arming has to clear the branch, the flags and
             // the pending mark, or the new watcher would jump where the old one did.
             c->ai_move.event_branch[1] = 3;
             c->ai_move.event_flags[1] = 1;
             c->ai_move.event_pending[1] = 1;
         },
         [](Creature *c) {
             const AIMovement &m = c->ai_move;
             EXPECT_EQ(m.event[1], 0x12) << "the low byte";
             EXPECT_TRUE(m.event_branch[1] == -1 && m.event_flags[1] == 0 && m.event_pending[1] == 0);
             EXPECT_EQ(m.event[0], -1);
         }},
        {"AI_EVENT0 of type 13 takes the distance", {AI_EVENT0, 13, 50.0f}, nullptr,
         [](Creature *c) { EXPECT_EQ(c->ai_move.event_distance[0], 50.0f); }},
        {"AI_EVENT0 of type 8 keeps the distance", {AI_EVENT0, 8, 5.0f},
         [](Creature *c) { c->ai_move.event_distance[0] = 1.0f; },
         [](Creature *c) { EXPECT_EQ(c->ai_move.event_distance[0], 1.0f); }},
        {"AI_EVENT0 of type -1 disarms", {AI_EVENT0, 0xFF, 0}, [](Creature *c) { c->ai_move.event[0] = 3; },
         [](Creature *c) { EXPECT_EQ(c->ai_move.event[0], -1); }},
        {"AI_EVENT1_BRANCH", {AI_EVENT1_BRANCH, 0x0107, 0}, nullptr,
         [](Creature *c) { EXPECT_EQ(c->ai_move.event_branch[1], 7); }},
        {"AI_EVENT0_LABEL finds the label", {AI_EVENT0_LABEL, 77, 0}, nullptr,
         [](Creature *c) { EXPECT_EQ(c->ai_move.event_branch[0], 2); }},
        {"AI_EVENT1_POINT", {AI_EVENT1_POINT, 5, 0}, nullptr,
         [](Creature *c) { EXPECT_EQ(c->ai_move.event_index[1], 5); }},
        {"AI_EVENT0_FLAGS", {AI_EVENT0_FLAGS, 0x0101, 0}, nullptr,
         [](Creature *c) { EXPECT_EQ(c->ai_move.event_flags[0], 1); }},
        {"AI_GO", {AI_GO, 0, 0}, nullptr, nullptr, 0},
        {"AI_LABEL", {AI_LABEL, 5, 0}, nullptr, nullptr},
        {"AI_IF_GOTO outside AI_IF", {AI_IF_GOTO, 2, 0}, nullptr, nullptr, 0},
        {"AI_IF_GOTO_LABEL outside AI_IF", {AI_IF_GOTO_LABEL, 77, 0}, nullptr, nullptr, 0},
        {"AI_IFNOT_GOTO outside AI_IF", {AI_IFNOT_GOTO, 2, 0}, nullptr, nullptr, 0},
        {"AI_IFNOT_GOTO_LABEL outside AI_IF", {AI_IFNOT_GOTO_LABEL, 77, 0}, nullptr, nullptr, 0},
        {"AI_KILL", {AI_KILL, KILL_QUIET, 0}, nullptr,
         [](Creature *c) { EXPECT_EQ(c->obj.dead, KILL_QUIET); }, 0},
        {"AI_END", {AI_END, 0, 0}, nullptr, [](Creature *c) { EXPECT_NE(c->obj.dead, 0); }, 0},
        {"code 87 blocks", {87, 0, 0}, nullptr, nullptr, 0},
        {"code -1 blocks", {-1, 0, 0}, nullptr, nullptr, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        SetUp();
        // The tested command comes first and an AI_GO behind it holds the script. Label 77 at
        // command 2 is there for the label cases: AI_EVENT0_LABEL must store 2.
        AICommand script[] = {k.cmd, {AI_GO, 0, 0}, {AI_LABEL, 77, 0}, {AI_END, 0, 0}};
        Creature *c = Spawn(script);
        if (k.before)
            k.before(c);
        MoveCreature(c);
        EXPECT_EQ(Pc(c), k.pc);
        if (k.check)
            k.check(c);
    }
}

TEST_F(Interpreter, AnInitClearsTheMovementAndAGongBongerLooksForItsGong)
{
    NamedScene gongs({"gongbong1", "gongbong2", "gongbong3"});
    gongs.insts[0].mtx.m[3][0] = 20.0f;                                // too far
    gongs.insts[1].mtx.m[3][0] = gongs.insts[1].mtx.m[3][2] = 3.5f; // within 5 in x and z
    gongs.insts[1].mtx.m[3][1] = 50.0f;                                // the height does not count
    // The second gong, 3.5 off in both x and z, is 4.95 away and just inside 5. This third one is
    // nearer at 1 unit, yet the second is expected: the search takes the first one in range and
    // not the nearest.
    gongs.insts[2].mtx.m[3][0] = 1.0f;
    struct Case {
        const char *name;
        int character;
        bool scene;
        int gong; // special index, -1 none
    } cases[] = {
        {"a gong bonger", 63, true, 1},
        {"a gong bonger without a world", 63, false, -1},
        {"another creature", CRAB, true, -1},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        SetUp();
        world_scene = k.scene ? &gongs.scene : nullptr;
        AICommand script[] = {{AI_INIT, 0, 0}, {AI_GO, 0, 0}, {AI_END, 0, 0}};
        Creature *c = Spawn(script);
        c->obj.character = (short)k.character;
        AIMovement *m = &c->ai_move;
        m->speed = 3.0f;
        m->scale = 4.0f;
        m->event[0] = 2;
        m->movflags = AI_MOVE_CIRCLE;
        // Points at the third gong beforehand, so the cases without a gong show that AI_INIT
        // clears the handle and the first case that it is replaced.
        m->gong.special = &gongs.specials[2];
        MoveCreature(c);
        EXPECT_EQ(m->speed, 0.0f);
        EXPECT_EQ(m->movflags, 0);
        EXPECT_EQ(m->scale, 1.0f);
        EXPECT_TRUE(m->event[0] == -1 && m->event[1] == -1);
        EXPECT_EQ(m->gong.special, k.gong == -1 ? nullptr : &gongs.specials[k.gong]);
    }
    // gongs dies with this test, so the global must not keep pointing at it.
    world_scene = nullptr;
}

TEST_F(Interpreter, FindGongBongerAnimLeavesTheHandleWhenNoGongIsNear)
{
    NamedScene gongs({"gongbong1", "gongbong2", "gongbong3"});
    for (KHINSTANCE &inst : gongs.insts)
        inst.mtx.m[3][0] = 0.0f, inst.mtx.m[3][2] = 5.0f; // exactly 5 away: not within
    world_scene = &gongs.scene;
    // special starts with a mark and not with null, so an untouched handle can be told from a
    // cleared one.
    KHSPECIALHANDLE handle = {nullptr, &gongs.specials[0]};
    FindGongBongerAnim(&PATH[0], &handle);
    EXPECT_EQ(handle.scene, nullptr);
    EXPECT_EQ(handle.special, &gongs.specials[0]);
    world_scene = nullptr;
}

TEST_F(Interpreter, AGoWithoutTimeHoldsForEverAndATimedOneAdvancesOnItsStep)
{
    // A duration of 0 means no end: the creature holds at command 2 for all of the 600 steps, 10
    // s.
    AICommand forever[] = {{AI_INIT, 0, 0}, {AI_TIME_CLEAR, 0, 0}, {AI_GO, 0, 0}, {AI_END, 0, 0}};
    Creature *c = Spawn(forever);
    Steps(c, 600);
    EXPECT_EQ(Pc(c), 2);
    EXPECT_TRUE(Near(c->obj.pos, PATH[0]));
    EXPECT_EQ(c->obj.dead, 0);

    AICommand timed[] = {{AI_INIT, 0, 0}, {AI_TIME, 0, 2.0f}, {AI_GO, 0, 0}, {AI_END, 0, 0}};
    c = Spawn(timed);
    // 2 s are 120 steps: 119 hold at the AI_GO and the next one ends it. The script then stands on
    // AI_END, which asks for the death without waiting for another step.
    Steps(c, 119);
    EXPECT_EQ(Pc(c), 2);
    EXPECT_EQ(c->obj.dead, 0);
    MoveCreature(c);
    EXPECT_EQ(Pc(c), 3) << "on step 120";
    EXPECT_NE(c->obj.dead, 0) << "the kill asked in the same step";
    c->obj.dead = 0; // a refused kill: asked again
    MoveCreature(c);
    EXPECT_EQ(Pc(c), 3);
    EXPECT_NE(c->obj.dead, 0);
}

TEST_F(Interpreter, AGotoRunsFromTheNextStepAndAnIfJumpRunsInTheSameStep)
{
    // AI_GOTO sets the pc to 5 and ends the step, so AI_SCALE there waits for the next one, which
    // runs it and stops at the AI_GO in 6.
    AICommand go_to[] = {{AI_INIT, 0, 0}, {AI_GOTO, 5, 0}, {AI_GO, 0, 0}, {AI_GO, 0, 0},
                         {AI_GO, 0, 0},   {AI_SCALE, 0, 2}, {AI_GO, 0, 0}, {AI_END, 0, 0}};
    Creature *c = Spawn(go_to);
    MoveCreature(c);
    EXPECT_EQ(Pc(c), 5);
    EXPECT_EQ(c->ai_move.scale, 1.0f) << "command 5 not run yet";
    MoveCreature(c);
    EXPECT_EQ(Pc(c), 6);
    EXPECT_EQ(c->ai_move.scale, 2.0f);

    // The distance is above -1 wherever the player stands, so the jump is taken. It goes on after
    // the command it names: with 5 as its argument command 6 runs and the script stops at 7. A
    // label as target loses nothing by this.
    AICommand if_goto[] = {{AI_INIT, 0, 0},  {AI_IF, AI_COND_FAR, -1.0f}, {AI_IF_GOTO, 5, 0}, {AI_GO, 0, 0},
                           {AI_GO, 0, 0},    {AI_GO, 0, 0},               {AI_SCALE, 0, 2},   {AI_GO, 0, 0},
                           {AI_END, 0, 0}};
    c = Spawn(if_goto);
    MoveCreature(c);
    EXPECT_EQ(Pc(c), 7);
    EXPECT_EQ(c->ai_move.scale, 2.0f) << "command 6 ran in the same step";

    // AI_IF uses up the command behind it even when that is no branch, so AI_SCALE at 1 is not run
    // and the script goes on at 2.
    AICommand if_skips[] = {{AI_IF, AI_COND_FAR, -1.0f}, {AI_SCALE, 0, 2}, {AI_GO, 0, 0}, {AI_END, 0, 0}};
    c = Spawn(if_skips);
    MoveCreature(c);
    EXPECT_EQ(Pc(c), 2);
    EXPECT_EQ(c->ai_move.scale, 1.0f) << "another command after AI_IF is passed over";
}

TEST_F(Interpreter, MissingLabels)
{
    // FindAILabel gives 0 for a label that is not there, so the jump leads back to command 0 for
    // the next step.
    AICommand go_to[] = {{AI_SCALE, 0, 2}, {AI_GOTO_LABEL, 99, 0}, {AI_END, 0, 0}};
    Creature *c = Spawn(go_to);
    MoveCreature(c);
    EXPECT_EQ(Pc(c), 0) << "the script's start";

    // The same 0 read as a branch target goes on at command 1, and that is the branch itself; met
    // without its AI_IF, it blocks.
    AICommand if_goto[] = {{AI_IF, AI_COND_FAR, -1.0f}, {AI_IF_GOTO_LABEL, 99, 0}, {AI_GO, 0, 0}, {AI_END, 0, 0}};
    c = Spawn(if_goto);
    MoveCreature(c);
    EXPECT_EQ(Pc(c), 1) << "command 1";

    // The watcher stores 0 as its branch, which is a real target and not the -1 of a watcher
    // without one, so firing sends the script to command 0.
    AICommand watcher[] = {{AI_EVENT0, AI_WATCH_NEAR_XZ, 100.0f}, {AI_EVENT0_LABEL, 99, 0}, {AI_GO, 0, 0},
                           {AI_END, 0, 0}};
    c = Spawn(watcher);
    MoveCreature(c);
    EXPECT_EQ(Pc(c), 0) << "branch 0";
    EXPECT_EQ(FindAILabel(watcher, 99), 0);
}

// AI_IF with its branch: command 4 when the condition holds, else 2.
TEST_F(Interpreter, IfConditions)
{
    // The creature stands at the origin with a lateral of 0.5, x = 2 on its line. A player at (2,
    // 3, 0) is 3.61 away and so not near within 3, though in x and z it would be 2. At x = 2.25
    // the player is 0.25 along the line from the creature's place and at x = 3 it is 1, on either
    // side of the 0.5 asked for.
    struct Case {
        const char *name;
        int condition;
        float value;
        KHVEC player;
        bool met;
    } cases[] = {
        {"near", AI_COND_NEAR, 3.0f, {2, 0, 0}, true},
        {"near, too high", AI_COND_NEAR, 3.0f, {2, 3, 0}, false},
        {"far", AI_COND_FAR, 3.0f, {0, 0, 4}, true},
        {"far, too close", AI_COND_FAR, 3.0f, {0, 0, 2}, false},
        {"near in x and z", AI_COND_NEAR_XZ, 3.0f, {2, 9, 0}, true},
        {"near in x and z, too far", AI_COND_NEAR_XZ, 3.0f, {3, 0, 3}, false},
        {"far in x and z", AI_COND_FAR_XZ, 3.0f, {3, 0, 3}, true},
        {"far in x and z, too close", AI_COND_FAR_XZ, 3.0f, {2, 9, 0}, false},
        {"along the line within", AI_COND_LATERAL_IN, 0.5f, {2.25f, 0, 3}, true},
        {"along the line not within", AI_COND_LATERAL_IN, 0.5f, {3, 0, 0}, false},
        {"along the line beyond", AI_COND_LATERAL_OUT, 0.5f, {3, 0, 0}, true},
        {"along the line not beyond", AI_COND_LATERAL_OUT, 0.5f, {2.25f, 0, -3}, false},
        {"the player dying", AI_COND_PLAYER_DYING, 0, {0, 0, 9}, true},
        {"an unknown condition", 7, 100.0f, {0, 0, 0}, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        SetUp();
        AICommand script[] = {{AI_IF, (short)k.condition, k.value},
                              {AI_IF_GOTO, 3, 0},
                              {AI_GO, 0, 0},
                              {AI_LABEL, 0, 0},
                              {AI_GO, 0, 0},
                              {AI_END, 0, 0}};
        Creature *c = Spawn(script);
        // i0 is 0 from Spawn, so this makes the line from point 0 to point 1.
        c->ai_move.i1 = 1;
        c->ai_move.lateral = 0.5f;
        PlacePlayer(k.player);
        // The flag is set for the one case that asks about it, so the other cases run with a
        // living player.
        player->obj.dead = k.condition == AI_COND_PLAYER_DYING;
        MoveCreature(c);
        EXPECT_EQ(Pc(c), k.met ? 4 : 2);

        // the negated branch, by label
        SetUp();
        // The same condition with the branch turned round: the jump to label 7 is taken when it
        // does not hold, so the two expected places change over.
        AICommand negated[] = {{AI_IF, (short)k.condition, k.value},
                               {AI_IFNOT_GOTO_LABEL, 7, 0},
                               {AI_GO, 0, 0},
                               {AI_LABEL, 7, 0},
                               {AI_GO, 0, 0},
                               {AI_END, 0, 0}};
        c = Spawn(negated);
        c->ai_move.i1 = 1;
        c->ai_move.lateral = 0.5f;
        PlacePlayer(k.player);
        player->obj.dead = k.condition == AI_COND_PLAYER_DYING;
        MoveCreature(c);
        EXPECT_EQ(Pc(c), k.met ? 2 : 4);
    }
}

// A watcher armed with no branch advances the script past AI_GO when it fires.
TEST_F(Interpreter, WatcherTypes)
{
    // The creature is at the origin and its line runs 4 units along x to point 1. For the centres,
    // (1, 1.5, 0) is 1.80 away and outside 1.5. Feet at (1, 1, 0) are 1.41 from its position and
    // within 1.5, but with the ground at -3 a player at (1, 0, 0) is 3.16 away.
    struct Case {
        const char *name;
        int type;
        float distance;
        int point;
        KHVEC player;
        bool fires;
        std::function<void(Creature *)> before = nullptr;
    } cases[] = {
        {"centres near", AI_WATCH_NEAR_CENTRE, 1.5f, 0, {1, 0, 0}, true},
        {"centres apart", AI_WATCH_NEAR_CENTRE, 1.5f, 0, {1, 1.5f, 0}, false},
        {"feet near its position without ground", AI_WATCH_NEAR_FEET, 1.5f, 0, {1, 1, 0}, true},
        {"feet near its ground", AI_WATCH_NEAR_FEET, 1.5f, 0, {1, 0, 0}, false,
         [](Creature *c) { c->obj.shadow_y = -3.0f; }},
        {"along the line within", AI_WATCH_LATERAL_IN, 0.5f, 0, {2.25f, 0, 3}, true},
        {"along the line not within", AI_WATCH_LATERAL_IN, 0.5f, 0, {3, 0, 0}, false},
        {"along the line beyond", AI_WATCH_LATERAL_OUT, 0.5f, 0, {3, 0, 0}, true},
        {"along the line not beyond", AI_WATCH_LATERAL_OUT, 0.5f, 0, {2, 0, 0}, false},
        {"near its point in x and z", AI_WATCH_POINT_NEAR_XZ, 1.0f, 1, {4, 5, 0.5f}, true},
        {"not near its point in x and z", AI_WATCH_POINT_NEAR_XZ, 1.0f, 1, {0, 0, 0}, false},
        {"near its point", AI_WATCH_POINT_NEAR, 1.0f, 1, {4, 0, 0}, true},
        {"not near its point", AI_WATCH_POINT_NEAR, 1.0f, 1, {4, 5, 0}, false},
        {"far from its point in x and z", AI_WATCH_POINT_FAR_XZ, 1.0f, 1, {0, 0, 0}, true},
        {"not far from its point in x and z", AI_WATCH_POINT_FAR_XZ, 1.0f, 1, {4, 5, 0.5f}, false},
        {"far from its point", AI_WATCH_POINT_FAR, 1.0f, 1, {4, 5, 0}, true},
        {"not far from its point", AI_WATCH_POINT_FAR, 1.0f, 1, {4, 0, 0}, false},
        {"a point past the eight is point 0", AI_WATCH_POINT_NEAR_XZ, 1.0f, 9, {0, 0, 0.5f}, true},
        {"landed on", AI_WATCH_LANDED_ON, 0, 0, {0, 1, 0}, true,
         [](Creature *c) {
             c->obj.touched_by = &player->obj;
             c->obj.touch_kind = TOUCH_LANDED;
         }},
        {"touched from the side", AI_WATCH_LANDED_ON, 0, 0, {0, 1, 0}, false,
         [](Creature *c) {
             c->obj.touched_by = &player->obj;
             c->obj.touch_kind = TOUCH_SIDE;
         }},
        {"near", AI_WATCH_NEAR, 3.0f, 0, {2, 0, 0}, true},
        {"not near", AI_WATCH_NEAR, 3.0f, 0, {2, 3, 0}, false},
        {"far", AI_WATCH_FAR, 3.0f, 0, {2, 3, 0}, true},
        {"not far", AI_WATCH_FAR, 3.0f, 0, {2, 0, 0}, false},
        {"near in x and z", AI_WATCH_NEAR_XZ, 3.0f, 0, {2, 9, 0}, true},
        {"not near in x and z", AI_WATCH_NEAR_XZ, 3.0f, 0, {3, 0, 3}, false},
        {"far in x and z", AI_WATCH_FAR_XZ, 3.0f, 0, {3, 0, 3}, true},
        {"not far in x and z", AI_WATCH_FAR_XZ, 3.0f, 0, {2, 9, 0}, false},
        {"an unknown type", 14, 100.0f, 0, {0, 0, 0}, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        SetUp();
        // AI_POS_LINE sets the lateral to 0.5 and moves the creature to x = 2; AI_POS_POINT then
        // takes it back to the origin and leaves the lateral alone. The watcher is armed after
        // them and gets its point from the next command, all within the one step that is checked.
        AICommand script[] = {{AI_LINE_TO, 1, 0},
                              {AI_POS_LINE, 0, 0.5f},
                              {AI_POS_POINT, 0, 0},
                              {AI_EVENT1, (short)k.type, k.distance},
                              {AI_EVENT1_POINT, (short)k.point, 0},
                              {AI_GO, 0, 0},
                              {AI_GO, 0, 0},
                              {AI_END, 0, 0}};
        Creature *c = Spawn(script);
        if (k.before)
            k.before(c);
        PlacePlayer(k.player);
        MoveCreature(c);
        EXPECT_EQ(Pc(c), k.fires ? 6 : 5);
        EXPECT_EQ(c->ai_move.event[1], k.fires ? -1 : k.type);
    }
}

TEST_F(Interpreter, AFiredWatcherBranchesAndDisarmsBoth)
{
    // The player is 20 away, so the far watcher at 100 does not fire and the near one does, taking
    // the script to its branch 5. The first is disarmed along with it, or it could still fire for
    // commands the script has left.
    AICommand script[] = {{AI_EVENT0, AI_WATCH_FAR_XZ, 100.0f}, {AI_EVENT1, AI_WATCH_NEAR_XZ, 100.0f},
                          {AI_EVENT1_BRANCH, 5, 0},            {AI_GO, 0, 0},
                          {AI_GO, 0, 0},                       {AI_GO, 0, 0},
                          {AI_END, 0, 0}};
    Creature *c = Spawn(script);
    MoveCreature(c);
    EXPECT_EQ(Pc(c), 5);
    EXPECT_TRUE(c->ai_move.event[0] == -1 && c->ai_move.event[1] == -1);

    // With AI_WATCH_DEFER the watcher notes its firing in event_pending and disarms, while the
    // script stays at the AI_GO in 3 in spite of the branch to 4.
    AICommand deferred[] = {{AI_EVENT0, AI_WATCH_NEAR_XZ, 100.0f}, {AI_EVENT0_FLAGS, AI_WATCH_DEFER, 0},
                            {AI_EVENT0_BRANCH, 4, 0},             {AI_GO, 0, 0},
                            {AI_GO, 0, 0},                        {AI_END, 0, 0}};
    c = Spawn(deferred);
    Steps(c, 3);
    EXPECT_EQ(Pc(c), 3) << "a deferred watcher never branches";
    EXPECT_EQ(c->ai_move.event_pending[0], 1);
    EXPECT_EQ(c->ai_move.event[0], -1);
}

TEST_F(Interpreter, ATypeTwelveWatcherFiresTheStepThePlayerComesWithinFive)
{
    AICommand script[] = {{AI_EVENT0, AI_WATCH_NEAR_XZ, 5.0f}, {AI_TIME_CLEAR, 0, 0}, {AI_GO, 0, 0},
                          {AI_GO, 0, 0}, {AI_END, 0, 0}};
    Creature *c = Spawn(script);
    PlacePlayer({0, 0, 5.01f});
    Steps(c, 10);
    EXPECT_EQ(Pc(c), 2);
    // In x and z this is 4.92 away, inside 5; the 10 in height would put it outside if it counted.
    PlacePlayer({3, 10, 3.9f});
    MoveCreature(c);
    EXPECT_EQ(Pc(c), 3) << "only advances";
}

TEST_F(Interpreter, CirclingHalfATurnASecondWithTheYawAQuarterAhead)
{
    // Angle 0 is the +z side of the centre (4, 0, 4), so the circle starts at (4, 0, 6) with the
    // yaw at a quarter turn, along the path. The first step moves by no time, which is why 61
    // steps make one second and half a turn, to (4, 0, 2).
    AICommand script[] = {{AI_TARGET_POINT, 3, 0}, {AI_SPEED, 0, 0.5f}, {AI_RADIUS, 0, 2.0f},
                          {AI_ANGLE, 0, 0},        {AI_MOVEFLAGS, AI_MOVE_CIRCLE, 0},
                          {AI_TIME_CLEAR, 0, 0},   {AI_GO, 0, 0},       {AI_END, 0, 0}};
    Creature *c = Spawn(script);
    MoveCreature(c);
    EXPECT_TRUE(Near(c->obj.pos, {4, 0, 6}, 1e-4f));
    EXPECT_EQ(c->obj.yaw, 0x4000);
    Steps(c, 60); // the last of them moves by one second
    EXPECT_NEAR(c->ai_move.angle, 0x8000, 2);
    EXPECT_NEAR(c->obj.yaw, 0xC000, 2);
    EXPECT_TRUE(Near(c->obj.pos, {4, 0, 2}, 1e-3f));

    // Direction 1 makes the angle fall: a quarter turn in one second goes from 0 to 0xC000, the -x
    // side, and the yaw is a quarter below the angle, 0x8000, still along the path.
    AICommand backwards[] = {{AI_TARGET_POINT, 0, 0}, {AI_SPEED, 0, 0.25f},       {AI_RADIUS, 0, 1.0f},
                             {AI_DIRECTION, 1, 0},    {AI_MOVEFLAGS, AI_MOVE_CIRCLE | AI_MOVE_BOB, 0},
                             {AI_GO, 0, 0},           {AI_END, 0, 0}};
    c = Spawn(backwards);
    Steps(c, 61);
    EXPECT_NEAR(c->ai_move.angle, 0xC000, 2);
    EXPECT_NEAR(c->obj.yaw, 0x8000, 2);
    EXPECT_TRUE(Near(c->obj.pos, {-1, KhTrigSin((0xC000 * 8) & 0xFFFF) * 0.15f, 0}, 1e-3f)) << "bobbing";
}

TEST_F(Interpreter, GlidesAtHalfTime)
{
    // covered is the part of the way done at half time: 0.5 for a steady glide, the sine of 45
    // degrees for the fast start and 1 minus its cosine for the slow one. Over the 4 units that is
    // x = 2, 2.83 and 1.17.
    struct Case {
        int flags;
        float covered;
    } cases[] = {{AI_MOVE_GLIDE, 0.5f}, {AI_MOVE_GLIDE | AI_MOVE_FAST_START, 0.7071f},
                 {AI_MOVE_GLIDE | AI_MOVE_SLOW_START, 0.2929f}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.flags);
        SetUp();
        AICommand script[] = {{AI_TARGET_POINT, 1, 0}, {AI_MOVEFLAGS, (short)k.flags, 0}, {AI_TIME, 0, 1.0f},
                              {AI_GO, 0, 0}, {AI_END, 0, 0}};
        Creature *c = Spawn(script);
        // The first step moves by no time, so after 31 the glide is half a second old.
        Steps(c, 31);
        EXPECT_NEAR(c->obj.pos.x, 4.0f * k.covered, 2e-3f);
        // vel is the way of one step, not of a second.
        EXPECT_NEAR(c->obj.vel.x, c->obj.pos.x - c->obj.oldpos.x, 1e-6f);
        EXPECT_EQ(c->obj.ground_speed, fabsf(c->obj.vel.x));
        Steps(c, 28);
        EXPECT_EQ(Pc(c), 3);
        MoveCreature(c);
        EXPECT_EQ(Pc(c), 4) << "done on step 60, moved by 59 steps' time";
        // At 59/60 of the time even the slow start has come to 0.974 of the way, x = 3.9.
        EXPECT_GT(c->obj.pos.x, 3.8f);
    }
}

TEST_F(Interpreter, TrackingThePlayerAlongTheLine)
{
    // From x = 2, 1 unit a second for 60 steps comes to x = 3, a lateral of 0.75. Unlike a glide,
    // tracking moves on its first step as well.
    AICommand script[] = {{AI_LINE_FROM, 0, 0}, {AI_LINE_TO, 1, 0}, {AI_POS_LINE, 0, 0.5f}, {AI_SPEED, 0, 1.0f},
                          {AI_MOVEFLAGS, AI_MOVE_TRACK, 0}, {AI_GO, 0, 0}, {AI_END, 0, 0}};
    Creature *c = Spawn(script);
    PlacePlayer({4, 0, -5});
    Steps(c, 60);
    EXPECT_NEAR(c->ai_move.lateral, 0.75f, 1e-4f);
    EXPECT_NEAR(c->obj.pos.x, 3.0f, 1e-3f);
    EXPECT_EQ(c->obj.anim.new_action, 31);
    PlacePlayer({0, 0, 5});
    MoveCreature(c);
    // Action 31 goes with walking towards the line's second point and 37 with walking back, here
    // because the player is now at x = 0.
    EXPECT_EQ(c->obj.anim.new_action, 37);
    // 0.01 is less than the 1/60 of a unit covered in a step, so moving would overshoot the player
    // and could make the creature swing to and fro.
    PlacePlayer({c->obj.pos.x + 0.01f, 0, 5});
    KHVEC before = c->obj.pos;
    MoveCreature(c);
    EXPECT_TRUE(Near(c->obj.pos, before, 0)) << "within a step of the player nothing moves";

    // Both ends of the line stay at point 0 from Spawn. Its length is 0, so a ratio along it
    // cannot be formed, and the creature has to keep its place.
    AICommand point_line[] = {{AI_SPEED, 0, 1.0f}, {AI_MOVEFLAGS, AI_MOVE_TRACK, 0}, {AI_GO, 0, 0},
                              {AI_END, 0, 0}};
    c = Spawn(point_line); // from point 0 to point 0
    PlacePlayer({4, 0, 0});
    Steps(c, 5);
    EXPECT_TRUE(Near(c->obj.pos, PATH[0], 0)) << "a line of no length";
}

TEST_F(Interpreter, TurningModes)
{
    // Step 61 is half way. Target 1 lies at yaw 0x4000; the long way there is 0xC000 backwards,
    // and half of that ends at 0xA000. Target 7 lies at 0xC000, so growing all the way passes
    // 0x6000. The quarter spin has done 0.7071 of 0x4000 with a fast start, 0x2D41, and 0.2929 of
    // it with a slow one.
    struct Case {
        const char *name;
        int flags;
        float spins;
        int target;
        int steps; // step n moves by (n - 1) / 120 of the two seconds
        unsigned short yaw;
    } cases[] = {
        {"spin half way", AI_ROT_SPIN, 2.0f, 1, 61, 0},
        {"spin a quarter way", AI_ROT_SPIN, 0.5f, 1, 31, 0x2000},
        {"spin backwards", AI_ROT_SPIN | AI_ROT_NEGATIVE, 0.5f, 1, 31, 0xE000},
        {"spin fast start", AI_ROT_SPIN | AI_ROT_FAST_START, 0.25f, 1, 61, 0x2D41},
        {"spin slow start", AI_ROT_SPIN | AI_ROT_SLOW_START, 0.25f, 1, 61, 0x12BE},
        {"to the target", AI_ROT_TO_TARGET, 0, 1, 61, 0x2000},
        {"to the target the long way", AI_ROT_TO_TARGET | AI_ROT_NEGATIVE, 0, 1, 61, 0xA000},
        {"to the target the long way growing", AI_ROT_TO_TARGET | AI_ROT_POSITIVE, 0, 7, 61, 0x6000},
        {"to the target growing", AI_ROT_TO_TARGET | AI_ROT_POSITIVE, 0, 1, 61, 0x2000},
        {"steady", AI_ROT_STEADY, 0, 1, 10, 3000},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        SetUp();
        // The speed of 300 shows in the steady case, which turns on its first step too: 10 steps
        // make 3000.
        AICommand script[] = {{AI_TARGET_POINT, (short)k.target, 0}, {AI_ROTSPEED, 300, 0},
                              {AI_ROTFLAGS, (short)k.flags, k.spins}, {AI_TIME, 0, 2.0f}, {AI_GO, 0, 0},
                              {AI_END, 0, 0}};
        Creature *c = Spawn(script);
        Steps(c, k.steps);
        // A few units of rounding are let through; RotDiff is used so that 65535 and 0 count as
        // close for the case that ends at yaw 0.
        EXPECT_LE(abs(RotDiff(c->obj.yaw, k.yaw)), 3) << c->obj.yaw;
        EXPECT_EQ(c->obj.ground, 0);
    }
}

TEST_F(Interpreter, FacingThePlayerTurnsAtMost273AStepAndSnaps)
{
    // A quarter turn is 16384 units. Sixty steps of 273 make 16380, and the 61st takes up the last
    // 4 instead of passing the target.
    AICommand script[] = {{AI_ROTFLAGS, AI_ROT_FACE_PLAYER, 0}, {AI_GO, 0, 0}, {AI_END, 0, 0}};
    Creature *c = Spawn(script);
    PlacePlayer({10, 0, 0});
    MoveCreature(c);
    EXPECT_EQ(c->obj.yaw, 273);
    EXPECT_EQ(c->obj.turn, 273);
    Steps(c, 59);
    EXPECT_EQ(c->obj.yaw, 60 * 273);
    MoveCreature(c);
    EXPECT_EQ(c->obj.yaw, 0x4000);

    // The player is still at x = 10. Seeking turns by an eighth of what is left, 2048 on the first
    // step, and is not held to 273.
    AICommand seek[] = {{AI_ROTFLAGS, AI_ROT_FACE_PLAYER | AI_ROT_SEEK, 0}, {AI_GO, 0, 0}, {AI_END, 0, 0}};
    c = Spawn(seek);
    MoveCreature(c);
    EXPECT_EQ(c->obj.yaw, 0x4000 >> 3);
}

TEST_F(Interpreter, GroundingByTheTerrainModes)
{
    // With y_bot -0.5 and scale 2 the feet are 1 below the position, so standing on the floor at 0
    // means y = 1. The height of 2 on top gives 3, and rising for half of the 1 s gives 1 + 1 = 2.
    // Without a floor or a probe y keeps its value.
    struct Case {
        const char *name;
        int flags;
        KHVEC at;
        int steps;
        float y;
        int ground;
    } cases[] = {
        {"on the ground", AI_TERR_PROBE | AI_TERR_GROUND, {0, 5, 0}, 1, 1.0f, 3},
        {"at a height", AI_TERR_PROBE | AI_TERR_HEIGHT, {0, 5, 0}, 1, 3.0f, 0},
        {"rising half way", AI_TERR_PROBE | AI_TERR_RISE, {0, 5, 0}, 31, 2.0f, 0},
        {"without the probe", AI_TERR_GROUND, {0, 5, 0}, 1, 5.0f, 0},
        {"off the floor", AI_TERR_PROBE | AI_TERR_GROUND, NOWHERE, 1, NOWHERE.y, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        SetUp();
        AICommand script[] = {{AI_HEIGHT, 0, 2.0f}, {AI_TERRFLAGS, (short)k.flags, 0}, {AI_TIME, 0, 1.0f},
                              {AI_GO, 0, 0}, {AI_END, 0, 0}};
        Creature *c = Spawn(script);
        c->obj.pos = k.at;
        c->obj.y_bot = -0.5f;
        c->obj.scale = 2.0f;
        Steps(c, k.steps);
        EXPECT_NEAR(c->obj.pos.y, k.y, 1e-4f);
        EXPECT_EQ(c->obj.ground, k.ground);
        if (k.flags & AI_TERR_PROBE) {
            // The cases above the floor have x = 0; the one off it must end with no ground height.
            EXPECT_EQ(c->obj.shadow_y, k.at.x == 0 ? 0.0f : TERR_NO_HEIGHT);
        }
    }
}

TEST_F(Interpreter, HurtingLocators)
{
    // The hurting radius is 0.2 * 1.5 = 0.3, and the player at (0, 0, -20) has a radius of 0.5 and
    // a height of 1. The first locator is 0.78 away in x and z, inside 0.5 + 0.3; the second is
    // 1.21 away, outside. At a height of 1.4 the locator clears 1 + 0.3.
    struct Case {
        const char *name;
        KHVEC locator;
        int hazard;
        std::function<void()> player_state;
        bool player_dies, creature_dies;
    } cases[] = {
        {"touching", {0.5f, 0.5f, -20.6f}, 1, nullptr, true, false},
        {"beside", {0.5f, 0.5f, -21.1f}, 1, nullptr, false, false},
        {"above", {0, 1.4f, -20}, 1, nullptr, false, false},
        {"a locator the mask leaves out", {0, 0.5f, -20}, 2, nullptr, false, false},
        {"a spared player kills the creature", {0, 0.5f, -20}, 1, [] { player->obj.flash = 1; }, false, true},
        {"a dying player", {0, 0.5f, -20}, 1, [] { player->obj.dead = KILL_FLYING; }, true, false},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        SetUp();
        AICommand script[] = {{AI_HAZARD, (short)k.hazard, 0.2f}, {AI_SCALE, 0, 1.0f}, {AI_GO, 0, 0},
                              {AI_END, 0, 0}};
        Creature *c = Spawn(script);
        c->obj.scale = 1.5f; // the radius 0.3
        c->poi_mtx[0] = c->poi_mtx[1] = khmtx_identity;
        // Locator 1 has the same place as 0 but is not in the model, so a mask of 2 hurts nobody.
        c->poi_mtx[0].m[3][0] = c->poi_mtx[1].m[3][0] = k.locator.x;
        c->poi_mtx[0].m[3][1] = c->poi_mtx[1].m[3][1] = k.locator.y;
        c->poi_mtx[0].m[3][2] = c->poi_mtx[1].m[3][2] = k.locator.z;
        if (k.player_state)
            k.player_state();
        MoveCreature(c);
        EXPECT_EQ(player->obj.dead != 0, k.player_dies);
        // The creature dies with KILL_SILENT when the player it touches is spared, here by flash;
        // a player already dying costs it nothing.
        EXPECT_EQ(c->obj.dead, k.creature_dies ? KILL_SILENT : 0);
    }
}

TEST_F(Interpreter, AZeroSpeedTimesTheMoveAsEndless)
{
    // 4 units at speed 0 have no finite time. The duration must come out huge but finite, so that
    // the glide's share of time gone stays near 0 and the creature rests at point 0.
    AICommand script[] = {{AI_TARGET_POINT, 1, 0}, {AI_TIME_SPEED, 0, 0.0f}, {AI_MOVEFLAGS, AI_MOVE_GLIDE, 0},
                          {AI_GO, 0, 0}, {AI_END, 0, 0}};
    Creature *c = Spawn(script);
    Steps(c, 10);
    EXPECT_TRUE(std::isfinite(c->ai_move.duration));
    EXPECT_GT(c->ai_move.duration, 1e30f);
    EXPECT_TRUE(Near(c->obj.pos, PATH[0]));
    EXPECT_EQ(Pc(c), 3);
}

TEST_F(Interpreter, AShotTakesTheKindSetEarlierInTheSameStepOnly)
{
    // AI_TIME of one step ends the first AI_GO in the step that reaches it, so the second AI_SHOOT
    // runs in step 2. The kind 3 does not outlive step 1, and that shot goes out as kind 0.
    AICommand script[] = {{AI_SHOT_TYPE, 3, 0}, {AI_SHOOT, 0, 0}, {AI_TIME, 0, 1.0f / 60.0f},
                          {AI_GO, 0, 0},         {AI_SHOOT, 0, 0}, {AI_GO, 0, 0},
                          {AI_END, 0, 0}};
    Creature *c = Spawn(script);
    Steps(c, 2);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].row, 3);
    EXPECT_EQ(calls[1].row, 0) << "the next step's shot";
}

TEST_F(Interpreter, ADyingCreatureRunsNoScriptAndAFlyingOneKeepsFlying)
{
    AICommand script[] = {{AI_SCALE, 0, 2.0f}, {AI_GO, 0, 0}, {AI_END, 0, 0}};
    Creature *c = Spawn(script);
    c->obj.dead = KILL_FLYING;
    c->obj.die_duration = 0.5f;
    // Three steps at this velocity, which is per step, carry the creature to (0.3, 0.6, 0), while
    // pc and scale show that no command ran.
    c->obj.vel = {0.1f, 0.2f, 0};
    Steps(c, 3);
    EXPECT_EQ(Pc(c), 0);
    EXPECT_EQ(c->ai_move.scale, 1.0f);
    EXPECT_TRUE(Near(c->obj.pos, {0.3f, 0.6f, 0}, 1e-5f));
    EXPECT_EQ(c->obj.die_time, 0.0f) << "nothing struck";

    // striking another creature ends the flight at once
    GameObject *other = &Character[2].obj;
    ASSERT_EQ(AddGameObject(other, &Character[2]), 1);
    other->flags = OBJ_CREATURE;
    other->character = CRAB;
    other->scale = 1.0f;
    other->y_top = other->cyl_top = 1.0f;
    other->radius = other->radius_eff = 0.5f;
    // 0.1 from where the flight has got to, so the two bodies of radius 0.5 overlap at the next
    // step.
    other->pos = other->oldpos = {0.4f, 0.6f, 0};
    NewTopBot(other);
    OldTopBot(other);
    // Spawn leaves the creature's object unregistered, so it is added here like the other one
    // before the strike is tested.
    ASSERT_EQ(AddGameObject(&c->obj, c), 1);
    // The old position and heights are made equal to the new ones, so the next step is judged from
    // here and not from earlier in the flight.
    c->obj.oldpos = c->obj.pos;
    NewTopBot(&c->obj);
    OldTopBot(&c->obj);
    c->obj.vel = {0.05f, 0, 0};
    MoveCreature(c);
    EXPECT_EQ(c->obj.die_time, c->obj.die_duration);
}

TEST(AILines, RatioDifferenceAndTheLateralRange)
{
    // This test runs without the fixture and its engine start, so it sets up the trigonometry
    // itself.
    KhTrigInit();
    const KHVEC a = {0, 0, 0}, b = {0, 5, 8}; // only x and z count
    // The line is 8 long in x and z, so half of it is 4; the sign says whether the second ratio is
    // ahead of the first.
    EXPECT_FLOAT_EQ(RatioDifferenceAlongLine(&a, &b, 0.25f, 0.75f), 4.0f);
    EXPECT_FLOAT_EQ(RatioDifferenceAlongLine(&a, &b, 0.75f, 0.25f), -4.0f);
    // From ratio 0.5 this is 0.25 * 8 = 2 units away: inside 2.1 but not inside 2.0, since the
    // limit itself does not count. From ratio 1.0 it is again 2 units, beyond 1.9 and not beyond
    // 2.0.
    const KHVEC p = {3, 0, 6}; // ratio 0.75
    EXPECT_TRUE(PlayerLateralInRange(&p, &a, &b, 0.5f, 2.1f));
    EXPECT_FALSE(PlayerLateralInRange(&p, &a, &b, 0.5f, 2.0f));
    EXPECT_TRUE(PlayerLateralOutOfRange(&p, &a, &b, 1.0f, 1.9f));
    EXPECT_FALSE(PlayerLateralOutOfRange(&p, &a, &b, 1.0f, 2.0f));
}

TEST(AILookups, FindAITypeByNameAndPointsAndFindAILabel)
{
    // The table is global and other tests read it, so it is kept here and put back below. The
    // checks in between are EXPECTs, which go on after a failure, so the restoring is reached.
    struct AIType saved[AI_TYPES];
    memcpy(saved, AIType, sizeof saved);
    memset(AIType, 0, sizeof saved);
    // The first two rows share the name and differ in the number of points, as the lookup must
    // match both.
    AIType[3] = {24, 2, nullptr, "crab", 0};
    AIType[5] = {24, 3, nullptr, "crab", 0};
    AIType[7] = {24, 9, nullptr, "big crab", 0};
    EXPECT_EQ(FindAIType("crab", 2), 3);
    EXPECT_EQ(FindAIType("crab", 3), 5);
    EXPECT_EQ(FindAIType("crab", 4), -1);
    // A name that merely begins like a row's is no match.
    EXPECT_EQ(FindAIType("cra", 2), -1);
    EXPECT_EQ(FindAIType("big crab", 9), -1) << "nine points is too many";
    memcpy(AIType, saved, sizeof saved);

    // Label 5 stands twice and the first is taken. Label 6 is behind AI_END and comes back as 0,
    // the same answer as for label 4, which really is at 0.
    AICommand script[] = {{AI_LABEL, 4, 0}, {AI_GO, 0, 0}, {AI_LABEL, 5, 0}, {AI_LABEL, 5, 0},
                          {AI_END, 0, 0},   {AI_LABEL, 6, 0}};
    EXPECT_EQ(FindAILabel(script, 4), 0);
    EXPECT_EQ(FindAILabel(script, 5), 2);
    EXPECT_EQ(FindAILabel(script, 6), 0) << "the search ends at AI_END";
}

} // namespace
