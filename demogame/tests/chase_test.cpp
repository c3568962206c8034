// Chases: set-up from the world scene's names, the clock by the nearest
// chaser's distance, the catch, chained chases, event lines with the
// checkpoint reset, and which chasers are drawn. Each test runs in a fresh
// process over a character archive, a world scene and a floor written here;
// sounds, kills, the lost mask, fruit, dust, the checkpoint and the rendered
// models are caught at the link.
#include "demogame/camera.h"
#include "demogame/chase.h"
#include "demogame/game_obj.h"
#include "demogame/mainloop.h"
#include "demogame/mask.h"

#include "demogame/tests/chartest.h"
#include "demogame/tests/worldscene.h"
#include "gamelib/terrain/tests/terrtest.h"
#include "host/testsupport/consoletest.h"
#include "khmath/khrand.h"
#include "khmath/khtrig.h"

#include <algorithm>
#include <string>
#include <vector>

static std::vector<int> sounds, kills, dust;
static std::vector<GameObject> fruit_probes;
static std::vector<KHMTX> rendered_at;
static int masks_lost;
static int checkpoint_quad = -1; // a trigger on a later quad is restored by a restart

extern "C" {
void __wrap__Z7GameSfxiPK5KHVEC(int row, const KHVEC *) { sounds.push_back(row); }
int __wrap__Z14KillGameObjectP10GameObjecti(GameObject *obj, int cause)
{
    kills.push_back(cause);
    obj->dead = (unsigned char)cause;
    return 1;
}
void __wrap__Z8LoseMaskP10GameObject(GameObject *) { masks_lost++; }
int __wrap__Z9HitBerrixP10GameObject(GameObject *body)
{
    fruit_probes.push_back(*body);
    return 0;
}
int __wrap__Z17AheadOfCheckpointii(int, int quad) { return quad > checkpoint_quad; }
void __wrap__Z13AddGameDebrisiPK5KHVEC(int row, const KHVEC *) { dust.push_back(row); }
int __wrap__Z17KhHGobjRndrMtxDwaPK7KHHGOBJPK5KHMTXiPKsS4_PKPj(const KHHGOBJ *, const KHMTX *world, int,
                                                               const short *, const KHMTX *, unsigned int *const *)
{
    rendered_at.push_back(*world);
    return 1;
}
}

enum { DUST_LEVEL = 8, DRAGON_LEVEL = 17, RUN_CLIP_END = 21 };
static constexpr float FLOOR_Y = 0.5f;

static const signed char dust_models[] = {43, 53, 44, -1};
static const signed char dragon_models[] = {DRAGON, -1};

static AnimList dragon_anims[] = {
    {"run", ACT_RUN, 6, 6, 1.0f, ANIM_LOOP | ANIM_SKELETAL, 0xff, 0xff, 0xFFFFFFFFu},
    {"win", ACT_WIN, 6, 6, 1.0f, ANIM_SKELETAL, 0xff, 0xff, 0xFFFFFFFFu},
    {nullptr, -1, 0, 0, 0.0f, 0, 0xff, 0xff, 0},
};

static SceneSpline Line(const std::string &name, KHVEC a, KHVEC b) { return {name, {a, b}}; }

static std::string ChaseName(int chase, const std::string &rest)
{
    char prefix[16];
    snprintf(prefix, sizeof prefix, "chase_%.2i_", chase);
    return prefix + rest;
}

// A trigger across the rail at z, crossed by walking towards +z.
static SceneSpline Trigger(int chase, float z) { return Line(ChaseName(chase, "trigger"), {-3, 0, z}, {3, 0, z}); }

// A chaser's path along +z at x from z0 to z1, at height y.
static SceneSpline Path(int chase, int slot, float x, float z0, float z1, float y = 0.0f)
{
    char slot_name[8];
    snprintf(slot_name, sizeof slot_name, "%.2i", slot);
    return {ChaseName(chase, slot_name), {{x, y, z0}, {x, y, (z0 + z1) * 0.5f}, {x, y, z1}}};
}

// A rail along +z from 0 to 118, two units a quad, and the chases' splines.
static WorldScene ChaseScene(const std::vector<SceneSpline> &splines)
{
    WorldScene scene;
    AddSplines(&scene, StraightRail("00", 60));
    AddSplines(&scene, splines);
    return scene;
}

// Named objects with an animation each, given to the world scene as its
// specials.
struct AnimatedObjects {
    std::vector<std::string> names;
    std::vector<KHINSTANIM> anims;
    std::vector<KHINSTANCE> insts;
    std::vector<KHSPECIAL> specials;

    explicit AnimatedObjects(const std::vector<std::string> &object_names)
        : names(object_names), anims(names.size()), insts(names.size()), specials(names.size())
    {
        for (size_t i = 0; i < names.size(); i++) {
            anims[i].time = 1.0f;
            insts[i].anim = &anims[i];
            specials[i].instance = &insts[i];
            specials[i].name = &names[i][0];
        }
    }
    void GiveTo(KHGSCENE *scene)
    {
        scene->special_count = (int)specials.size();
        scene->specials = specials.data();
    }
    const KHINSTANIM &Anim(const std::string &name) const
    {
        return anims[std::find(names.begin(), names.end(), name) - names.begin()];
    }
    bool Playing(const std::string &name) const { return Anim(name).flags & KHINSTANIM_PLAYING; }
};

// Level's characters loaded from an archive of small models (the dragon with
// its run clip), the floor and the world scene loaded, the player standing
// at the origin, nothing caught yet. The engine starts with the first level
// of the process.
static void StartChaseLevel(int level, const WorldScene &scene, AnimatedObjects *objects = nullptr)
{
    static bool started;
    if (!started) {
        KhTrigInit();
        StartCharacterEngine();
        CData[DRAGON].anim = dragon_anims;
        PutCharacters({{ModelMember(DRAGON), ModelBytes()},
                       {Member(DRAGON, "run.ani"), ClipBytes(RUN_CLIP_END)},
                       {Member(DRAGON, "win.ani"), ClipBytes(RUN_CLIP_END)},
                       {ModelMember(43), ModelBytes()},
                       {ModelMember(44), ModelBytes()},
                       {ModelMember(53), ModelBytes()}});
        started = true;
    }
    UseLevel(level, level == DRAGON_LEVEL ? dragon_models : dust_models);
    LoadCharacterModels();
    LoadTestLevel("CHASE", TerFileBytes({TerPiece({TerFloorQuad(-20, -10, 40, 130, FLOOR_Y)})}));
    ASSERT_TRUE(LoadWorldScene(scene));
    if (objects)
        objects->GiveTo(world_scene);
    InitRails();
    KhRandSetSeed(&game_rand, 0);
    GameCam = {};
    best_cRPos = nullptr;
    memset(player, 0, sizeof *player);
    player->used = player->on = 1;
    player->obj.flags = OBJ_PLAYER;
    player->obj.vehicle = -1;
    player->obj.radius_eff = 0.25f;
    PLAYERCOUNT = 1;
    sounds.clear();
    kills.clear();
    dust.clear();
    fruit_probes.clear();
    rendered_at.clear();
    masks_lost = 0;
    checkpoint_quad = -1;
    InitChases();
    ResetChases();
}

// One update with the player moved to p.
static void Update(KHVEC p)
{
    player->obj.oldpos = player->obj.pos;
    player->obj.pos = p;
    UpdateChases();
}

// The player walks over the chase's trigger at z and stays at stand.
static void Cross(float z, KHVEC stand)
{
    player->obj.pos = {0, 0, z - 0.1f};
    Update({0, 0, z + 0.1f});
    player->obj.pos = stand;
}

// Updates with the player kept off the rail and 10 units or more from every chaser.
static void RunFar(int updates)
{
    for (int i = 0; i < updates; i++)
        Update({60, 0, 60});
}

static int Count(const std::vector<int> &rows, int row) { return (int)std::count(rows.begin(), rows.end(), row); }

TEST(InitChases, LevelsEightAndSeventeenHaveTheChaseTables)
{
    for (int level = 0; level < LEVELS; level++) {
        void *table = level == DUST_LEVEL ? Level08Chases : level == DRAGON_LEVEL ? Level17Chases : nullptr;
        EXPECT_EQ(LData[level].chase, table) << level;
    }
}

// Only a trigger of two points arms a chase, and only with a chaser whose
// path is in the scene.
TEST(InitChases, ArmsAChaseOnlyWithATwoPointTriggerAndAChaserPath)
{
    struct Case {
        const char *name;
        std::vector<KHVEC> trigger;
        bool path;
        int state;
    } cases[] = {
        {"two points", {{-3, 0, 1}, {3, 0, 1}}, true, CHASE_ARMED},
        {"one point", {{-3, 0, 1}}, true, CHASE_UNUSED},
        {"three points", {{-3, 0, 1}, {0, 0, 1}, {3, 0, 1}}, true, CHASE_UNUSED},
        {"no chaser path", {{-3, 0, 1}, {3, 0, 1}}, false, CHASE_UNUSED},
    };
    InFreshProcess([&] {
        for (const Case &c : cases) {
            std::vector<SceneSpline> splines = {{ChaseName(0, "trigger"), c.trigger}};
            if (c.path)
                splines.push_back(Path(0, 0, 0, 0, 100));
            StartChaseLevel(DRAGON_LEVEL, ChaseScene(splines));
            const ChaseRecord &chase = Chase[0];
            EXPECT_EQ(chase.state, c.state) << c.name;
            if (c.state != CHASE_ARMED)
                continue;
            EXPECT_EQ(chase.char_id[0], DRAGON);
            EXPECT_EQ(chase.action[0], ACT_RUN);
            for (int j = 1; j < CHASERS; j++)
                EXPECT_EQ(chase.char_id[j], -1) << j;
            EXPECT_EQ(chase.duration, 15.0f);
            EXPECT_EQ(chase.prev, CHASE_NONE);
            EXPECT_EQ(chase.next, 1);
            EXPECT_EQ(chase.rail, 0);
            EXPECT_EQ(chase.along, 0) << "the trigger's middle lies on the first quad";
            Cross(1, {60, 0, 60});
            EXPECT_EQ(chase.state, CHASE_RUNNING);
        }
    });
}

// The trigger starts the chase when walked over forwards within its two
// points, not while riding the bonus transporter.
TEST(UpdateChases, StartsAChaseWhenThePlayerCrossesItsTrigger)
{
    struct Case {
        const char *name;
        int riding;
        KHVEC from, to;
        int state;
    } cases[] = {
        {"forwards", 0, {0, 0, 0.9f}, {0, 0, 1.1f}, CHASE_RUNNING},
        {"riding the transporter", 1, {0, 0, 0.9f}, {0, 0, 1.1f}, CHASE_ARMED},
        {"backwards", 0, {0, 0, 1.1f}, {0, 0, 0.9f}, CHASE_ARMED},
        {"beside the trigger's end", 0, {3.5f, 0, 0.9f}, {3.5f, 0, 1.1f}, CHASE_ARMED},
    };
    InFreshProcess([&] {
        for (const Case &c : cases) {
            StartChaseLevel(DRAGON_LEVEL, ChaseScene({Trigger(0, 1), Path(0, 0, 0, 0, 100)}));
            player->obj.riding = (unsigned char)c.riding;
            player->obj.pos = c.from;
            Update(c.to);
            EXPECT_EQ(Chase[0].state, c.state) << c.name;
        }
    });
}

// The dragon skids from the first misc line it crosses to the next one.
TEST(UpdateChase, DragonSkidsPastTheFirstMiscLine)
{
    InFreshProcess([] {
        StartChaseLevel(DRAGON_LEVEL,
                        ChaseScene({Trigger(0, 1), Path(0, 0, 0, 0, 100),
                                    Line(ChaseName(0, "trigger_misc_00"), {-3, 0, 10}, {3, 0, 10}),
                                    Line(ChaseName(0, "trigger_misc_01"), {-3, 0, 20}, {3, 0, 20})}));
        Cross(1, {60, 0, 60});
        const ChaseRecord &chase = Chase[0];
        struct Step {
            float past_z;
            int misc, action;
        } steps[] = {{5, 0, ACT_RUN}, {10, 1, ACT_SKID}, {20, 2, ACT_RUN}};
        for (const Step &step : steps) {
            for (int i = 0; i < 450 && chase.cpos[0].z <= step.past_z; i++)
                RunFar(1);
            EXPECT_EQ(chase.misc, step.misc) << step.past_z;
            EXPECT_EQ(chase.canim[0].new_action, step.action) << step.past_z;
        }
    });
}

// The dragon's level keeps its paths' heights; elsewhere the chasers stand on
// the ground. The chaser starts at its path's start, facing along it.
TEST(InitChase, PlacesTheChasersAtTheirPathsStartOnTheGround)
{
    struct Case {
        int level, character;
        float y;
    } cases[] = {{DUST_LEVEL, 43, FLOOR_Y}, {DRAGON_LEVEL, DRAGON, 3.0f}};
    InFreshProcess([&] {
        for (const Case &c : cases) {
            StartChaseLevel(c.level, ChaseScene({Trigger(0, 1), Path(0, 0, 1, 4, 100, 3.0f)}));
            Cross(1, {60, 0, 60});
            const ChaseRecord &chase = Chase[0];
            ASSERT_EQ(chase.state, CHASE_RUNNING);
            EXPECT_EQ(chase.char_id[0], c.character);
            EXPECT_EQ(chase.cpos[0].x, 1.0f);
            EXPECT_EQ(chase.cpos[0].z, 4.0f);
            EXPECT_FLOAT_EQ(chase.cpos[0].y, c.y) << c.level;
            EXPECT_EQ(chase.cyaw[0], 0) << "along +z";
            EXPECT_EQ(chase.cxrot[0], 0);
            EXPECT_EQ(chase.czrot[0], 0);
            EXPECT_EQ(chase.crail[0].rail, 0);
            EXPECT_EQ(chase.crail[0].seg, 2);
            EXPECT_EQ(chase.time, 0.0f);
            std::vector<int> start_sounds = c.level == DRAGON_LEVEL ? std::vector<int>{29} : std::vector<int>{};
            EXPECT_EQ(sounds, start_sounds);
        }
    });
}

// The clock runs at a fifth of the distance to the nearest chaser, counted
// at most 10 units, and at half time within 2.5 units.
TEST(UpdateChase, ClockRunsByTheDistanceToTheNearestChaser)
{
    struct Case {
        float distance, seconds; // after 60 updates
    } cases[] = {{30, 2.0f}, {10, 2.0f}, {5, 1.0f}, {3, 0.6f}, {2.5f, 0.5f}, {2.4f, 0.5f}, {1, 0.5f}};
    InFreshProcess([&] {
        for (const Case &c : cases) {
            StartChaseLevel(DRAGON_LEVEL, ChaseScene({Trigger(0, 1), Path(0, 0, 0, 0, 100)}));
            Cross(1, {60, 0, 60});
            for (int i = 0; i < 60; i++) {
                const KHVEC &at = Chase[0].cpos[0];
                Update({at.x + c.distance, 0, at.z});
            }
            EXPECT_NEAR(Chase[0].time, c.seconds, 1e-4f) << c.distance;
            EXPECT_EQ(player->obj.dead, 0);
        }
    });
}

// At twice real time a 15 s chase ends on its 450th update, with the
// camera's judder and the dragon's sound.
TEST(UpdateChase, EndsOnTheUpdateThatReachesTheDuration)
{
    InFreshProcess([] {
        StartChaseLevel(DRAGON_LEVEL, ChaseScene({Trigger(0, 1), Path(0, 0, 0, 0, 100)}));
        Cross(1, {60, 0, 60});
        sounds.clear();
        RunFar(449);
        EXPECT_EQ(Chase[0].state, CHASE_RUNNING);
        EXPECT_LT(Chase[0].time, 15.0f);
        EXPECT_EQ(GameCam.judder, 0.0f);
        RunFar(1);
        EXPECT_EQ(Chase[0].state, CHASE_FINISHED);
        EXPECT_EQ(Chase[0].time, 15.0f);
        EXPECT_EQ(GameCam.judder, 0.5f);
        EXPECT_EQ(sounds, std::vector<int>{33});
        RunFar(10);
        EXPECT_EQ(Chase[0].time, 15.0f);
        EXPECT_EQ(Count(sounds, 33), 1);
    });
}

// A chaser past the player along the rail catches at any distance; near
// chasers catch when the distance itself is below the squared reach (0.25
// for the reach of 0.5 here).
TEST(UpdateChase, CatchesByTheRailOrByTheSquaredReach)
{
    struct Case {
        const char *name;
        float chaser_z, player_x, player_z;
        int vehicle, mask_level;
        int cause; // 0: not caught
    } cases[] = {
        {"chaser 30 units past the player", 40, 0, 10, -1, 0, KILL_ON_FOOT},
        {"riding a vehicle", 40, 0, 10, 0, 0, KILL_VEHICLE},
        {"with a mask", 40, 0, 10, -1, 2, KILL_ON_FOOT},
        {"chaser 8 units behind", 2, 0, 10, -1, 0, 0},
        {"0.22 units off", 9.9f, 0.2f, 10, -1, 0, KILL_ON_FOOT},
        {"0.41 units off, within the reach", 9.9f, 0.4f, 10, -1, 0, 0},
    };
    InFreshProcess([&] {
        for (const Case &c : cases) {
            StartChaseLevel(DRAGON_LEVEL, ChaseScene({Trigger(0, 1), Path(0, 0, 0, c.chaser_z, 110)}));
            MaskData mask = {};
            mask.level = (short)c.mask_level;
            player->obj.mask = &mask;
            player->obj.vehicle = (signed char)c.vehicle;
            player->obj.flash = 1;
            Cross(1, {c.player_x, 0, c.player_z});
            static RailPosition player_rail;
            GetALONG(&player->obj.pos, &player_rail, -1, -1, 1);
            best_cRPos = &player_rail;
            sounds.clear();
            Update(player->obj.pos);
            if (!c.cause) {
                EXPECT_TRUE(kills.empty()) << c.name;
                EXPECT_EQ(player->obj.flash, 1) << c.name;
                EXPECT_GT(Chase[0].time, 0.0f) << c.name;
                continue;
            }
            EXPECT_EQ(kills, std::vector<int>{c.cause}) << c.name;
            EXPECT_EQ(Count(sounds, 33), 1) << c.name;
            EXPECT_EQ(masks_lost, c.mask_level ? 1 : 0) << c.name;
            EXPECT_EQ(mask.level, 0) << c.name;
            EXPECT_EQ(player->obj.flash, 0) << c.name;
            Update(player->obj.pos);
            EXPECT_EQ(kills.size(), 1u) << "nobody catches a dead player";
            EXPECT_EQ(Chase[0].canim[0].new_action, ACT_WIN) << "the dragon cheers";
        }
    });
}

// The next chase of a chain takes over the chaser's animation where it is.
TEST(InitChase, ChainedChaseCarriesTheSameChasersPhaseOn)
{
    InFreshProcess([] {
        StartChaseLevel(DRAGON_LEVEL, ChaseScene({Trigger(0, 1), Path(0, 0, 0, 0, 100), Trigger(1, 3),
                                                  Path(1, 0, 0, 0, 100)}));
        qseed = 12345;
        Cross(1, {60, 0, 60});
        const AnimPacket &first = Chase[0].canim[0];
        EXPECT_GT(first.time, 1.0f) << "a random phase of the run clip";
        EXPECT_LT(first.time, (float)RUN_CLIP_END);
        EXPECT_EQ(first.action, ACT_RUN);
        RunFar(37);
        Cross(3, {60, 0, 60});
        const AnimPacket &second = Chase[1].canim[0];
        EXPECT_EQ(second.time, first.time);
        EXPECT_EQ(second.action, first.action);
        EXPECT_EQ(Chase[1].state, CHASE_RUNNING);
    });
}

// The chaser positions of the models rendered since the last call.
static std::vector<KHVEC> Rendered(void)
{
    std::vector<KHVEC> at;
    for (const KHMTX &m : rendered_at)
        at.push_back({m.m[3][0], m.m[3][1], m.m[3][2]});
    rendered_at.clear();
    return at;
}

static bool SameXZ(const std::vector<KHVEC> &drawn, std::vector<KHVEC> expected)
{
    if (drawn.size() != expected.size())
        return false;
    for (size_t i = 0; i < drawn.size(); i++)
        if (drawn[i].x != expected[i].x || drawn[i].z != expected[i].z)
            return false;
    return true;
}

// A chained chase triggered early stands at its start, unseen, and catches
// nobody until the chase before it has finished; then it runs at once.
TEST(UpdateChase, ChainedChaseWaitsUnseenAndHarmlessForItsPrev)
{
    InFreshProcess([] {
        StartChaseLevel(DRAGON_LEVEL, ChaseScene({Trigger(0, 1), Path(0, 0, 0, 0, 100), Trigger(1, 3),
                                                  Path(1, 0, 30, 50, 100)}));
        const KHVEC waiting_at = {30, 0, 50}; // the second chaser's start
        Cross(3, waiting_at);
        Cross(1, waiting_at);
        ASSERT_EQ(Chase[1].state, CHASE_RUNNING);
        for (int i = 0; i < 449; i++)
            Update(waiting_at);
        EXPECT_EQ(Chase[0].state, CHASE_RUNNING);
        EXPECT_EQ(Chase[1].time, 0.0f);
        EXPECT_EQ(Chase[1].cpos[0].z, 50.0f);
        EXPECT_TRUE(kills.empty()) << "standing on the waiting chaser";
        DrawChases(1);
        EXPECT_TRUE(SameXZ(Rendered(), {Chase[0].cpos[0]})) << "the first chaser only";

        Update(waiting_at);
        EXPECT_EQ(Chase[0].state, CHASE_FINISHED);
        EXPECT_EQ(kills, std::vector<int>{KILL_ON_FOOT}) << "the second chase runs in the same update";
        DrawChases(1);
        EXPECT_TRUE(SameXZ(Rendered(), {Chase[1].cpos[0]}));
    });
}

// Finished chasers of a chain stay in view until the next chase runs; the
// last of the chain stays; a chase of its own goes.
TEST(DrawChases, FinishedChasersStayUntilTheNextChaseOfTheChainRuns)
{
    InFreshProcess([] {
        StartChaseLevel(DRAGON_LEVEL, ChaseScene({Trigger(0, 1), Path(0, 0, 0, 0, 100), Trigger(1, 3),
                                                  Path(1, 0, 0, 0, 100), Trigger(2, 5), Path(2, 0, 0, 0, 100)}));
        Cross(1, {60, 0, 60});
        RunFar(450);
        ASSERT_EQ(Chase[0].state, CHASE_FINISHED);
        DrawChases(0);
        EXPECT_TRUE(rendered_at.empty()) << "posed, not drawn";
        DrawChases(1);
        EXPECT_EQ(Rendered().size(), 1u) << "waiting for the next chase";
        Cross(3, {60, 0, 60});
        DrawChases(1);
        EXPECT_TRUE(SameXZ(Rendered(), {Chase[1].cpos[0]}));
        RunFar(450);
        Cross(5, {60, 0, 60});
        RunFar(450);
        ASSERT_EQ(Chase[2].state, CHASE_FINISHED);
        DrawChases(1);
        EXPECT_EQ(Rendered().size(), 1u) << "the last of the chain";
        EXPECT_EQ(Chase[2].canim[0].new_action, ACT_WIN) << "the dragon's last chase ends in a win";
        EXPECT_EQ(Chase[0].canim[0].new_action, ACT_LOSE);
    });
}

// The chaser's matrix: the roster's scale, turned to face along its path,
// at its place.
TEST(DrawChases, DrawsEachChaserScaledAndTurnedAtItsPlace)
{
    InFreshProcess([] {
        CData[DRAGON].scale = 2.0f;
        StartChaseLevel(DRAGON_LEVEL, ChaseScene({Trigger(0, 1), Path(0, 0, 1, 0, 100, 3.0f)}));
        Cross(1, {60, 0, 60});
        RunFar(30);
        DrawChases(1);
        ASSERT_EQ(rendered_at.size(), 1u);
        const KHMTX &m = rendered_at[0];
        const KHVEC &at = Chase[0].cpos[0];
        EXPECT_NEAR(m.m[0][0], -2.0f, 1e-5f) << "facing +z, the model's front turned round";
        EXPECT_NEAR(m.m[1][1], 2.0f, 1e-5f);
        EXPECT_NEAR(m.m[2][2], -2.0f, 1e-5f);
        EXPECT_EQ(m.m[3][0], at.x);
        EXPECT_EQ(m.m[3][1], at.y);
        EXPECT_EQ(m.m[3][2], at.z);
    });
}

// The lead chaser starts an event line's objects once with one sound; a
// restart from a checkpoint before a trigger rewinds its chase and objects,
// while a chase whose trigger lies behind the checkpoint keeps its state.
TEST(ResetChases, RewindsChasesAheadOfTheCheckpointWithTheirEventObjects)
{
    InFreshProcess([] {
        AnimatedObjects objects({"door", "gate", "rock", "well"});
        StartChaseLevel(DUST_LEVEL,
                        ChaseScene({Trigger(0, 1), Path(0, 0, 0, 0, 100), Path(0, 1, 1, 0, 100),
                                    Line(ChaseName(0, "trigger_event_00_doorxgatexnothing"), {-3, 0, 20}, {3, 0, 20}),
                                    Line(ChaseName(0, "trigger_event_01_well"), {20, 0, 20}, {26, 0, 20}),
                                    Trigger(1, 60), Path(1, 0, 0, 60, 100),
                                    Line("CHASE_01_TRIGGER_EVENT_00_rock", {-3, 0, 62}, {3, 0, 62})}),
                        &objects);
        Cross(1, {60, 0, 60});
        sounds.clear();
        RunFar(400);
        EXPECT_TRUE(objects.Playing("door"));
        EXPECT_TRUE(objects.Playing("gate"));
        EXPECT_FALSE(objects.Playing("well")) << "its line is off the lead chaser's way";
        EXPECT_EQ(Count(sounds, 27) + Count(sounds, 28), 1);

        Cross(60, {60, 0, 60});
        RunFar(300);
        EXPECT_TRUE(objects.Playing("rock")) << "found ignoring the letter case";
        unsigned char first_state = Chase[0].state;

        checkpoint_quad = 10; // z 20: after the first trigger, before the second
        ResetChases();
        EXPECT_EQ(Chase[0].state, first_state);
        EXPECT_TRUE(objects.Playing("door"));
        EXPECT_EQ(Chase[1].state, CHASE_ARMED);
        EXPECT_FALSE(objects.Playing("rock"));
        EXPECT_EQ(objects.Anim("rock").time, 1.0f);

        Cross(60, {60, 0, 60});
        EXPECT_EQ(Chase[1].time, 0.0f) << "runs again from its start";
        EXPECT_EQ(Chase[1].cpos[0].z, 60.0f);
    });
}

// An event line starts at most its first 24 objects found.
TEST(InitChases, TakesTheFirst24ObjectsOfAnEventLine)
{
    InFreshProcess([] {
        std::vector<std::string> names;
        std::string line = ChaseName(0, "trigger_event_03_");
        for (int i = 0; i < 26; i++) {
            names.push_back("k" + std::to_string(i));
            line += (i ? "x" : "") + names.back();
        }
        AnimatedObjects objects(names);
        StartChaseLevel(DRAGON_LEVEL,
                        ChaseScene({Trigger(0, 1), Path(0, 0, 0, 0, 100), Line(line, {-3, 0, 5}, {3, 0, 5})}),
                        &objects);
        Cross(1, {60, 0, 60});
        RunFar(60);
        for (int i = 0; i < 26; i++)
            EXPECT_EQ(objects.Playing(names[i]), i < CHASE_EVENT_OBJECTS) << names[i];
    });
}

// Level 8's two chases run on their own clocks; the chasers knock fruit
// and crates with a heavy probe and raise dust now and then.
TEST(UpdateChases, LevelEightsTwoChasesRunIndependently)
{
    InFreshProcess([] {
        StartChaseLevel(DUST_LEVEL, ChaseScene({Trigger(0, 1), Path(0, 0, 0, 0, 100), Path(0, 3, 1, 0, 100),
                                                Trigger(1, 5), Path(1, 2, 2, 0, 100)}));
        ASSERT_EQ(Chase[0].char_id[0], 43);
        ASSERT_EQ(Chase[0].char_id[3], 44);
        EXPECT_EQ(Chase[0].char_id[1], -1) << "no path for slot 1";
        EXPECT_EQ(Chase[1].char_id[2], 53);
        Cross(1, {60, 0, 60});
        RunFar(100);
        EXPECT_EQ(Chase[1].state, CHASE_ARMED);
        float first = Chase[0].time;
        Cross(5, {60, 0, 60});
        EXPECT_EQ(Chase[1].time, 0.0f);
        EXPECT_GT(Chase[0].time, first);
        RunFar(1250);
        EXPECT_EQ(Chase[0].state, CHASE_FINISHED) << "45 s at twice real time";
        EXPECT_EQ(Chase[1].state, CHASE_RUNNING);
        EXPECT_NEAR(Chase[1].time, 1250.0f / 30.0f, 1e-2f);
        DrawChases(1);
        EXPECT_TRUE(SameXZ(Rendered(), {Chase[1].cpos[2]})) << "a finished chase of its own is gone";

        ASSERT_FALSE(fruit_probes.empty());
        const GameObject &probe = fruit_probes.back();
        EXPECT_EQ(probe.attack, 0x200);
        EXPECT_FLOAT_EQ(probe.radius_eff, CData[53].radius * CData[53].scale);
        EXPECT_EQ(probe.y_top, CData[53].y_top);
        EXPECT_EQ(probe.pos.z, Chase[1].cpos[2].z);
        // some 3950 running chaser updates, one in 16 of them dusty
        EXPECT_GT(dust.size(), 120u);
        EXPECT_LT(dust.size(), 500u);
        EXPECT_EQ(Count(dust, 7), (int)dust.size());
    });
}
