// Moves: where a sphere or an ellipsoid ends a frame, and what it leaves in
// its impact info, its velocity and the result globals.
#include "gamelib/terrain/tests/terrtest.h"

// A wall at x = 2 facing -x, 4 high and 4 long.
static TerPolyDesc WallFacingMinusX(void)
{
    TerPolyDesc q;
    // The corners go row by row, not round the edge, and their order sets the facing: (v1 - v0) x
    // (v2 - v0) = (0, 0, 4) x (0, 4, 0) = (-16, 0, 0), towards -x.
    q.v[0] = {2, 0, 0}, q.v[1] = {2, 0, 4}, q.v[2] = {2, 4, 0}, q.v[3] = {2, 4, 4};
    return q;
}

CONSOLE_TEST(TerrainMove, SpheresLandSlideAndMeetWalls)
{
    InFreshProcess([] {
        StartTerrainTests();
        // The crush floor lies apart, at x 20 to 30, so the earlier cases cannot touch it.
        TerPolyDesc crush = TerFloorQuad(20, 0, 30, 10, 0);
        crush.surface = 255;
        LoadTestLevel("MOVES", TerFileBytes({TerPiece({TerFloorQuad(0, 0, 10, 10, 0)}), TerPiece({WallFacingMinusX()}),
                                             TerPiece({crush})}));
        // landing, then sliding on in the following passes
        KHVEC pos = {5, 1, 5}, vel = {0.3f, -2, 0};
        TerrainImpactInfo info = {0, 0};
        NewTerrain(&pos, &vel, &info, 0, 0, 0.5f);
        EXPECT_EQ(info.landed, 1);
        EXPECT_EQ(info.grounded, 0) << "the last pass met nothing";
        EXPECT_EQ(terrhitflags, TERRHIT_GROUND);
        // The position is the sphere's lowest point, not its centre: with a radius of 0.5, a
        // resting centre would be near 0.5.
        EXPECT_NEAR(pos.y, 0.022f, 0.002f);
        // Landing costs no sideways motion: the whole 0.3 is added to x in the same call.
        EXPECT_NEAR(pos.x, 5.3f, 0.01f);
        EXPECT_NEAR(vel.y, 0.001f, 0.0001f) << "the fall is taken out of the velocity";
        EXPECT_EQ(PlatCrush, 0);
        EXPECT_EQ(TerrPoly, &TerrPolyInfo);
        EXPECT_EQ(TerrPolyInfo.surface, 1);
        EXPECT_EQ(KhVecMag(&TerrWallNorm), 0.0f) << "no wall met";

        // landed and at rest: not moved at all
        KHVEC rest = pos, still = {0.001f, 0, 0};
        // The info is carried over from the drop, so the move starts with landed already set, and
        // the speed of 0.001 is tiny. If info were cleared here, the case would no longer describe
        // an object at rest.
        NewTerrain(&rest, &still, &info, 0, 0.003f, 0.5f);
        EXPECT_EQ(rest.x, pos.x);
        EXPECT_EQ(rest.y, pos.y);
        EXPECT_EQ(info.landed, 1);

        // walking into the wall
        pos = {1, 1, 2}, vel = {2, 0, 0}, info = {0, 0};
        NewTerrain(&pos, &vel, &info, 0, 0, 0.5f);
        EXPECT_TRUE(terrhitflags & TERRHIT_WALL);
        EXPECT_NEAR(TerrWallNorm.x, -1.0f, 0.001f) << "the wall's normal";
        EXPECT_NEAR(vel.x, -0.004f, 0.0001f) << "slid to 0.001 off the wall, then pushed by 0.003";
        // The sphere's side meets the wall at x = 2 when its centre is at 2 - 0.5 = 1.5. It has to
        // stop a little short of that, but not by as much as 0.05.
        EXPECT_LT(pos.x, 1.5f - 0.002f);
        EXPECT_GT(pos.x, 1.45f);
        EXPECT_EQ(info.grounded, 0);

        // overlapping the wall at the start
        pos = {1.7f, 1, 2}, vel = {0.1f, 0, 0}, info = {0, 0};
        NewTerrain(&pos, &vel, &info, 0, 0, 0.5f);
        // The floor is 1 below the sphere, so it is the overlap with the wall, 1.7 + 0.5 = 2.2
        // against 2, that sets grounded. The flag does not mean there is ground underfoot.
        EXPECT_EQ(info.grounded, 1);
        EXPECT_LT(pos.x, 1.7f) << "pushed back out";

        // touching a crush poly
        pos = {25, 1, 5}, vel = {0, -2, 0}, info = {0, 0};
        NewTerrain(&pos, &vel, &info, 0, 0, 0.5f);
        // PlatCrush is set by a plain static piece here. The crush flag of the poly is enough, and
        // no platform takes part.
        EXPECT_EQ(PlatCrush, 1);
        EXPECT_TRUE(TerrPolyInfo.flags & TERRPOLY_CRUSH);
    });
}

// The last argument stretches the shape in y. Results must come back in world units, both after a
// contact and after a free move.
CONSOLE_TEST(TerrainMove, EllipsoidsWorkInQuerySpace)
{
    InFreshProcess([] {
        StartTerrainTests();
        LoadTestLevel("ELLIPSE", TerFileBytes({TerPiece({TerFloorQuad(0, 0, 10, 10, 0)})}));
        KHVEC pos = {5, 1, 5}, vel = {0, -2, 0};
        TerrainImpactInfo info = {0, 0};
        NewTerrainScaleY(&pos, &vel, &info, 0, 0, 0.5f, 2.0f);
        EXPECT_EQ(info.landed, 1);
        EXPECT_NEAR(pos.y, 0.024f, 0.001f) << "at rest on the floor: the back-off and the lift, in world units";
        EXPECT_NEAR(vel.y, 0.001f, 0.0001f);
        pos = {5, 10, 5}, vel = {0, -2, 0};
        NewTerrainScaleY(&pos, &vel, &info, 0, 0, 0.5f, 2.0f);
        // Scaling by 2 and back does not round, so an exact comparison holds: 10 - 2 = 8.
        EXPECT_EQ(pos.y, 8) << "nothing met: the whole motion";
        EXPECT_EQ(info.grounded, 0);
    });
}

CONSOLE_TEST(TerrainMove, CollisionSpheresLastOneMoveAndHoldSixteen)
{
    InFreshProcess([] {
        StartTerrainTests();
        // A move needs a loaded world, so one small floor is placed far from the path.
        LoadTestLevel("SPHEREMOVE", TerFileBytes({TerPiece({TerFloorQuad(50, 50, 51, 51, 0)})}));
        KHVEC far = {100, 100, 100}, ahead = {0, 0, 3};
        // Sixteen distant spheres fill the list. The one straight ahead is then turned away, and
        // the first move goes the whole 4 as if it were not there.
        for (int i = 0; i < 16; i++)
            AddCollisionSphere(&far, 0.5f);
        AddCollisionSphere(&ahead, 0.5f);
        EXPECT_EQ(curSphereter, 16) << "a 17th sphere is ignored";
        KHVEC pos = {0, 0, 0}, vel = {0, 0, 4};
        TerrainImpactInfo info = {0, 0};
        NewTerrain(&pos, &vel, &info, 0, 0, 0.5f);
        EXPECT_EQ(pos.z, 4) << "the 17th sphere was not there";
        // A move empties the list when it is done, so spheres must be added again before every
        // move they should block.
        EXPECT_EQ(curSphereter, 0);
        AddCollisionSphere(&ahead, 0.5f);
        pos = {0, 0, 0}, vel = {0, 0, 4};
        NewTerrain(&pos, &vel, &info, 0, 0, 0.5f);
        // Both spheres have a radius of 0.5, so they touch when the mover is at 3 - 1 = 2. The
        // limit leaves 0.01 of slack.
        EXPECT_LT(pos.z, 2.01f);
        EXPECT_TRUE(terrhitflags & TERRHIT_SPHERE);
    });
}

// With no world loaded, both kinds of move return early and leave the position and the impact info
// as the caller had them.
CONSOLE_TEST(TerrainMove, WithoutAWorldNothingMoves)
{
    InFreshProcess([] {
        StartTerrainTests();
        noterraininit();
        KHVEC pos = {1, 2, 3}, vel = {1, 1, 1};
        TerrainImpactInfo info = {1, 1};
        NewTerrain(&pos, &vel, &info, 0, 0, 0.5f);
        NewTerrainScaleY(&pos, &vel, &info, 0, 0, 0.5f, 2);
        EXPECT_EQ(pos.x, 1);
        EXPECT_EQ(pos.y, 2);
        EXPECT_EQ(info.landed, 1);
    });
}

// Of a cube's eight corners, the one that travels farthest along dir from matrix B to matrix A is
// chosen, and its place under A is returned. The first corner wins a tie, so equal matrices give
// corner 0.
CONSOLE_TEST(TerrainMove, CubeImpactPicksTheLeadingCorner)
{
    InFreshProcess([] {
        StartTerrainTests();
        KHMTX a = khmtx_identity, b = khmtx_identity;
        a.m[3][0] = 10;
        KHVEC dir = {0, -1, 0}, dest;
        CubeImpact(&a, &a, &dir, &dest, 2);
        EXPECT_EQ(dest.x, 8) << "A = B: no corner moved, corner 0";
        EXPECT_EQ(dest.y, -2);
        EXPECT_EQ(dest.z, -2);
        // B turned a quarter about z from A: the corners moving down lead
        b.m[0][0] = 0, b.m[0][1] = 1, b.m[1][0] = -1, b.m[1][1] = 0;
        // Corner (1, -1, -1) is at height 1 under B and at -1 under A, a drop of 2, while corner 0
        // stays at -1 under both. Under A the chosen corner has x = 10 + 1 = 11.
        CubeImpact(&a, &b, &dir, &dest, 1);
        EXPECT_EQ(dest.x, 11) << "(1, -1, -1): the first corner that drops";
        EXPECT_EQ(dest.y, -1);
    });
}

// The give is held to the width along the axis and to a fifth of it across. What the clamp removes
// goes into the position, so position plus give stays the same: a give of 1.5 becomes 1, and x
// goes from 10 to 10.5. A quarter turn is 16384.
CONSOLE_TEST(TerrainMove, TheAxisFreedomShapeKeepsItsGiveInsideItsBox)
{
    InFreshProcess([] {
        StartTerrainTests();
        // axis +x (angle 0) or +z (a quarter turn back); width 1, so 0.2 across
        const struct {
            const char *what;
            float angle, x, z;       // the shape's give before the clamp
            float kept_x, kept_z;    // after it
        } cases[] = {
            {"inside", 0, 0.5f, 0.1f, 0.5f, 0.1f},
            {"past the width along the axis", 0, 1.5f, 0, 1, 0},
            {"past it backwards", 0, -3, 0, -1, 0},
            {"too far across", 0, 0, -0.5f, 0, -0.2f},
            {"a turned axis", -16384, 0.5f, 2, 0.2f, 1},
        };
        for (const auto &c : cases) {
            TerrainShape shape = {c.x, 7, c.z, c.angle, 1};
            KHVEC pos = {10, 3, 20};
            NewTerrAxisFreedom(&shape, &pos);
            // Arming allows two passes of giving way. The count is global, so it stays set until a
            // move or TerrFlush clears it.
            EXPECT_EQ(TerrShapeAdjCnt, 2) << c.what;
            EXPECT_NEAR(shape.x, c.kept_x, 0.0001f) << c.what;
            EXPECT_NEAR(shape.z, c.kept_z, 0.0001f) << c.what;
            EXPECT_NEAR(pos.x + shape.x, 10 + c.x, 0.0001f) << c.what << ": the position takes up what the give lost";
            EXPECT_NEAR(pos.z + shape.z, 20 + c.z, 0.0001f) << c.what;
            EXPECT_EQ(pos.y, 3) << c.what;
            NewShapeInit(&shape);
            EXPECT_EQ(shape.x, 0);
            EXPECT_EQ(shape.y, 0);
            EXPECT_EQ(shape.z, 0);
            EXPECT_EQ(shape.angle, c.angle) << "the axis and width stay";
            TerrFlush();
            EXPECT_EQ(TerrShapeAdjCnt, 0);
        }
    });
}

CONSOLE_TEST(TerrainMove, AnArmedShapeGivesWayAtAWallInsteadOfSliding)
{
    InFreshProcess([] {
        StartTerrainTests();
        LoadTestLevel("GIVE", TerFileBytes({TerPiece({WallFacingMinusX()})}));
        // The unarmed run is the baseline: the same motion into the same wall must register a wall
        // hit, or its absence in the armed run would prove nothing.
        for (bool armed : {false, true}) {
            TerrainShape shape = {0, 0, 0, 0, 0.4f}; // its axis points into the wall
            KHVEC pos = {1, 1, 2}, vel = {2, 0, 0};
            if (armed)
                NewTerrAxisFreedom(&shape, &pos);
            TerrainImpactInfo info = {0, 0};
            NewTerrainScaleY(&pos, &vel, &info, 0, 0, 0.5f, 1);
            EXPECT_EQ(TerrShapeAdjCnt, 0) << "a move ends by dropping the passes";
            if (!armed) {
                EXPECT_TRUE(terrhitflags & TERRHIT_WALL);
                continue;
            }
            EXPECT_FALSE(terrhitflags & TERRHIT_WALL) << "the two passes gave way, the third met nothing";
            EXPECT_NEAR(shape.x, -0.4f, 0.0001f) << "gave way along its axis, as far as its width";
            EXPECT_EQ(shape.z, 0);
            EXPECT_EQ(vel.x, 2) << "the velocity is left alone";
            EXPECT_NEAR(pos.x, 1, 0.0001f);
        }
    });
}

CONSOLE_TEST(TerrainMove, AtRestAMoveIsSkippedOnlyAwayFromPlatforms)
{
    InFreshProcess([] {
        StartTerrainTests();
        TestScene scene(1);
        // The platform covers x 2 to 4. A sphere at 1.5 with a radius of 0.5 just reaches its
        // edge, while one at 15 is far off.
        scene.insts[0].mtx.m[3][0] = 3, scene.insts[0].mtx.m[3][2] = 10;
        TerRecordDesc platform = TerPiece({TerFloorQuad(-1, -1, 1, 1, 0)}, {0, 0, 0}, TER_PLATFORM);
        LoadTestLevel("REST", TerFileBytes({TerPiece({TerFloorQuad(0, 0, 20, 20, 0)}), platform}), &scene.scene);
        // With no matrix change between the two updates the platform is still, so only its
        // nearness can decide whether the move is carried out.
        TerrainPlatformOldUpdate();
        TerrainPlatformNewUpdate();
        const struct {
            const char *what;
            float x;
            bool moved;
        } cases[] = {
            {"no platform near", 15, false},
            {"a platform near", 1.5f, true},
        };
        for (const auto &c : cases) {
            KHVEC pos = {c.x, 0.02f, 10}, vel = {0.001f, 0, 0}; // resting on the floor
            // Both flags start set, as an earlier landing would leave them. In the case that
            // moves, the tiny sideways motion meets no floor, so landed comes out as 0.
            TerrainImpactInfo info = {1, 1};
            NewTerrain(&pos, &vel, &info, 0, 0.003f, 0.5f);
            EXPECT_EQ(pos.x != c.x, c.moved) << c.what;
            EXPECT_EQ(info.landed == 0, c.moved) << c.what << ": the flags are worked out afresh";
        }
    });
}
