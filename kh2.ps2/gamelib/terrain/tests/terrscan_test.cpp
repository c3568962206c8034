// Gathering candidates around shapes and under points, and the vertical
// cast: which surface a column probe finds.
#include "gamelib/terrain/tests/terrtest.h"

#include <cmath>

// Checks which polys and wall segments are gathered near a point or shape, and which surface a
// vertical probe picks from them. Probes go through TestProbe, which gathers with NewScan and then
// casts with NewCast, leaving details in globals such as shadhit and ShadPoly. Box scans instead
// fill the TerI context by hand, call ScanTerrain and read back the list. The context exists only
// while a TestQuery lives, so one must be created before TerI is written. Gathered columns are
// cached between probes, which is why many probe points are spaced apart.
static TerPolyDesc Triangle(KHVEC a, KHVEC b, KHVEC c, unsigned char layers = 0)
{
    TerPolyDesc t;
    t.v[0] = a, t.v[1] = b, t.v[2] = c;
    // Marks a poly with three corners; v[3] is not filled in here.
    t.triangle = true;
    t.layers = layers;
    return t;
}

// Flipped to face down: the underside of a slab.
static TerPolyDesc Ceiling(float x0, float z0, float x1, float z1, float y)
{
    TerPolyDesc q = TerFloorQuad(x0, z0, x1, z1, y);
    // Swapping these two reverses the winding but keeps v[0] and v[3] opposite each other, so the
    // quad still splits along the same diagonal.
    std::swap(q.v[1], q.v[2]);
    return q;
}

CONSOLE_TEST(TerrainProbe, ColumnsFindTheSurfaceTheRulesChoose)
{
    InFreshProcess([] {
        StartTerrainTests();
        TerPolyDesc layered = TerFloorQuad(20, 0, 24, 4, 1);
        layered.layers = 2;
        LoadTestLevel("PROBES", TerFileBytes({
            // two triangles sharing the edge x = 1: the first lower, and a pair of equal ones
            TerPiece({Triangle({0, 1, 0}, {0, 1, 4}, {1, 1, 0}), Triangle({1, 2, 0}, {0, 2, 4}, {1, 2, 4})}),
            TerPiece({Triangle({5, 3, 0}, {5, 3, 4}, {6, 3, 0}), Triangle({6, 3, 0}, {5, 3, 4}, {6, 3, 4})}),
            // ground with a slab above it whose underside is modelled
            TerPiece({TerFloorQuad(10, 0, 14, 4, 0), TerFloorQuad(10, 0, 14, 4, 5), Ceiling(10, 0, 14, 4, 4)}),
            TerPiece({TerFloorQuad(20, 0, 24, 4, 0), layered}),
        }));
        ASSERT_NE(pollist, nullptr);
        // The point (0.5, 2) is halfway along the edge from (0, 4) to (1, 0), so both triangles
        // cover it, at heights 1 and 2. For the layered quad, layers is 2: mask 2 shares that bit,
        // mask 1 does not, and -1 has every bit set.
        const struct {
            const char *what;
            KHVEC p;
            int mask;
            float y;
            // In both channels 2 means a surface at or below the point, 1 one snapped up to from
            // underneath, and 3 nothing found. The second channel reports layered polys apart from
            // the plain ground: with the probe at 0.5, the floor at 0 gives 2 while the layer at 1
            // gives 1.
            int shadhit, eshadhit;
            float eshady;
        } cases[] = {
            {"on a shared edge the higher wins", {0.5f, 10, 2}, 0, 2, 2, 3, TERR_NO_HEIGHT},
            {"between floor and slab the floor below wins", {12, 2, 2}, 0, 0, 2, 3, TERR_NO_HEIGHT},
            {"on the slab", {12, 6, 2}, 0, 5, 2, 3, TERR_NO_HEIGHT},
            {"just inside the ground snaps up", {12, -3, 2}, 0, 0, 1, 3, TERR_NO_HEIGHT},
            {"empty space", {50, 0, 50}, 0, TERR_NO_HEIGHT, 3, 3, TERR_NO_HEIGHT},
            // columns apart: a cached column keeps the mask it was built with
            {"layers unseen with mask 0", {20.5f, 3, 0.5f}, 0, 0, 2, 3, TERR_NO_HEIGHT},
            {"layers seen with a shared bit", {22.5f, 3, 0.5f}, 2, 0, 2, 2, 1},
            {"layers unseen without a shared bit", {20.5f, 3, 2.5f}, 1, 0, 2, 3, TERR_NO_HEIGHT},
            {"every layer with mask -1", {22.5f, 3, 2.5f}, -1, 0, 2, 2, 1},
            {"a layer above snaps up its channel only", {23.8f, 0.5f, 3.8f}, -1, 0, 2, 1, 1},
        };
        for (const auto &c : cases) {
            EXPECT_EQ(TestProbe(c.p.x, c.p.y, c.p.z, c.mask), c.y) << c.what;
            EXPECT_EQ(shadhit, c.shadhit) << c.what;
            EXPECT_EQ(eshadhit, c.eshadhit) << c.what;
            EXPECT_EQ(EShadY, c.eshady) << c.what;
            EXPECT_EQ(ShadPoly == nullptr, c.shadhit == 3) << c.what;
        }
        // This column also lies on a shared edge, but here both triangles are at height 3, so only
        // their order can decide.
        TestProbe(5.5f, 10, 2);
        EXPECT_EQ(ShadPoly, TerrListPolys(terr[1].data)) << "a tie keeps the first";
        EXPECT_EQ(castnum, 1);
    });
}

CONSOLE_TEST(TerrainProbe, QuadsChooseTheirTriangleByTheDiagonal)
{
    InFreshProcess([] {
        StartTerrainTests();
        // a bent quad: vertex 3 raised, so the second triangle slopes up
        TerPolyDesc bent = TerFloorQuad(0, 0, 2, 2, 0);
        // The diagonal runs where x + z = 2. Beyond it the surface climbs from 0 to 2 at the
        // corner (2, 2), so (1.5, 1.5) is halfway up, at 1.
        bent.v[3].y = 2;
        // a bent ceiling over a floor at -0.5: where its second triangle dips
        // below the floor it hides the floor from a probe underneath
        TerPolyDesc down = Ceiling(4, 0, 6, 2, 0);
        // At (5.5, 1.5) this side has sunk to -1, under the floor at -0.5, so a probe rising from
        // -5 meets the ceiling first. At (4.5, 0.5) the ceiling is still at 0 and the floor comes
        // first.
        down.v[3].y = -2;
        LoadTestLevel("QUADS", TerFileBytes({TerPiece({bent}), TerPiece({down}), TerPiece({TerFloorQuad(4, 0, 6, 2, -0.5f)})}));
        const struct {
            KHVEC p;
            float y;
        } cases[] = {
            {{0.5f, 5, 0.5f}, 0},   // vertex-0 side
            {{1, 5, 1}, 0},         // on the diagonal: the first triangle
            {{1.5f, 5, 1.5f}, 1},   // the raised side
            {{4.5f, -5, 0.5f}, -0.5f},          // the ceiling's flat triangle lies above the floor
            {{5.5f, -5, 1.5f}, TERR_NO_HEIGHT}, // its dipping one lies below it
        };
        for (const auto &c : cases)
            EXPECT_FLOAT_EQ(TestProbe(c.p.x, c.p.y, c.p.z), c.y) << c.p.x << ", " << c.p.z;
    });
}

CONSOLE_TEST(TerrainProbe, ColumnBlocksAreReusedThenTheFirstIsRefilled)
{
    InFreshProcess([] {
        StartTerrainTests();
        LoadTestLevel("COLUMNS", TerFileBytes({TerPiece({TerFloorQuad(0, 0, 40, 4, 0)})}));
        // Centres 3 apart are too far from each other to share a block, so the eight probes fill
        // blocks 0 to 7 in order.
        for (int i = 0; i < 8; i++)
            TestProbe(3.0f * i + 0.5f, 1, 2);
        for (int b = 0; b < 8; b++)
            EXPECT_EQ(pollist[b].x, 3.0f * b + 0.5f) << "block " << b;
        // The offsets are 0.4 in x and 0.5 in z. With all eight blocks taken, a miss would have
        // refilled block 0, so its unchanged centre proves the hit.
        TestProbe(3.9f, 1, 2.5f); // within 1 of block 1's centre: a hit
        EXPECT_EQ(pollist[0].x, 0.5f);
        TestProbe(30, 1, 2); // a ninth column
        EXPECT_EQ(pollist[0].x, 30);
        EXPECT_EQ(pollist[8].age, 0) << "the ninth block stays unused";
    });
}

CONSOLE_TEST(TerrainScan, BoxesGatherNearbyPolysAndScaledCopies)
{
    InFreshProcess([] {
        StartTerrainTests();
        // The first piece holds a near and a far quad, so the scan has to reject single polys and
        // not just whole pieces.
        LoadTestLevel("SCAN", TerFileBytes({TerPiece({TerFloorQuad(0, 0, 2, 2, 0), TerFloorQuad(10, 0, 12, 2, 0)}, {0, 1, 0}),
                                            TerPiece({TerFloorQuad(0, 0, 2, 2, 0)}, {100, 0, 0})}));
        TestQuery query;
        // The piece stands at y = 1, so the sphere's lowest point just touches the near quad.
        TerI->pos = {1, 1.5f, 1};
        TerI->move = {0, -0.2f, 0};
        TerI->radius = 0.5f;
        TerI->scanmode = 0;
        ScanTerrain(1, 0);
        auto found = TestCandidates();
        ASSERT_EQ(found.size(), 1u);
        // At scale 1 the list points straight at the loaded poly, not at a copy.
        EXPECT_EQ(found[0], TerrListPolys(terr[0].data));
        EXPECT_EQ(TerrListPiece(TerI->list[0]), 0);
        EXPECT_EQ(*TerI->listend, 0u) << "no platform groups";

        // The four factors belong together: the squares and inverses must be changed along with
        // the scale.
        TerI->scale = 2, TerI->scale2 = 4, TerI->invscale = 0.5f, TerI->invscale2 = 0.25f;
        // The position is given in scaled space: the earlier height 1.5 times 0.5 is 0.75.
        TerI->pos = {1, 0.75f, 1};
        ScanTerrain(1, 0);
        found = TestCandidates();
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0], &ScaleTerrainT1[0]) << "an ellipsoid works on copies";
        // Scaling applies to the world height, 0 + 1, giving 0.5. Taking off the piece's unscaled
        // origin leaves -0.5, so adding that origin back yields the scaled height.
        EXPECT_EQ(found[0]->v[0].y, (0 + 1) * 0.5f - 1);
        EXPECT_EQ(found[0]->norm[0].y, 1) << "a flat normal stays unit length";
    });
}

CONSOLE_TEST(TerrainScan, PlatformsAreGatheredAlongTheirMotion)
{
    InFreshProcess([] {
        StartTerrainTests();
        TestScene scene(2);
        TerRecordDesc slide = TerPiece({TerFloorQuad(-1, -1, 1, 1, 0)}, {0, 0, 0}, TER_PLATFORM);
        TerRecordDesc spin = TerPiece({TerFloorQuad(-1, -1, 1, 1, 0)}, {20, 0, 0}, TER_PLATFORM);
        spin.inst = 1;
        spin.flags = TERR_FLAG_ROTATES;
        LoadTestLevel("PLATSCAN", TerFileBytes({slide, spin}), &scene.scene);
        terr[1].pos = {20, 0, 0};
        // Saved before the instance is moved below; the other way round the two matrices would
        // match and there would be no motion to follow.
        platdata[0].oldmtx = scene.insts[0].mtx;
        scene.insts[0].mtx.m[3][0] = 2; // moved 2 in x since the last frame
        terr[0].pos = {2, 0, 0};
        KhMtxSetIdentity(&platdata[1].oldmtx);
        // a quarter turn about y
        KHMTX &m = scene.insts[1].mtx;
        m.m[0][0] = 0, m.m[0][2] = -1, m.m[2][0] = 1, m.m[2][2] = 0;
        TestQuery query;
        TerI->radius = 0.1f;
        TerI->scanmode = 0;
        // With no movement of the query itself, only the platform's own motion can stretch the
        // search.
        TerI->move = {0, 0, 0};
        // The sliding quad now covers x 1 to 3, so at 3.5 a radius of 0.1 falls short. The
        // rotating quad covers 19 to 21 in x and -1 to 1 in z; from (21.06, 1.06) the radius
        // reaches back to 20.96 and 0.96, just over the corner.
        const struct {
            const char *what;
            KHVEC pos;
            int platforms;
            size_t found;
            int inrange;
        } cases[] = {
            {"platforms not asked for", {2, 0.05f, 0}, 0, 0, 0},
            {"on the moved platform", {2, 0.05f, 0}, 1, 1, 1},
            {"behind it, within the trail", {-1.5f, 0.05f, 0}, 1, 1, 1},
            {"ahead of it, beyond the box", {3.5f, 0.05f, 0}, 1, 0, 0},
            {"within reach of the rotating one", {20.5f, 0.05f, 0.5f}, 1, 1, 1},
            {"touching the rotating one's corner", {21.06f, 0.05f, 1.06f}, 1, 1, 1},
            {"out of reach of the rotating one", {25, 0.05f, 0}, 1, 0, 0},
        };
        for (const auto &c : cases) {
            TerI->pos = c.pos;
            ScanTerrain(c.platforms, 0);
            EXPECT_EQ(TestCandidates().size(), c.found) << c.what;
            EXPECT_EQ(platinrange, c.inrange) << c.what;
        }
        // Scanned again because the last case left the list empty.
        TerI->pos = {20.5f, 0.05f, 0.5f};
        ScanTerrain(1, 0);
        const TerrainPoly *copy = TestCandidates()[0];
        // A rotating platform's polys are turned copies even at scale 1.
        EXPECT_EQ(copy, &ScaleTerrainT1[0]);
        // Row 0 times -1 is (0, 0, 1) and row 2 times 1 is (1, 0, 0), which add up to (1, 0, 1).
        EXPECT_EQ(copy->v[1].x, 1) << "(-1, 0, 1) turned a quarter";
        EXPECT_EQ(copy->v[1].z, 1);
    });
}

CONSOLE_TEST(TerrainScan, WallSegmentsNearTheBoxAreGathered)
{
    InFreshProcess([] {
        StartTerrainTests();
        TerRecordDesc wall; // 17 points along x at z = 0: one full block
        wall.type = TER_WALL;
        for (int i = 0; i <= 16; i++)
            wall.points.push_back({(float)i, 0, 0});
        TerRecordDesc longwall; // 70 points along z at x = 50
        longwall.type = TER_WALL;
        // The 70 points span only 0.69, so a small box can touch more segments than the scan
        // keeps.
        for (int i = 0; i < 70; i++)
            longwall.points.push_back({50, 0, (float)i * 0.01f});
        LoadTestLevel("WALLSCAN", TerFileBytes({TerPiece({TerFloorQuad(0, 0, 1, 1, -5)}), wall, longwall}));
        TestQuery query;
        TerI->radius = 0.3f;
        TerI->scanmode = 0;
        TerI->move = {0, 0, 0};
        const struct {
            const char *what;
            KHVEC pos;
            // Counts two points per segment, so a shared joint is counted twice. At x = 16.2 the
            // radius 0.3 reaches back to 15.9, into the last segment only. On the long wall about
            // 60 segments are in reach, but 64 points hold just 32.
            int points;
        } cases[] = {
            {"far from every wall", {30, 0, 30}, 0},
            {"at the block's last segment", {16.2f, 0, 0.2f}, 2},
            {"at a joint: both segments", {5, 0, 0.2f}, 4},
            {"on the long wall: capped", {50, 0, 0.3f}, 64},
        };
        for (const auto &c : cases) {
            TerI->pos = c.pos;
            ScanTerrain(1, 0);
            EXPECT_EQ(WallSplCount, c.points) << c.what;
        }
    });
}
