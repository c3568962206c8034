// Level 0's course for the rolling sphere, shared by the disc program that
// writes it and the tests that read it back: a start pad with deadly ground
// beside it, a slope down to a run of crates, a ramp over a deadly pit, a
// lift up to a run sloping down to a banked turn to the left and a straight
// to the finish against its end wall.
#pragma once

#include "khmath/khvec.h"

#include <vector>

// The course is laid out about its own origin, 2 behind the start's middle
// and 10 below it, then placed so that the start falls on the level's fixed
// start.
constexpr KHVEC LEVEL0_START = {-35.97f, 6.8f, -142.73f};
constexpr KHVEC LEVEL0_ORIGIN = {LEVEL0_START.x, LEVEL0_START.y - 10.0f, LEVEL0_START.z - 2.0f};
constexpr float LEVEL0_HALF_WIDTH = 1.4f; // of the first leg, about the origin's x
// The second leg's near side, where it leaves the first, and its end wall,
// about the origin.
constexpr float LEVEL0_CORNER_Z = 50.0f, LEVEL0_END_X = -30.0f;
// The finish lies in a bay at the second leg's end: the end wall, the
// leg's near wall and a wall closing the bank beside it, which hold the
// ball (radius 0.65) within the finish test's reach (0.75 of the finish in
// x and z) wherever it rolls on the bay's floor; the finish's patch is
// drawn over the part of that floor the ball's foot reaches within it.
constexpr float LEVEL0_BAY_Z = 52.6f, LEVEL0_BAY_LENGTH = 2.5f; // about the origin, from the end wall
constexpr float LEVEL0_FINISH_PATCH = 1.75f;                    // from the end wall
constexpr KHVEC LEVEL0_FINISH = {LEVEL0_ORIGIN.x - 28.9f, LEVEL0_ORIGIN.y + 5.0f, LEVEL0_ORIGIN.z + 51.3f};
constexpr float LEVEL0_SAFE_Y = LEVEL0_ORIGIN.y - 5.0f;
// The ball rolls on plain ground; the ground beside the start and the pit's
// floor are the kind that destroys it.
enum { LEVEL0_SURFACE_GROUND = 0, LEVEL0_SURFACE_DEADLY = 3 };

// A floor of the course over [x0, x1] x [z0, z1]: y0 along its z0 edge
// rising or falling evenly to y1 along its z1 edge.
struct CourseSlab {
    const char *name;
    float x0, z0, x1, z1, y0, y1;
    int surface;
};

// A wall's foot from (x0, z0) to (x1, z1), standing from y0 to y1, facing
// (nx, nz): the side the ball rolls on.
struct CourseWall {
    float x0, z0, x1, z1, y0, y1;
    float nx, nz;
};

// The lift: a block filling a well across the first leg, its top flush with
// the landing when down and with the raised run beyond it when up; while it
// is up its front face stops the ball, which waits for it. It rises and
// sinks in LEVEL0_LIFT_TRAVEL updates and holds at each end for
// LEVEL0_LIFT_HOLD.
constexpr float LEVEL0_LIFT_Z0 = 41.0f, LEVEL0_LIFT_Z1 = 44.0f; // about the origin
constexpr float LEVEL0_LIFT_RISE = 1.5f;
constexpr KHVEC LEVEL0_LIFT_DOWN = {LEVEL0_ORIGIN.x, LEVEL0_ORIGIN.y + 5.0f, LEVEL0_ORIGIN.z + LEVEL0_LIFT_Z0};
enum { LEVEL0_LIFT_TRAVEL = 90, LEVEL0_LIFT_HOLD = 90 };

std::vector<CourseSlab> Level0Slabs(void);
std::vector<CourseWall> Level0Walls(void);
// How high a wall shows above the floor beside it; 0 for one the floors'
// own faces show. The sphere's camera looks down on the ball from +x and
// -z, so a wall whose face is turned from it stands between the two and
// shows only as a kerb.
float Level0WallShown(const CourseWall &wall);
// The crates' centres on the crate run, resting on its floor.
std::vector<KHVEC> Level0Crates(void);
std::vector<KHVEC> Level0Fruit(void);
// The floor height under a place, the highest slab's; -1000 when none.
float Level0FloorY(float x, float z);
