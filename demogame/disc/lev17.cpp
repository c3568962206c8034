// Level 17: a long walled run at dusk with its chase: three trigger lines
// across the run, each starting one chaser along the middle behind the
// player (the chained table of the level row), crates and fruit in the
// chasers' way, a checkpoint crate between the second and third legs, the
// start and finish, the rail with its camera line, and a light set.
#include "demogame/crate.h"
#include "demogame/crate_type.h"
#include "demogame/disc/disc.h"
#include "demogame/disc/lev17.h"
#include "demogame/disc/levelfiles.h"
#include "demogame/disc/scenery.h"

#include <cstdio>

static const char *const LEVEL17 = "levels\\a\\lev17\\lev17";

enum { FLOOR_PICTURE, WALL_PICTURE, MARK_PICTURE };

static const float FLOOR_DEPTH = 0.5f, TILE = 2.0f, FRUIT_LIFT = 0.5f;

static std::vector<KHVEC> Level17Fruit(void)
{
    std::vector<KHVEC> fruit;
    const KHVEC &s = LEVEL17_START;
    for (float z = 6.0f; z < LEVEL17_FINISH.z - 2.0f; z += 4.0f)
        fruit.push_back({s.x + (((int)z / 4) % 2 ? 1.5f : -1.5f), s.y + FRUIT_LIFT, z});
    return fruit;
}

// Walls along the run, closed at both ends, and the start and the finish
// marked on the floor.
static std::vector<SceneBox> WallsAndMarks(const FloorDesc &floor)
{
    const KHVEC &s = LEVEL17_START;
    const float y = floor.y, x0 = floor.x0, x1 = floor.x1, z0 = floor.z0, z1 = floor.z1;
    const float top = y + 3.0f, t = 0.5f, depth = FLOOR_DEPTH, mark = 1.0f, inset = 0.01f;
    return {
        {{x0 - t, y - depth, z0 - t}, {x0, top, z1 + t}, WALL_PICTURE, TILE},
        {{x1, y - depth, z0 - t}, {x1 + t, top, z1 + t}, WALL_PICTURE, TILE},
        {{x0, y - depth, z0 - t}, {x1, top, z0}, WALL_PICTURE, TILE},
        {{x0, y - depth, z1}, {x1, top, z1 + t}, WALL_PICTURE, TILE},
        {{s.x - mark, y - inset, s.z - mark}, {s.x + mark, y + inset, s.z + mark}, MARK_PICTURE, 2 * mark},
        {{x0, y - inset, LEVEL17_FINISH.z - mark}, {x1, y + inset, LEVEL17_FINISH.z + mark}, MARK_PICTURE, 2 * mark},
    };
}

// Each leg's trigger across the run and its chaser's path, a point every
// two units (chase "chase_NN_").
static std::vector<NamedSpline> ChaseSplines(void)
{
    const KHVEC &s = LEVEL17_START;
    std::vector<NamedSpline> splines;
    for (int c = 0; c < LEVEL17_CHASES; c++) {
        char prefix[16];
        snprintf(prefix, sizeof prefix, "chase_%.2i_", c);
        const float w = LEVEL17_HALF_WIDTH, z = LEVEL17_TRIGGER_Z[c];
        splines.push_back({std::string(prefix) + "trigger", {{s.x - w, s.y, z}, {s.x + w, s.y, z}}});
        NamedSpline path = {std::string(prefix) + "00", {}};
        for (float pz = LEVEL17_PATH_FROM_Z[c]; pz <= LEVEL17_PATH_TO_Z[c] + 0.01f; pz += 2.0f)
            path.points.push_back({s.x, s.y, pz});
        splines.push_back(path);
    }
    return splines;
}

// Little-endian as the console writes; every crate a group of its own.
struct CrateOut {
    std::string bytes;
    template <typename T> void Put(T value) { bytes.append((const char *)&value, sizeof value); }
};

static std::string CrateFile(void)
{
    const KHVEC &s = LEVEL17_START;
    struct Placed {
        float x, z;
        int type;
    };
    const Placed crates[] = {
        {1.5f, 10.0f, CRATE_PLAIN},  {-1.5f, 13.0f, CRATE_PLAIN}, {0.0f, 24.0f, CRATE_PLAIN},
        {2.5f, LEVEL17_CHECKPOINT_Z, CRATE_CHECKPOINT},             {-1.0f, 44.0f, CRATE_PLAIN},
        {1.0f, 50.0f, CRATE_LIFE},
    };
    CrateOut out;
    out.Put<int>(CRATE_FILE_VERSION);
    out.Put<short>((short)(sizeof crates / sizeof crates[0]));
    short index = 0;
    for (const Placed &c : crates) {
        KHVEC corner = {s.x + c.x - CRATE_HALF, s.y, s.z + c.z - CRATE_HALF};
        out.Put(corner);
        out.Put<short>(index++);
        out.Put<short>(1);
        out.Put<unsigned short>(0);
        out.Put(corner);
        out.Put(s.y);
        for (int cell = 0; cell < 3; cell++)
            out.Put<short>(0);
        const signed char types[4] = {(signed char)c.type, (signed char)c.type, -1, -1};
        for (signed char t : types)
            out.Put(t);
        for (int n = 0; n < 7; n++) // six neighbours and the link: none
            out.Put<short>(-1);
    }
    return out.bytes;
}

bool WriteLevel17(const std::string &disc)
{
    const KHVEC &s = LEVEL17_START;
    std::vector<NamedSpline> splines = {
        {"start_finish", {s, LEVEL17_FINISH, {s.x, LEVEL17_SAFE_Y, s.z}}},
    };
    const float camera_behind = 6.0f, camera_above = 3.5f;
    for (const NamedSpline &rail :
         StraightRail(s.x, s.y, LEVEL17_NEAR_Z, LEVEL17_FAR_Z, LEVEL17_HALF_WIDTH, camera_behind, camera_above))
        splines.push_back(rail);
    for (const NamedSpline &chase : ChaseSplines())
        splines.push_back(chase);
    const std::vector<ScenePicture> pictures = {
        {PATTERN_NOISE, {0x28, 0x24, 0x30}, {0x88, 0x80, 0x98}},
        {PATTERN_BRICKS, {0x30, 0x18, 0x18}, {0xA0, 0x70, 0x60}},
        {PATTERN_CHECKS, {0x20, 0x20, 0x20}, {0xF0, 0xE0, 0xC0}},
    };
    const FloorDesc floor = {s.x - LEVEL17_HALF_WIDTH, LEVEL17_NEAR_Z, s.x + LEVEL17_HALF_WIDTH, LEVEL17_FAR_Z, s.y};
    const std::vector<ScenePiece> pieces = {
        {"floor", {0, 0, 0}, {FloorBox(floor, FLOOR_DEPTH, FLOOR_PICTURE, TILE)}},
        {"walls", {0, 0, 0}, WallsAndMarks(floor)},
    };
    std::string scene = SceneryScene(pictures, pieces, splines);
    const std::vector<LightDesc> lights = {
        {0, {s.x, s.y + 4, s.z}, {}, {0x30, 0x30, 0x40}},
        {1, {s.x - 6, s.y + 10, s.z - 4}, {s.x, s.y, s.z + 10}, {0xD0, 0xB0, 0xA0}},
    };
    std::string path = LEVEL17;
    return !scene.empty() && WriteDiscFile(disc, path + ".gsc", scene) &&
           WriteDiscFile(disc, path + ".ter", FloorCollision({floor})) &&
           WriteDiscFile(disc, path + ".brx", FruitFile(Level17Fruit())) &&
           WriteDiscFile(disc, path + ".crt", CrateFile()) && WriteDiscFile(disc, path + ".lgt", LightFile(lights));
}
