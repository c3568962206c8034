// The vehicle tests' collision world: floor A with a ledge down to floor
// B, a long strip, a 30 degree slope, a wall on floor A's west side, a
// trough of two steep walls, a deadly patch and a lift.
#pragma once

#include "gamelib/terrain/tests/terrtest.h"

#include <string>
#include <utility>
#include <vector>

static const float DT = 1.0f / 60.0f;
enum { SURFACE_GROUND = 1, SURFACE_DEADLY_KIND = 3, LIFT_INST = 0 };

static const float FLOOR_Y = -2.0f, LOWER_Y = -3.0f, LEDGE_Z = 10.0f, WALL_X = -10.0f;
static const float STRIP_X = 30.0f, SLOPE_X = -30.0f, PATCH_X = 55.0f, LIFT_X = 70.0f;
static const float TROUGH_Z = -35.0f, TROUGH_RISE = 1.7320508f; // tan 60
static const float BALL = 0.65f, DROP = 0.01f;

inline TerPolyDesc WorldQuad(KHVEC a, KHVEC b, KHVEC c, KHVEC d)
{
    TerPolyDesc q;
    q.v[0] = a, q.v[1] = b, q.v[2] = c, q.v[3] = d;
    return q;
}

inline TerPolyDesc WorldFloor(float x0, float z0, float x1, float z1, float y, int surface = SURFACE_GROUND)
{
    TerPolyDesc q = TerFloorQuad(x0, z0, x1, z1, y);
    q.surface = (unsigned char)surface;
    return q;
}

// Faces up as TerFloorQuad does: the outline's order taken from it.
inline TerPolyDesc WorldSlope(float x0, float x1, float z0, float y0, float z1, float y1)
{
    TerPolyDesc q = TerFloorQuad(x0, z0, x1, z1, 0.0f);
    for (KHVEC &v : q.v)
        v.y = v.z == z0 ? y0 : y1;
    return q;
}

inline std::string FixtureWorld(void)
{
    float slope_rise = 20.0f * 0.57735027f; // tan 30
    TerPolyDesc wall = WorldQuad({WALL_X, FLOOR_Y - 1, -10}, {WALL_X, FLOOR_Y + 3, -10}, {WALL_X, FLOOR_Y - 1, 10},
                            {WALL_X, FLOOR_Y + 3, 10});
    KHVEC n[2];
    TerPolyNormals(wall, n);
    if (n[0].x < 0)
        std::swap(wall.v[1], wall.v[2]); // facing floor A
    std::vector<TerPolyDesc> polys = {
        WorldFloor(WALL_X, -10, 10, LEDGE_Z, FLOOR_Y),
        WorldFloor(WALL_X, LEDGE_Z, 10, 60, LOWER_Y),
        WorldFloor(STRIP_X - 10, -10, STRIP_X + 10, 300, FLOOR_Y),
        WorldSlope(SLOPE_X - 10, SLOPE_X + 10, 0, FLOOR_Y, 20, FLOOR_Y + slope_rise),
        wall,
        WorldSlope(-10, 10, TROUGH_Z, FLOOR_Y, TROUGH_Z + 2, FLOOR_Y + 2 * TROUGH_RISE),
        WorldSlope(-10, 10, TROUGH_Z - 2, FLOOR_Y + 2 * TROUGH_RISE, TROUGH_Z, FLOOR_Y),
        WorldFloor(PATCH_X - 5, -5, PATCH_X + 5, 5, FLOOR_Y, SURFACE_DEADLY_KIND),
    };
    TerRecordDesc lift = TerPiece({TerFloorQuad(-3, -3, 3, 3, 0)}, {0, 0, 0}, TER_PLATFORM);
    lift.inst = LIFT_INST;
    return TerFileBytes({TerPiece(polys), lift});
}

