// The demo disc's levels read back through the game's own readers: the named
// splines and rails, the start and finish, ground under every place the game
// puts someone, the fruit row, the light sets, the hub's walk from its
// start across the doorway onto level 1's pad, and the textured scenery
// with its floors on the collision and the hub's preview pieces.
#include "demogame/berrix.h"
#include "demogame/camera.h"
#include "demogame/chase.h"
#include "demogame/crate.h"
#include "demogame/crate_type.h"
#include "demogame/disc/lev17.h"
#include "demogame/disc/levelfiles.h"
#include "demogame/game.h"
#include "demogame/hub.h"
#include "demogame/level.h"
#include "demogame/lights.h"
#include "demogame/mainloop.h"
#include "demogame/objtab.h"
#include "demogame/spline.h"
#include "gamelib/terrain/terrain.h"
#include "host/hostfile.h"
#include "host/testsupport/consoletest.h"
#include "kh3d/khgobj.h"
#include "kh3d/khmtl.h"
#include "kh3d/khrndr.h"
#include "kh3d/khstream.h"
#include "kh3d/khtex.h"
#include "kh3d/khvport.h"
#include "khcore/khfile.h"
#include "khmath/khtrig.h"
#include "khps2/ps2ctl.h"

#include <cmath>
#include <cstdio>
#include <string>

enum { LEVEL1 = 1, LEVEL17 = 17, STANDING = 2 };
enum { SCENE_BYTES = 0x40000, TERRAIN_BYTES = 0x40000 };
alignas(16) static unsigned char level_scene[SCENE_BYTES], level_terrain[TERRAIN_BYTES];

// The level's world scene as the level loop reads it.
static void LoadWorldScene(int level)
{
    KhTrigInit();
    if (!khrndr_maxstreamsize) {
        KhVpInit();
        KhMtlInit();
        KhRndrStreamInit(0x10000);
        KhRndrOTInit();
    }
    // As between levels: the textures, materials and objects start afresh.
    KhTexInit();
    KhMtlRelease();
    KhGobjInit();
    ASSERT_EQ(HostFileSetDiscRoot(DEMO_DISC), 1);
    KhFileInit(KHFILE_CDROM);
    Level = level;
    LDATA = &LData[level];
    snprintf(LevelFileName, sizeof LevelFileName, "levels\\%s", LDATA->path);
    int room = SCENE_BYTES;
    world_scene = KhGScnRead((std::string(LevelFileName) + ".gsc").c_str(), level_scene, &room);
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

CONSOLE_TEST(DiscLevels, Level1RunsFromItsStartDownTheRailToTheFinish)
{
    LoadDiscLevel(LEVEL1);
    InitPositions();
    ExpectAt(pos_START, LEVEL1_START, "start");
    ExpectAt(pos_FINISH, LEVEL1_FINISH, "finish");
    EXPECT_EQ(SAFEY, LEVEL1_SAFE_Y);
    InitRails();
    ASSERT_EQ(nRAILS, 1);
    EXPECT_EQ(Rail[0].kind, 0);
    EXPECT_GT(Rail[0].segments, 0);
    const struct {
        const KHVEC *place;
        const char *what;
    } grounded[] = {{&LEVEL1_START, "start"}, {&LEVEL1_FINISH, "finish"}, {pos_CLOCK, "clock"},
                    {pos_CRATEGEM, "crate gem"}, {pos_CRYSTAL, "crystal"}};
    for (const auto &g : grounded) {
        ASSERT_NE(g.place, nullptr) << g.what;
        EXPECT_FLOAT_EQ(GroundBelow(*g.place), LEVEL1_START.y) << g.what;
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
    ASSERT_EQ(BERRIXCOUNT, (int)row.size());
    for (int i = 0; i < BERRIXCOUNT; i++) {
        SCOPED_TRACE(i);
        ExpectAt(&Berrix[i].home, row[i], "piece");
        EXPECT_GT(Berrix[i].home.z, LEVEL1_START.z);
        EXPECT_LT(Berrix[i].home.z, LEVEL1_FINISH.z);
        EXPECT_FLOAT_EQ(GroundBelow(Berrix[i].home), LEVEL1_START.y);
    }
}

CONSOLE_TEST(DiscLevels, EachLevelHasAnAmbientAndADirectionalLight)
{
    for (int level : {(int)LEVEL1, (int)LEVEL17, (int)LEVEL_TITLES, (int)LEVEL_HUB, (int)LEVEL_GAMEOVER}) {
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
        {LEVEL1, {"floor", "walls"}},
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
    } levels[] = {{LEVEL_HUB, HUB_START}, {LEVEL1, LEVEL1_START}};
    for (const auto &l : levels) {
        SCOPED_TRACE(l.level);
        LoadDiscLevel(l.level);
        ScenePieceFound floor = FindPiece("floor");
        ASSERT_NE(floor.object, nullptr);
        const KHVEC lo = floor.object->bound_min, hi = floor.object->bound_max;
        EXPECT_FLOAT_EQ(floor.at.y + hi.y, GroundBelow(l.start));
        const float inside = 0.25f;
        for (float x : {floor.at.x + lo.x + inside, floor.at.x + hi.x - inside})
            for (float z : {floor.at.z + lo.z + inside, floor.at.z + hi.z - inside})
                EXPECT_FLOAT_EQ(GroundBelow({x, l.start.y, z}), floor.at.y + hi.y) << x << ", " << z;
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
