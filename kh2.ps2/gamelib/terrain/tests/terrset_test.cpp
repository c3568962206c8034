// Handle sets: candidates gathered once for a region and cast against
// repeatedly, and the room of their stack.
#include "gamelib/terrain/tests/terrtest.h"

// Checks that a set gathered once with NewScanHandel gives the same contacts as a direct cast,
// apart from rotating platforms, which it leaves out. NewScanInit empties the stack the sets are
// stored on; NewScanHandel then takes room from it and returns null when there is no world or no
// room. A set can also serve as the source for a smaller one.
CONSOLE_TEST(TerrainSet, CastsAgainstASetMatchDirectCasts)
{
    InFreshProcess([] {
        StartTerrainTests();
        TestScene scene(2);
        TerPolyDesc slope = TerFloorQuad(0, 0, 4, 4, 0);
        // Raises the corner at (4, 4), so the start at (3, 3) is over sloping ground while (1, 1)
        // stays over the flat half.
        slope.v[3].y = 1;
        TerRecordDesc lift = TerPiece({TerFloorQuad(-1, -1, 1, 1, 0)}, {6, 0.5f, 2}, TER_PLATFORM);
        TerRecordDesc spin = TerPiece({TerFloorQuad(-1, -1, 1, 1, 0)}, {2, 0.25f, 6}, TER_PLATFORM);
        spin.inst = 1;
        spin.flags = TERR_FLAG_ROTATES;
        scene.insts[0].mtx.m[3][0] = 6, scene.insts[0].mtx.m[3][1] = 0.5f, scene.insts[0].mtx.m[3][2] = 2;
        scene.insts[1].mtx.m[3][0] = 2, scene.insts[1].mtx.m[3][1] = 0.25f, scene.insts[1].mtx.m[3][2] = 6;
        LoadTestLevel("SETS", TerFileBytes({TerPiece({slope}), lift, spin}), &scene.scene);
        platdata[0].oldmtx = scene.insts[0].mtx;
        platdata[1].oldmtx = scene.insts[1].mtx;
        NewScanInit();
        // With 4.5 around it, this region spans roughly -0.5 to 8.6 in x and z and takes in all
        // four starts.
        KHVEC region = {4, 3, 4}, reach = {0.1f, -6, 0.1f};
        unsigned int *set = NewScanHandel(&region, &reach, 1, nullptr, 4.5f);
        ASSERT_NE(set, nullptr);
        const KHVEC starts[4] = {{1, 1.2f, 1}, {3, 1.2f, 3}, {6, 1.2f, 2}, {2, 1.2f, 6}};
        for (const KHVEC &s : starts) {
            // Each cast shortens its own vector, so both need a fresh copy of the same move.
            KHVEC direct = {0, -4, 0}, through = direct;
            int kind = NewRayCastSet(&s, &direct, 1, 0.25f, 0.01f, 0.00001f);
            int set_kind = NewRayCastSetHandel(&s, &through, set, 0.25f, 0.01f, 0.00001f);
            bool rotating = s.x == 2 && s.z == 6;
            if (rotating) {
                EXPECT_NE(kind, 0) << "a direct cast meets the rotating platform";
                // The slope ends at z = 4, so nothing else lies under this start to be hit
                // instead.
                EXPECT_EQ(set_kind, 0) << "a set never holds it";
                continue;
            }
            EXPECT_EQ(set_kind, kind) << s.x << ", " << s.z;
            EXPECT_EQ(through.y, direct.y) << s.x << ", " << s.z;
        }
        // Gathers from the first set. Its box ends near x = 1.6, well short of the lift, which
        // begins at x = 5.
        unsigned int *subset = NewScanHandel(&starts[0], &reach, 0, set, 0.5f);
        ASSERT_NE(subset, nullptr);
        KHVEC v = {0, -4, 0};
        EXPECT_EQ(NewRayCastSetHandel(&starts[0], &v, subset, 0.25f, 0.01f, 0.00001f), TERR_HIT_FACE);
        // Restored because the previous cast shortened it.
        v = {0, -4, 0};
        EXPECT_EQ(NewRayCastSetHandel(&starts[2], &v, subset, 0.25f, 0.01f, 0.00001f), 0)
            << "the subset's box leaves the lift out";
    });
}

CONSOLE_TEST(TerrainSet, SetsHoldAtMost32WallsAndStopWhenTheStackIsFull)
{
    InFreshProcess([] {
        StartTerrainTests();
        noterraininit();
        KHVEC at = {0, 1, 0}, down = {0, -2, 0};
        EXPECT_EQ(NewScanHandel(&at, &down, 0, nullptr, 1), nullptr) << "no world";
        TerRecordDesc wall;
        wall.type = TER_WALL;
        // The 49 segments all lie within 1 of the start, more than a set can hold.
        for (int i = 0; i < 50; i++)
            wall.points.push_back({0.02f * i, 0, 0});
        LoadTestLevel("SETWALLS", TerFileBytes({TerPiece({TerFloorQuad(-1, -1, 1, 1, 0)}), wall}));
        NewScanInit();
        unsigned int *set = NewScanHandel(&at, &down, 0, nullptr, 1);
        ASSERT_NE(set, nullptr);
        unsigned int *h = set;
        // Each group is a header word followed by its polys. The walk stops on the zero that ends
        // the groups; the wall entries follow it, up to a zero of their own.
        while (*h)
            h += 1 + TerrListCount(*h);
        int walls = 0;
        while (h[1 + walls])
            walls++;
        EXPECT_EQ(walls, 32);
        int sets = 1;
        // Ends only when a full stack makes the call return null.
        while (NewScanHandel(&at, &down, 0, nullptr, 1))
            sets++;
        EXPECT_GT(sets, 50) << "small sets share the stack";
        EXPECT_LE((char *)TempStackPtr, (char *)TempScanStack + TERR_SCAN_STACK_SIZE);
        KHVEC v = down;
        EXPECT_EQ(NewRayCastSetHandel(&at, &v, nullptr, 0, 0.01f, 0.00001f), 0);
        NewScanInit();
        EXPECT_NE(NewScanHandel(&at, &down, 0, nullptr, 1), nullptr) << "emptied";
    });
}
