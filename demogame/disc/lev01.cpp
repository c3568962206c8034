// Level 1: a walled course along +z from the fixed start to the finish: a
// lift behind the start up to a shelf, a gap to jump, a ledge to climb, a
// pit crossed on a turtle's back, crates of every kind a play level uses,
// creatures that walk, chase, dive, ferry and throw, rows of fruit, the
// mask, a checkpoint, the bonus yard with its transporters, the rails with
// their camera lines behind and above, a light set and the attract mode's
// recorded run.
#include "demogame/crate_type.h"
#include "demogame/disc/beside.h"
#include "demogame/disc/course.h"
#include "demogame/disc/disc.h"
#include "demogame/disc/levelfiles.h"
#include "demogame/disc/lift.h"
#include "demogame/disc/scenery.h"

static const char *const LEVEL1 = "levels\\a\\lev01\\lev01";

enum { FLOOR_PICTURE, WALL_PICTURE, MARK_PICTURE, LEDGE_PICTURE, PIT_PICTURE };
enum { SURFACE_DEADLY = 4 };

static const float FLOOR_DEPTH = 0.5f, TILE = 2.0f, WALL_THICKNESS = 0.5f;
// The ledge across the run that the hero climbs onto and jumps down from.
static const float LEDGE_NEAR_Z = -6.0f, LEDGE_FAR_Z = 2.0f, LEDGE_HEIGHT = 0.6f;
// The gap's floor, deadly: a hero who falls in dies there. Without ground
// below, the hero could not step over the gap's edge at all.
static const float PIT_DEPTH = 3.0f;

// The attract run: a moment standing, then the stick straight ahead through
// the fruit, let go short of the first crate (a replay that finished the
// level would go on to the hub, not back to the titles).
static std::string AttractRun(void)
{
    enum { STAND = 30, RUN = 170 };
    std::vector<std::string> frames(STAND, PadRecord(0));
    frames.insert(frames.end(), RUN, PadRecord(0, 0, 127));
    return DemoFile(frames);
}

// The floors either side of the gap and of the ferry's pit.
static std::vector<FloorDesc> Floors(void)
{
    const float x0 = LEVEL1_START.x - LEVEL1_HALF_WIDTH, x1 = LEVEL1_START.x + LEVEL1_HALF_WIDTH, y = LEVEL1_START.y;
    return {{x0, LEVEL1_NEAR_Z, x1, LEVEL1_GAP_NEAR_Z, y},
            {x0, LEVEL1_GAP_FAR_Z, x1, LEVEL1_FERRY_GAP_NEAR_Z, y},
            {x0, LEVEL1_FERRY_GAP_FAR_Z, x1, LEVEL1_FAR_Z, y}};
}

// Walls along the run and across both ends, standing from below the gap.
static std::vector<SceneBox> Walls(void)
{
    const float x0 = LEVEL1_START.x - LEVEL1_HALF_WIDTH, x1 = LEVEL1_START.x + LEVEL1_HALF_WIDTH;
    const float z0 = LEVEL1_NEAR_Z, z1 = LEVEL1_FAR_Z, t = WALL_THICKNESS;
    const float bottom = LEVEL1_START.y - 4.0f, top = LEVEL1_START.y + LEVEL1_WALL_HEIGHT;
    return {
        {{x0 - t, bottom, z0 - t}, {x0, top, z1 + t}, WALL_PICTURE, TILE},
        {{x1, bottom, z0 - t}, {x1 + t, top, z1 + t}, WALL_PICTURE, TILE},
        {{x0, bottom, z0 - t}, {x1, top, z0}, WALL_PICTURE, TILE},
        {{x0, bottom, z1}, {x1, top, z1 + t}, WALL_PICTURE, TILE},
    };
}

// Its slanting walls begin over the last pit's far end: like the course's
// walls they stand from below it.
static std::vector<SceneBox> Gate(void)
{
    return FinishGate({LEVEL1_FINISH, LEVEL1_HALF_WIDTH, LEVEL1_START.y - 4.0f, LEVEL1_START.y + LEVEL1_WALL_HEIGHT,
                       WALL_PICTURE, TILE});
}

static SceneBox Ledge(void)
{
    const float x0 = LEVEL1_START.x - LEVEL1_HALF_WIDTH, x1 = LEVEL1_START.x + LEVEL1_HALF_WIDTH;
    return {{x0, LEVEL1_START.y - FLOOR_DEPTH, LEDGE_NEAR_Z}, {x1, LEVEL1_START.y + LEDGE_HEIGHT, LEDGE_FAR_Z},
            LEDGE_PICTURE, TILE};
}

static const LiftDesc LIFT = {"lift", LEVEL1_LIFT_DOWN, LEVEL1_LIFT_HALF_WIDTH, LEVEL1_LIFT_LENGTH,
                               LEVEL1_LIFT_RISE, 1, LEVEL1_LIFT_TRAVEL, LEVEL1_LIFT_HOLD};

// The shelf the lift rises to, between it and the near wall.
static SceneBox Shelf(void)
{
    const float x0 = LIFT.down.x - LIFT.half_width, x1 = LIFT.down.x + LIFT.half_width;
    return {{x0, LEVEL1_START.y - FLOOR_DEPTH, LEVEL1_NEAR_Z}, {x1, LEVEL1_START.y + LIFT.rise, LIFT.down.z},
            LEDGE_PICTURE, TILE};
}

static std::vector<FloorDesc> PitFloors(void)
{
    const float x0 = LEVEL1_START.x - LEVEL1_HALF_WIDTH, x1 = LEVEL1_START.x + LEVEL1_HALF_WIDTH;
    const float y = LEVEL1_START.y - PIT_DEPTH;
    return {{x0, LEVEL1_GAP_NEAR_Z, x1, LEVEL1_GAP_FAR_Z, y}, {x0, LEVEL1_FERRY_GAP_NEAR_Z, x1, LEVEL1_FERRY_GAP_FAR_Z, y}};
}

static std::vector<SceneBox> Marks(void)
{
    const KHVEC &s = LEVEL1_START;
    const float y = s.y, mark = 1.0f, inset = 0.01f;
    return {
        {{s.x - mark, y - inset, s.z - mark}, {s.x + mark, y + inset, s.z + mark}, MARK_PICTURE, 2 * mark},
        FinishGateMark(LEVEL1_FINISH, y, MARK_PICTURE),
    };
}

// The bonus yard: its floor, and low walls along its far side and both
// ends; its near side, open above the course's wall, is where the
// transporters come and go.
static std::vector<SceneBox> BonusYard(void)
{
    const float x0 = LEVEL1_BONUS_X - LEVEL1_BONUS_HALF_WIDTH, x1 = LEVEL1_BONUS_X + LEVEL1_BONUS_HALF_WIDTH;
    const float z0 = LEVEL1_BONUS_NEAR_Z, z1 = LEVEL1_BONUS_FAR_Z, y = LEVEL1_BONUS_Y, t = WALL_THICKNESS;
    const float wall_top = y + 1.0f;
    return {
        {{x0, y - FLOOR_DEPTH, z0}, {x1, y, z1}, FLOOR_PICTURE, TILE},
        {{x1, y - FLOOR_DEPTH, z0 - t}, {x1 + t, wall_top, z1 + t}, WALL_PICTURE, TILE},
        {{x0, y - FLOOR_DEPTH, z0 - t}, {x1, wall_top, z0}, WALL_PICTURE, TILE},
        {{x0, y - FLOOR_DEPTH, z1}, {x1, wall_top, z1 + t}, WALL_PICTURE, TILE},
    };
}

// The transporters' look: a slab whose top the hero stands on at the
// platform's place (a hair above it, clear of the floor it sets down on).
static SceneBox TransporterSlab(void)
{
    const float half = 0.5f, depth = LEVEL1_TRANSPORTER_STEP, lift = 0.02f;
    return {{-half, -depth, -half}, {half, lift, half}, MARK_PICTURE, 2 * half};
}

// The bonus rail over the yard, and the paths of the two rides and of the
// camera watching each: in over the course's wall, and out again to set
// the hero down on the run.
static std::vector<NamedSpline> BonusSplines(void)
{
    const float behind = 5.0f, above = 3.0f, high = 5.0f;
    const KHVEC &in_from = LEVEL1_ENTRY_FROM, &in_to = LEVEL1_ENTRY_TO;
    const KHVEC &out_from = LEVEL1_EXIT_FROM, &out_to = LEVEL1_EXIT_TO;
    std::vector<NamedSpline> splines = StraightRail(LEVEL1_BONUS_X, LEVEL1_BONUS_Y, LEVEL1_BONUS_NEAR_Z,
                                                    LEVEL1_BONUS_FAR_Z, LEVEL1_BONUS_HALF_WIDTH, behind, above,
                                                    2.0f, "bonus");
    splines.push_back({"weeplat_in_bonus", {in_from, {in_from.x + 2.0f, in_from.y + high, in_from.z - 1.5f}, in_to}});
    splines.push_back({"weecam_in_bonus",
                       {{in_from.x, in_from.y + above, in_from.z - 2 * behind},
                        {in_to.x, in_to.y + above, in_to.z - behind}}});
    splines.push_back(
        {"weeplat_out_bonus", {out_from, {out_to.x + 3.0f, out_to.y + high + 0.5f, out_from.z - 1.0f}, out_to}});
    splines.push_back({"weecam_out_bonus",
                       {{out_from.x, out_from.y + above, out_from.z - behind},
                        {out_to.x, out_to.y + above, out_to.z - behind}}});
    return splines;
}

// The collision: floors, walls and the ledge as solid boxes, so that the
// gap's edges are walls a hero falling short drops past; and the lift.
static std::string Collision(int lift_instance)
{
    std::vector<TerPolyDesc> polys;
    for (const FloorDesc &f : Floors())
        for (const TerPolyDesc &poly : BoxCollision({f.x0, f.y - PIT_DEPTH, f.z0}, {f.x1, f.y, f.z1}))
            polys.push_back(poly);
    for (const FloorDesc &pit : PitFloors()) {
        TerPolyDesc pit_floor = TerFloorQuad(pit.x0, pit.z0, pit.x1, pit.z1, pit.y);
        pit_floor.surface = SURFACE_DEADLY;
        polys.push_back(pit_floor);
    }
    std::vector<SceneBox> solid = Walls();
    solid.push_back(Ledge());
    solid.push_back(Shelf());
    for (const std::vector<SceneBox> &more : {BonusYard(), Gate()})
        solid.insert(solid.end(), more.begin(), more.end());
    for (const SceneBox &box : solid)
        for (const TerPolyDesc &poly : BoxCollision(box))
            polys.push_back(poly);
    return TerFileBytes({TerPiece(polys), LiftCollision(LIFT, lift_instance)});
}

// A crate's base corner for a centre on the run line offset by dx.
static KHVEC On(float dx, float z) { return {LEVEL1_START.x + dx - 0.25f, LEVEL1_START.y, z - 0.25f}; }

static KHVEC OnBonus(float z) { return {LEVEL1_BONUS_X - 0.25f, LEVEL1_BONUS_Y, z - 0.25f}; }

// Crates along the run in the order the hero meets them: those on the run
// line break on the way; the others stand to the sides.
static std::vector<CourseCrateStack> Crates(void)
{
    CoursePlacedCrate time_crate = {0, 0, 0, -1, CRATE_TIME1};
    CoursePlacedCrate outline_a = {0, 0, 0, CRATE_OUTLINE, CRATE_OUTLINE, CRATE_PLAIN};
    CoursePlacedCrate outline_b = {0, 0, 1, CRATE_OUTLINE, CRATE_OUTLINE, CRATE_PLAIN};
    std::vector<CourseCrateStack> stacks = {
        {On(0, -78), {Crate(0, 0, 0, CRATE_PLAIN)}},
        {On(0, -74), {Crate(0, 0, 0, CRATE_QUESTION)}},
        {On(0, -70), {Crate(0, 0, 0, CRATE_MASK)}},
        {On(0, -66), {Crate(0, 0, 0, CRATE_LIFE)}},
        {On(-2, -64), {Crate(0, 0, 0, CRATE_BOUNCY)}},
        {On(2, -60), {Crate(0, 0, 0, CRATE_ARROW)}},
        {On(2.5f, -57), {Crate(0, 0, 0, CRATE_STEEL_ARROW)}},
        // a stack that falls when its bottom crate breaks
        {On(-2.5f, -56), {Crate(0, 0, 0, CRATE_PLAIN), Crate(0, 1, 0, CRATE_PLAIN), Crate(0, 2, 0, CRATE_QUESTION)}},
        // nitro and TNT among plain crates beside the run, and their exploder
        {On(2.5f, -40),
         {Crate(0, 0, 0, CRATE_PLAIN), Crate(0, 0, 1, CRATE_NITRO), Crate(0, 0, 2, CRATE_PLAIN),
          Crate(0, 0, 3, CRATE_TNT), Crate(0, 0, 4, CRATE_PLAIN)}},
        {On(-2.5f, -31), {Crate(0, 0, 0, CRATE_NITRO_EXPLODER)}},
        {On(0, -24), {Crate(0, 0, 0, CRATE_CHECKPOINT)}},
        // a TNT between plain crates across the line: a spin at it blows the
        // hero up with them; a jump over it sets its fuse
        {On(-0.5f, -16), {Crate(0, 0, 0, CRATE_PLAIN), Crate(1, 0, 0, CRATE_TNT), Crate(2, 0, 0, CRATE_PLAIN)}},
        {On(-2.5f, 6), {Crate(0, 0, 0, CRATE_EXCLAMATION)}},
        {On(2.5f, 6), {outline_a, outline_b}},
        {On(-2.5f, 10), {Crate(0, 0, 0, CRATE_REINFORCED)}},
        {On(2.5f, 12), {Crate(0, 0, 0, CRATE_STEEL)}},
        {On(-2.5f, 14), {time_crate}},
        {On(0, 34), {Crate(0, 0, 0, CRATE_PLAIN), Crate(0, 1, 0, CRATE_PLAIN)}},
        // in the bonus yard, on its line
        {OnBonus(18), {Crate(0, 0, 0, CRATE_BOUNCY)}},
        {OnBonus(21), {Crate(0, 0, 0, CRATE_LIFE)}},
    };
    // The outline crates answer to the exclamation crate before them.
    short exclamation = 0;
    for (size_t s = 0; s < stacks.size(); s++) {
        if (stacks[s].crates[0].type == CRATE_EXCLAMATION)
            break;
        exclamation = (short)(exclamation + stacks[s].crates.size());
    }
    for (CourseCrateStack &stack : stacks)
        for (CoursePlacedCrate &crate : stack.crates)
            if (crate.type == CRATE_OUTLINE)
                crate.link = exclamation;
    return stacks;
}

// A crab that keeps across the run, a parrot that dives at the hero, a
// second crab past the checkpoint, a ninja that springs out beside the run
// and throws its sword across it, a lizard that runs its path, a monkey
// that walks its beat and throws, and the turtle that waits at the near
// edge of the last pit for the hero to land on it and ferries it across.
static std::vector<CourseCreature> Creatures(void)
{
    const float x = LEVEL1_START.x, y = LEVEL1_START.y;
    return {
        {"crab", {{x - 3, y, -61}, {x + 3, y, -61}}},
        {"parrot", {{x + 2, y, -47}}},
        {"crab", {{x - 3, y, -10}, {x + 3, y, -10}}},
        {"ninja sword", {{x, y, 8.5f}, {x + 3, y, 9.5f}}},
        {"lizard", {{x - 3.5f, y, 16}, {x - 2.5f, y, 24}}},
        {"monkey banana", {{x + 3.5f, y, 20}, {x + 3.5f, y, 25.5f}}},
        {"turtle", {{x, y, LEVEL1_FERRY_GAP_NEAR_Z + 0.35f}, {x, y, LEVEL1_FERRY_GAP_FAR_Z - 0.35f}}},
    };
}

static std::vector<KHVEC> Fruit(void)
{
    std::vector<KHVEC> fruit = Level1Fruit();
    for (const KHVEC &piece : Level1BonusFruit())
        fruit.push_back(piece);
    return fruit;
}

bool WriteLevel1(const std::string &disc)
{
    const KHVEC &s = LEVEL1_START;
    std::vector<NamedSpline> splines = {
        {"start_finish", {s, LEVEL1_FINISH, {s.x, LEVEL1_SAFE_Y, s.z}}},
    };
    const float camera_behind = 6.0f, camera_above = 3.0f;
    for (const NamedSpline &rail :
         CameraLineFrom(StraightRail(s.x, s.y, LEVEL1_NEAR_Z, LEVEL1_FAR_Z, LEVEL1_HALF_WIDTH, camera_behind,
                                     camera_above),
                        LEVEL1_NEAR_Z + COURSE_CAMERA_INSIDE))
        splines.push_back(rail);
    for (const NamedSpline &spline : BonusSplines())
        splines.push_back(spline);
    const std::vector<ScenePicture> pictures = {
        {PATTERN_NOISE, {0x40, 0x30, 0x18}, {0xB0, 0x98, 0x60}},
        {PATTERN_BRICKS, {0x38, 0x40, 0x50}, {0xB0, 0xB8, 0xC8}},
        {PATTERN_CHECKS, {0x20, 0x20, 0x20}, {0xF0, 0xF0, 0xE0}},
        {PATTERN_RINGS, {0x30, 0x48, 0x20}, {0x90, 0xC0, 0x70}},
        {PATTERN_NOISE, {0x30, 0x08, 0x04}, {0x90, 0x20, 0x08}},
    };
    std::vector<SceneBox> floor_boxes, pit_boxes;
    for (const FloorDesc &f : Floors())
        floor_boxes.push_back(FloorBox(f, FLOOR_DEPTH, FLOOR_PICTURE, TILE));
    for (const FloorDesc &f : PitFloors())
        pit_boxes.push_back(FloorBox(f, FLOOR_DEPTH, PIT_PICTURE, TILE));
    std::vector<ScenePiece> pieces = {
        {"floor", {0, 0, 0}, floor_boxes},
        {"walls", {0, 0, 0}, Walls()},
        {"gate", {0, 0, 0}, Gate()},
        {"ledges", {0, 0, 0}, {Ledge(), Shelf()}},
        {"pit", {0, 0, 0}, pit_boxes},
        {"marks", {0, 0, 0}, Marks()},
        {"bonus_yard", {0, 0, 0}, BonusYard()},
        {"bonus_plat", LEVEL1_ENTRY_FROM, {TransporterSlab()}},
    };
    for (const ScenePiece &piece : Level1BesidePieces(WALL_PICTURE, MARK_PICTURE, PIT_PICTURE))
        pieces.push_back(piece);
    pieces.push_back(LiftPiece(LIFT, WALL_PICTURE));
    const int lift_instance = (int)pieces.size() - 1; // the converter makes piece k instance k
    std::string scene = SceneryScene(pictures, pieces, splines);
    const std::vector<LightDesc> lights = {
        {0, {s.x, s.y + 4, s.z}, {}, {0x40, 0x38, 0x30}},
        {1, {s.x + 6, s.y + 10, s.z - 4}, {s.x, s.y, s.z + 6}, {0xE0, 0xC8, 0xA0}},
    };
    std::string path = LEVEL1;
    return !scene.empty() && WriteDiscFile(disc, path + ".gsc", scene) &&
           WriteDiscFile(disc, path + ".ter", Collision(lift_instance)) &&
           WriteDiscFile(disc, path + ".crt", CourseCrateFile(Crates())) &&
           WriteDiscFile(disc, path + ".ai", CourseAIFile(Creatures())) &&
           WriteDiscFile(disc, path + ".brx", FruitFile(Fruit())) &&
           WriteDiscFile(disc, path + ".lgt", LightFile(lights)) && WriteDiscFile(disc, path + ".pad", AttractRun()) &&
           WriteLevel1Beside(disc, path, pieces, splines, LiftObject(LIFT));
}
