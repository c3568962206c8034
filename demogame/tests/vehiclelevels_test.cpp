// The vehicle levels' files from the demo disc read through the game's own
// readers: level 0's lift as its object file moves it and as the ball meets
// it, and the files only these levels carry (level 0's object file, the
// farm level's collision) spoilt in a copy of the level's folder.
#include "demogame/camera.h"
#include "demogame/creature.h"
#include "demogame/disc/lev00.h"
#include "demogame/game.h"
#include "demogame/game_obj.h"
#include "demogame/level.h"
#include "demogame/mainloop.h"
#include "demogame/roster.h"
#include "demogame/tests/discscene.h"
#include "demogame/tests/spoilt.h"
#include "demogame/vehicle.h"
#include "demogame/vehicle_orvix.h"
#include "gamelib/edobj/edobj.h"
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
#include "khps2/tests/readypad.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

enum { LEVEL0 = 0, FARM_LEVEL = 13 };
enum { SCENE_BYTES = 0x100000, TERRAIN_BYTES = 0x40000 };
alignas(16) static unsigned char level_scene[SCENE_BYTES], level_terrain[TERRAIN_BYTES];

static std::string LevelPath(const char *extension) { return std::string(LevelFileName) + extension; }

// The level's world scene and collision as the level loop reads them, from
// the disc whose folder is root.
static void LoadLevel(int level, const char *root)
{
    ReadDiscWorldScene(level, root, level_scene, SCENE_BYTES);
    ASSERT_NE(world_scene, nullptr) << LevelFileName;
    noterraininit();
    unsigned char *cursor = level_terrain;
    terraininit(level, &cursor, 0, LevelFileName, world_scene, 0);
    ASSERT_LE(cursor, level_terrain + TERRAIN_BYTES);
}

// The scene objects as the level's files give them.
static int LoadObjects(void)
{
    edobjRegisterBaseScene(world_scene);
    edobjObjectReset();
    return edobjFileLoadObjects(LevelPath(".obj").c_str());
}

// One update of the scene objects and the platforms riding them.
static void UpdateObjects(void)
{
    TerrainPlatformOldUpdate();
    edobjUpdateObjects(1.0f);
    TerrainPlatformNewUpdate();
}

static const float LIFT_LOW = LEVEL0_LIFT_DOWN.y, LIFT_HIGH = LEVEL0_LIFT_DOWN.y + LEVEL0_LIFT_RISE;

// The ground over the middle of the lift's well.
static float LiftTop(void)
{
    KHVEC above = {LEVEL0_LIFT_DOWN.x, LIFT_HIGH + 1.0f,
                   LEVEL0_LIFT_DOWN.z + 0.5f * (LEVEL0_LIFT_Z1 - LEVEL0_LIFT_Z0)};
    return NewShadowMaskPlat(&above, -1);
}

// Whether a ball rolling along the landing into the well meets something
// before it is half a ball over the well's edge.
static bool BallStoppedAtTheWell(void)
{
    const float radius = 0.65f;
    KHVEC from = {LEVEL0_LIFT_DOWN.x, LIFT_LOW + radius + 0.05f, LEVEL0_LIFT_DOWN.z - 1.0f};
    KHVEC move = {0.0f, 0.0f, 1.0f + 0.5f * radius};
    return NewRayCastSet(&from, &move, 1, radius, 0.01f, 0.0001f) != 0;
}

// Level 0's lift rises from the landing's height to the raised run's, holds,
// sinks back and holds again, for ever; while it is up its front face
// closes the well, while down the ball rolls on over it. The scene's own
// copy stands nowhere near.
CONSOLE_TEST(VehicleLevels, Level0sLiftRisesFromTheLandingToTheRaisedRunAndBack)
{
    LoadLevel(LEVEL0, DEMO_DISC);
    ASSERT_EQ(LoadObjects(), 1);
    UpdateObjects();
    EXPECT_NEAR(LiftTop(), LIFT_LOW, 1e-3f) << "starting down";
    EXPECT_FALSE(BallStoppedAtTheWell());

    // The updates spent at the top, on the way down, at the bottom, and so on.
    std::vector<int> spells = {1};
    auto phase = [](float top) { return fabsf(top - LIFT_HIGH) < 1e-3f ? 2 : fabsf(top - LIFT_LOW) < 1e-3f ? 0 : 1; };
    int last = phase(LiftTop());
    const int cycle = 2 * (LEVEL0_LIFT_TRAVEL + LEVEL0_LIFT_HOLD);
    for (int update = 0; update < 2 * cycle; update++) {
        UpdateObjects();
        float top = LiftTop();
        ASSERT_GE(top, LIFT_LOW - 1e-3f) << update;
        ASSERT_LE(top, LIFT_HIGH + 1e-3f) << update;
        int now = phase(top);
        if (now == 2) {
            EXPECT_TRUE(BallStoppedAtTheWell()) << "up at " << update;
        }
        if (now == last) {
            spells.back()++;
        } else {
            spells.push_back(1);
            last = now;
        }
    }
    ASSERT_GE(spells.size(), 8u) << "up and down twice";
    // Easing in and out, a travel spends a few updates within reach of its ends.
    const int slack = 6;
    for (size_t k = 1; k + 1 < spells.size(); k++) {
        int want = k % 2 ? LEVEL0_LIFT_TRAVEL : LEVEL0_LIFT_HOLD;
        EXPECT_NEAR(spells[k], want, slack) << "spell " << k;
    }

    // The scene's copy, where the collision first put the lift, is far from
    // the course.
    const PlatformData &parked = platdata[0];
    ASSERT_NE(parked.mtx, nullptr);
    EXPECT_LT(parked.mtx->m[3][1], LEVEL0_SAFE_Y - 100.0f);
}

// The ball rolled at the lift while it is up waits at its front face, then
// rides it up when it comes down and rolls on over the raised run, never
// falling into the well.
CONSOLE_TEST(VehicleLevels, ABallMeetingTheLiftUpWaitsForItAndRidesItUp)
{
    // The pad, once open, keeps the console's I/O threads running for good.
    InFreshProcess([] {
        LoadLevel(LEVEL0, DEMO_DISC);
        ASSERT_EQ(LoadObjects(), 1);
        KHPAD *pad = OpenPad();
        ASSERT_NE(pad, nullptr);
        ClearGameObjects();
        Creature *ball_rider = &Character[0];
        memset(ball_rider, 0, sizeof *ball_rider);
        player = ball_rider;
        PLAYERCOUNT = 1;
        ball_rider->used = ball_rider->on = 1;
        ball_rider->ai_slot = -1;
        ASSERT_EQ(AddGameObject(&ball_rider->obj, ball_rider), 1);
        ball_rider->obj.character = VROMP;
        ball_rider->obj.vehicle = ORVIXSPHERE;
        ball_rider->obj.size = ball_rider->obj.scale = 1.0f;
        // Two units before the well, on the landing; the ball's centre starts
        // one up from there.
        ball_rider->obj.pos = {LEVEL0_LIFT_DOWN.x, LIFT_LOW - 1.0f + 0.66f, LEVEL0_LIFT_DOWN.z - 2.0f};
        ResetOrvix(ball_rider);
        GameTimer.frames = 60; // past the start's stick delay
        GameCam.yaw = 0;       // the stick's forwards along +z

        const float raised_start = LEVEL0_LIFT_DOWN.z + (LEVEL0_LIFT_Z1 - LEVEL0_LIFT_Z0);
        const int up_from = LEVEL0_LIFT_TRAVEL + 10, down_from = up_from + LEVEL0_LIFT_HOLD - 20;
        bool rode = false;
        float lowest = PlayerOrvix.pos.y;
        for (int update = 0; update < 4 * (LEVEL0_LIFT_TRAVEL + LEVEL0_LIFT_HOLD); update++) {
            UpdateObjects();
            bool pushing = update >= up_from; // rolled at the lift once it is up
            ReadPadWith(pad, 0, 127, pushing ? 0 : 127);
            MoveVehicle(ball_rider, pad);
            ASSERT_EQ(ball_rider->obj.dead, 0) << update;
            lowest = fminf(lowest, PlayerOrvix.pos.y);
            if (update >= up_from && update < down_from) {
                ASSERT_LT(PlayerOrvix.pos.z, LEVEL0_LIFT_DOWN.z) << "waiting in front of the lift at " << update;
            }
            rode |= PlayerOrvix.platform != -1 && PlayerOrvix.pos.y > LIFT_LOW + 1.0f;
        }
        EXPECT_GT(lowest, LIFT_LOW) << "never into the well";
        EXPECT_TRUE(rode) << "carried up on the lift";
        EXPECT_GT(PlayerOrvix.pos.z, raised_start + 2.0f) << "on over the raised run";
    });
}

// A play level's folder copied with one file spoilt, the copy standing as
// the disc while it lives.
struct SpoiltCopy {
    std::filesystem::path root = RunOwnFolder("spoilt_vehicle_level");

    SpoiltCopy(int level, const char *extension, Spoilt how)
    {
        CopyLevelSpoilt(root, DEMO_DISC, level, extension, how);
    }
    ~SpoiltCopy()
    {
        std::filesystem::remove_all(root);
        HostFileSetDiscRoot(DEMO_DISC);
    }
};

// Refused, level 0's object file leaves no lift: the well stays open, the
// ball falls to its deadly floor and the level restarts.
CONSOLE_TEST(VehicleLevelFiles, ASpoiltObjectFileLeavesTheLiftOut)
{
    for (Spoilt how : spoilings) {
        SCOPED_TRACE(how);
        SpoiltCopy copy(LEVEL0, ".OBJ", how);
        LoadLevel(LEVEL0, copy.root.c_str());
        EXPECT_EQ(LoadObjects(), 0);
        for (const KHINSTANCE &object : ObjectInstance)
            ASSERT_EQ(object.obj_index, -1);
        UpdateObjects();
        EXPECT_LT(LiftTop(), LIFT_LOW - LEVEL0_LIFT_RISE) << "the well's floor";
        EXPECT_EQ(ShadowInfo(), LEVEL0_SURFACE_DEADLY);
    }
}

// Refused, the farm level's collision leaves no ground, and its reading
// stays within the terrain buffer.
CONSOLE_TEST(VehicleLevelFiles, ASpoiltFarmCollisionFileLeavesNoGround)
{
    const KHVEC above_middle = {0.0f, 50.0f, 0.0f};
    LoadLevel(FARM_LEVEL, DEMO_DISC);
    KHVEC probe = above_middle;
    ASSERT_NE(NewShadowMaskPlat(&probe, -1), TERR_NO_HEIGHT) << "the copy whole";
    for (Spoilt how : spoilings) {
        SCOPED_TRACE(how);
        SpoiltCopy copy(FARM_LEVEL, ".TER", how);
        LoadLevel(FARM_LEVEL, copy.root.c_str());
        probe = above_middle;
        EXPECT_EQ(NewShadowMaskPlat(&probe, -1), TERR_NO_HEIGHT);
    }
}
