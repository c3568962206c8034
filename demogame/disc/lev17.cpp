// Level 17: a long walled run at dusk with its chase: three trigger lines
// across the run, each starting one chaser along its line behind the
// player (the chained table of the level row), pillars each chaser topples
// as it passes, crates and fruit in the chasers' way, a checkpoint crate
// between the second and third legs, the start and finish, the rail with
// its camera line, and a light set.
#include "demogame/crate.h"
#include "demogame/crate_type.h"
#include "demogame/disc/disc.h"
#include "demogame/disc/lev17.h"
#include "demogame/disc/levelfiles.h"
#include "demogame/disc/scenery.h"
#include "demogame/surface.h"
#include "kh3d/khanim.h"
#include "khcore/khfile.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

static const char *const LEVEL17 = "levels\\a\\lev17\\lev17";

enum { FLOOR_PICTURE, WALL_PICTURE, MARK_PICTURE, PILLAR_PICTURE };

static const float FLOOR_DEPTH = 0.5f, TILE = 2.0f, FRUIT_LIFT = 0.5f, SLICE = 4.0f;

// Fruit along the middle, clear of the checkpoint crate, and a piece on the
// chasers' line in each leg for its chaser to knock aside.
static std::vector<KHVEC> Level17Fruit(void)
{
    std::vector<KHVEC> fruit;
    const KHVEC &s = LEVEL17_START;
    for (float z = 6.0f; z < LEVEL17_FINISH.z - 2.0f; z += 4.0f)
        if (std::fabs(z - LEVEL17_CHECKPOINT_Z) > 1.0f)
            fruit.push_back({s.x, s.y + FRUIT_LIFT, z});
    for (float z : {7.0f, 17.0f, 37.0f})
        fruit.push_back({s.x + LEVEL17_CHASER_X, s.y + FRUIT_LIFT, z});
    return fruit;
}

// Walls along the run, closed at both ends.
static std::vector<SceneBox> Walls(const FloorDesc &floor)
{
    const float y = floor.y, x0 = floor.x0, x1 = floor.x1, z0 = floor.z0, z1 = floor.z1;
    const float top = y + 3.0f, t = 0.5f, depth = FLOOR_DEPTH;
    return {
        {{x0 - t, y - depth, z0 - t}, {x0, top, z1 + t}, WALL_PICTURE, TILE},
        {{x1, y - depth, z0 - t}, {x1 + t, top, z1 + t}, WALL_PICTURE, TILE},
        {{x0, y - depth, z0 - t}, {x1, top, z0}, WALL_PICTURE, TILE},
        {{x0, y - depth, z1}, {x1, top, z1 + t}, WALL_PICTURE, TILE},
    };
}

// The start and the finish marked on the floor.
static std::vector<SceneBox> Marks(const FloorDesc &floor)
{
    const KHVEC &s = LEVEL17_START;
    const float y = floor.y, mark = 1.0f, inset = 0.01f;
    return {
        {{s.x - mark, y - inset, s.z - mark}, {s.x + mark, y + inset, s.z + mark}, MARK_PICTURE, 2 * mark},
        FinishGateMark(LEVEL17_FINISH, y, MARK_PICTURE),
    };
}

// Low, so that the camera, ahead looking back, sees the hero over it.
static std::vector<SceneBox> Gate(const FloorDesc &floor)
{
    const float height = 1.0f;
    return FinishGate({LEVEL17_FINISH, LEVEL17_HALF_WIDTH, floor.y - FLOOR_DEPTH, floor.y + height, WALL_PICTURE, TILE});
}

static std::string PillarName(int leg, char side)
{
    char name[16];
    snprintf(name, sizeof name, "pillar_%i%c", leg, side);
    return name;
}

// Each leg's trigger across the run and its chaser's path, a point every
// two units (chase "chase_NN_"); its event line naming the two pillars it
// topples (names split at "x"), and its misc line where the chaser skids.
static std::vector<NamedSpline> ChaseSplines(void)
{
    const KHVEC &s = LEVEL17_START;
    const float w = LEVEL17_HALF_WIDTH;
    auto across = [&](float z) { return std::vector<KHVEC>{{s.x - w, s.y, z}, {s.x + w, s.y, z}}; };
    std::vector<NamedSpline> splines;
    for (int c = 0; c < LEVEL17_CHASES; c++) {
        char prefix[16];
        snprintf(prefix, sizeof prefix, "chase_%.2i_", c);
        splines.push_back({std::string(prefix) + "trigger", across(LEVEL17_TRIGGER_Z[c])});
        NamedSpline path = {std::string(prefix) + "00", {}};
        for (float pz = LEVEL17_PATH_FROM_Z[c]; pz <= LEVEL17_PATH_TO_Z[c] + 0.01f; pz += 2.0f)
            path.points.push_back({s.x + LEVEL17_CHASER_X, s.y, pz});
        splines.push_back(path);
        splines.push_back({std::string(prefix) + "trigger_event_00_" + PillarName(c, 'a') + "x" + PillarName(c, 'b'),
                           across(LEVEL17_EVENT_Z[c])});
        splines.push_back({std::string(prefix) + "trigger_misc_00",
                           across(LEVEL17_PATH_TO_Z[c] - LEVEL17_SKID_BEFORE_END)});
    }
    return splines;
}

// A pillar's fall about z through `angle` radians over a second at 30 frames
// a second, gathering speed. The instance's matrix turns points as row
// vectors, so a positive angle carries the pillar's top from +y towards -x.
static std::string ToppleClip(float angle)
{
    enum { KEYS = 3 };
    const float times[KEYS] = {1, 21, 31}, values[KEYS] = {0, 0.3f * angle, angle};
    KHANIMDATA *data = KhAnimDataCreate(1);
    data->end_time = times[KEYS - 1];
    data->chunks[0] = KhAnimDataChunkCreate(1);
    KHANIMCURVESET *set = KhAnimCurveSetCreate(KHANIM_JOINT_CHANNELS);
    set->flags = KHANIMSET_ROTATE;
    const float constants[KHANIM_JOINT_CHANNELS] = {0, 0, 0, 0, 0, 0, 1, 1, 1};
    memcpy(set->constants, constants, sizeof constants);
    const unsigned int curve_marker = 0x7F7FFFFF;
    memcpy(&set->constants[KHANIM_ROTATE + 2], &curve_marker, sizeof curve_marker);
    KHANIMCURVE *curve = KhAnimCurveCreate(KEYS);
    curve->mask = 0;
    for (int k = 0; k < KEYS; k++) {
        curve->mask |= 1u << (int)(times[k] - 1);
        curve->keys[k] = {times[k], k + 1 < KEYS ? 1.0f / (times[k + 1] - times[k]) : 0.0f, 0.0f, values[k]};
    }
    set->curves[KHANIM_ROTATE + 2] = curve;
    data->chunks[0]->sets[0] = set;
    KHFILE file = KhFileOpen("topple.ani", KHFILE_WRITE);
    KhAnimDataWrite(file, data);
    KhFileClose(file);
    KhAnimDataDestroy(data);
    return WorkFileBytes("topple.ani");
}

// A pillar about its foot.
static const KHVEC PILLAR_LO = {-0.3f, 0.0f, -0.3f}, PILLAR_HI = {0.3f, LEVEL17_PILLAR_HEIGHT, 0.3f};

// Two pillars beyond each leg's event line, either side of the run, each
// falling about its foot inwards across the run, into the chaser's way,
// when the leg's chaser passes.
static std::vector<ScenePiece> Pillars(void)
{
    const KHVEC &s = LEVEL17_START;
    const float fall = 1.45f;
    const std::string towards_minus_x = ToppleClip(fall), towards_plus_x = ToppleClip(-fall);
    const std::vector<SceneBox> boxes = {{PILLAR_LO, PILLAR_HI, PILLAR_PICTURE, 1.0f}};
    std::vector<ScenePiece> pillars;
    for (int c = 0; c < LEVEL17_CHASES; c++) {
        const float z = LEVEL17_EVENT_Z[c] + LEVEL17_PILLAR_BEYOND;
        pillars.push_back({PillarName(c, 'a'), {s.x + LEVEL17_PILLAR_X, s.y, z}, boxes, towards_minus_x});
        pillars.push_back({PillarName(c, 'b'), {s.x - LEVEL17_PILLAR_X, s.y, z}, boxes, towards_plus_x});
    }
    return pillars;
}

// Each pillar solid as it stands and as it lies: a platform turning with
// its instance, closed at its foot too, which ends up facing the wall.
// The chasers run their paths through it, as they meet no collision.
static std::vector<TerRecordDesc> PillarCollision(const std::vector<ScenePiece> &pillars, int first_instance)
{
    std::vector<TerPolyDesc> polys = BoxCollision(PILLAR_LO, PILLAR_HI);
    const KHVEC &lo = PILLAR_LO, &hi = PILLAR_HI;
    TerPolyDesc foot;
    foot.v[0] = {lo.x, lo.y, lo.z};
    foot.v[1] = {hi.x, lo.y, lo.z};
    foot.v[2] = {lo.x, lo.y, hi.z};
    foot.v[3] = {hi.x, lo.y, hi.z};
    foot.surface = SURFACE_GROUND;
    polys.push_back(foot);
    std::vector<TerRecordDesc> records;
    for (size_t k = 0; k < pillars.size(); k++) {
        TerRecordDesc record = TerPiece(polys, pillars[k].pos, TER_PLATFORM);
        record.inst = (unsigned short)(first_instance + (int)k);
        record.flags = TERR_FLAG_ROTATES;
        records.push_back(record);
    }
    return records;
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
    // Two on the chasers' line for the first two chasers to break; the
    // checkpoint in the middle, the player's way.
    const float chasers = LEVEL17_CHASER_X;
    const Placed crates[] = {
        {chasers, 10.0f, CRATE_PLAIN}, {-2.5f, 13.0f, CRATE_PLAIN}, {chasers, 24.0f, CRATE_PLAIN},
        {0.0f, LEVEL17_CHECKPOINT_Z, CRATE_CHECKPOINT},                {-2.5f, 44.0f, CRATE_PLAIN},
        {-2.5f, 50.0f, CRATE_LIFE},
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

static std::vector<SceneBox> Solid(const FloorDesc &floor)
{
    std::vector<SceneBox> solid = Walls(floor);
    for (const SceneBox &box : Gate(floor))
        solid.push_back(box);
    return solid;
}

bool WriteLevel17(const std::string &disc)
{
    const KHVEC &s = LEVEL17_START;
    std::vector<NamedSpline> splines = {
        {"start_finish", {s, LEVEL17_FINISH, {s.x, LEVEL17_SAFE_Y, s.z}}},
    };
    // The camera runs ahead of the player looking back, so the chasers and
    // what they topple are in view; near the finish it waits short of the
    // far wall, in front of it, as the player runs up to it.
    const float camera_behind = -6.0f, camera_above = 3.5f, camera_clear = 1.0f;
    for (NamedSpline rail :
         StraightRail(s.x, s.y, LEVEL17_NEAR_Z, LEVEL17_FAR_Z, LEVEL17_HALF_WIDTH, camera_behind, camera_above)) {
        if (rail.name.rfind("weecam_mid_", 0) == 0)
            for (KHVEC &point : rail.points)
                point.z = std::fmin(point.z, LEVEL17_FAR_Z - camera_clear);
        splines.push_back(rail);
    }
    for (const NamedSpline &chase : ChaseSplines())
        splines.push_back(chase);
    const std::vector<ScenePicture> pictures = {
        {PATTERN_NOISE, {0x28, 0x24, 0x30}, {0x88, 0x80, 0x98}},
        {PATTERN_BRICKS, {0x30, 0x18, 0x18}, {0xA0, 0x70, 0x60}},
        {PATTERN_CHECKS, {0x20, 0x20, 0x20}, {0xF0, 0xE0, 0xC0}},
        {PATTERN_NOISE, {0x50, 0x48, 0x40}, {0xC8, 0xC0, 0xB0}},
    };
    const FloorDesc floor = {s.x - LEVEL17_HALF_WIDTH, LEVEL17_NEAR_Z, s.x + LEVEL17_HALF_WIDTH, LEVEL17_FAR_Z, s.y};
    std::vector<ScenePiece> pieces = PiecesAlongRun("floor", {FloorBox(floor, FLOOR_DEPTH, FLOOR_PICTURE, TILE)}, SLICE);
    std::vector<SceneBox> walls_and_marks = Walls(floor);
    for (const SceneBox &mark : Marks(floor))
        walls_and_marks.push_back(mark);
    for (const std::vector<ScenePiece> &more :
         {PiecesAlongRun("walls", walls_and_marks, SLICE), {{"gate", {0, 0, 0}, Gate(floor)}}})
        pieces.insert(pieces.end(), more.begin(), more.end());
    const std::vector<ScenePiece> pillars = Pillars();
    const int first_pillar = (int)pieces.size(); // the converter makes piece k instance k
    pieces.insert(pieces.end(), pillars.begin(), pillars.end());
    std::vector<TerRecordDesc> collision = {TerPiece(FloorAndWallsPolys(floor, Solid(floor)))};
    for (const TerRecordDesc &pillar : PillarCollision(pillars, first_pillar))
        collision.push_back(pillar);
    std::string scene = SceneryScene(pictures, pieces, splines);
    const std::vector<LightDesc> lights = {
        {0, {s.x, s.y + 4, s.z}, {}, {0x30, 0x30, 0x40}},
        {1, {s.x - 6, s.y + 10, s.z - 4}, {s.x, s.y, s.z + 10}, {0xD0, 0xB0, 0xA0}},
    };
    std::string path = LEVEL17;
    return !scene.empty() && WriteDiscFile(disc, path + ".gsc", scene) &&
           WriteDiscFile(disc, path + ".ter", TerFileBytes(collision)) &&
           WriteDiscFile(disc, path + ".brx", FruitFile(Level17Fruit())) &&
           WriteDiscFile(disc, path + ".crt", CrateFile()) && WriteDiscFile(disc, path + ".lgt", LightFile(lights));
}
