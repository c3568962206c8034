// The demo disc's levels read back through the game's own readers: the named
// splines and rails, the start and finish, ground under every place the game
// puts someone, the fruit row, the light sets, the hub's walk from its
// start across the doorway onto level 1's pad, the textured scenery with
// its floors on the collision and the hub's preview pieces, and what stands
// beside the on-foot runs: visibility, effects and scene objects.
#include "demogame/ai.h"
#include "demogame/ai_place.h"
#include "demogame/berrix.h"
#include "demogame/camera.h"
#include "demogame/chase.h"
#include "demogame/crate.h"
#include "demogame/crate_type.h"
#include "demogame/creature.h"
#include "demogame/disc/lev00.h"
#include "demogame/disc/lev17.h"
#include "demogame/disc/levelfiles.h"
#include "demogame/game.h"
#include "demogame/hub.h"
#include "demogame/level.h"
#include "demogame/lights.h"
#include "demogame/mainloop.h"
#include "demogame/objtab.h"
#include "demogame/roster.h"
#include "demogame/spline.h"
#include "demogame/vehicle_hova.h"
#include "demogame/tests/discscene.h"
#include "demogame/tests/spoilt.h"
#include "gamelib/terrain/terrain.h"
#include "host/hostfile.h"
#include "host/testsupport/consoletest.h"
#include "kh3d/khanim.h"
#include "kh3d/khcamera.h"
#include "kh3d/khgobj.h"
#include "kh3d/khmtl.h"
#include "kh3d/khrndr.h"
#include "kh3d/khstream.h"
#include "kh3d/khtex.h"
#include "kh3d/khvport.h"
#include "khcore/khfile.h"
#include "khmath/khtrig.h"
#include "khps2/ps2ctl.h"

#include "demogame/visi.h"
#include "gamelib/edobj/edobj.h"
#include "gamelib/edptl/edptl.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

enum { LEVEL0 = 0, LEVEL1 = 1, LEVEL12 = 12, FARM_LEVEL = 13, LEVEL17 = 17, STANDING = 2 };
enum { BONUS_RAIL = 6 }; // the rail record of the "bonus" splines
enum { SCENE_BYTES = 0x100000, TERRAIN_BYTES = 0x40000 };
alignas(16) static unsigned char level_scene[SCENE_BYTES], level_terrain[TERRAIN_BYTES];
static int level_scene_used; // bytes of level_scene the world scene took

// The level's world scene as the level loop reads it.
static void LoadWorldScene(int level)
{
    level_scene_used = ReadDiscWorldScene(level, DEMO_DISC, level_scene, SCENE_BYTES);
    ASSERT_NE(world_scene, nullptr) << LevelFileName;
}

// The world scene, splines and collision.
static void LoadDiscLevel(int level)
{
    LoadWorldScene(level);
    if (testing::Test::HasFatalFailure())
        return;
    InitSplineTable();
    noterraininit();
    unsigned char *cursor = level_terrain;
    terraininit(level, &cursor, 0, LevelFileName, world_scene, 0);
}

static float GroundBelow(const KHVEC &place)
{
    KHVEC above = {place.x, place.y + 1.0f, place.z};
    return NewShadowMaskPlat(&above, -1);
}

static void ExpectAt(const KHVEC *got, const KHVEC &want, const char *what)
{
    ASSERT_NE(got, nullptr) << what;
    EXPECT_FLOAT_EQ(got->x, want.x) << what;
    EXPECT_FLOAT_EQ(got->y, want.y) << what;
    EXPECT_FLOAT_EQ(got->z, want.z) << what;
}

// The on-foot courses run from their start down their rail to the finish,
// the items standing on their ground.
CONSOLE_TEST(DiscLevels, CoursesRunFromTheirStartDownTheRailToTheFinish)
{
    const struct {
        int level;
        KHVEC start, finish;
        float safe_y;
        int rails; // level 1's second is its bonus rail
    } courses[] = {{LEVEL1, LEVEL1_START, LEVEL1_FINISH, LEVEL1_SAFE_Y, 2},
                   {LEVEL12, LEVEL12_START, LEVEL12_FINISH, LEVEL12_SAFE_Y, 1}};
    for (const auto &course : courses) {
        SCOPED_TRACE(course.level);
        LoadDiscLevel(course.level);
        InitPositions();
        ExpectAt(pos_START, course.start, "start");
        ExpectAt(pos_FINISH, course.finish, "finish");
        EXPECT_EQ(SAFEY, course.safe_y);
        InitRails();
        ASSERT_EQ(nRAILS, course.rails);
        EXPECT_EQ(Rail[0].kind, 0);
        EXPECT_GT(Rail[0].segments, 0);
        const struct {
            const KHVEC *place;
            const char *what;
        } grounded[] = {{&course.start, "start"}, {&course.finish, "finish"}, {pos_CLOCK, "clock"},
                        {pos_CRATEGEM, "crate gem"}, {pos_CRYSTAL, "crystal"}};
        for (const auto &g : grounded) {
            ASSERT_NE(g.place, nullptr) << g.what;
            EXPECT_FLOAT_EQ(GroundBelow(*g.place), course.start.y) << g.what;
        }
    }
}

CONSOLE_TEST(DiscLevels, Level17RunsFromItsStartToTheFinishWithItsItemsBesideIt)
{
    LoadDiscLevel(LEVEL17);
    InitPositions();
    ExpectAt(pos_START, LEVEL17_START, "start");
    ExpectAt(pos_FINISH, LEVEL17_FINISH, "finish");
    EXPECT_EQ(SAFEY, LEVEL17_SAFE_Y);
    InitRails();
    EXPECT_EQ(nRAILS, 1);
    const struct {
        const KHVEC *place;
        KHVEC want;
        const char *what;
    } items[] = {{pos_CLOCK, LEVEL17_CLOCK, "clock"},
                 {pos_CRATEGEM, LEVEL17_CRATEGEM, "crate gem"},
                 {pos_CRYSTAL, LEVEL17_CRYSTAL, "crystal"}};
    for (const auto &item : items) {
        ExpectAt(item.place, item.want, item.what);
        EXPECT_FLOAT_EQ(GroundBelow(*item.place), LEVEL17_START.y) << item.what;
        EXPECT_GE(std::fabs(item.place->x - LEVEL17_START.x), 2.0f) << item.what << " stands in the chasers' line";
    }
}

// The hero pushed from a place by a steady velocity, moved as the player
// controller moves him (the collision's sphere scaled to his height, a move
// with no ground below undone), until he comes to rest.
static KHVEC PushedHero(KHVEC pos, float push_x, float push_z)
{
    const CharacterData &hero = CData[VROMP];
    const float radius = hero.radius * hero.scale, scale_y = (hero.y_top - hero.y_bot) / (2.0f * hero.radius);
    const float fall = -0.05f;
    TerrainImpactInfo impact = {};
    for (int step = 0; step < 400; step++) {
        KHVEC was = pos, vel = {push_x, fall, push_z};
        NewTerrainScaleY(&pos, &vel, &impact, 0, 0.0f, radius, scale_y);
        if (NewShadowMaskPlat(&pos, -1) == TERR_NO_HEIGHT)
            pos = was;
    }
    return pos;
}

// A hero pushed sideways from the start of each on-foot run stops with his
// whole body off each side wall: his radius from its face, not his centre on
// it.
CONSOLE_TEST(DiscLevels, AHeroPushedIntoARunsSideWallsStopsHisRadiusOffThem)
{
    const struct {
        int level;
        KHVEC start;
        float half_width;
    } runs[] = {{LEVEL1, LEVEL1_START, LEVEL1_HALF_WIDTH},
                {LEVEL12, LEVEL12_START, LEVEL12_HALF_WIDTH},
                {LEVEL17, LEVEL17_START, LEVEL17_HALF_WIDTH}};
    const float radius = CData[VROMP].radius * CData[VROMP].scale, push = 0.1f, give = 0.01f;
    for (const auto &run : runs)
        for (float side : {-1.0f, 1.0f}) {
            SCOPED_TRACE(testing::Message() << "level " << run.level << (side < 0 ? ", left" : ", right"));
            LoadDiscLevel(run.level);
            KHVEC pos = PushedHero(run.start, side * push, 0.0f);
            float wall = run.start.x + side * run.half_width;
            EXPECT_GE(side * (wall - pos.x), radius - give) << "stopped at x " << pos.x << ", the wall's face at " << wall;
        }
}

// Level 17's pillar as the level plays it: the world scene posed and its
// moving platforms following, the pillar's fall started or not.
static void PoseLevel17Pillar(const char *name, bool fallen)
{
    KHSPECIALHANDLE pillar = {};
    ASSERT_TRUE(KhSpecialFind(world_scene, &pillar, name)) << name;
    pillar.special->instance->flags |= KHINSTANCE_VISIBLE; // in view, so posed
    buildBitCountTable();                                  // as the characters' clips have it built
    ASSERT_EQ(fallen ? StartHGobjAnim(&pillar) : ResetHGobjAnim(&pillar), 1);
    const int past_the_fall = 40;
    for (int update = 0; update < past_the_fall; update++) {
        TerrainPlatformOldUpdate();
        KhGScnUpdate(world_scene, 1.0f);
        TerrainPlatformNewUpdate();
    }
}

// Level 17's pillars are solid as they look: standing, a hero pushed
// sideways into one stops his radius off its face; fallen across the way,
// a hero pushed up the run or sideways at its top end stops at it, the
// ground over it is its top, and by its foot, where its top stood, it lies
// low.
CONSOLE_TEST(DiscLevels, Level17sPillarsStopTheHeroStandingAndFallen)
{
    LoadDiscLevel(LEVEL17);
    const KHVEC &s = LEVEL17_START;
    const float radius = CData[VROMP].radius * CData[VROMP].scale, half = 0.3f, give = 0.01f, push = 0.1f;
    const float pillar_z = s.z + LEVEL17_EVENT_Z[0] + LEVEL17_PILLAR_BEYOND, left = s.x - LEVEL17_PILLAR_X;
    PoseLevel17Pillar("pillar_0b", false);
    KHVEC pos = PushedHero({left + 1.0f, s.y, pillar_z}, -push, 0.0f);
    EXPECT_GE(pos.x - (left + half), radius - give) << "against the standing pillar";

    PoseLevel17Pillar("pillar_0b", true);
    const float middle_x = left + 0.5f * LEVEL17_PILLAR_HEIGHT;
    pos = PushedHero({middle_x, s.y, pillar_z - 1.0f}, 0.0f, push);
    EXPECT_LE(pos.z, pillar_z - half - radius + give) << "against the fallen pillar";
    pos = PushedHero({s.x, s.y, pillar_z}, -push, 0.0f);
    const float top_end = left + 2.5f; // lying nearly flat, its top end reaches this far from its foot
    EXPECT_GE(pos.x - radius, top_end - give) << "against the fallen pillar's top end";
    float over = GroundBelow({middle_x, s.y, pillar_z});
    EXPECT_GT(over, s.y + 0.25f) << "the fallen pillar's top";
    EXPECT_LT(over, s.y + 2 * half + 0.1f) << "the fallen pillar's top";
    float foot = GroundBelow({left + 0.1f, s.y, pillar_z});
    EXPECT_LT(foot, s.y + 2 * half) << "its foot end lying low, not its top where it stood";
}

// A hero pushed straight up the way beside its middle, where the finish
// test would not answer, is led by the wall slanting in before the finish
// into its gate, within the test's reach (his radius and half a unit) of
// the finish point, on either side.
CONSOLE_TEST(DiscLevels, AHeroRunningUpBesideTheMiddleIsLedIntoTheFinish)
{
    const struct {
        int level;
        KHVEC finish;
        float from_z, from_x; // off the finish's x
    } runs[] = {{LEVEL1, LEVEL1_FINISH, 33.5f, 1.6f}, // past the last pit, the slant already in
                {LEVEL12, LEVEL12_FINISH, LEVEL12_FINISH.z - 6.0f, LEVEL12_HALF_WIDTH - 0.3f},
                {LEVEL17, LEVEL17_FINISH, LEVEL17_FINISH.z - 8.0f, LEVEL17_HALF_WIDTH - 0.3f}};
    const CharacterData &hero = CData[VROMP];
    const float radius = hero.radius * hero.scale, scale_y = (hero.y_top - hero.y_bot) / (2.0f * hero.radius);
    const float reach = radius + 0.5f;
    for (const auto &run : runs)
        for (float side : {-1.0f, 1.0f}) {
            SCOPED_TRACE(testing::Message() << "level " << run.level << (side < 0 ? ", left" : ", right"));
            LoadDiscLevel(run.level);
            KHVEC pos = {run.finish.x + side * run.from_x, run.finish.y, run.from_z};
            TerrainImpactInfo impact = {};
            bool reached = false;
            for (int step = 0; step < 600 && !reached; step++) {
                KHVEC vel = {0.0f, -0.05f, 0.05f};
                NewTerrainScaleY(&pos, &vel, &impact, 0, 0.0f, radius, scale_y);
                reached = std::fabs(pos.x - run.finish.x) <= reach && std::fabs(pos.z - run.finish.z) <= reach;
            }
            EXPECT_TRUE(reached) << "stopped at x " << pos.x << ", z " << pos.z;
        }
}

// Every wall of the hub holds the hero his radius off its face: the outer
// walls, the doorway's wall either side of its opening from in front and
// from behind, and the kerb along the floor's back edge.
CONSOLE_TEST(DiscLevels, AHeroPushedIntoEachOfTheHubsWallsStopsHisRadiusOffIt)
{
    LoadDiscLevel(LEVEL_HUB);
    const float radius = CData[VROMP].radius * CData[VROMP].scale, give = 0.01f, push = 0.1f;
    const float y = HUB_START.y, door = HUB_DOORWAY_Z, door_back = HUB_DOORWAY_Z + HUB_WALL_THICKNESS;
    const float kerb = HUB_MIN_Z + HUB_KERB_THICKNESS;
    const struct {
        const char *wall;
        KHVEC from;
        float push_x, push_z; // towards the wall
        float face;           // its face, along the push
    } pushes[] = {
        {"left", HUB_START, -push, 0, HUB_MIN_X},
        {"right", HUB_START, push, 0, HUB_MAX_X},
        {"the kerb at the back", HUB_START, 0, -push, kerb},
        {"far", {-6, y, 26}, 0, push, HUB_MAX_Z},
        {"the doorway's left, in front", {-8, y, 2}, 0, push, door},
        {"the doorway's right, in front", {8, y, 2}, 0, push, door},
        {"the doorway's left, behind", {-8, y, 10}, 0, -push, door_back},
        {"the doorway's right, behind", {8, y, 10}, 0, -push, door_back},
        {"the doorway's left, along it", {-3, y, 5.6f}, -push, 0, HUB_MIN_X},
    };
    for (const auto &p : pushes) {
        SCOPED_TRACE(p.wall);
        KHVEC at = PushedHero(p.from, p.push_x, p.push_z);
        float along = p.push_x != 0 ? at.x : at.z, sign = (p.push_x + p.push_z) > 0 ? 1.0f : -1.0f;
        EXPECT_GE(sign * (p.face - along), radius - give) << "stopped at " << at.x << ", " << at.z;
        EXPECT_LE(sign * (p.face - along), radius + give) << "stopped short at " << at.x << ", " << at.z;
    }
}

// Three legs, chained as the level's table has them: each trigger a line
// across the whole run ahead of the start, its chaser's path along the run
// from behind the trigger, each leg's path ending before the finish.
CONSOLE_TEST(DiscLevels, Level17sChaseLegsHaveTheirTriggersAndPaths)
{
    LoadDiscLevel(LEVEL17);
    float previous_trigger = LEVEL17_START.z;
    for (int c = 0; c < LEVEL17_CHASES; c++) {
        SCOPED_TRACE(c);
        char name[32];
        snprintf(name, sizeof name, "chase_%.2i_trigger", c);
        const KHGSPLINE *trigger = KhSplineFind(world_scene, name);
        ASSERT_NE(trigger, nullptr);
        ASSERT_EQ(trigger->point_count, 2);
        const KHVEC *a = SplinePoint(trigger, 0), *b = SplinePoint(trigger, 1);
        EXPECT_LE(std::fmin(a->x, b->x), LEVEL17_START.x - LEVEL17_HALF_WIDTH);
        EXPECT_GE(std::fmax(a->x, b->x), LEVEL17_START.x + LEVEL17_HALF_WIDTH);
        EXPECT_GT(a->z, previous_trigger);
        previous_trigger = a->z;
        snprintf(name, sizeof name, "chase_%.2i_00", c);
        const KHGSPLINE *path = KhSplineFind(world_scene, name);
        ASSERT_NE(path, nullptr);
        ASSERT_GE(path->point_count, 2);
        EXPECT_LT(SplinePoint(path, 0)->z, a->z) << "starts behind its trigger";
        EXPECT_LT(SplinePoint(path, path->point_count - 1)->z, LEVEL17_FINISH.z);
        if (a->z < LEVEL17_CHECKPOINT_Z) {
            EXPECT_LT(SplinePoint(path, path->point_count - 1)->z, LEVEL17_CHECKPOINT_Z)
                << "its finished chaser would catch the player restarting at the checkpoint";
        }
        for (int p = 0; p < path->point_count; p++)
            EXPECT_FLOAT_EQ(GroundBelow(*SplinePoint(path, p)), LEVEL17_START.y) << "path point " << p;
        snprintf(name, sizeof name, "chase_%.2i_01", c);
        EXPECT_EQ(KhSplineFind(world_scene, name), nullptr) << "one chaser a leg";
    }
    int legs = 0;
    for (const ChaseDef *def = (const ChaseDef *)LData[LEVEL17].chase; def && def->index != -1; def++)
        legs++;
    EXPECT_EQ(legs, LEVEL17_CHASES) << "the level's table";
}

CONSOLE_TEST(DiscLevels, Level17sCratesStandOnTheRunWithACheckpointBetweenTheLegs)
{
    LoadDiscLevel(LEVEL17);
    InitCrates();
    ASSERT_TRUE(ReadCrateData());
    ReadInCrateData();
    ASSERT_GT(CRATECOUNT, 0);
    int checkpoints = 0;
    for (CrateItem *item = NextCrate(nullptr); item; item = NextCrate(item)) {
        SCOPED_TRACE(item->index);
        EXPECT_NEAR(GroundBelow(item->pos), LEVEL17_START.y, 0.01f);
        EXPECT_LT(std::fabs(item->pos.x - LEVEL17_START.x), LEVEL17_HALF_WIDTH);
        if (item->type == CRATE_CHECKPOINT) {
            checkpoints++;
            EXPECT_GT(item->pos.z, LEVEL17_TRIGGER_Z[1]);
            EXPECT_LT(item->pos.z, LEVEL17_TRIGGER_Z[2]);
        }
    }
    EXPECT_EQ(checkpoints, 1);
    CloseCrates();
}

CONSOLE_TEST(DiscLevels, Level1FruitLiesAlongTheRunBeforeTheFinish)
{
    LoadDiscLevel(LEVEL1);
    LoadBerrix();
    std::vector<KHVEC> row = Level1Fruit();
    ASSERT_EQ(BERRIXCOUNT, (int)(row.size() + Level1BonusFruit().size())); // the bonus yard's last
    for (int i = 0; i < (int)row.size(); i++) {
        SCOPED_TRACE(i);
        ExpectAt(&Berrix[i].home, row[i], "piece");
        EXPECT_GT(Berrix[i].home.z, LEVEL1_START.z);
        EXPECT_LT(Berrix[i].home.z, LEVEL1_FINISH.z);
        EXPECT_FLOAT_EQ(GroundBelow(Berrix[i].home), LEVEL1_START.y);
    }
}

// The bonus rail over the yard, its fruit and crates on the yard's ground,
// and the two transporters: each waits a step above the ground it is
// jumped onto from and ends level with the ground it sets the hero on.
CONSOLE_TEST(DiscLevels, Level1sBonusYardIsRiddenInAndOutOnItsTransporters)
{
    LoadDiscLevel(LEVEL1);
    InitRails();
    const CameraRail &bonus = Rail[BONUS_RAIL];
    ASSERT_EQ(bonus.kind, RAIL_BONUS);
    ASSERT_NE(bonus.cam_in, nullptr);
    ASSERT_NE(bonus.cam_out, nullptr);
    const struct {
        KHGSPLINE *path;
        float from_ground, to_ground;
        const char *what;
    } rides[] = {{bonus.plat_in, LEVEL1_START.y, LEVEL1_BONUS_Y, "in"},
                 {bonus.plat_out, LEVEL1_BONUS_Y, LEVEL1_START.y, "out"}};
    for (const auto &ride : rides) {
        SCOPED_TRACE(ride.what);
        ASSERT_NE(ride.path, nullptr);
        const KHVEC *from = SplinePoint(ride.path, 0), *to = SplinePoint(ride.path, ride.path->point_count - 1);
        EXPECT_FLOAT_EQ(GroundBelow(*from), ride.from_ground);
        EXPECT_FLOAT_EQ(from->y, ride.from_ground + LEVEL1_TRANSPORTER_STEP);
        EXPECT_FLOAT_EQ(GroundBelow(*to), ride.to_ground);
        EXPECT_FLOAT_EQ(to->y, ride.to_ground);
    }
    for (const KHVEC &piece : Level1BonusFruit()) {
        EXPECT_FLOAT_EQ(GroundBelow(piece), LEVEL1_BONUS_Y);
        GetALONG(&piece, nullptr, -1, -1, 0);
        EXPECT_EQ(temp_iRAIL, BONUS_RAIL);
    }
    InitCrates();
    ASSERT_TRUE(ReadCrateData());
    ReadInCrateData();
    int in_yard = 0;
    for (CrateItem *item = NextCrate(nullptr); item; item = NextCrate(item)) {
        GetALONG(&item->pos, nullptr, -1, -1, 0);
        if (temp_iRAIL != BONUS_RAIL)
            continue;
        in_yard++;
        EXPECT_NEAR(GroundBelow(item->pos), LEVEL1_BONUS_Y, 0.01f);
    }
    EXPECT_EQ(in_yard, 2);
    CloseCrates();
}

CONSOLE_TEST(DiscLevels, EachLevelHasAnAmbientAndADirectionalLight)
{
    for (int level : {(int)LEVEL0, (int)LEVEL1, (int)LEVEL12, (int)FARM_LEVEL, (int)LEVEL17, (int)LEVEL_TITLES,
                      (int)LEVEL_HUB, (int)LEVEL_GAMEOVER}) {
        SCOPED_TRACE(level);
        ASSERT_EQ(HostFileSetDiscRoot(DEMO_DISC), 1);
        KhFileInit(KHFILE_CDROM);
        LDATA = &LData[level];
        snprintf(LevelFileName, sizeof LevelFileName, "levels\\%s", LDATA->path);
        LoadLights();
        ASSERT_EQ(LIGHTCOUNT, 2);
        EXPECT_EQ(AMBIENTCOUNT, 1);
        EXPECT_EQ(DIRECTCOUNT, 1);
        EXPECT_EQ(Lights[1].type, LIGHT_DIRECTIONAL);
        KHVEC d = Lights[1].dir;
        EXPECT_NEAR(d.x * d.x + d.y * d.y + d.z * d.z, 1.0f, 1e-5f);
        EXPECT_GT(d.y, 0.0f) << "lit from above";
    }
}

// A loaded level's game camera settled on the player standing at a place,
// facing along yaw: what it sees, on the lens the game's camera is made
// with.
class RailView {
public:
    explicit RailView(const KHVEC &at, int level = LEVEL_HUB, int yaw = 0)
    {
        KHCAMERA *lens = KhCameraCreate();
        cot = 1.0f / tanf(lens->fov / 2);
        aspect = lens->aspect;
        KhCameraDestroy(lens);
        Level = level;
        LDATA = &LData[level];
        InitRails();
        PLAYERCOUNT = 1;
        Bonus = 0;
        pos_START = nullptr;
        cRPosCOUNT = 0;
        best_cRPos = nullptr;
        *player = Creature{};
        player->used = 1;
        player->obj.owner = player;
        player->obj.y_top = CData[0].y_top;
        player->obj.y_bot = CData[0].y_bot;
        player->obj.radius = CData[0].radius;
        player->obj.scale = 1.0f;
        player->obj.railpos.rail = player->obj.railpos.seg = -1;
        player->obj.pos = player->obj.oldpos = at;
        player->obj.yaw = (unsigned short)yaw;
        GameCam = GameCamera{};
        ResetGameCameras(&GameCam, 1);
        // Long enough for the camera's easing to come to rest.
        for (int update = 0; update < 600; update++) {
            ComplexRailPosition(&at, player->obj.railpos.rail, player->obj.railpos.seg, &player->obj.railpos);
            MoveGameCamera(&GameCam, &player->obj);
        }
    }
    // Where the point lands in the picture: -1 to 1 across and up, null
    // behind the camera.
    bool Project(const KHVEC &p, float *across, float *up) const
    {
        const KHMTX &m = GameCam.mtx;
        float v[3] = {p.x - m.m[3][0], p.y - m.m[3][1], p.z - m.m[3][2]}, view[3];
        for (int axis = 0; axis < 3; axis++)
            view[axis] = v[0] * m.m[axis][0] + v[1] * m.m[axis][1] + v[2] * m.m[axis][2];
        if (view[2] <= 0.0f)
            return false;
        *across = view[0] / view[2] * aspect * cot;
        // The camera's second axis may point down the picture.
        *up = (m.m[1][1] >= 0.0f ? 1.0f : -1.0f) * view[1] / view[2] * cot;
        return true;
    }
    // The picture's rectangle about the box's corners; false when a corner
    // lies behind the camera.
    bool Rectangle(const KHVEC &lo, const KHVEC &hi, float rect[4]) const
    {
        rect[0] = rect[1] = 1e9f;
        rect[2] = rect[3] = -1e9f;
        for (int corner = 0; corner < 8; corner++) {
            KHVEC p = {corner & 1 ? hi.x : lo.x, corner & 2 ? hi.y : lo.y, corner & 4 ? hi.z : lo.z};
            float x, y;
            if (!Project(p, &x, &y))
                return false;
            rect[0] = fminf(rect[0], x), rect[1] = fminf(rect[1], y);
            rect[2] = fmaxf(rect[2], x), rect[3] = fmaxf(rect[3], y);
        }
        return true;
    }
    // The hero standing there whole and well inside the picture's edges.
    void ExpectHeroWellInside(const KHVEC &at) const
    {
        const CharacterData &hero = CData[VROMP];
        const float r = hero.radius * hero.scale, height = (hero.y_top - hero.y_bot) * hero.scale, inside = 0.9f;
        float rect[4];
        ASSERT_TRUE(Rectangle({at.x - r, at.y, at.z - r}, {at.x + r, at.y + height, at.z + r}, rect));
        EXPECT_GT(rect[0], -inside) << "left edge";
        EXPECT_LT(rect[2], inside) << "right edge";
        EXPECT_GT(rect[1], -inside) << "bottom edge";
        EXPECT_LT(rect[3], inside) << "top edge";
    }

private:
    float cot, aspect;
};

struct WallBox {
    const char *what;
    KHVEC lo, hi;
};

// Whether the segment from a to b passes through the box (slabs).
static bool Crosses(const KHVEC &a, const KHVEC &b, const WallBox &box)
{
    const float from[3] = {a.x, a.y, a.z}, to[3] = {b.x, b.y, b.z}, lo[3] = {box.lo.x, box.lo.y, box.lo.z},
                hi[3] = {box.hi.x, box.hi.y, box.hi.z};
    float enter = 0.0f, leave = 1.0f;
    for (int axis = 0; axis < 3; axis++) {
        float d = to[axis] - from[axis];
        if (std::fabs(d) < 1e-6f) {
            if (from[axis] <= lo[axis] || from[axis] >= hi[axis])
                return false;
            continue;
        }
        float t0 = (lo[axis] - from[axis]) / d, t1 = (hi[axis] - from[axis]) / d;
        enter = std::fmax(enter, std::fmin(t0, t1));
        leave = std::fmin(leave, std::fmax(t0, t1));
        if (enter >= leave)
            return false;
    }
    return true;
}

// Nothing of the walls stands between the settled camera and the hero's
// head, his middle, or his middle's front towards the camera: just behind a
// wall the line to his middle's centre clears its top while the wall hides
// his body in front of it. The front is taken three quarters of the way to
// his round's edge, which touches a wall he stands against.
static void ExpectSightPast(const std::vector<WallBox> &walls, const KHVEC &at)
{
    const CharacterData &hero = CData[VROMP];
    const KHVEC &eye = GameCam.pos;
    const KHVEC head = {at.x, at.y + hero.y_top * hero.scale, at.z},
                middle = {at.x, at.y + (hero.y_top + hero.y_bot) * 0.5f * hero.scale, at.z};
    const float dx = eye.x - at.x, dz = eye.z - at.z, d = std::hypot(dx, dz),
                front_reach = 0.75f * hero.radius * hero.scale;
    const KHVEC front = d > 0.0f ? KHVEC{at.x + dx * front_reach / d, middle.y, at.z + dz * front_reach / d} : middle;
    for (const WallBox &wall : walls) {
        EXPECT_FALSE(Crosses(eye, head, wall)) << wall.what << " hides his head";
        EXPECT_FALSE(Crosses(eye, middle, wall)) << wall.what << " hides his middle";
        EXPECT_FALSE(Crosses(eye, front, wall)) << wall.what << " hides his body";
    }
}

// What watches over the hub in the room the hub leaves it: the menu
// character on the far wall and the four masks, whichever way they turn.
struct HubWatcher {
    std::string what;
    KHVEC lo, hi;
};

static std::vector<HubWatcher> HubWatchers(void)
{
    const float feet = HUB_MENU_CHARACTER_FEET_Y, z = HUB_MENU_CHARACTER_Z, side = HUB_MENU_CHARACTER_REACH,
                reach = HUB_MASK_REACH;
    std::vector<HubWatcher> watchers = {
        {"the menu character", {-side, feet, z - side}, {side, feet + HUB_MENU_CHARACTER_HEIGHT, z + side}}};
    for (const KHVEC &mask : HubMaskPos)
        watchers.push_back({"the mask at x " + std::to_string(mask.x),
                            {mask.x - reach, mask.y - reach, mask.z - reach},
                            {mask.x + reach, mask.y + reach, mask.z + reach}});
    return watchers;
}

// From the start and on the walk ahead towards level 1's pad the menu
// character and the masks stand whole in the picture, clear of the doorway's
// opening; those beyond the doorway's wall show over its top.
CONSOLE_TEST(DiscLevels, TheHubsWatchersStandWholeInViewOfTheWalkToThePads)
{
    LoadDiscLevel(LEVEL_HUB);
    const int level = Level;
    LevelData *level_data = LDATA;
    const float wall_top = HUB_START.y + HUB_WALL_HEIGHT, wall_back = HUB_DOORWAY_Z + HUB_WALL_THICKNESS;
    const KHVEC opening_lo = {-HUB_DOORWAY_HALF_WIDTH, HUB_START.y, HUB_DOORWAY_Z},
                opening_hi = {HUB_DOORWAY_HALF_WIDTH, HUB_START.y + HUB_DOORWAY_HEIGHT, HUB_DOORWAY_Z};
    const struct {
        const char *where;
        KHVEC at;
    } places[] = {
        {"the start", HUB_START},
        {"short of the doorway", {HUB_START.x, HUB_START.y, HUB_DOORWAY_Z - 1.5f}},
        {"in front of level 1's pad", {HUB_LEVEL1_PAD.x, HUB_START.y, HUB_LEVEL1_PAD.z - HUB_PAD_FRONT}},
    };
    for (const auto &place : places) {
        SCOPED_TRACE(place.where);
        RailView view(place.at);
        float opening[4];
        bool opening_shown = view.Rectangle(opening_lo, opening_hi, opening);
        for (const HubWatcher &watcher : HubWatchers()) {
            SCOPED_TRACE(watcher.what);
            float rect[4];
            if (!view.Rectangle(watcher.lo, watcher.hi, rect)) {
                ADD_FAILURE() << "behind the camera";
                continue;
            }
            EXPECT_GT(rect[0], -1.0f) << "left edge";
            EXPECT_LT(rect[2], 1.0f) << "right edge";
            EXPECT_GT(rect[1], -1.0f) << "bottom edge";
            EXPECT_LT(rect[3], 1.0f) << "top edge";
            if (opening_shown) {
                EXPECT_TRUE(rect[1] >= opening[3] || rect[2] <= opening[0] || rect[0] >= opening[2] ||
                            rect[3] <= opening[1])
                    << "clear of the doorway's opening";
            }
            if (watcher.lo.z > wall_back) {
                float x, wall_up;
                ASSERT_TRUE(view.Project({(watcher.lo.x + watcher.hi.x) / 2, wall_top, HUB_DOORWAY_Z}, &x, &wall_up));
                EXPECT_GT(rect[1], wall_up) << "over the doorway's wall";
            }
        }
    }
    Level = level;
    LDATA = level_data;
}

// Wherever the player walks on the hub's floor, the camera at rest stands
// inside the room, clear of its walls and behind him, and sees him whole and
// well inside the picture, no wall between them: beside the side walls, in
// the back corners, and behind the doorway's wall, where the wall stands
// higher than the line from the camera's place on its line to him.
CONSOLE_TEST(DiscLevels, TheHubsCameraStaysInTheRoomWithThePlayerInView)
{
    LoadDiscLevel(LEVEL_HUB);
    const int level = Level;
    LevelData *level_data = LDATA;
    const CharacterData &hero = CData[VROMP];
    const float r = hero.radius * hero.scale, y = HUB_START.y, top = y + HUB_WALL_HEIGHT, t = HUB_WALL_THICKNESS;
    const float clear = 0.5f, door_wall = HUB_DOORWAY_Z - r, door_back = HUB_DOORWAY_Z + t + r;
    const float dz = HUB_DOORWAY_Z, dw = HUB_DOORWAY_HALF_WIDTH;
    const std::vector<WallBox> walls = {
        {"the doorway's wall left of the opening", {HUB_MIN_X, y, dz}, {-dw, top, dz + t}},
        {"the doorway's wall right of the opening", {dw, y, dz}, {HUB_MAX_X, top, dz + t}},
        {"the lintel", {-dw, y + HUB_DOORWAY_HEIGHT, dz}, {dw, top, dz + t}},
        {"the kerb", {HUB_MIN_X, y, HUB_MIN_Z}, {HUB_MAX_X, y + HUB_KERB_HEIGHT, HUB_MIN_Z + HUB_KERB_THICKNESS}},
    };
    const float xs[] = {HUB_MIN_X + r, -8, -dw - r, -2, 0, dw - 0.5f, 8, HUB_MAX_X - r};
    const float zs[] = {HUB_MIN_Z + HUB_KERB_THICKNESS + r, -3, HUB_START.z, door_wall, door_back, 7.5f, 8.5f, 9.5f,
                        12, 20, HUB_MAX_Z - r};
    for (float x : xs)
        for (float z : zs) {
            if (z > door_wall && z < door_back)
                continue;
            SCOPED_TRACE(testing::Message() << "the player at x " << x << ", z " << z);
            const KHVEC at = {x, y, z};
            RailView view(at);
            const KHVEC &eye = GameCam.pos;
            EXPECT_GT(eye.x, HUB_MIN_X + clear);
            EXPECT_LT(eye.x, HUB_MAX_X - clear);
            EXPECT_GT(eye.z, HUB_BACK_WALL_Z + clear);
            EXPECT_LT(eye.z, z) << "behind him";
            EXPECT_GT(eye.y, top + clear) << "over the walls";
            view.ExpectHeroWellInside(at);
            ExpectSightPast(walls, at);
        }
    Level = level;
    LDATA = level_data;
}

// Behind level 1's start, up to the wall across the course's near end and
// onto the shelf there, facing on along the run or back towards the
// camera, which then looks further back: the camera stays inside the
// course and behind the hero, and sees him well inside the picture with no
// wall or the shelf between them. Level 12's near end the same.
CONSOLE_TEST(DiscLevels, TheCoursesCamerasStayInsideBehindTheStartWithTheHeroInView)
{
    const CharacterData &hero = CData[VROMP];
    const float r = hero.radius * hero.scale, t = 0.5f;
    const struct {
        int level;
        KHVEC start;
        float half_width, near_z, wall_height;
    } courses[] = {{LEVEL1, LEVEL1_START, LEVEL1_HALF_WIDTH, LEVEL1_NEAR_Z, LEVEL1_WALL_HEIGHT},
                   {LEVEL12, LEVEL12_START, LEVEL12_HALF_WIDTH, LEVEL12_NEAR_Z, 3.0f}}; // its walls 3 high
    const int level = Level;
    LevelData *level_data = LDATA;
    for (const auto &course : courses) {
        LoadDiscLevel(course.level);
        const KHVEC &s = course.start;
        const float x0 = s.x - course.half_width, x1 = s.x + course.half_width, y = s.y, z0 = course.near_z;
        const float top = y + course.wall_height;
        std::vector<WallBox> walls = {
            {"the near wall", {x0 - t, y - 4, z0 - t}, {x1 + t, top, z0}},
            {"the left wall", {x0 - t, y - 4, z0 - t}, {x0, top, z0 + 20}},
            {"the right wall", {x1, y - 4, z0 - t}, {x1 + t, top, z0 + 20}},
        };
        std::vector<KHVEC> places;
        for (float x : {x0 + r, s.x, x1 - r})
            for (float z : {z0 + r, z0 + 1.0f, s.z - 1.5f, s.z})
                places.push_back({x, y, z});
        if (course.level == LEVEL1) {
            const float lx = LEVEL1_LIFT_DOWN.x, hw = LEVEL1_LIFT_HALF_WIDTH;
            walls.push_back({"the shelf", {lx - hw, y - 0.5f, z0}, {lx + hw, y + LEVEL1_LIFT_RISE, LEVEL1_LIFT_DOWN.z}});
            places.push_back({lx, y + LEVEL1_LIFT_RISE, z0 + r});
            places.push_back({lx, y, LEVEL1_LIFT_DOWN.z + r});
        }
        for (const KHVEC &at : places)
            for (int yaw : {0, 0x8000}) {
                SCOPED_TRACE(testing::Message() << "level " << course.level << ", the hero at x " << at.x << ", y "
                                                << at.y << ", z " << at.z << (yaw ? ", facing back" : ""));
                RailView view(at, course.level, yaw);
                const KHVEC &eye = GameCam.pos;
                EXPECT_GT(eye.z, z0) << "in front of the near wall";
                EXPECT_LT(eye.z, at.z) << "behind him";
                EXPECT_GT(eye.x, x0);
                EXPECT_LT(eye.x, x1);
                view.ExpectHeroWellInside(at);
                ExpectSightPast(walls, at);
            }
    }
    Level = level;
    LDATA = level_data;
}

// A hero fallen onto the floor of either of level 1's pits, across the
// run, close to its near edge, where the edge hides most (further on, the
// turtle's pit has the finish gate's slanting walls standing in it), and
// facing on or back: the camera comes over the pit's near edge and
// sees him well inside the picture, the edge's block clear of the lines to
// his head and middle.
CONSOLE_TEST(DiscLevels, AHeroInEachOfLevel1sPitsIsSeenOverItsNearEdge)
{
    const int level = Level;
    LevelData *level_data = LDATA;
    LoadDiscLevel(LEVEL1);
    const KHVEC &s = LEVEL1_START;
    const float x0 = s.x - LEVEL1_HALF_WIDTH, x1 = s.x + LEVEL1_HALF_WIDTH, r = CData[VROMP].radius;
    const struct {
        const char *what;
        float edge_from, near_z, far_z;
    } pits[] = {{"the gap", LEVEL1_NEAR_Z, LEVEL1_GAP_NEAR_Z, LEVEL1_GAP_FAR_Z},
                {"the turtle's pit", LEVEL1_GAP_FAR_Z, LEVEL1_FERRY_GAP_NEAR_Z, LEVEL1_FERRY_GAP_FAR_Z}};
    for (const auto &pit : pits) {
        const float floor = GroundBelow({s.x, s.y - 1.0f, (pit.near_z + pit.far_z) / 2});
        ASSERT_LT(floor, s.y - 1.0f) << pit.what << ": a floor below the run";
        const std::vector<WallBox> edge = {{pit.what, {x0, floor, pit.edge_from}, {x1, s.y, pit.near_z}}};
        for (float x : {x0 + r, s.x, x1 - r})
            for (float z : {pit.near_z + r, pit.near_z + 0.75f})
                for (int yaw : {0, 0x8000}) {
                    const KHVEC at = {x, floor, z};
                    SCOPED_TRACE(testing::Message() << pit.what << ": the hero at x " << x << ", z " << z
                                                    << (yaw ? ", facing back" : ""));
                    RailView view(at, LEVEL1, yaw);
                    view.ExpectHeroWellInside(at);
                    ExpectSightPast(edge, at);
                }
    }
    Level = level;
    LDATA = level_data;
}

// The menu character stands at the origin on game over: the fixed view sees
// it whole from a few units off, left of the middle, where the menu's words
// leave room.
CONSOLE_TEST(DiscLevels, GameOversFixedViewFramesTheMenuCharacterOnTheLeft)
{
    LoadWorldScene(LEVEL_GAMEOVER);
    InitSplineTable();
    const KHGSPLINE *view = SplTab[SPL_PLOPCAM].spline;
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->point_count, 2);
    const KHVEC &eye = *SplinePoint(view, 0), &look = *SplinePoint(view, 1);
    KHVEC forward = {look.x - eye.x, 0, look.z - eye.z}, to_character = {-eye.x, 0, -eye.z};
    float length = sqrtf(forward.x * forward.x + forward.z * forward.z);
    float ahead = (forward.x * to_character.x + forward.z * to_character.z) / length;
    float left = (forward.x * to_character.z - forward.z * to_character.x) / length;
    EXPECT_GT(ahead, 2.0f) << "far enough off to see it whole";
    EXPECT_GT(left, 0.0f) << "left of the middle";
    EXPECT_LT(left / ahead, 0.35f) << "inside the view";
}

CONSOLE_TEST(DiscLevels, TheHubStandsOnFloorWithItsAreaAndRail)
{
    LoadDiscLevel(LEVEL_HUB);
    const KHGSPLINE *area = SplTab[SPL_EARTH_HUB].spline;
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->point_count, 17);
    InitRails();
    EXPECT_EQ(nRAILS, 1);
    EXPECT_FLOAT_EQ(GroundBelow(HUB_START), HUB_START.y);
    for (const KHVEC &mask : HubMaskPos)
        EXPECT_FLOAT_EQ(GroundBelow(mask), HUB_START.y);
    for (int point = 2; point < 12; point++)
        EXPECT_FLOAT_EQ(GroundBelow(*SplinePoint(area, point)), HUB_START.y) << "pad point " << point;
}

// Straight ahead of the start: first the doorway into area 0, then level
// 1's pad, which asks for the level.
CONSOLE_TEST(DiscLevels, TheWalkAheadFromTheHubStartCrossesTheDoorwayOntoLevel1sPad)
{
    LoadDiscLevel(LEVEL_HUB);
    new_level = new_mode = -1;
    Hub = -1;
    GameObject walker = {};
    walker.ground = STANDING;
    walker.oldpos = walker.pos = HUB_START;
    const float step = 0.1f;
    int entered_at = -1, level_at = -1;
    for (int i = 0; i < 200 && new_level == -1; i++) {
        walker.oldpos = walker.pos;
        walker.pos.z += step;
        HubSelect(&walker);
        if (Hub == 0 && entered_at == -1)
            entered_at = i;
        HubLevelSelect(&walker, Hub);
        if (new_level != -1)
            level_at = i;
    }
    EXPECT_NE(entered_at, -1) << "the doorway";
    EXPECT_EQ(new_level, LEVEL1);
    EXPECT_LT(entered_at, level_at);
    EXPECT_EQ(walker.pos.x, HUB_START.x);
    new_level = -1;
    Hub = -1;
}

// Walking onto each pad, from where its level is first chosen (3 from the
// pad, towards the doorway) until it is entered, the level's preview shows:
// it follows its path to within 7 of the player, where it grows to full
// size.
CONSOLE_TEST(DiscLevels, ThePreviewShowsOnTheWayOntoEachPad)
{
    LoadDiscLevel(LEVEL_HUB);
    InitRails();
    const std::vector<KHVEC> points = HubSplinePoints();
    const float chosen = 3.0f, entered = HUB_PAD_FRONT, step = 0.25f;
    for (int slot = 0; slot < HUB_PADS; slot++) {
        SCOPED_TRACE(slot);
        const KHVEC &pad = points[2 + 2 * slot];
        Hub = 0;
        hub_vr_level = slot;
        hub_vr_scale = hub_vr_newscale = 0.0f;
        GameObject &walker = player->obj;
        walker.pos = {pad.x, pad.y, pad.z - chosen};
        RailPosition rail = {};
        for (float from = chosen; from > entered; from -= step) {
            walker.pos.z = pad.z - from;
            GetALONG(&walker.pos, &rail, -1, -1, 1);
            best_cRPos = &rail;
            for (int frame = 0; frame < 30; frame++)
                HubMoveVR();
        }
        EXPECT_EQ(hub_vr_scale, 1.0f) << "shown before the level is entered";
    }
    best_cRPos = nullptr;
    Hub = hub_vr_level = -1;
}

// Back from each of area 0's levels the player stands on the hub's floor
// in front of the level's pad, near no pad; walking straight back to it
// enters the level again.
CONSOLE_TEST(DiscLevels, BackFromALevelThePlayerStandsInFrontOfItsPadAndCanWalkBackOntoIt)
{
    LoadDiscLevel(LEVEL_HUB);
    for (int level : HData[0].levels) {
        if (level == -1)
            continue;
        SCOPED_TRACE(level);
        new_level = new_mode = -1;
        Hub = 0; // kept from when the player walked onto the pad
        last_level = level;
        GameObject walker = {};
        walker.ground = STANDING;
        HubStart(&walker, 0, &walker.pos);
        walker.oldpos = walker.pos;
        EXPECT_FLOAT_EQ(GroundBelow(walker.pos), HUB_START.y);
        EXPECT_GT(walker.pos.x, HUB_MIN_X);
        EXPECT_LT(walker.pos.x, HUB_MAX_X);
        EXPECT_GT(walker.pos.z, HUB_MIN_Z);
        EXPECT_LT(walker.pos.z, HUB_MAX_Z);
        HubLevelSelect(&walker, Hub);
        EXPECT_EQ(HubLevel, -1) << "near no pad";
        EXPECT_EQ(new_level, -1);
        // The way it faces runs away from the pad.
        const float step = 0.1f, dx = -sinf(walker.yaw * (float)M_PI / 32768.0f),
                    dz = -cosf(walker.yaw * (float)M_PI / 32768.0f);
        for (int i = 0; i < 60 && new_level == -1; i++) {
            walker.oldpos = walker.pos;
            walker.pos.x += step * dx;
            walker.pos.z += step * dz;
            HubSelect(&walker);
            HubLevelSelect(&walker, Hub);
        }
        EXPECT_EQ(new_level, level);
    }
    new_level = -1;
    Hub = -1;
    last_level = -1;
}

// The attract run loads into the game's demo buffer as a replay: standing
// first, then the stick straight ahead, all of it within the replay.
CONSOLE_TEST(DiscLevels, Level1sAttractRunLoadsAsAReplay)
{
    ASSERT_EQ(HostFileSetDiscRoot(DEMO_DISC), 1);
    KhFileInit(KHFILE_CDROM);
    InitPadPlayRecord("levels\\a\\lev01\\lev01.pad", PAD_REPLAY, PAD_RECORD_FRAMES, PadData);
    EXPECT_EQ(PadDemoEnd, 0) << "the file loaded";
    const KHPADREC *header = (const KHPADREC *)PadData;
    ASSERT_GT(header->count, 2);
    const unsigned char *frames = PadData + sizeof(KHPADREC);
    const int replayed = header->count - 2;
    auto left_stick_y = [&](int frame) { return frames[frame * PAD_FRAME_BYTES + 7]; };
    EXPECT_EQ(left_stick_y(0), 0x80) << "standing";
    EXPECT_LT(left_stick_y(replayed - 1), 0x80) << "pushed ahead";
    for (int frame = 0; frame < replayed; frame++)
        ASSERT_NE(frames[frame * PAD_FRAME_BYTES + 2], 0) << "frame " << frame << " holds input";
    PadPlayOff();
}

// A named piece of the world scene: its object and its instance's place.
struct ScenePieceFound {
    const KHGOBJ *object = nullptr;
    KHVEC at = {};
    bool shown = false;
};

static ScenePieceFound FindPiece(const char *name)
{
    ScenePieceFound found;
    KHSPECIALHANDLE handle = {};
    if (!KhSpecialFind(world_scene, &handle, name))
        return found;
    found.object = SpecialObject(world_scene, handle.special);
    const KHINSTANCE *instance = handle.special->instance;
    if (instance) {
        found.at = {instance->mtx.m[3][0], instance->mtx.m[3][1], instance->mtx.m[3][2]};
        found.shown = instance->flags & KHINSTANCE_ENABLED;
    }
    return found;
}

// Every level shows textured, lit scenery: a texture per material, the
// named pieces drawn.
CONSOLE_TEST(DiscLevels, EachLevelShowsTexturedScenery)
{
    const struct {
        int level;
        std::vector<const char *> pieces;
    } levels[] = {
        {LEVEL_TITLES, {"ground", "logo"}},
        {LEVEL_HUB, {"floor", "walls", "pads"}},
        {LEVEL1, {"floor", "walls", "ledges", "pit"}},
        {LEVEL12, {"floor", "walls", "steps"}},
        {LEVEL0, {"floor", "walls", "marks"}},
        {FARM_LEVEL, {"ground", "farm"}},
        {LEVEL17, {"floor", "walls"}},
        {LEVEL_GAMEOVER, {"floor", "wall", "pillars"}},
    };
    for (const auto &l : levels) {
        SCOPED_TRACE(l.level);
        LoadWorldScene(l.level);
        EXPECT_GE(world_scene->tex_count, 2) << "pictures";
        EXPECT_EQ(world_scene->mtl_count, world_scene->tex_count);
        for (int m = 0; m < world_scene->mtl_count; m++)
            EXPECT_EQ(world_scene->mtls[m]->attrib.lighting, 0u) << "lit material " << m;
        for (const char *name : l.pieces) {
            ScenePieceFound piece = FindPiece(name);
            ASSERT_NE(piece.object, nullptr) << name;
            EXPECT_TRUE(piece.shown) << name;
            EXPECT_NE(piece.object->geom, nullptr) << name;
        }
    }
}

// The visible floor's top is the collision's ground and covers its extent.
CONSOLE_TEST(DiscLevels, TheVisibleFloorLiesOnTheCollision)
{
    const struct {
        int level;
        KHVEC start;
        float kerb; // standing on the floor along its near end
    } levels[] = {{LEVEL_HUB, HUB_START, HUB_KERB_THICKNESS}, {LEVEL1, LEVEL1_START, 0}, {LEVEL12, LEVEL12_START, 0}};
    for (const auto &l : levels) {
        SCOPED_TRACE(l.level);
        LoadDiscLevel(l.level);
        ScenePieceFound floor = FindPiece("floor");
        ASSERT_NE(floor.object, nullptr);
        const KHVEC lo = floor.object->bound_min, hi = floor.object->bound_max;
        EXPECT_FLOAT_EQ(floor.at.y + hi.y, GroundBelow(l.start));
        const float inside = 0.25f;
        for (float x : {floor.at.x + lo.x + inside, floor.at.x + hi.x - inside})
            for (float z : {floor.at.z + lo.z + l.kerb + inside, floor.at.z + hi.z - inside})
                EXPECT_FLOAT_EQ(GroundBelow({x, l.start.y, z}), floor.at.y + hi.y) << x << ", " << z;
    }
}

// A part of an instance's object as the world holds it: the box round its
// corners placed by the instance's matrix.
static void PlacedBounds(const KHINSTANCE &instance, const KHGOBJ &part, KHVEC *lo, KHVEC *hi)
{
    *lo = {INFINITY, INFINITY, INFINITY}, *hi = {-INFINITY, -INFINITY, -INFINITY};
    const KHVEC &a = part.bound_min, &b = part.bound_max;
    for (int corner = 0; corner < 8; corner++) {
        KHVEC local = {corner & 1 ? b.x : a.x, corner & 2 ? b.y : a.y, corner & 4 ? b.z : a.z}, at;
        KhVecMtxTransform(&at, &local, &instance.mtx);
        *lo = {fminf(lo->x, at.x), fminf(lo->y, at.y), fminf(lo->z, at.z)};
        *hi = {fmaxf(hi->x, at.x), fmaxf(hi->y, at.y), fmaxf(hi->z, at.z)};
    }
}

// Wherever its camera line stands the camera, the scenery in the near half
// of the level's draw distance lies whole inside the far clip: the renderer
// leaves out a part that reaches past it, as a floor or wall as long as the
// run does until the camera nears its far end. The vehicle levels draw to
// 1000 units, far past their courses.
CONSOLE_TEST(DiscLevels, SceneryNearTheCameraLiesWithinTheFarClip)
{
    const int levels[] = {LEVEL_HUB, LEVEL1, LEVEL12, LEVEL17};
    for (int level : levels) {
        SCOPED_TRACE(level);
        LoadWorldScene(level);
        int draw_distance = LDATA->draw_distance;
        if ((unsigned int)(draw_distance - 10) > 990) // as the game's reset makes it
            draw_distance = 1000;
        const float far = (float)draw_distance, near = far / 2;
        KHGSPLINE *lines[8];
        int line_count = KhSplineFindAllSub(world_scene, "weecam_mid", lines, 8);
        ASSERT_GT(line_count, 0);
        for (int i = 0; i < world_scene->inst_count; i++) {
            const KHINSTANCE &instance = world_scene->insts[i];
            const KHGOBJ *parts = world_scene->objs[instance.obj_index];
            for (int p = 0; p < parts->part_count; p++) {
                KHVEC lo, hi;
                PlacedBounds(instance, parts[p], &lo, &hi);
                // Per axis, from the eye to the box's nearest and farthest faces.
                auto gap = [](float v, float low, float high) { return fmaxf(fmaxf(low - v, v - high), 0.0f); };
                auto reach = [](float v, float low, float high) { return fmaxf(v - low, high - v); };
                for (int l = 0; l < line_count; l++)
                    for (int knot = 0; knot < lines[l]->point_count; knot++) {
                        const KHVEC &eye = *SplinePoint(lines[l], knot);
                        float nearest =
                            std::hypot(gap(eye.x, lo.x, hi.x), gap(eye.y, lo.y, hi.y), gap(eye.z, lo.z, hi.z));
                        float farthest =
                            std::hypot(reach(eye.x, lo.x, hi.x), reach(eye.y, lo.y, hi.y), reach(eye.z, lo.z, hi.z));
                        if (nearest <= near) {
                            ASSERT_LE(farthest, far)
                                << "instance " << i << " part " << p << " from " << lines[l]->name << " knot " << knot;
                        }
                    }
            }
        }
    }
}

// The hub's preview draws its frame and each area 0 level's picture from
// the world scene; none stands in the hub itself.
CONSOLE_TEST(DiscLevels, TheHubHoldsThePreviewsFrameAndEachPadsPicture)
{
    LoadWorldScene(LEVEL_HUB);
    const char *const names[] = {"screen", "view_01", "view_13", "view_17", "view_12", "view_00"};
    for (const char *name : names) {
        ScenePieceFound piece = FindPiece(name);
        ASSERT_NE(piece.object, nullptr) << name;
        EXPECT_NE(piece.object->geom, nullptr) << name;
    }
    InitObjectTable();
    for (const char *name : names)
        EXPECT_FALSE(FindPiece(name).shown) << name;
}

// Level 0's floors as the ball meets them: each slab's height, sloping
// evenly from one edge to the other, with the deadly ground's kind.
CONSOLE_TEST(DiscLevels, Level0sCourseLiesOnItsCollisionFromStartToFinish)
{
    LoadDiscLevel(LEVEL0);
    InitPositions();
    ExpectAt(pos_START, LEVEL0_START, "start");
    ExpectAt(pos_FINISH, LEVEL0_FINISH, "finish");
    EXPECT_EQ(SAFEY, LEVEL0_SAFE_Y);
    EXPECT_FLOAT_EQ(GroundBelow(LEVEL0_START), LEVEL0_START.y);
    EXPECT_FLOAT_EQ(GroundBelow(LEVEL0_FINISH), LEVEL0_FINISH.y);
    for (const KHVEC *item : {pos_CLOCK, pos_CRATEGEM, pos_CRYSTAL}) {
        ASSERT_NE(item, nullptr);
        EXPECT_GT(GroundBelow(*item), item->y - 1.0f) << "just above the course";
    }
    const float inside = 0.2f;
    for (const CourseSlab &slab : Level0Slabs()) {
        SCOPED_TRACE(slab.name);
        for (float t : {0.0f, 0.5f, 1.0f}) {
            float z = slab.z0 + inside + t * (slab.z1 - slab.z0 - 2 * inside);
            float want = slab.y0 + (slab.y1 - slab.y0) * (z - slab.z0) / (slab.z1 - slab.z0);
            KHVEC above = {0.5f * (slab.x0 + slab.x1), want + 0.5f, z};
            EXPECT_NEAR(NewShadowMask(&above, -1), want, 1e-3f) << "z " << z;
            EXPECT_EQ(ShadowInfo(), slab.surface) << "z " << z;
        }
    }
}

// The sphere's camera, at either of its heights over the ball, sees the
// ball rolling against any wall of level 0 whole but for a sliver at its
// foot: no wall shown between the two hides a point of the ball's near
// side more than a quarter of its radius above the floor.
TEST(DiscLevels, Level0sSphereCameraSeesTheBallWholeAgainstEveryWall)
{
    const float drawn = 0.65f, held_off = 0.325f, foot = 0.25f * drawn; // the ball's radius as drawn and as it collides
    const int around = 24;
    for (const CourseWall &w : Level0Walls()) {
        const float shown = Level0WallShown(w);
        if (shown == 0.0f)
            continue;
        const float length = std::hypot(w.x1 - w.x0, w.z1 - w.z0), ux = (w.x1 - w.x0) / length,
                    uz = (w.z1 - w.z0) / length;
        for (float t = 0.05f; t < 1.0f; t += 0.1f) {
            KHVEC ball = {w.x0 + t * (w.x1 - w.x0) + w.nx * held_off, 0, w.z0 + t * (w.z1 - w.z0) + w.nz * held_off};
            float floor = Level0FloorY(ball.x, ball.z);
            if (floor < -100.0f)
                continue;
            ball.y = floor + drawn;
            for (float h : {2.5f, 5.0f}) {
                const KHVEC camera = {ball.x + h, ball.y + h, ball.z - h};
                int hidden = 0;
                for (int a = 0; a < around; a++)
                    for (int b = 1; b < around / 2; b++) {
                        float theta = 6.2831853f * (float)a / around, phi = 3.1415927f * (float)b / (around / 2);
                        KHVEC u = {std::sin(phi) * std::cos(theta), std::cos(phi), std::sin(phi) * std::sin(theta)};
                        KHVEC p = {ball.x + drawn * u.x, ball.y + drawn * u.y, ball.z + drawn * u.z};
                        bool near_side = u.x * (camera.x - ball.x) + u.y * (camera.y - ball.y) +
                                             u.z * (camera.z - ball.z) > 0;
                        float out = (p.x - w.x0) * w.nx + (p.z - w.z0) * w.nz, camera_out =
                                    (camera.x - w.x0) * w.nx + (camera.z - w.z0) * w.nz;
                        if (!near_side || p.y < floor + foot || out <= 0 || camera_out >= 0)
                            continue;
                        float s = out / (out - camera_out), along = ((p.x + s * (camera.x - p.x)) - w.x0) * ux +
                                                                    ((p.z + s * (camera.z - p.z)) - w.z0) * uz;
                        hidden += along >= 0 && along <= length && p.y + s * (camera.y - p.y) < floor + shown;
                    }
                EXPECT_EQ(hidden, 0) << "the ball at " << ball.x << ", " << ball.z << " against the wall from " << w.x0
                                     << ", " << w.z0 << " facing " << w.nx << ", " << w.nz << ", the camera " << h
                                     << " over it";
            }
        }
    }
}

CONSOLE_TEST(DiscLevels, Level0sCratesAndFruitStandOnTheCourse)
{
    LoadDiscLevel(LEVEL0);
    ASSERT_EQ(ReadCrateData(), 1);
    std::vector<KHVEC> crates = Level0Crates();
    ASSERT_EQ(CRATEGROUPCOUNT, (int)crates.size());
    for (int g = 0; g < CRATEGROUPCOUNT; g++) {
        SCOPED_TRACE(g);
        const CrateRecord &crate = Crate[CrateGroup[g].first];
        EXPECT_EQ(CrateGroup[g].count, 1);
        EXPECT_FLOAT_EQ(crate.pos.x + CRATE_HALF, crates[g].x);
        EXPECT_FLOAT_EQ(crate.pos.z + CRATE_HALF, crates[g].z);
        EXPECT_FLOAT_EQ(crate.pos.y, GroundBelow(crates[g])) << "resting on the floor";
    }
    LoadBerrix();
    std::vector<KHVEC> fruit = Level0Fruit();
    ASSERT_EQ(BERRIXCOUNT, (int)fruit.size());
    for (int i = 0; i < BERRIXCOUNT; i++)
        EXPECT_NEAR(Berrix[i].home.y - GroundBelow(Berrix[i].home), 0.5f, 1e-3f) << "piece " << i;
}

// The farm level's ground spans the glider's arena; its tornado is an
// object the storms draw, never shown where it was built.
CONSOLE_TEST(DiscLevels, TheFarmLevelsGroundSpansTheArenaAndHoldsTheTornado)
{
    LoadDiscLevel(FARM_LEVEL);
    const float arena = 140.0f;
    for (float x : {-arena, 0.0f, arena})
        for (float z : {-arena, 0.0f, arena})
            EXPECT_FLOAT_EQ(GroundBelow({x, 0.0f, z}), 0.0f) << x << ", " << z;
    ScenePieceFound tornado = FindPiece("tornado");
    ASSERT_NE(tornado.object, nullptr);
    InitObjectTable();
    EXPECT_FALSE(FindPiece("tornado").shown);
    // Drawn where the game draws a new blimp's storm, at its strength, it
    // hangs from under the blimp's body down to the ground, clear of the
    // height the glider flies at to shoot the blimp.
    memset(HovaBlimp, 0, sizeof HovaBlimp);
    memset(TornadoList, 0, sizeof TornadoList);
    InitHova(&HovaStartPoints[0], 0.0f);
    const Tornado &storm = TornadoList[0];
    const float top = storm.pos.y + storm.strength * tornado.object->bound_max.y,
                bottom = storm.pos.y + storm.strength * tornado.object->bound_min.y;
    EXPECT_LT(top, HovaBlimp[0].pos.y - HovaRad * HovaY) << "under the blimp's body";
    EXPECT_GE(bottom, -0.1f) << "not under the ground";
    EXPECT_LT(bottom, 1.0f) << "down to the ground";
    memset(HovaBlimp, 0, sizeof HovaBlimp);
    memset(TornadoList, 0, sizeof TornadoList);
}

// A play level's files spoilt in a copy of its folder: each reader
// refuses a missing, empty, cut or damaged file, or keeps only what the
// file whole holds, and never reads past its end.
struct SpoiltDisc {
    std::filesystem::path root = RunOwnFolder("spoilt_disc");

    // The level's world scene read from the disc, as the level loop reads it
    // before the other files; then the level's folder copied, its file of the
    // extension spoilt, and the copy stands as the disc. For DAMAGED the
    // first word becomes huge.
    void Make(int level, const char *extension, Spoilt how, const std::string &whole = "")
    {
        LoadWorldScene(level);
        CopyLevelSpoilt(root, DEMO_DISC, level, extension, how, whole);
        ASSERT_EQ(HostFileSetDiscRoot(root.c_str()), 1);
        KhFileInit(KHFILE_CDROM);
        Level = level;
        LDATA = &LData[level];
        snprintf(LevelFileName, sizeof LevelFileName, "levels\\%s", LDATA->path);
    }
    ~SpoiltDisc()
    {
        std::filesystem::remove_all(root);
        HostFileSetDiscRoot(DEMO_DISC);
    }
};

// Level 1's files, each spoilt, read by the game's own readers: refused or
// read as far as they hold, never past their end, never more than the whole
// file gives.
CONSOLE_TEST(DiscLevels, Level1sFilesRefuseDamageOrReadOnlyWhatTheyHold)
{
    SpoiltDisc disc;
    // Every type the file may name counts as loaded.
    memset(CRemap, -1, sizeof CRemap);
    LEVELAITYPES = 0;
    for (int i = 0; i < AI_TYPES; i++) {
        CRemap[AIType[i].character] = 0;
        LevelAIType[LEVELAITYPES++] = (unsigned char)i;
    }
    const struct {
        const char *extension;
        int (*read)(void); // the count read, -1 refused
    } kinds[] = {
        {".CRT", [] { return ReadCrateData() ? CRATEGROUPCOUNT : -1; }},
        {".AI", [] { LoadAI(); return LEVELAICOUNT; }},
        {".BRX", [] { LoadBerrix(); return BERRIXCOUNT; }},
        {".LGT", [] { LoadLights(); return LIGHTCOUNT; }},
    };
    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind.extension);
        disc.Make(LEVEL1, kind.extension, INTACT);
        int whole = kind.read();
        ASSERT_GT(whole, 0);
        for (Spoilt damage : spoilings) {
            SCOPED_TRACE(damage);
            CRATEGROUPCOUNT = LEVELAICOUNT = BERRIXCOUNT = LIGHTCOUNT = 0;
            disc.Make(LEVEL1, kind.extension, damage);
            int read = kind.read();
            // A count past the end keeps what the file holds.
            if (damage == DAMAGED) {
                EXPECT_LE(read, whole);
            } else {
                EXPECT_LT(read, whole);
            }
            if (kind.extension == std::string(".CRT")) {
                EXPECT_EQ(read, -1) << "a crate file is taken whole or not at all";
            }
        }
    }
    // The collision file: a damaged copy leaves the level without it.
    for (Spoilt damage : spoilings) {
        SCOPED_TRACE(damage);
        disc.Make(LEVEL1, ".TER", damage);
        noterraininit();
        unsigned char *cursor = level_terrain;
        terraininit(LEVEL1, &cursor, 0, LevelFileName, world_scene, 0);
        EXPECT_LE(cursor, level_terrain + TERRAIN_BYTES);
    }
}

// Refused, the scene reads as none or an empty one: nothing of the world
// drawn.
CONSOLE_TEST(DiscLevelFiles, ASpoiltWorldSceneReadsAsNoneOrAnEmptyScene)
{
    SpoiltDisc disc;
    for (int level : {(int)LEVEL0, (int)FARM_LEVEL})
        for (Spoilt how : spoilings) {
            SCOPED_TRACE(testing::Message() << "level " << level << " spoilt " << how);
            disc.Make(level, ".GSC", how);
            int room = SCENE_BYTES;
            world_scene = KhGScnRead((std::string(LevelFileName) + ".gsc").c_str(), level_scene, &room);
            if (!world_scene)
                continue;
            EXPECT_EQ(world_scene->tex_count, 0);
            EXPECT_EQ(world_scene->mtl_count, 0);
            EXPECT_EQ(FindPiece(level == LEVEL0 ? "floor" : "ground").object, nullptr);
        }
}

CONSOLE_TEST(DiscLevelFiles, ASpoiltCollisionFileLeavesNoGround)
{
    SpoiltDisc disc;
    for (Spoilt how : spoilings) {
        SCOPED_TRACE(how);
        disc.Make(LEVEL0, ".TER", how);
        noterraininit();
        unsigned char *cursor = level_terrain;
        terraininit(LEVEL0, &cursor, 0, LevelFileName, world_scene, 0);
        EXPECT_EQ(GroundBelow(LEVEL0_START), TERR_NO_HEIGHT);
        EXPECT_LE(cursor - level_terrain, (long)TERRAIN_BYTES);
    }
    disc.Make(LEVEL0, ".TER", INTACT);
    noterraininit();
    unsigned char *cursor = level_terrain;
    terraininit(LEVEL0, &cursor, 0, LevelFileName, world_scene, 0);
    EXPECT_EQ(GroundBelow(LEVEL0_START), LEVEL0_START.y) << "the copy whole";
}

CONSOLE_TEST(DiscLevelFiles, ASpoiltCrateFileLeavesTheCratesAsTheyWere)
{
    SpoiltDisc disc;
    for (Spoilt how : spoilings) {
        SCOPED_TRACE(how);
        disc.Make(LEVEL0, ".CRT", how);
        CRATEGROUPCOUNT = 0;
        EXPECT_EQ(ReadCrateData(), 0);
        EXPECT_EQ(CRATEGROUPCOUNT, 0);
    }
    disc.Make(LEVEL0, ".CRT", INTACT);
    EXPECT_EQ(ReadCrateData(), 1) << "the copy whole";
    EXPECT_EQ(CRATEGROUPCOUNT, (int)Level0Crates().size());
}

CONSOLE_TEST(DiscLevelFiles, ASpoiltFruitFileGivesOnlyThePiecesItHolds)
{
    SpoiltDisc disc;
    const int whole = (int)Level0Fruit().size(), cut = (whole * 12 / 2 + 1 - 4) / 12;
    const struct {
        Spoilt how;
        int pieces;
    } cases[] = {{MISSING, 0}, {EMPTY, 0}, {CUT, cut}, {DAMAGED, whole}, {INTACT, whole}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.how);
        disc.Make(LEVEL0, ".BRX", c.how);
        LoadBerrix();
        EXPECT_EQ(BERRIXCOUNT, c.pieces);
    }
}

CONSOLE_TEST(DiscLevelFiles, ASpoiltLightFileGivesOnlyTheLightsItHolds)
{
    SpoiltDisc disc;
    for (int level : {(int)LEVEL0, (int)FARM_LEVEL})
        for (Spoilt how : spoilings) {
            SCOPED_TRACE(testing::Message() << "level " << level << " spoilt " << how);
            disc.Make(level, ".LGT", how);
            LoadLights();
            EXPECT_LE(LIGHTCOUNT, how == CUT ? 1 : how == DAMAGED ? 2 : 0);
        }
    disc.Make(LEVEL0, ".LGT", INTACT);
    LoadLights();
    EXPECT_EQ(LIGHTCOUNT, 2) << "the copy whole";
}

// Level 0 carries no effects file of its own; one of bytes that are no
// effects file is refused as a spoilt one is.
CONSOLE_TEST(DiscLevelFiles, ASpoiltEffectsFileIsRefused)
{
    SpoiltDisc disc;
    const std::string junk(64, '\x5a');
    for (Spoilt how : spoilings) {
        SCOPED_TRACE(how);
        disc.Make(LEVEL0, ".PTL", how, junk);
        edppDestroyAllEffects();
        EXPECT_EQ(edppLoadEffects((std::string(LevelFileName) + ".ptl").c_str(), 1), 0);
    }
}

// What the on-foot levels have beside their runs: the pieces their
// visibility files switch, their placed emitters and their scene objects.
static const struct BesideLevel {
    int level;
    float start_x, half_width, near_z, far_z;
    std::vector<const char *> course, drawn_by_objects;
    const char *passed; // a piece beside the run that the camera passes
    int emitters, objects;
    const char *ridden = nullptr; // a scene object on the run that the hero rides
} beside_levels[] = {
    {LEVEL1, LEVEL1_START.x, LEVEL1_HALF_WIDTH, LEVEL1_NEAR_Z, LEVEL1_FAR_Z, {"floor", "walls", "ledges", "pit", "marks"},
     {"windmill_sails", "lantern", "lift"}, "chimney", 2, 2, "lift"},
    {LEVEL12, LEVEL12_START.x, LEVEL12_HALF_WIDTH, LEVEL12_NEAR_Z, LEVEL12_FAR_Z, {"floor", "walls", "steps", "marks"},
     {"crystal_light"}, "pillar", 1, 1},
};

static std::string LevelFile(const char *extension) { return std::string(LevelFileName) + extension; }

// The visibility files switch the pieces by the camera line's knot: the
// course itself from every knot, what stands beside the run until the
// camera has passed it, and never the pieces the scene objects draw.
CONSOLE_TEST(DiscLevels, TheVisibilityShowsWhatIsAheadOfTheCamera)
{
    for (const BesideLevel &l : beside_levels) {
        SCOPED_TRACE(l.level);
        LoadWorldScene(l.level);
        unsigned char *free = level_scene + level_scene_used;
        VISIDATA *visibility = visiLoadData(LevelFile(".vis").c_str(), world_scene, &free, level_scene + SCENE_BYTES);
        ASSERT_NE(visibility, nullptr);
        const KHGSPLINE *camera = KhSplineFind(world_scene, "weecam_mid_00");
        ASSERT_NE(camera, nullptr);
        auto shown = [](const char *name) {
            KHSPECIALHANDLE handle = {};
            EXPECT_TRUE(KhSpecialFind(world_scene, &handle, name)) << name;
            return handle.special && (handle.special->instance->flags & KHINSTANCE_VISIBLE) != 0;
        };
        const float passed_z = FindPiece(l.passed).at.z;
        int knots_showing_passed = 0;
        for (int knot = 0; knot < camera->point_count; knot++) {
            SCOPED_TRACE(knot);
            visiSetSplineKnot(visibility, (int)(camera - world_scene->splines), knot);
            for (const char *course : l.course)
                EXPECT_TRUE(shown(course)) << course;
            for (const char *drawn_by_object : l.drawn_by_objects)
                EXPECT_FALSE(shown(drawn_by_object)) << drawn_by_object;
            if (SplinePoint(camera, knot)->z < passed_z - 1.0f) {
                EXPECT_TRUE(shown(l.passed)) << "ahead of the camera";
            }
            knots_showing_passed += shown(l.passed);
        }
        EXPECT_FALSE(shown(l.passed)) << "passed at the course's end";
        EXPECT_GT(knots_showing_passed, 0);
    }
}

// What the farm level's contacts spawn is there to be seen: a craft's or
// the wreck's explosion and the flame of what is hit, by the game's rows.
CONSOLE_TEST(DiscLevels, TheFarmLevelsContactsHaveTheirEffects)
{
    enum { EXPLOSION2 = 23, FLAME = 27 };
    LoadWorldScene(13);
    edppDestroyAllParticles();
    edppDestroyAllEffects();
    ASSERT_EQ(edppLoadEffects(LevelFile(".ptl").c_str(), 1), 1);
    ASSERT_EQ(edppMergeEffects("stuff\\general.ptl", 0), 1);
    InitGameDebris();
    for (int row : {EXPLOSION2, FLAME}) {
        SCOPED_TRACE(GDeb[row].name);
        EXPECT_GT(GDeb[row].effect, 0);
    }
}

// The levels' own effect types with their emitters placed beside the run,
// outside its walls, and the general types merged behind them.
CONSOLE_TEST(DiscLevels, TheEffectsStandBesideTheRunWithTheGeneralTypes)
{
    for (const BesideLevel &l : beside_levels) {
        SCOPED_TRACE(l.level);
        LoadWorldScene(l.level);
        edppDestroyAllParticles();
        edppDestroyAllEffects();
        ASSERT_EQ(edppLoadEffects(LevelFile(".ptl").c_str(), 1), 1);
        ASSERT_EQ(edppMergeEffects("stuff\\general.ptl", 0), 1);
        EXPECT_GT(LookupDebrisEffect("sparks"), 0);
        EXPECT_LT(LookupDebrisEffect("sparks"), LookupDebrisEffect("twinkle")) << "the level's types first";
        int placed = 0;
        for (const PlacedEmitter &emitter : edpp_ptls) {
            if (emitter.key == -1)
                continue;
            placed++;
            SCOPED_TRACE(emitter.effect_name);
            EXPECT_GT(emitter.type, 0) << "its type found";
            EXPECT_GT(std::fabs(emitter.position.x - l.start_x), l.half_width + 1.0f) << "outside the walls";
            EXPECT_GT(emitter.position.z, l.near_z);
            EXPECT_LT(emitter.position.z, l.far_z);
        }
        EXPECT_EQ(placed, l.emitters);
    }
}

// The raw pictures hold each pixel's alpha in its last byte, which the
// loader's reversal puts where the texture keeps it: the particle's and the
// shadow's clear at the corner and opaque in the middle, the crate planks
// opaque throughout.
TEST(DiscLevels, TheRawPicturesHoldAlphaWhereTheLoaderTakesIt)
{
    const struct {
        const char *name;
        int side;
        bool clear_corner;
    } pictures[] = {{"GFX/PARTICLE.RAW", 256, true}, {"STUFF/GRADIENT.RAW", 64, true}, {"STUFF/BOX.RAW", 256, false}};
    enum { OPAQUE = 0x80 };
    for (const auto &picture : pictures) {
        SCOPED_TRACE(picture.name);
        std::ifstream file(std::filesystem::path(DEMO_DISC) / picture.name, std::ios::binary);
        std::string raw((std::istreambuf_iterator<char>(file)), {});
        ASSERT_EQ(raw.size(), (size_t)(picture.side * picture.side * 4));
        auto alpha = [&](int x, int y) { return (unsigned char)raw[4 * (y * picture.side + x) + 3]; };
        EXPECT_EQ(alpha(0, 0), picture.clear_corner ? 0 : OPAQUE) << "corner";
        EXPECT_GE(alpha(picture.side / 2, picture.side / 2), OPAQUE * 9 / 10) << "middle";
    }
}

// The scene objects but the one the hero rides: each names a piece of the
// world scene, moves on its own along a path that keeps clear of the run,
// rides in no collision, and its emitters name effect types the level has.
CONSOLE_TEST(DiscLevels, TheSceneObjectsMoveBesideTheRunOutOfTheHerosWay)
{
    for (const BesideLevel &l : beside_levels) {
        SCOPED_TRACE(l.level);
        LoadDiscLevel(l.level);
        DebrisSetup(); // the emitters fire as the objects move
        edppDestroyAllEffects();
        ASSERT_EQ(edppLoadEffects(LevelFile(".ptl").c_str(), 1), 1);
        ASSERT_EQ(edppMergeEffects("stuff\\general.ptl", 0), 1);
        edobjRegisterBaseScene(world_scene);
        edobjObjectReset();
        ASSERT_EQ(edobjFileLoadObjects(LevelFile(".obj").c_str()), 1);
        const int ridden = l.ridden ? edobjLookupInstance(l.ridden) : -1;
        std::vector<int> used;
        for (int slot = 0; slot < EDOBJ_OBJECTS; slot++)
            if (ObjectPath[slot].special != -1 && ObjectPath[slot].special != ridden)
                used.push_back(slot);
        ASSERT_EQ((int)used.size(), l.objects);
        std::vector<KHMTX> before;
        for (int slot : used) {
            SCOPED_TRACE(slot);
            const ObjectPathData &path = ObjectPath[slot];
            ASSERT_NE(ObjectInstance[slot].anim, nullptr) << "animated";
            EXPECT_EQ(path.platform, -1) << "no collision";
            const KHGOBJ *object = world_scene->objs[ObjectInstance[slot].obj_index];
            ASSERT_NE(object->geom, nullptr);
            for (int w = 0; w < path.waypoint_count; w++)
                EXPECT_GT(std::fabs(path.wp_pos[w].x - l.start_x) - object->bound_radius, l.half_width)
                    << "waypoint " << w << " keeps all of it outside the run";
            for (int e = 0; e < path.particle_count; e++)
                EXPECT_GT(LookupDebrisEffect(path.particle_name[e]), 0) << path.particle_name[e];
            before.push_back(ObjectInstAnim[slot].mtx);
        }
        for (int step = 0; step < 20; step++)
            edobjUpdateObjects(1.0f);
        for (size_t i = 0; i < used.size(); i++)
            EXPECT_NE(memcmp(&before[i], &ObjectInstAnim[used[i]].mtx, sizeof(KHMTX)), 0) << "slot " << used[i] << " moved";
    }
}
