// Level 12: the second hero's shorter course in the fog, in a look of its
// own (blue stone, rings, a cold light): a walled run along +z with a step
// to climb, crates, creatures that fly, run and stalk, fruit, start and
// finish, its rail and camera line, and the attract mode's recorded run.
#include "demogame/crate_type.h"
#include "demogame/disc/beside.h"
#include "demogame/disc/course.h"
#include "demogame/disc/disc.h"
#include "demogame/disc/levelfiles.h"
#include "demogame/disc/scenery.h"

static const char *const LEVEL12 = "levels\\a\\lev12\\lev12";

enum { FLOOR_PICTURE, WALL_PICTURE, MARK_PICTURE, STEP_PICTURE };

static const float FLOOR_DEPTH = 1.0f, TILE = 2.0f, WALL_HEIGHT = 3.0f, WALL_THICKNESS = 0.5f, SLICE = 4.0f;
// Places along the run are given from the start.
static float Along(float z) { return LEVEL12_START.z + z; }
// Given in the level's z, unlike the crates' places, which On shifts itself.
static const float STEP_NEAR_Z = Along(20.0f), STEP_FAR_Z = Along(24.0f), STEP_HEIGHT = 0.5f;

// The one rectangle that the walls, gate, step and collision are all measured from, so a change to
// the run's width or ends carries through to them together.
static FloorDesc Floor(void)
{
    const KHVEC &s = LEVEL12_START;
    return {s.x - LEVEL12_HALF_WIDTH, LEVEL12_NEAR_Z, s.x + LEVEL12_HALF_WIDTH, LEVEL12_FAR_Z, s.y};
}

// The walls stand outside the floor's rectangle, leaving its full width to the run. The side walls
// reach past both ends by the wall's thickness and so fill the corners; the end walls span just
// the floor's width and don't overlap them.
static std::vector<SceneBox> Walls(void)
{
    const FloorDesc f = Floor();
    const float t = WALL_THICKNESS, bottom = f.y - FLOOR_DEPTH, top = f.y + WALL_HEIGHT;
    return {
        {{f.x0 - t, bottom, f.z0 - t}, {f.x0, top, f.z1 + t}, WALL_PICTURE, TILE},
        {{f.x1, bottom, f.z0 - t}, {f.x1 + t, top, f.z1 + t}, WALL_PICTURE, TILE},
        {{f.x0, bottom, f.z0 - t}, {f.x1, top, f.z0}, WALL_PICTURE, TILE},
        {{f.x0, bottom, f.z1}, {f.x1, top, f.z1 + t}, WALL_PICTURE, TILE},
    };
}

static std::vector<SceneBox> Gate(void)
{
    const FloorDesc f = Floor();
    return FinishGate({LEVEL12_FINISH, LEVEL12_HALF_WIDTH, f.y - FLOOR_DEPTH, f.y + WALL_HEIGHT, WALL_PICTURE, TILE});
}

// It spans the run from wall to wall, so there is no way round it on the floor.
static SceneBox Step(void)
{
    const FloorDesc f = Floor();
    return {{f.x0, f.y - FLOOR_DEPTH, STEP_NEAR_Z}, {f.x1, f.y + STEP_HEIGHT, STEP_FAR_Z}, STEP_PICTURE, TILE};
}

// The floor is a single quad; walls, step and gate go in as boxes from the same functions that
// WriteLevel12 draws them with, so what is seen and what is solid stay in step. The marks are left
// out, being drawn only.
static std::string Collision(void)
{
    const FloorDesc f = Floor();
    std::vector<TerPolyDesc> polys = {GroundQuad(f.x0, f.z0, f.x1, f.z1, f.y)};
    std::vector<SceneBox> solid = Walls();
    solid.push_back(Step());
    for (const SceneBox &box : Gate())
        solid.push_back(box);
    for (const SceneBox &box : solid)
        for (const TerPolyDesc &poly : BoxCollision(box))
            polys.push_back(poly);
    return TerFileBytes({TerPiece(polys)});
}

// Turns a crate's centre, dx across and z on from the start, into its base corner: On(0, 6) lies
// 0.25 to the side and 5.75 along. The height is the run's floor, so a stack placed between 20 and
// 24 would sit inside the step.
static KHVEC On(float dx, float z) { return {LEVEL12_START.x + dx - 0.25f, LEVEL12_START.y, Along(z) - 0.25f}; }

static std::vector<CourseCrateStack> Crates(void)
{
    return {
        {On(0, 6), {Crate(0, 0, 0, CRATE_PLAIN)}},
        {On(-1.5f, 9), {Crate(0, 0, 0, CRATE_QUESTION), Crate(0, 1, 0, CRATE_PLAIN)}},
        {On(1.5f, 12), {Crate(0, 0, 0, CRATE_BOUNCY)}},
        {On(0, 15), {Crate(0, 0, 0, CRATE_CHECKPOINT)}},
        {On(-2, 30), {Crate(0, 0, 0, CRATE_PLAIN), Crate(1, 0, 0, CRATE_TNT), Crate(2, 0, 0, CRATE_PLAIN)}},
        {On(2, 34), {Crate(0, 0, 0, CRATE_STEEL)}},
        {On(0, 38), {Crate(0, 0, 0, CRATE_MASK)}},
        {On(-2, 44), {Crate(0, 0, 0, CRATE_NITRO)}},
    };
}

// Points are in the level's coordinates. The lizard and the ninja are given the run's floor
// height, so their paths keep beyond the step, which ends at 24; the bat's point is 1.5 above the
// floor.
static std::vector<CourseCreature> Creatures(void)
{
    const float x = LEVEL12_START.x, y = LEVEL12_START.y;
    return {
        {"bat", {{x + 1.5f, y + 1.5f, Along(10)}}},
        {"lizard", {{x - 2, y, Along(26)}, {x + 2, y, Along(28)}}},
        {"ninja stalk", {{x - 2, y, Along(46)}, {x + 2, y, Along(46)}}},
    };
}

static std::vector<KHVEC> Fruit(void)
{
    std::vector<KHVEC> fruit;
    const KHVEC &s = LEVEL12_START;
    // On the middle line from 2 to 5, ending 0.75 short of the first crate's near face at 5.75.
    for (int i = 0; i < 5; i++)
        fruit.push_back({s.x, s.y + 0.5f, Along(2.0f + 0.75f * (float)i)});
    // From 40 to 43, to the side away from the nitro crate at 44.
    for (int i = 0; i < 4; i++)
        fruit.push_back({s.x + 1.0f, s.y + 0.5f, Along(40.0f + 1.0f * (float)i)});
    return fruit;
}

// The attract run: straight ahead up to the first crate.
static std::string AttractRun(void)
{
    // Counts of pad records: 30 at rest, then 140 with the stick pushed, 170 in all.
    enum { STAND = 30, RUN = 140 };
    std::vector<std::string> frames(STAND, PadRecord(0));
    frames.insert(frames.end(), RUN, PadRecord(0, 0, 127));
    return DemoFile(frames);
}

// Gathers the splines, pictures and pieces first, since the scene is made from all three, then
// writes the level's files. The same pieces and splines go on to WriteLevel12Beside, so both must
// be complete by then.
bool WriteLevel12(const std::string &disc)
{
    const KHVEC &s = LEVEL12_START;
    // Three points told apart by their order alone: the start, the finish, and one whose y carries
    // the safe height while its x and z repeat the start's.
    std::vector<NamedSpline> splines = {{"start_finish", {s, LEVEL12_FINISH, {s.x, LEVEL12_SAFE_Y, s.z}}}};
    for (const NamedSpline &rail :
         CameraLineFrom(StraightRail(s.x, s.y, LEVEL12_NEAR_Z, LEVEL12_FAR_Z, LEVEL12_HALF_WIDTH, 5.0f, 2.5f),
                        LEVEL12_NEAR_Z + COURSE_CAMERA_INSIDE))
        splines.push_back(rail);
    // The order must follow the picture enum at the top, as the boxes name their picture by its
    // number: STEP_PICTURE is 3, the noise at the end.
    const std::vector<ScenePicture> pictures = {
        {PATTERN_CHECKS, {0x10, 0x18, 0x30}, {0x50, 0x60, 0x90}},
        {PATTERN_BRICKS, {0x18, 0x18, 0x28}, {0x70, 0x78, 0xA0}},
        {PATTERN_RINGS, {0x20, 0x20, 0x20}, {0xE0, 0xE0, 0xF0}},
        {PATTERN_NOISE, {0x20, 0x30, 0x48}, {0x60, 0x88, 0xB0}},
    };
    const FloorDesc f = Floor();
    const float mark = 1.0f, inset = 0.01f;
    // Each mark is a thin slab; the start's top is 0.01 above the floor, since faces at the same
    // height would flicker through each other.
    const std::vector<SceneBox> marks = {
        {{s.x - mark, s.y - inset, s.z - mark}, {s.x + mark, s.y + inset, s.z + mark}, MARK_PICTURE, 2 * mark},
        FinishGateMark(LEVEL12_FINISH, s.y, MARK_PICTURE),
    };
    std::vector<ScenePiece> pieces = PiecesAlongRun("floor", {FloorBox(f, FLOOR_DEPTH, FLOOR_PICTURE, TILE)}, SLICE);
    // The step and the gate go in whole with a zero position, because their boxes are already in
    // the level's coordinates.
    for (const std::vector<ScenePiece> &more :
         {PiecesAlongRun("walls", Walls(), SLICE), {{"steps", {0, 0, 0}, {Step()}}}, {{"gate", {0, 0, 0}, Gate()}},
          PiecesAlongRun("marks", marks, SLICE), Level12BesidePieces(WALL_PICTURE, STEP_PICTURE)})
        pieces.insert(pieces.end(), more.begin(), more.end());
    std::string scene = SceneryScene(pictures, pieces, splines);
    const std::vector<LightDesc> lights = {
        {0, {s.x, s.y + 4, s.z}, {}, {0x20, 0x24, 0x38}},
        {1, {s.x - 5, s.y + 12, s.z - 6}, {s.x, s.y, s.z + 10}, {0x90, 0xA0, 0xD0}},
    };
    std::string path = LEVEL12;
    // An empty scene counts as failure and stops before anything is written. After that the first
    // write that fails ends the chain, leaving the files before it on the disc and the later ones
    // unwritten.
    return !scene.empty() && WriteDiscFile(disc, path + ".gsc", scene) &&
           WriteDiscFile(disc, path + ".ter", Collision()) &&
           WriteDiscFile(disc, path + ".crt", CourseCrateFile(Crates())) &&
           WriteDiscFile(disc, path + ".ai", CourseAIFile(Creatures())) &&
           WriteDiscFile(disc, path + ".brx", FruitFile(Fruit())) && WriteDiscFile(disc, path + ".lgt", LightFile(lights)) &&
           WriteDiscFile(disc, path + ".pad", AttractRun()) && WriteLevel12Beside(disc, path, pieces, splines);
}
