// Level 1: a short walled corridor from the fixed start to the finish, its
// rail with the camera line behind and above, a row of fruit along the run,
// a light set and the attract mode's recorded run.
#include "demogame/disc/disc.h"
#include "demogame/disc/levelfiles.h"
#include "demogame/disc/scenery.h"

static const char *const LEVEL1 = "levels\\a\\lev01\\lev01";

enum { FLOOR_PICTURE, WALL_PICTURE, MARK_PICTURE };

// The attract run: a moment standing, then the stick straight ahead through
// the fruit, let go short of the finish (a replay that finished the level
// would go on to the hub, not back to the titles).
static std::string AttractRun(void)
{
    enum { STAND = 30, RUN = 170 };
    std::vector<std::string> frames(STAND, PadRecord(0));
    frames.insert(frames.end(), RUN, PadRecord(0, 0, 127));
    return DemoFile(frames);
}

static const float FLOOR_DEPTH = 0.5f, TILE = 2.0f;

// Walls along the run, closed at both ends, and the start and the finish
// marked on the floor.
static std::vector<SceneBox> WallsAndMarks(const FloorDesc &floor)
{
    const KHVEC &s = LEVEL1_START;
    const float y = floor.y, x0 = floor.x0, x1 = floor.x1, z0 = floor.z0, z1 = floor.z1;
    const float top = y + 2.5f, t = 0.5f, depth = FLOOR_DEPTH, mark = 1.0f, inset = 0.01f;
    return {
        {{x0 - t, y - depth, z0 - t}, {x0, top, z1 + t}, WALL_PICTURE, TILE},
        {{x1, y - depth, z0 - t}, {x1 + t, top, z1 + t}, WALL_PICTURE, TILE},
        {{x0, y - depth, z0 - t}, {x1, top, z0}, WALL_PICTURE, TILE},
        {{x0, y - depth, z1}, {x1, top, z1 + t}, WALL_PICTURE, TILE},
        {{s.x - mark, y - inset, s.z - mark}, {s.x + mark, y + inset, s.z + mark}, MARK_PICTURE, 2 * mark},
        {{x0, y - inset, LEVEL1_FINISH.z - mark}, {x1, y + inset, LEVEL1_FINISH.z + mark}, MARK_PICTURE, 2 * mark},
    };
}

bool WriteLevel1(const std::string &disc)
{
    const KHVEC &s = LEVEL1_START;
    std::vector<NamedSpline> splines = {
        {"start_finish", {s, LEVEL1_FINISH, {s.x, LEVEL1_SAFE_Y, s.z}}},
    };
    const float camera_behind = 6.0f, camera_above = 3.0f;
    for (const NamedSpline &rail :
         StraightRail(s.x, s.y, LEVEL1_NEAR_Z, LEVEL1_FAR_Z, LEVEL1_HALF_WIDTH, camera_behind, camera_above))
        splines.push_back(rail);
    const std::vector<ScenePicture> pictures = {
        {PATTERN_NOISE, {0x40, 0x30, 0x18}, {0xB0, 0x98, 0x60}},
        {PATTERN_BRICKS, {0x38, 0x40, 0x50}, {0xB0, 0xB8, 0xC8}},
        {PATTERN_CHECKS, {0x20, 0x20, 0x20}, {0xF0, 0xF0, 0xE0}},
    };
    const FloorDesc floor = {s.x - LEVEL1_HALF_WIDTH, LEVEL1_NEAR_Z, s.x + LEVEL1_HALF_WIDTH, LEVEL1_FAR_Z, s.y};
    const std::vector<ScenePiece> pieces = {
        {"floor", {0, 0, 0}, {FloorBox(floor, FLOOR_DEPTH, FLOOR_PICTURE, TILE)}},
        {"walls", {0, 0, 0}, WallsAndMarks(floor)},
    };
    std::string scene = SceneryScene(pictures, pieces, splines);
    const std::vector<LightDesc> lights = {
        {0, {s.x, s.y + 4, s.z}, {}, {0x40, 0x38, 0x30}},
        {1, {s.x + 6, s.y + 10, s.z - 4}, {s.x, s.y, s.z + 6}, {0xE0, 0xC8, 0xA0}},
    };
    std::string path = LEVEL1;
    return !scene.empty() && WriteDiscFile(disc, path + ".gsc", scene) &&
           WriteDiscFile(disc, path + ".ter", FloorCollision({floor})) &&
           WriteDiscFile(disc, path + ".brx", FruitFile(Level1Fruit())) &&
           WriteDiscFile(disc, path + ".lgt", LightFile(lights)) && WriteDiscFile(disc, path + ".pad", AttractRun());
}
