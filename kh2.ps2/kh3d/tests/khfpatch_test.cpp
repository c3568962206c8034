// Patch records: Hermite splits, seeded relief, grid tesselation, height
// field cells, and the sphere world.
#include "kh3d/khfpatch.h"

#include "host/testsupport/consoletest.h"
#include "khmath/khmidpoint.h"
#include "khmath/khrand.h"
#include "khps2/tests/platform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

// The height at (u, v) of a Hermite height matrix.
static double Height(const KHMTX &h, double u, double v)
{
    // Weights for the columns: slope at u = 0, height at u = 0, slope at u = 1, height at u = 1.
    // At u = 0 they come to 0, 1, 0, 0, so column 1 alone counts there.
    const double U[4] = {u * u * u - 2 * u * u + u, 2 * u * u * u - 3 * u * u + 1, u * u * u - u * u,
                         -2 * u * u * u + 3 * u * u};
    // The rows use another order: height at v = 0, slope at v = 0, slope at v = 1, height at v =
    // 1. The corner heights are therefore m[0][1], m[0][3], m[3][1] and m[3][3], which the split
    // tests below read directly.
    const double V[4] = {2 * v * v * v - 3 * v * v + 1, v * v * v - 2 * v * v + v, v * v * v - v * v,
                         -2 * v * v * v + 3 * v * v};
    double sum = 0;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            sum += V[r] * h.m[r][c] * U[c];
    return sum;
}

// A unit square at z = 0 with an all-zero height matrix. Bit 0 of a corner's index is its u and
// bit 1 its v, and its seed travels in the w of its texture vector. An x0 of 1 sets the square
// against the right edge of a default one.
static KHFPATCH FlatPatch(float s0, float s1, float s2, float s3, float x0 = 0)
{
    KHFPATCH p = {};
    const float seeds[4] = {s0, s1, s2, s3};
    for (int i = 0; i < 4; i++) {
        p.corners[i] = {x0 + (float)(i & 1), (float)(i >> 1), 0, 1};
        p.uvs[i] = {(float)(i & 1), (float)(i >> 1), 1, seeds[i]};
        p.normals[i] = {0, 0, 1, 0};
    }
    return p;
}

TEST(KhFPatchSplit, ScaleZeroGivesTheExactHermiteHalves)
{
    InFreshProcess([] {
        StartPlatform();
        KHFPATCH parent = FlatPatch(0.1f, 0.2f, 0.3f, 0.4f);
        // The values have no symmetry between rows and columns: m[0][1] is 2 but m[1][0] is 1, so
        // a transposed split would not pass.
        for (int i = 0; i < 16; i++)
            parent.hmtx.m[i / 4][i % 4] = (float)((i * 7) % 11) - 5.0f;
        KHFPATCH children[4];
        KhFPatchSplit(&parent, children, 0.0f);
        // Children are ordered with v running first: child 1 is the half step in v, child 2 the
        // one in u. Child 2 at u = 0.3 is thus compared with the parent at u = 0.65.
        const double offsets[4][2] = {{0, 0}, {0, 0.5}, {0.5, 0}, {0.5, 0.5}};
        for (int c = 0; c < 4; c++)
            for (double u : {0.0, 0.3, 1.0})
                for (double v : {0.0, 0.6, 1.0})
                    EXPECT_NEAR(Height(children[c].hmtx, u, v),
                                Height(parent.hmtx, offsets[c][0] + u / 2, offsets[c][1] + v / 2), 1e-4)
                        << "child " << c << " at " << u << ", " << v;
        // Corners, vectors and seeds are bilinear quarters.
        EXPECT_EQ(children[3].corners[0].x, 0.5f);
        EXPECT_EQ(children[3].corners[0].y, 0.5f);
        // Child 0's corner 1 lies halfway along the parent's v = 0 edge, between seeds 0 and 1;
        // child 1's corner 3 lies halfway along v = 1, between seeds 2 and 3. The match is exact
        // because a seed selects a table entry.
        EXPECT_EQ(children[0].uvs[1].w, KhMidpoint(0.1f, 0.2f));
        EXPECT_EQ(children[1].uvs[3].w, KhMidpoint(0.3f, 0.4f));
    });
}

TEST(KhFPatchSplit, DisplacesAnEdgeSharedByTwoPatchesAlike)
{
    InFreshProcess([] {
        StartPlatform();
        // The seeds 0.27 and 0.73 sit on the shared edge in both patches: corners 1 and 3 of left,
        // corners 0 and 2 of right. Neither split sees the other patch, so equal seeds are what
        // must bring the heights together.
        KHFPATCH left = FlatPatch(0.11f, 0.27f, 0.31f, 0.73f), right = FlatPatch(0.27f, 0.5f, 0.73f, 0.9f, 1);
        KHFPATCH a[4], b[4];
        KhFPatchSplit(&left, a, 1.0f);
        KhFPatchSplit(&right, b, 1.0f);
        // Left's right edge is right's left edge: top, middle, bottom.
        const float shared[3][2] = {{a[2].hmtx.m[0][3], b[0].hmtx.m[0][1]},
                                    {a[2].hmtx.m[3][3], b[0].hmtx.m[3][1]},
                                    {a[3].hmtx.m[3][3], b[1].hmtx.m[3][1]}};
        // Both parents are flat, so a height other than 0 proves that the point was displaced;
        // without that check two untouched edges would also compare equal.
        for (const auto &point : shared) {
            EXPECT_NE(point[0], 0.0f);
            EXPECT_EQ(point[0], point[1]);
        }
        // The middle of the edge once more, now as the v = 0 end of the two children below it.
        // They must agree as the children above do, or a gap opens at the half.
        EXPECT_EQ(a[3].hmtx.m[0][3], b[1].hmtx.m[0][1]);
        // The table as created moves heights only.
        EXPECT_EQ(a[0].hmtx.m[0][0], 0.0f);
        // The v slope at the first corner, as m[0][0] above is its u slope.
        EXPECT_EQ(a[0].hmtx.m[1][1], 0.0f);
    });
}

TEST(KhFPatchSplit, TheFirstSplitCreatesTheTableAndLaterOnesDrawNothing)
{
    InFreshProcess([] {
        StartPlatform();
        // The table is a global that outlives a split, so this start from null needs a process in
        // which no other test has made it.
        ASSERT_EQ(randomTable, nullptr);
        KHFPATCH parent = FlatPatch(0.1f, 0.2f, 0.3f, 0.4f), children[4];
        KhFPatchSplit(&parent, children, 1.0f);
        ASSERT_NE(randomTable, nullptr);
        // Replays the table's creation from the same seed. An entry takes four draws and keeps the
        // third, so the other three must be drawn too or later entries fall out of step. A third
        // draw of 0.75 gives a z of 0.175.
        KhRandSeed(17);
        for (int i = 0; i < 256; i++) {
            KhRandFloat();
            KhRandFloat();
            float z = (KhRandFloat() - 0.5f) * 0.7f;
            KhRandFloat();
            EXPECT_EQ(randomTable[i].z, z) << i;
            EXPECT_EQ(randomTable[i].x, 0.0f);
            EXPECT_EQ(randomTable[i].y, 0.0f);
            EXPECT_EQ(randomTable[i].w, 0.0f);
        }
        KHVEC4 *table = randomTable;
        // Compared after the second split: an unchanged generator state shows that the existing
        // table was used without drawing again.
        uint32_t before = fseed;
        KhFPatchSplit(&parent, children, 1.0f);
        EXPECT_EQ(fseed, before);
        EXPECT_EQ(randomTable, table);
    });
}

TEST(KhFPatchTesselateGrid, AppendsOnePatchPerLeafInQuarterOrder)
{
    InFreshProcess([] {
        StartPlatform();
        // Level 3 gives 4 * 4 = 16 leaves, and one record is left over behind them.
        std::vector<KHFPATCH> out(17);
        KHFPATCH patch = FlatPatch(0.1f, 0.2f, 0.3f, 0.4f);
        KHFPATCH *cursor = out.data();
        // Levels below 1 append nothing.
        EXPECT_EQ(KhFPatchTesselateGrid(0, &patch, &cursor, 2.0f, 1.0f, 1.0f), out.data());
        EXPECT_EQ(KhFPatchTesselateGrid(1, &patch, &cursor, 2.0f, 1.0f, 1.0f), out.data() + 1);
        // Corner 3 starts with x = 1 and w = 1. The factor 2 reaches w as well as x, and the
        // normals too.
        EXPECT_EQ(out[0].corners[3].x, 2.0f);
        EXPECT_EQ(out[0].corners[3].w, 2.0f);
        EXPECT_EQ(out[0].normals[0].z, 2.0f);

        // Patch and cursor are both set again, so that nothing left by the scaled calls enters the
        // level 3 result.
        patch = FlatPatch(0.1f, 0.2f, 0.3f, 0.4f);
        cursor = out.data();
        EXPECT_EQ(KhFPatchTesselateGrid(3, &patch, &cursor, 1.0f, 1.0f, 1.0f), out.data() + 16);
        EXPECT_EQ(out[0].corners[0].x, 0.0f);
        // Two splits leave leaves a quarter wide: the first ends at 0.25 and the last starts at
        // 0.75.
        EXPECT_EQ(out[0].corners[3].x, 0.25f);
        EXPECT_EQ(out[0].corners[3].y, 0.25f);
        EXPECT_EQ(out[15].corners[3].x, 1.0f);
        EXPECT_EQ(out[15].corners[0].y, 0.75f);
    });
}

TEST(KhFPatchHeightFieldIndex, CutsTheCellAndReadsItsHeights)
{
    InFreshProcess([] {
        StartPlatform();
        // Each height holds its own index, so a matrix element names the array entry it was read
        // from.
        float heights[FPATCH_HEIGHTFIELD_SIZE];
        for (int i = 0; i < FPATCH_HEIGHTFIELD_SIZE; i++)
            heights[i] = (float)i;
        KHFPATCH patch = FlatPatch(0.5f, 1.0f, 2.0f, 4.0f);
        // Eight units across for eight cells makes a cell one unit wide, and corner 3's z of 64
        // makes its share in the cell easy to read.
        patch.corners[1] = {8, 0, 0, 1}, patch.corners[2] = {0, 8, 0, 1}, patch.corners[3] = {8, 8, 64, 1};
        patch.tid0 = 7;
        KHFPATCH out;
        KhFPatchHeightFieldIndex(&patch, heights, 0, &out);
        EXPECT_EQ(out.corners[0].x, 0.0f);
        EXPECT_EQ(out.corners[1].x, 1.0f);
        EXPECT_EQ(out.corners[2].y, 1.0f);
        EXPECT_EQ(out.corners[3].z, 1.0f); // 1/64 of corner 3
        // Cell 0's corner 3 is at u = v = 1/8, where the bilinear weights are 49/64, 7/64, 7/64
        // and 1/64 for the seeds 0.5, 1, 2 and 4.
        EXPECT_FLOAT_EQ(out.uvs[3].w, 0.5f * 49 / 64 + 7.0f / 64 + 14.0f / 64 + 4.0f / 64);
        // Unlike the seed, this coordinate is not cut to the cell, which would have made it 1/8.
        EXPECT_EQ(out.uvs[1].x, patch.uvs[1].x);
        EXPECT_EQ(out.tid0, 7);
        // The array is three 9 by 9 grids: heights from 0, u slopes from 81, v slopes from 162.
        // The next row is 9 entries on, hence 9 and 10 for the far heights. The elements that are
        // neither height nor slope are 0.
        const KHMTX cell0 = {{{81, 0, 82, 1}, {0, 162, 0, 163}, {0, 171, 0, 172}, {90, 9, 91, 10}}};
        EXPECT_EQ(memcmp(&out.hmtx, &cell0, sizeof cell0), 0);

        // Cell 63 is column 7, row 7. The added bit 0x40 must drop out; counted in, it would make
        // the row 15, beyond the grid.
        KhFPatchHeightFieldIndex(&patch, heights, 63 | 0x40, &out);
        EXPECT_EQ(out.corners[0].x, 7.0f);
        EXPECT_EQ(out.corners[3].x, 8.0f);
        EXPECT_EQ(out.corners[3].y, 8.0f);
        EXPECT_EQ(out.hmtx.m[0][1], 9 * 7 + 7.0f);
        EXPECT_EQ(out.hmtx.m[3][3], 80.0f);
        // Entry 242, the last of the three grids, so the last cell reads right up to the array's
        // end.
        EXPECT_EQ(out.hmtx.m[2][3], 162 + 80.0f);
    });
}

TEST(KhFPatchSetTidsN, SetsEachRecordAndNothingForNoCount)
{
    KHFPATCH patches[3] = {};
    // Two distinct addresses standing for materials; the test compares them and does not read
    // through them.
    KHMTL *m0 = (KHMTL *)patches, *m1 = (KHMTL *)(patches + 1);
    KhFPatchSetTidsN(patches, 0, 1, 2, m0, m1);
    EXPECT_EQ(patches[0].tid0, 0);
    KhFPatchSetTidsN(patches, 2, 1, 2, m0, m1);
    EXPECT_EQ(patches[1].tid1, 2);
    EXPECT_EQ(patches[1].mtl1, m1);
    // The record just behind the count must stay as it was.
    EXPECT_EQ(patches[2].tid0, 0);
}

static float Length(const KHVEC4 &v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

TEST(KhFPatchGenerateWorld, LevelOneIsTheCubeOnTheSphere)
{
    InFreshProcess([] {
        StartPlatform();
        // Starts at -1 so that the 0 expected below has to be written by the call, even when it
        // returns null.
        int count = -1;
        EXPECT_EQ(KhFPatchGenerateWorld(0, &count, 100), nullptr);
        EXPECT_EQ(count, 0);
        KHFPATCH *world = KhFPatchGenerateWorld(1, &count, 100);
        ASSERT_EQ(count, 6);
        // A cube corner pushed out to radius 100 has coordinates of 100 / sqrt(3) = 57.735. The
        // seeds are compared exactly, since a small change could select another table entry.
        const struct {
            float x, y, seed;
            unsigned int index;
        } corners[4] = {{-57.735f, -57.735f, 0.0530984774f, 202},
                        {57.735f, -57.735f, 0.198769644f, 69},
                        {-57.735f, 57.735f, 0.20987545f, 151},
                        {57.735f, 57.735f, 0.338935494f, 244}};
        for (int i = 0; i < 4; i++) {
            EXPECT_NEAR(world[0].corners[i].x, corners[i].x, 1e-3);
            EXPECT_NEAR(world[0].corners[i].y, corners[i].y, 1e-3);
            EXPECT_NEAR(world[0].corners[i].z, 57.735f, 1e-3);
            EXPECT_EQ(world[0].corners[i].w, 1.0f);
            EXPECT_EQ(world[0].uvs[i].x, (float)(i & 1));
            EXPECT_EQ(world[0].uvs[i].y, (float)(i >> 1));
            EXPECT_EQ(world[0].uvs[i].w, corners[i].seed);
            EXPECT_EQ(KhFPatchRandomIndex(world[0].uvs[i].w), corners[i].index);
            // The normal is the corner's position, so it has length 100 here and not 1.
            EXPECT_EQ(world[0].normals[i].x, world[0].corners[i].x);
            EXPECT_EQ(world[0].normals[i].w, 0.0f);
        }
        // A cube vertex has one seed on every face that meets there.
        EXPECT_EQ(world[4].uvs[3].w, world[0].uvs[3].w);
        EXPECT_EQ(world[2].uvs[3].w, world[0].uvs[3].w);
    });
}

TEST(KhFPatchGenerateWorld, LevelTwoQuartersEachFace)
{
    InFreshProcess([] {
        StartPlatform();
        int count = 0;
        KHFPATCH *world = KhFPatchGenerateWorld(2, &count, 100);
        ASSERT_EQ(count, 24);
        // An edge midpoint is pushed out to the sphere as well, giving 100 / sqrt(2) = 70.711, and
        // the face's centre reaches 100.
        const float expected[4][3] = {{-57.735f, -57.735f, 57.735f}, {0, -70.711f, 70.711f},
                                      {-70.711f, 0, 70.711f},        {0, 0, 100}};
        for (int i = 0; i < 4; i++) {
            EXPECT_NEAR(world[0].corners[i].x, expected[i][0], 1e-3);
            EXPECT_NEAR(world[0].corners[i].y, expected[i][1], 1e-3);
            EXPECT_NEAR(world[0].corners[i].z, expected[i][2], 1e-3);
            // Half the length that normals have at level 1.
            EXPECT_NEAR(Length(world[0].normals[i]), 50.0f, 1e-3);
        }
        EXPECT_EQ(world[0].uvs[1].w, KhMidpoint(0.0530984774f, 0.198769644f));
        // Quarter order: u 0..1/2 v 0..1/2, then v 1/2..1, then u 1/2..1.
        const float first_corner[4][2] = {{-57.735f, -57.735f}, {-70.711f, 0}, {0, -70.711f}, {0, 0}};
        for (int q = 0; q < 4; q++) {
            EXPECT_NEAR(world[q].corners[0].x, first_corner[q][0], 1e-3) << q;
            EXPECT_NEAR(world[q].corners[0].y, first_corner[q][1], 1e-3) << q;
        }
        // No relief: the sphere world's heights stay zero.
        for (int i = 0; i < count; i++)
            for (int r = 0; r < 4; r++)
                for (int c = 0; c < 4; c++)
                    ASSERT_EQ(world[i].hmtx.m[r][c], 0.0f);
    });
}

TEST(KhFPatchTesselateSphere, LevelsBelowOneWriteNothing)
{
    KHFPATCH patch = FlatPatch(0.1f, 0.2f, 0.3f, 0.4f), out = {};
    KHFPATCH *cursor = &out;
    EXPECT_EQ(KhFPatchTesselateSphere(0, &patch, &cursor, 10), &out);
    // A negative level must end the recursion too, not just 0.
    EXPECT_EQ(KhFPatchTesselateSphereRec(-1, &patch, &cursor, 10, 1), &out);
}
