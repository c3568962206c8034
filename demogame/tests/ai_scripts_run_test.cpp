// The scripts run by the interpreter on a flat collision world, one creature
// and a player the test places: traces of the four scripts given command for
// command, and the behaviour of the seal, the five-point lizard, the turtle
// and the types that only stand and turn.
#include "demogame/ai.h"
#include "demogame/ai_scripts.h"
#include "demogame/game_obj.h"
#include "demogame/level.h"
#include "demogame/roster.h"
#include "demogame/spline.h"
#include "gamelib/terrain/tests/terrtest.h"
#include "host/testsupport/consoletest.h"
#include "khmath/khtrig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

// Rows of the sounds asked for since the last StartWorld, in call order. The definition below
// takes the place of GameSfx(int, const KHVEC *) through the linker's wrap option, which sends
// calls to the __wrap_ name. That name carries the mangled signature, so a change of GameSfx's
// parameters needs a new name here.
static std::vector<int> sounds;
extern "C" void __wrap__Z7GameSfxiPK5KHVEC(int row, const KHVEC *) { sounds.push_back(row); }

namespace {

enum { SEAL = 2, CRAB_TYPE = 1, TURTLE = 10, BAT = 13, GONG_BONGER = 14, LIZARD_AB = 26 };
const int QSEED_AT_LEVEL_START = 12345;
const float STEP = 1.0f / 60.0f;

// The world: a floor at height 0; the player standing at `at`, far from
// everything unless a test moves it. The engine starts once a process.
void StartWorld(KHVEC at = {30, 0, 30})
{
    // Some tests call StartWorld again in the same process, as the seal's does for its two types,
    // so the terrain and the level load once while the creature, the placement, the random seed
    // and the recorded sounds are reset on each call.
    static bool started;
    if (!started) {
        StartTerrainTests();
        LoadTestLevel("AIWORLD", TerFileBytes({TerPiece({TerFloorQuad(-40, -40, 40, 40, 0.0f)})}));
        started = true;
    }
    Level = LEVEL_TEST;
    LDATA = &LData[Level];
    LDATA->flags = LEVEL_PLAYER;
    LDATA->draw_distance = 1000;
    ClearGameObjects();
    memset(Character, 0, sizeof Character);
    memset(AITab, 0, sizeof AITab);
    memset(CRemap, -1, sizeof CRemap);
    qseed = QSEED_AT_LEVEL_START;
    sounds.clear();

    PLAYERCOUNT = 1;
    player->used = player->on = 1;
    // The memset left 0 here, which is the placement Spawn gives its creature; -1 belongs to no
    // placement.
    player->ai_slot = -1;
    GameObject *body = &player->obj;
    AddGameObject(body, player);
    body->flags = OBJ_PLAYER;
    body->vehicle = -1;
    body->y_top = body->cyl_top = 0.5f;
    body->radius = body->radius_eff = 0.25f;
    body->pos = at;
}

// The creature of placement 0, as the pool spawns it: at the path point its
// script's first command names.
Creature *Spawn(int type, std::vector<KHVEC> points)
{
    AIPlacement *p = &AITab[0];
    p->type = (unsigned char)type;
    p->active = 1;
    // Points the caller leaves out stay at the origin from the memset in StartWorld, and the list
    // must not be longer than the placement's point array.
    for (size_t i = 0; i < points.size(); i++)
        p->points[i] = points[i];
    LEVELAICOUNT = 1;
    Creature *c = &Character[1];
    c->used = c->on = 1;
    c->ai_slot = 0;
    GameObject *obj = &c->obj;
    AddGameObject(obj, c);
    obj->character = (short)AIType[type].character;
    obj->flags = OBJ_CREATURE;
    obj->vehicle = -1;
    obj->death_action = -1;
    obj->death_model = -1;
    obj->y_top = obj->cyl_top = 0.4f;
    obj->radius = obj->radius_eff = 0.3f;
    c->script = c->pc = AIType[type].script;
    // The first command's argument serves as the index of the spawn point. The script tests hold
    // it to AI_INIT with 0, so this is points[0].
    obj->pos = p->points[AIType[type].script[0].arg];
    return c;
}

int Pc(const Creature *c) { return (int)(c->pc - c->script); }

float XZDistance(const KHVEC &a, const KHVEC &b) { return hypotf(a.x - b.x, a.z - b.z); }

// Size of the turn between two yaws, in units of 65536 to a full turn, so 0x4000 is a quarter.
int YawDiff(unsigned short a, unsigned short b) { return abs(RotDiff(a, b)); }

unsigned short AngleTo(const KHVEC &from, const KHVEC &to)
{
    // x goes in before z, so yaw 0 looks along +z and 0x4000 along +x.
    return (unsigned short)KhAtan2D(to.x - from.x, to.z - from.z);
}

struct Sample {
    int pc;
    KHVEC pos;
    unsigned short yaw;
    short action;
};

// Where the script stood blocked, and for how many steps in a row.
struct Stay {
    int pc, steps;
    short action;
};

// Folds runs of equal pc into stays, then drops those of one step. A timed AI_GO of 1 s shows as
// 59 steps, since on the 60th the pc has already moved on. That single step also keeps two visits
// to the same command apart: 17, 17, 18, 17, 17 gives two stays at 17.
std::vector<Stay> Stays(const std::vector<Sample> &trace)
{
    std::vector<Stay> stays;
    for (const Sample &s : trace) {
        if (stays.empty() || stays.back().pc != s.pc)
            stays.push_back({s.pc, 0, s.action});
        stays.back().steps++;
    }
    std::vector<Stay> blocked; // stays of one step are the moves between commands
    for (const Stay &stay : stays)
        if (stay.steps > 1)
            blocked.push_back(stay);
    return blocked;
}

// Steps the creature with the player moved by path before each step.
std::vector<Sample> Run(Creature *c, int steps, const std::function<void(int)> &path = nullptr)
{
    // The trace includes the step on which the creature dies and stops there, so its size is then
    // the creature's life in steps. The step number handed to path starts at 0 in every call of
    // Run.
    std::vector<Sample> trace;
    for (int step = 0; step < steps && !c->obj.dead; step++) {
        if (path)
            path(step);
        MoveCreature(c);
        trace.push_back({Pc(c), c->obj.pos, c->obj.yaw, c->obj.anim.new_action});
    }
    return trace;
}

CONSOLE_TEST(ScriptRuns, TestStandsOnItsPointTurningToThePlayerAtMost273AStep)
{
    InFreshProcess([] {
        StartWorld({0, 0, 5});
        Creature *c = Spawn(6, {{0, 0, 0}});
        std::vector<Sample> trace = Run(c, 240, [](int step) {
            if (step == 120)
                player->obj.pos = {-5, 0, 0};
        });
        // Index of the blocking command in CMD_TEST; a command put in before it moves this number.
        enum { GO = 13 };
        for (size_t i = 0; i < trace.size(); i++) {
            const Sample &s = trace[i];
            ASSERT_EQ(s.pc, GO) << i;
            ASSERT_EQ(s.action, ACT_IDLE) << i;
            ASSERT_EQ(s.pos.x, 0.0f) << i;
            ASSERT_EQ(s.pos.z, 0.0f) << i;
            if (i) {
                ASSERT_LE(YawDiff(trace[i - 1].yaw, s.yaw), 273) << i;
            }
        }
        EXPECT_EQ(trace[119].yaw, AngleTo({0, 0, 0}, {0, 0, 5}));
        // The player moves before step 120, so sample 120 is the first to turn towards the new
        // place. From yaw 0 to 0xC000 are 16384 units, 60 steps of 273 and a last one of 4, well
        // within the 120 steps left.
        EXPECT_GT(YawDiff(trace[120].yaw, AngleTo({0, 0, 0}, {-5, 0, 0})), 273) << "still turning";
        EXPECT_EQ(trace.back().yaw, AngleTo({0, 0, 0}, {-5, 0, 0}));
        EXPECT_EQ(c->obj.dead, 0);
    });
}

CONSOLE_TEST(ScriptRuns, BatCirclesItsPointAThirdOfATurnASecondBobbing)
{
    InFreshProcess([] {
        StartWorld();
        KHVEC centre = {2, 1.5f, 2};
        Creature *c = Spawn(BAT, {centre});
        std::vector<Sample> trace = Run(c, 180);
        // Read after the run: the test counts on circling to change angle and leave oldangle at
        // the start, so the whole trace can be worked out from it.
        const AIMovement *m = &c->ai_move;
        int sense = m->direction ? -1 : 1;
        for (size_t i = 0; i < trace.size(); i++) {
            const Sample &s = trace[i];
            ASSERT_EQ(s.pc, 14) << i;
            ASSERT_NEAR(XZDistance(s.pos, centre), 0.5f, 1e-3f) << i;
            // Sample i has moved by i steps, the first one by none. At i = 90 that is 1.5 s at a
            // third of a turn a second, about 32768 units or half a turn; the cast wraps the sum.
            unsigned short angle = (unsigned short)(m->oldangle + sense * (int)(i * STEP * 65536 * 0.333333f));
            ASSERT_LE(YawDiff(s.yaw, (unsigned short)(angle + sense * 0x4000)), 2) << i;
            // Eight bobs to a turn, 0.15 up and down about the centre's height.
            ASSERT_NEAR(s.pos.y, centre.y + KhTrigSin((angle * 8) & 0xFFFF) * 0.15f, 1e-3f) << i;
        }
        EXPECT_EQ(trace[0].action, ACT_FLY);
    });
}

// The crab's line runs along x from 0 to 4; the player starts level with its
// middle, stays for the first snap and the idle, then walks 2 units along.
CONSOLE_TEST(ScriptRuns, CrabSnapsIdlesAndFollowsThePlayerAlongItsLine)
{
    InFreshProcess([] {
        StartWorld({2, 0, 1});
        Creature *c = Spawn(CRAB_TYPE, {{0, 0, 0}, {4, 0, 0}});
        enum { SNAP_GO = 21, IDLE_GO = 32, FOLLOW_GO = 42 };
        std::vector<Sample> trace = Run(c, 59);
        EXPECT_NEAR(trace[0].pos.x, 2.0f, 1e-5f) << "at the middle of the line";
        EXPECT_EQ(trace[0].yaw, (unsigned short)(AngleTo({0, 0, 0}, {4, 0, 0}) + 16384)) << "sideways";
        for (const Sample &s : trace) {
            ASSERT_EQ(s.pc, SNAP_GO);
            ASSERT_EQ(s.action, ACT_ATTACK);
        }
        EXPECT_EQ(c->ai_move.hazard_mask, 3);
        Run(c, 1);
        EXPECT_EQ(c->pc->opcode, AI_IF) << "without the clip the snap lasts 1 s: it ends on step 60";

        std::vector<Sample> idle = Run(c, 2);
        EXPECT_EQ(idle.back().pc, IDLE_GO) << "the player is level: it idles";
        EXPECT_EQ(idle.back().action, ACT_IDLE);
        EXPECT_EQ(c->ai_move.hazard_mask, 0);
        float idle_time = c->ai_move.duration;
        EXPECT_GE(idle_time, 1.0f);
        EXPECT_LE(idle_time, 3.0f);

        player->obj.pos = {4, 0, 1}; // 2 units along: the watcher sends it after the player
        std::vector<Sample> follow = Run(c, 2);
        EXPECT_EQ(follow.back().pc, FOLLOW_GO);
        follow = Run(c, 150, nullptr);
        // The player's place is 2 units off and the walk ends within 0.05 of it, so 1.95 units at
        // 1 unit a second take 117 steps. The rest of the 150 steps falls inside the next snap of
        // 59, which is why the pc stands at SNAP_GO afterwards.
        int moving = 0;
        for (size_t i = 1; i < follow.size() && follow[i].pc == FOLLOW_GO; i++, moving++) {
            ASSERT_NEAR(follow[i].pos.x - follow[i - 1].pos.x, STEP, 1e-4f) << i << ": 1 unit a second";
            ASSERT_EQ(follow[i].action, 31) << i;
            ASSERT_EQ(follow[i].pos.z, 0.0f) << i;
        }
        EXPECT_NEAR(moving, 117, 3) << "until within 0.05 of the player's place";
        EXPECT_EQ(c->pc->opcode, AI_GO);
        EXPECT_EQ(Pc(c), SNAP_GO) << "and snaps again";
        EXPECT_NEAR(c->obj.pos.x, 4.0f, 0.06f);
    });
}

CONSOLE_TEST(ScriptRuns, GongBongerWithoutAGongIdlesSwingsAndIdlesAgain)
{
    InFreshProcess([] {
        StartWorld();
        Creature *c = Spawn(GONG_BONGER, {{0, 0, 0}, {0, 0, 3}});
        enum { IDLE_GO = 17, SWING_GO = 22, REST_GO = 26 };
        EXPECT_EQ(c->ai_move.gong.special, nullptr);
        std::vector<Sample> trace = Run(c, 600);
        EXPECT_EQ(trace[0].yaw, AngleTo({0, 0, 0}, {0, 0, 3})) << "facing its second point";
        std::vector<Stay> stays = Stays(trace);
        ASSERT_GE(stays.size(), 4u);
        EXPECT_EQ(stays[0].pc, IDLE_GO);
        // A wait of 2 to 3 s is 120 to 180 steps, and the step that ends it is not counted in the
        // stay.
        EXPECT_GE(stays[0].steps, 119) << "idles 2 to 3 s";
        EXPECT_LE(stays[0].steps, 180);
        EXPECT_EQ(stays[1].pc, SWING_GO);
        EXPECT_EQ(stays[1].steps, 59) << "frame 41 without the clip: 1 s";
        EXPECT_EQ(stays[1].action, ACT_ATTACK);
        EXPECT_EQ(stays[2].pc, REST_GO);
        EXPECT_EQ(stays[2].steps, 59) << "the rest without the clip: 1 s";
        EXPECT_EQ(stays[3].pc, IDLE_GO);
        EXPECT_EQ(stays[3].action, ACT_IDLE);
        ASSERT_GE(sounds.size(), 1u);
        EXPECT_EQ(sounds[0], 39);
        for (const Sample &s : trace)
            ASSERT_EQ(s.pos.x, 0.0f);
    });
}

CONSOLE_TEST(ScriptRuns, SealSlidesToItsSecondPointAndVanishes)
{
    InFreshProcess([] {
        for (int type : {(int)SEAL, 28}) {
            StartWorld();
            Creature *c = Spawn(type, {{0, 0, 0}, {3, 0, 0}});
            std::vector<Sample> trace = Run(c, 600);
            EXPECT_EQ(c->obj.dead, KILL_QUIET) << type;
            // Run stops at the death, so the length of the trace is the time of the slide: 3 /
            // 0.75 = 4 s, or 240 steps.
            EXPECT_NEAR(trace.size(), 240, 3) << type << ": 3 units at 0.75 a second";
            EXPECT_NEAR(c->obj.pos.x, 3.0f, 0.02f) << type;
            EXPECT_EQ(trace[100].action, ACT_WALK) << type;
            EXPECT_NEAR(trace[100].pos.x, 100 * 0.75f * STEP, 0.02f) << type;
            EXPECT_EQ(c->ai_move.scale, type == SEAL ? 1.0f : 2.0f) << type;
        }
    });
}

CONSOLE_TEST(ScriptRuns, LizardABRunsItsFivePointsOnceAndVanishesAtTheLast)
{
    InFreshProcess([] {
        StartWorld();
        std::vector<KHVEC> points = {{0, 0, 0}, {3, 0, 0}, {3, 0, 3}, {0, 0, 3}, {0, 0, 6}};
        Creature *c = Spawn(LIZARD_AB, points);
        std::vector<Sample> trace = Run(c, 3000);
        ASSERT_EQ(c->obj.dead, KILL_QUIET);
        // Point 0 is the spawn point, so the count starts at 1. One sample moves it on by one
        // point at most, and a point reached out of turn does not count; ending at 5 proves the
        // order.
        size_t next = 1;
        for (const Sample &s : trace)
            if (next < points.size() && XZDistance(s.pos, points[next]) < 0.05f)
                next++;
        EXPECT_EQ(next, points.size()) << "each point reached in turn";
        EXPECT_LT(XZDistance(c->obj.pos, points[4]), 0.05f);
        EXPECT_EQ(AIType[LIZARD_AB].respawn, 30.0f);
    });
}

CONSOLE_TEST(ScriptRuns, TurtleWaitsForALandingThenFerriesForEver)
{
    InFreshProcess([] {
        StartWorld();
        KHVEC a = {0, 0, 0}, b = {4, 0, 0};
        Creature *c = Spawn(TURTLE, {a, b});
        for (const Sample &s : Run(c, 300))
            ASSERT_EQ(XZDistance(s.pos, a), 0.0f);
        // The landing is set by hand for a single step and taken away again, so what follows comes
        // from the script and not from a second landing.
        c->obj.touched_by = &player->obj;
        c->obj.touch_kind = TOUCH_LANDED;
        Run(c, 1);
        c->obj.touched_by = nullptr;
        c->obj.touch_kind = 0;
        int arrivals_b = 0, arrivals_a = 0;
        bool at_b = false, at_a = true;
        for (const Sample &s : Run(c, 1500)) {
            bool near_b = XZDistance(s.pos, b) < 0.05f, near_a = XZDistance(s.pos, a) < 0.05f;
            // An arrival is counted on the step the turtle comes near, not while it stays there;
            // at_a starts true because it sets out from a.
            arrivals_b += near_b && !at_b;
            arrivals_a += near_a && !at_a;
            at_b = near_b;
            at_a = near_a;
        }
        // A round takes about 8 s, so the 25 s of the run hold three: b near 2, 10 and 18 s, a
        // near 6, 14 and 22 s.
        EXPECT_GE(arrivals_b, 3) << "2 s each way and 2 s each turn";
        EXPECT_GE(arrivals_a, 3);
    });
}

CONSOLE_TEST(ScriptRuns, TheStandingTypesOnlyStandAndTurn)
{
    InFreshProcess([] {
        for (int type : {6, 17, 20, 22, 24}) {
            StartWorld({3, 0, 0});
            Creature *c = Spawn(type, {{1, 0, 1}});
            EXPECT_EQ(AIType[type].script, CMD_TEST) << type;
            std::vector<Sample> trace = Run(c, 120);
            EXPECT_EQ(XZDistance(trace.back().pos, {1, 0, 1}), 0.0f) << type;
            // From yaw 0 the turn is about 21220 units, or 78 steps of at most 273, so 120 steps
            // are enough.
            EXPECT_EQ(trace.back().yaw, AngleTo({1, 0, 1}, {3, 0, 0})) << type;
            EXPECT_EQ(c->obj.dead, 0) << type;
        }
    });
}

} // namespace

namespace {

// Every type for a minute with the player walking a circle through its
// points: the creature stays finite and near its path.
CONSOLE_TEST(ScriptRuns, EveryTypeKeepsToItsPathWhileThePlayerWalksRound)
{
    InFreshProcess([] {
        const std::vector<KHVEC> path = {{0, 0, 0}, {3, 0, 0}, {3, 0, 3}, {0, 0, 3}, {-3, 0, 3}, {-3, 0, 0}};
        for (int type = 0; type < AI_TYPES; type++) {
            StartWorld();
            std::vector<KHVEC> points(path.begin(), path.begin() + std::min<size_t>(AIType[type].points, path.size()));
            Creature *c = Spawn(type, points);
            std::vector<Sample> trace = Run(c, 3600, [](int step) {
                // 91 units a step bring the player round in about 720 steps, or 12 s, so it makes
                // five rounds; the cast wraps the angle.
                unsigned short a = (unsigned short)(step * 91);
                player->obj.pos = {1.5f + 4 * KhTrigSin(a), 0, 1.5f + 4 * KhTrigCos(a)};
            });
            for (size_t i = 0; i < trace.size(); i++) {
                const KHVEC &p = trace[i].pos;
                ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << AIType[type].name;
                // The sum of the x and z offsets from (0, 1.5) is at most 4.5 on the path's own
                // points, so 12 leaves room for circling and chasing but not for running away.
                ASSERT_LT(fabsf(p.x) + fabsf(p.z - 1.5f), 12.0f) << AIType[type].name << " step " << i;
                ASSERT_LT(fabsf(p.y), 4.0f) << AIType[type].name << " step " << i;
            }
        }
    });
}

} // namespace
