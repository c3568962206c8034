// Swept-sphere contacts: what a sphere moving through the world meets
// first, when and with which normal.
#include "gamelib/terrain/tests/terrtest.h"

// Sweeps a sphere through small built levels and compares the contact left in TerI with values
// worked out by hand. The first two tests run tables of start, motion and expected kind and time.
// The others cover a poly surface that sets a flag, loose collision spheres, and a tie between two
// triangles. Each sweep's result must be read before the next sweep, since all of them report
// through TerI.
static TerRecordDesc WallPiece(std::vector<KHVEC> points)
{
    TerRecordDesc r;
    r.type = TER_WALL;
    r.points = points;
    return r;
}

// The contact normal in world space, unit length: faces and walls give it
// as it is, edges and corners in the motion frame.
static KHVEC WorldNormal(void)
{
    // The overlap bit is masked off so that an overlapped face takes the same path as one met in
    // motion.
    if ((TerI->hitkind & ~TERR_HIT_OVERLAP) == TERR_HIT_FACE)
        return TerI->hitnorm;
    KHVEC n;
    RotateVec(&TerI->hitnorm, &n);
    KhVecNorm(&n, &n);
    return n;
}

CONSOLE_TEST(TerrainContact, SpheresMeetFacesEdgesCornersAndOverlaps)
{
    InFreshProcess([] {
        StartTerrainTests();
        TerPolyDesc tri;
        // Only the resting case uses this triangle. The table's hits all fall on the floor quad,
        // which is piece 0.
        tri.v[0] = {20, 0, 0}, tri.v[1] = {20, 0, 8}, tri.v[2] = {28, 0, 0};
        tri.triangle = true;
        LoadTestLevel("CONTACTS", TerFileBytes({TerPiece({TerFloorQuad(0, 0, 4, 4, 0)}), TerPiece({tri})}));
        TestQuery query;
        // Times are fractions of the move. At height 0.3 a sphere of radius 0.5 reaches 0.4
        // sideways, so running from x = -1 at the edge x = 0 it touches after 0.6 of 2 units, at
        // 0.3. The offset (-0.4, 0.3) over the radius gives the normal (-0.8, 0.6). Falling 0.2
        // outside the edge, it touches at height sqrt(0.25 - 0.04) = 0.458.
        const struct {
            const char *what;
            KHVEC pos, move;
            float radius;
            int kind;
            float time;
            KHVEC norm;
        } cases[] = {
            {"falling onto a face", {2, 1.5f, 2}, {0, -2, 0}, 0.5f, TERR_HIT_FACE, 0.5f, {0, 1, 0}},
            {"sliding inside a face", {1, 0.3f, 1}, {1, 0, 0}, 0.5f, TERR_HIT_FACE | TERR_HIT_OVERLAP, 0.000000001f, {0, 1, 0}},
            {"resting on a face moving along it", {22, 0.5f, 2}, {0.5f, 0, 0}, 0.5f, TERR_HIT_NONE, TERR_NO_HIT_TIME, {0, 0, 0}},
            {"running into an edge", {-1, 0.3f, 2}, {2, 0, 0}, 0.5f, TERR_HIT_EDGE, 0.3f, {-0.8f, 0.6f, 0}},
            {"falling past an edge", {-0.2f, 1, 2}, {0, -2, 0}, 0.5f, TERR_HIT_EDGE, (1 - 0.45825757f) / 2, {-0.4f, 0.91651514f, 0}},
            {"a ray past an edge sees faces only", {-0.2f, 1, 2}, {0, -2, 0}, 0, TERR_HIT_NONE, TERR_NO_HIT_TIME, {0, 0, 0}},
            {"running into a corner", {-1, 0.3f, -1}, {2, 0, 2}, 0.5f, TERR_HIT_CORNER, (1.41421356f - 0.4f) / 2.82842712f,
             {-0.56568542f, 0.6f, -0.56568542f}},
            {"along an edge, not touching it yet", {0, 0.3f, -1}, {0, 0, 2}, 0.5f, TERR_HIT_EDGE, 0.3f, {0, 0.6f, -0.8f}},
            {"along an edge already touched", {0, 0.3f, 1}, {0, 0, 2}, 0.5f, TERR_HIT_EDGE | TERR_HIT_OVERLAP, 0, {0, 1, 0}},
        };
        for (const auto &c : cases) {
            TestSweep(c.pos, c.move, c.radius);
            EXPECT_EQ(TerI->hitkind, c.kind) << c.what;
            // The tolerance is far wider than the 0.000000001 listed for an overlapped face, so
            // this check cannot tell that time from 0.
            EXPECT_NEAR(TerI->hittime, c.time, 0.0005f) << c.what;
            // A miss has no normal, piece or poly to compare.
            if (c.kind == TERR_HIT_NONE)
                continue;
            KHVEC n = WorldNormal();
            EXPECT_NEAR(n.x, c.norm.x, 0.001f) << c.what;
            EXPECT_NEAR(n.y, c.norm.y, 0.001f) << c.what;
            EXPECT_NEAR(n.z, c.norm.z, 0.001f) << c.what;
            EXPECT_EQ(TerI->hitpiece, 0) << c.what;
            EXPECT_EQ(TerI->hitpoly, TerrListPolys(terr[0].data)) << c.what;
        }
    });
}

CONSOLE_TEST(TerrainContact, WallsAndTheirPosts)
{
    InFreshProcess([] {
        StartTerrainTests();
        // a wall along z at x = 0, facing +x
        LoadTestLevel("WALLHIT", TerFileBytes({TerPiece({TerFloorQuad(50, 50, 51, 51, 0)}), WallPiece({{0, 0, 0}, {0, 0, 4}})}));
        TestQuery query;
        // The face is met at x = 0.5, after 1.5 of 3 units. The two reach cases bracket the limit:
        // a post 0.50049 to the side still counts for a radius of 0.5, one at 0.5006 does not. The
        // last case starts 0.424 from the post and so overlaps it, even while moving off along z.
        const struct {
            const char *what;
            KHVEC pos, move;
            int kind;
            float time;
        } cases[] = {
            {"moving into the face", {2, 0, 2}, {-3, 0, 0}, TERR_HIT_FACE, 0.5f},
            {"overlapping the face", {0.3f, 0, 2}, {1, 0, 0}, TERR_HIT_FACE | TERR_HIT_OVERLAP, 0.000000001f},
            {"behind the wall, at its post", {-2, 0, 0}, {3, 0, 0}, TERR_HIT_FACE, 0.5f},
            {"the post just within reach", {-2, 0, -0.50049f}, {3, 0, 0}, TERR_HIT_FACE, -1},
            {"the post just out of reach", {-2, 0, -0.5006f}, {3, 0, 0}, TERR_HIT_NONE, TERR_NO_HIT_TIME},
            {"standing against the post", {-0.3f, 0, -0.3f}, {0, 0, -1}, TERR_HIT_FACE | TERR_HIT_OVERLAP, 0},
        };
        for (const auto &c : cases) {
            TestSweep(c.pos, c.move, 0.5f);
            EXPECT_EQ(TerI->hitkind, c.kind) << c.what;
            // A time of -1 in the table means that only the kind of hit matters.
            if (c.time >= 0) {
                EXPECT_NEAR(TerI->hittime, c.time, 0.0001f) << c.what;
            }
            if (c.kind != TERR_HIT_NONE) {
                // Walls belong to no piece, and their hits carry -1 as the index.
                EXPECT_EQ(TerI->hitpiece, -1) << c.what;
            }
        }
    });
}

CONSOLE_TEST(TerrainContact, CollisionSpheresAndCrushPolys)
{
    InFreshProcess([] {
        StartTerrainTests();
        TerPolyDesc crush = TerFloorQuad(10, 0, 14, 4, 0);
        crush.surface = 255;
        LoadTestLevel("SPHERES", TerFileBytes({TerPiece({crush})}));
        TestQuery query;
        // Cleared first, so that the 1 read below must come from this sweep.
        PlatCrush = 0;
        EXPECT_EQ(TestSweep({12, 1.5f, 2}, {0, -2, 0}, 0.5f), 1) << "a crush poly";
        EXPECT_EQ(PlatCrush, 1);
        curSphereter = 1;
        SphereData[0] = {{0, 0, 3}, 0.5f}; // raised by the moving radius
        EXPECT_EQ(TestSweep({0, 0.5f, 0}, {0, 0, 4}, 0.5f), 1);
        EXPECT_EQ(TerI->hitkind, TERR_HIT_SPHERE);
        // Centres meet at a distance of 0.5 + 0.5 = 1, so the mover stops at z = 2, half of its 4
        // units. With radius 0 below, it gets to z = 2.5, which is 0.625.
        EXPECT_NEAR(TerI->hittime, 0.5f, 0.0001f);
        SphereData[0].radius = 0;
        TestSweep({0, 0.5f, 0}, {0, 0, 4}, 0.5f);
        EXPECT_NEAR(TerI->hittime, 0.625f, 0.0001f) << "a sphere of radius 0 is a point";
        curSphereter = 0;
    });
}

CONSOLE_TEST(TerrainContact, BothTrianglesOfAQuadAtOnceKeepTheFirst)
{
    InFreshProcess([] {
        StartTerrainTests();
        // a quad folded into a valley along its diagonal, falling onto the fold
        TerPolyDesc fold;
        // Vertices 1 and 2 lie at height 0 and the other two at 1. The sphere drops over the
        // middle of that low diagonal, so it meets both triangles at the same time.
        fold.v[0] = {0, 1, 0}, fold.v[1] = {0, 0, 4}, fold.v[2] = {4, 0, 0}, fold.v[3] = {4, 1, 4};
        LoadTestLevel("FOLD", TerFileBytes({TerPiece({fold})}));
        TestQuery query;
        TestSweep({2, 3, 2}, {0, -3, 0}, 0.5f);
        ASSERT_EQ(TerI->hitkind, TERR_HIT_FACE);
        KHVEC norm[2];
        TerPolyNormals(fold, norm);
        // The two slopes lean opposite ways in x, so a positive x here means that the comparison
        // below can tell the first triangle from the second.
        EXPECT_GT(norm[0].x, 0);
        EXPECT_EQ(TerI->hitnorm.x, norm[0].x) << "the second triangle only when strictly earlier";
        EXPECT_EQ(TerI->hitnorm.z, norm[0].z);
    });
}
