/*
 * Lays out level 0 as lists of floors, walls, crates and fruit, written in the course's own
 * coordinates so that the numbers stay round. Every list passes through AllPlaced, which adds
 * LEVEL0_ORIGIN, so callers get positions in the level. Nothing is kept between calls: each one
 * builds its list afresh. Level0FloorY measures against the same slabs the writer gets, so a moved
 * slab moves the floor it reports too.
 */
#include "demogame/disc/lev00.h"

static const float W = LEVEL0_HALF_WIDTH;
static const float CORNER_Z = LEVEL0_CORNER_Z, LEG2_Z = 52.8f, BANK_Z = 54.3f; // the second leg's edges
static const float PIT_Z0 = 35.0f, PIT_Z1 = 38.0f, PIT_Y = 2.0f;
static const float LIFT_Z0 = LEVEL0_LIFT_Z0, LIFT_Z1 = LEVEL0_LIFT_Z1, RAISED_Y = 5.0f + LEVEL0_LIFT_RISE;
static const float WELL_Y = 5.0f - LEVEL0_LIFT_RISE - 0.5f; // clear of the lift's foot
static const float END_X = LEVEL0_END_X;
static const KHVEC &O = LEVEL0_ORIGIN;

static CourseSlab Placed(CourseSlab s)
{
    return {s.name, s.x0 + O.x, s.z0 + O.z, s.x1 + O.x, s.z1 + O.z, s.y0 + O.y, s.y1 + O.y, s.surface};
}

// The facing (nx, nz) is a direction, so it is copied without the origin's shift.
static CourseWall Placed(CourseWall w)
{
    return {w.x0 + O.x, w.z0 + O.z, w.x1 + O.x, w.z1 + O.z, w.y0 + O.y, w.y1 + O.y, w.nx, w.nz};
}

static KHVEC Placed(KHVEC p) { return {p.x + O.x, p.y + O.y, p.z + O.z}; }

template <typename T> static std::vector<T> AllPlaced(const std::vector<T> &local)
{
    std::vector<T> placed;
    for (const T &item : local)
        placed.push_back(Placed(item));
    return placed;
}

std::vector<CourseSlab> Level0Slabs(void)
{
    // The type is spelled out because a braced list gives the template nothing to deduce it from.
    // Slabs that join smoothly repeat each other's edge height: the slope ends at 6, where the
    // crate run starts. The ramp's lip at 7 stands 2 above the landing.
    return AllPlaced<CourseSlab>({
        {"start", -W, 0, W, 8, 10, 10, LEVEL0_SURFACE_GROUND},
        {"deadly", -7, 0, -W, 8, 10, 10, LEVEL0_SURFACE_DEADLY},
        {"slope", -W, 8, W, 20, 10, 6, LEVEL0_SURFACE_GROUND},
        {"crate_run", -W, 20, W, 32, 6, 6, LEVEL0_SURFACE_GROUND},
        {"ramp", -W, 32, W, PIT_Z0, 6, 7, LEVEL0_SURFACE_GROUND},
        {"pit", -W, PIT_Z0, W, PIT_Z1, PIT_Y, PIT_Y, LEVEL0_SURFACE_DEADLY},
        {"landing", -W, PIT_Z1, W, LIFT_Z0, 5, 5, LEVEL0_SURFACE_GROUND},
        // Under the lift, deadly should it ever be open.
        {"well", -W, LIFT_Z0, W, LIFT_Z1, WELL_Y, WELL_Y, LEVEL0_SURFACE_DEADLY},
        {"raised", -W, LIFT_Z1, W, CORNER_Z, RAISED_Y, 5, LEVEL0_SURFACE_GROUND},
        {"second_leg", END_X, CORNER_Z, W, LEG2_Z, 5, 5, LEVEL0_SURFACE_GROUND},
        {"bank", END_X, LEG2_Z, W, BANK_Z, 5, 6.5f, LEVEL0_SURFACE_GROUND},
    });
}

std::vector<CourseWall> Level0Walls(void)
{
    // These span 14, more than Level0WallShown's limit of 10; the short faces below span 5, 3 and
    // 1.5.
    const float low = 0.0f, high = 14.0f;
    return AllPlaced<CourseWall>({
        {W, 0, W, BANK_Z, low, high, -1, 0},
        {-W, 8, -W, CORNER_Z, low, high, 1, 0},
        {-7, 8, -W, 8, low, high, 0, -1},
        {-7, 0, -7, 8, low, high, 1, 0},
        {-7, 0, W, 0, low, high, 0, 1},
        {END_X, CORNER_Z, -W, CORNER_Z, low, high, 0, 1},
        {END_X, BANK_Z, W, BANK_Z, low, high, 0, -1},
        {END_X, CORNER_Z, END_X, BANK_Z, low, high, 1, 0},
        // The finish's bay: the bank closed beside it.
        {END_X, LEVEL0_BAY_Z, END_X + LEVEL0_BAY_LENGTH, LEVEL0_BAY_Z, low, high, 0, -1},
        {END_X + LEVEL0_BAY_LENGTH, LEVEL0_BAY_Z, END_X + LEVEL0_BAY_LENGTH, BANK_Z, low, high, 1, 0},
        // The pit's sides under the ramp's lip and the landing's edge.
        {-W, PIT_Z0, W, PIT_Z0, PIT_Y, 7, 0, 1},
        {-W, PIT_Z1, W, PIT_Z1, PIT_Y, 5, 0, -1},
        // The raised run's edge, which the lift's top meets when up.
        {-W, LIFT_Z1, W, LIFT_Z1, 5, RAISED_Y, 0, -1},
    });
}

float Level0WallShown(const CourseWall &wall)
{
    const float floor_face = 10.0f, shown = 0.8f, kerb = 0.15f;
    if (wall.y1 - wall.y0 < floor_face)
        return 0.0f; // the pit's sides and the raised run's edge
    // This is the facing's dot product with (1, -1), the camera's side: a wall facing (0, -1)
    // gives 1 and shows 0.8, one facing (-1, 0) gives -1 and is a kerb.
    return wall.nx - wall.nz < 0 ? kerb : shown;
}

std::vector<KHVEC> Level0Crates(void)
{
    std::vector<KHVEC> crates;
    for (float z : {24.0f, 28.0f})
        for (float x : {-0.75f, 0.0f, 0.75f})
            crates.push_back({x, 6.25f, z});
    return AllPlaced(crates);
}

std::vector<KHVEC> Level0Fruit(void)
{
    std::vector<KHVEC> fruit;
    // The slab's slope worked by hand, plus 0.5: heights 9.5, 8.5 and 7.5. Change it along with
    // the "slope" slab.
    for (float z = 11; z <= 17; z += 3)
        fruit.push_back({0, 10 - 4 * (z - 8) / 12 + 0.5f, z}); // down the slope
    fruit.push_back({0, 5.5f, 39.5f});
    for (float z : {46.0f, 49.0f}) // down the raised run
        fruit.push_back({0, RAISED_Y - (RAISED_Y - 5) * (z - LIFT_Z1) / (CORNER_Z - LIFT_Z1) + 0.5f, z});
    for (float x = -6; x >= -22; x -= 4)
        fruit.push_back({x, 5.5f, 51.4f});
    return AllPlaced(fruit);
}

// Takes a place in the level, not about the origin. Edges count as inside, so where ramp and pit
// meet the ramp's 7 wins over the pit's 2. The lift is no slab: over its well this gives the
// well's floor.
float Level0FloorY(float x, float z)
{
    float best = -1000.0f;
    for (const CourseSlab &s : Level0Slabs()) {
        if (x < s.x0 || x > s.x1 || z < s.z0 || z > s.z1)
            continue;
        float y = s.y0 + (s.y1 - s.y0) * (z - s.z0) / (s.z1 - s.z0);
        if (y > best)
            best = y;
    }
    return best;
}
