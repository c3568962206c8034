// Height probes, ray casts and the accessors of their results.
#include "gamelib/terrain/tests/terrtest.h"

// Checks that height probes and ray casts report the right surface, and that the accessors read
// afterwards describe the last query. Each test loads a small level and then queries it through
// shared globals, so an accessor such as ShadowInfo or TerrainInfo must be read before the next
// probe or cast replaces its answer. Queries without a world come first, because loading a level
// would hide that case.
CONSOLE_TEST(TerrainQuery, ProbesReturnTheGroundHeight)
{
    InFreshProcess([] {
        StartTerrainTests();
        KHVEC p = {2, 3, 2};
        noterraininit();
        EXPECT_EQ(NewShadow(&p), TERR_NO_HEIGHT) << "no world";
        TestScene scene(1);
        TerPolyDesc floor = TerFloorQuad(0, 0, 4, 4, 0);
        floor.surface = 7;
        TerPolyDesc layered = TerFloorQuad(0, 0, 4, 4, 1);
        layered.layers = 3;
        TerRecordDesc plat = TerPiece({TerFloorQuad(-1, -1, 1, 1, 0)}, {20, 2, 20}, TER_PLATFORM);
        scene.insts[0].mtx.m[3][0] = 20, scene.insts[0].mtx.m[3][1] = 2, scene.insts[0].mtx.m[3][2] = 20;
        LoadTestLevel("QUERIES", TerFileBytes({TerPiece({floor, layered}), plat}), &scene.scene);
        // Equal old and current matrices describe a platform that has not moved since the last
        // frame.
        platdata[0].oldmtx = scene.insts[0].mtx;
        EXPECT_EQ(NewShadow(&p), 0);
        EXPECT_EQ(p.y, 3) << "the caller's point is left alone";
        EXPECT_EQ(ShadowInfo(), 7);
        KHVEC dir;
        ShadowDir(&dir);
        // The direction is not unit length: 4 is the floor's extent along z, from 0 to 4.
        EXPECT_EQ(dir.z, 4);
        EXPECT_EQ(EShadowInfo(), -1) << "mask 0 leaves the layered poly out";
        KHVEC q = {3.5f, 3, 0.5f}; // a column of its own: a cached one keeps its mask
        EXPECT_EQ(NewShadowMask(&q, -1), 0);
        EXPECT_EQ(EShadowInfo(), 3);
        EXPECT_EQ(EShadY, 1);
        // The point lies 0.3 below the floor, three times the 0.1 passed last, and still gets
        // height 0.
        KHVEC under = {1, -0.3f, 1};
        EXPECT_EQ(NewShadowTol(&under, 123.0f, 0.1f), 0) << "snaps up whatever the tolerance";
        KHVEC onplat = {20, 5, 20};
        EXPECT_EQ(NewShadow(&onplat), TERR_NO_HEIGHT);
        // The probe before this one found surface 7, so -1 shows that a miss replaces the old
        // result.
        EXPECT_EQ(ShadowInfo(), -1);
        ShadowDir(&dir);
        EXPECT_EQ(dir.x, 0) << "nothing found: no direction";
        EXPECT_EQ(NewShadowPlat(&onplat), 2);
        EXPECT_EQ(NewShadowTolMaskPlat(&onplat, 0, 0, 5), 2);
    });
}

// A plank on a turning platform, lying from its origin along +x, turned a
// quarter about y onto -z: a probe finds it where it lies now, not where
// it lay unturned.
CONSOLE_TEST(TerrainQuery, ProbesSeeATurningPlatformAsItIsTurned)
{
    InFreshProcess([] {
        StartTerrainTests();
        TestScene scene(1);
        TerRecordDesc plank = TerPiece({TerFloorQuad(0, -0.25f, 2, 0.25f, 0.5f)}, {10, 0, 10}, TER_PLATFORM);
        plank.flags = TERR_FLAG_ROTATES;
        KHMTX &m = scene.insts[0].mtx;
        // Rows are the images of the local axes: local (1.8, 0.5, 0) lands at (10, 0.5, 8.2), the
        // first case's column.
        m.m[0][0] = 0, m.m[0][2] = -1, m.m[2][0] = 1, m.m[2][2] = 0; // +x turned onto -z
        m.m[3][0] = 10, m.m[3][2] = 10;
        LoadTestLevel("TURNED", TerFileBytes({plank}), &scene.scene);
        platdata[0].oldmtx = m;
        // Turned, the plank covers z 8 to 10 and x 9.75 to 10.25, so x = 11.8 is off it.
        const struct {
            const char *what;
            KHVEC at;
            float ground;
        } cases[] = {
            {"at its far end as turned", {10, 1, 8.2f}, 0.5f},
            {"by its origin", {10, 1, 9.9f}, 0.5f},
            {"where it lay unturned", {11.8f, 1, 10}, TERR_NO_HEIGHT},
        };
        for (const auto &c : cases) {
            KHVEC at = c.at;
            EXPECT_EQ(NewShadowPlat(&at), c.ground) << c.what;
        }
    });
}

CONSOLE_TEST(TerrainQuery, RayCastsShortenTheVectorToTheContact)
{
    InFreshProcess([] {
        StartTerrainTests();
        KHVEC start = {2, 3, 2}, v = {0, -6, 0};
        noterraininit();
        EXPECT_EQ(NewRayCast(&start, &v, 0), 0) << "no world";
        TerPolyDesc floor = TerFloorQuad(0, 0, 4, 4, 0);
        floor.surface = 5;
        LoadTestLevel("RAYS", TerFileBytes({TerPiece({floor})}));
        // Expected y is the move times (contact fraction - 0.01). The line meets the floor after 3
        // of 6 units, giving -2.94; the sphere touches after 2.5 of 6, giving -2.44. In the last
        // case the gap is 0.005 of the move, less than the back-off, so the result stops at 0.
        const struct {
            const char *what;
            KHVEC start, v;
            float radius;
            int kind;
            float y;
        } cases[] = {
            {"a line down onto a quad", {2, 3, 2}, {0, -6, 0}, 0, TERR_HIT_FACE, -6 * (0.5f - 0.01f)},
            {"a sphere down onto it", {2, 3, 2}, {0, -6, 0}, 0.5f, TERR_HIT_FACE, -6 * (2.5f / 6 - 0.01f)},
            {"a sphere starting in it", {1, 0.3f, 1}, {0, -1, 0}, 0.5f, TERR_HIT_FACE | TERR_HIT_OVERLAP, 0},
            {"missing it", {9, 3, 9}, {0, -6, 0}, 0.5f, TERR_HIT_NONE, -6},
            {"a contact within the back-off: never backwards", {1, 0.505f, 1}, {0, -1, 0}, 0.5f, TERR_HIT_FACE, 0},
        };
        for (const auto &c : cases) {
            KHVEC v = c.v;
            // Cleared so that the miss cannot report surface 5 from the case before it.
            TerrPoly = 0;
            EXPECT_EQ(NewRayCast(&c.start, &v, c.radius), c.kind) << c.what;
            EXPECT_NEAR(v.y, c.y, 0.0001f) << c.what;
            EXPECT_EQ(TerrainInfo(), c.kind ? 5 : -1) << c.what;
            EXPECT_EQ(TerrainPlatId(), -1) << c.what;
        }
        KHVEC still = {0, 0, 0};
        // The centre is 0.2 above the floor with radius 0.5, so the sphere already cuts it without
        // any movement.
        KHVEC inside = {2, 0.2f, 2};
        EXPECT_TRUE(NewRayCastSet(&inside, &still, 1, 0.5f, 0.01f, 0.00001f) & TERR_HIT_OVERLAP)
            << "a zero-length cast tells whether the sphere is embedded";
    });
}
