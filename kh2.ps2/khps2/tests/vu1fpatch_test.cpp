// The patch program run on a hand-made constant block: leaves, culling,
// level of detail, stitching, the depth limit and height-field mode, read
// back as the GS positions of each leaf's three fans.
#include "khps2/tests/vu1fpatchfix.h"

#include "host/testsupport/consoletest.h"
#include "khps2/ps2dma.h"
#include "khps2/tests/platform.h"
#include "khps2/vu1man.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

// Loads the patch program into the VU by DMA, then runs it on constant blocks built by FPATCHFIX
// and checks the leaves it returns. Each test calls LoadPatchProgram in its own process, sets
// corner w and heights with Patch, may set level thresholds with Depths or write VU data directly,
// and then calls Run. The block stays in place between runs, so a test can change one value and
// run again to see its effect alone. Leaves come back in drawing order, which several checks index
// by position.
static void LoadPatchProgram(void)
{
    StartPlatform();
    KhPs2InitVU();
    // The transfer started by the set-up has to end before the next one is written, and the second
    // wait makes sure the program is there before a test runs it.
    while (VU1_DmaGetStatus())
        ;
    VU1_DmaWrite(patch_vu0_mpg);
    while (VU1_DmaGetStatus())
        ;
}

// Both are indexed by corner: 0 top left, 1 top right, 2 bottom left, 3 bottom right.
static const float flat_w[4] = {1, 1, 1, 1}, no_heights[4] = {0, 0, 0, 0};

// Fan vertices: 0 centre, 1 corner 0, 2 top, 3 corner 1, 4 right, 5 corner
// 3, 6 bottom, 7 corner 2, 8 left, 9 corner 0.
TEST(VU1_FPatch, AFarRootIsOneLeafOnItsCornersStraightMidpoints)
{
    InFreshProcess([] {
        LoadPatchProgram();
        FPATCHFIX fix;
        const float heights[4] = {0, 10, 20, 40};
        fix.Patch(flat_w, heights);
        std::vector<FPATCHLEAF> leaves = fix.Run();
        ASSERT_EQ(leaves.size(), 1u);
        const FPATCHLEAF &leaf = leaves[0];
        // Heights add to a base of 100. The top middle is (100 + 110) / 2 = 105 and the right one
        // (110 + 140) / 2 = 125. The centre averages corners 1 and 2 to 115; the other diagonal
        // would give 120.
        const struct {
            int vertex;
            unsigned int x, y, z;
        } expected[] = {
            {1, 1000, 1000, 100}, {3, 2000, 1000, 110}, {7, 1000, 2000, 120}, {5, 2000, 2000, 140},
            {2, 1500, 1000, 105}, {8, 1000, 1500, 110}, {4, 2000, 1500, 125}, {6, 1500, 2000, 130},
            {0, 1500, 1500, 115}, // the anti diagonal's midpoint
        };
        for (const auto &e : expected)
            for (int pass = 0; pass < 3; pass++) {
                EXPECT_EQ(leaf.X(pass, e.vertex), e.x) << e.vertex;
                EXPECT_EQ(leaf.Y(pass, e.vertex), e.y) << e.vertex;
                EXPECT_EQ(leaf.Z(pass, e.vertex), e.z) << e.vertex;
            }
        // The fan's last vertex repeats its first rim vertex; without it the triangle between the
        // left middle and corner 0 would be left open.
        EXPECT_TRUE(leaf.Same(1, 9));
        // ST: the uv over w in the base and detail passes, the slope's light
        // texel in the light pass (flat here: its centre).
        const uint64_t one_zero = 0x3F800000ull, centre = 0x3F000000ull | 0x3F000000ull << 32;
        for (int pass = 0; pass < 2; pass++)
            EXPECT_EQ(leaf.st[pass][3], one_zero) << pass;
        EXPECT_EQ(leaf.st[2][3], centre);
        // Entry 2 runs the same program.
        ASSERT_EQ(fix.Run(2).size(), 1u);
        EXPECT_EQ(fix.Run(2)[0].xyz[0][0], leaf.xyz[0][0]);
    });
}

TEST(VU1_FPatch, DropsARootOutsideTheView)
{
    InFreshProcess([] {
        LoadPatchProgram();
        FPATCHFIX fix;
        fix.Patch(flat_w, no_heights);
        FPATCHFIX::Put(fix.vu, FPATCH_NEARFARCLIP, 1e9f, 1e30f, 1, 1); // wholly nearer than near
        EXPECT_EQ(fix.Run().size(), 0u);
        // The depth range is opened wide again first, so that the second drop can come only from
        // the side plane.
        FPATCHFIX::Put(fix.vu, FPATCH_NEARFARCLIP, -1e30f, 1e30f, 1, 1);
        FPATCHFIX::Put(fix.vu, FPATCH_CLIPPINGMTX, -1, 0, 0, 0); // outside the first side plane
        EXPECT_EQ(fix.Run().size(), 0u);
    });
}

TEST(VU1_FPatch, SubdividesNearCornersAndStitchesTowardsFarOnes)
{
    // A corner w of 1 lies under the threshold 2, and 10 over it. One threshold of 2 splits one
    // level into 4 leaves; two of them split the near quarter again, which makes 3 + 4 = 7.
    const struct {
        const char *name;
        float w[4];
        float depths[4];
        size_t leaves;
        // Per leaf: top, right, bottom, left middles collapsed.
        const char *stitched[7];
    } cases[] = {
        {"all near", {1, 1, 1, 1}, {0.5f, 2, 0.5f}, 4, {"", "", "", ""}},
        {"corner 3 near", {10, 10, 10, 1}, {0.5f, 2, 0.5f}, 4, {"lt", "l", "t", ""}},
        {"corner 0 near, then again", {1, 10, 10, 10}, {0.5f, 2, 2, 0.5f}, 7, {"", "b", "r", "rb", "", "", ""}},
        {"corners 0 and 3 near", {1, 10, 10, 1}, {0.5f, 2, 0.5f}, 4, {"", "", "", ""}},
        {"corners 1 and 2 near", {10, 1, 1, 10}, {0.5f, 2, 0.5f}, 4, {"", "", "", ""}},
    };
    for (const auto &c : cases)
        InFreshProcess([&] {
            LoadPatchProgram();
            FPATCHFIX fix;
            fix.Patch(c.w, no_heights);
            // Cases with three thresholds leave the fourth at zero, which serves as the mark for
            // passing three. A real fourth threshold therefore cannot be 0.
            fix.Depths(c.depths, c.depths[3] ? 4 : 3);
            std::vector<FPATCHLEAF> leaves = fix.Run();
            ASSERT_EQ(leaves.size(), c.leaves) << c.name;
            for (size_t i = 0; i < leaves.size(); i++) {
                // An edge middle placed on its corner removes the extra vertex, so the edge
                // matches a neighbour that was not split. With corner 3 near, the top edge runs
                // between w 10 and 10 and collapses, while the bottom one, 10 to 1, keeps its
                // middle. Sorting lets the table list the letters in any order.
                std::string expected = c.stitched[i], got;
                if (leaves[i].Same(1, 2))
                    got += "t";
                if (leaves[i].Same(3, 4))
                    got += "r";
                if (leaves[i].Same(5, 6))
                    got += "b";
                if (leaves[i].Same(7, 8))
                    got += "l";
                std::sort(expected.begin(), expected.end());
                std::sort(got.begin(), got.end());
                EXPECT_EQ(got, expected) << c.name << ", leaf " << i;
            }
            if (c.w[0] == 1 && c.w[3] == 1 && c.w[1] == 1) {
                // Top-left, bottom-left, top-right, bottom-right.
                const unsigned int centres[4][2] = {{1250, 1250}, {1250, 1750}, {1750, 1250}, {1750, 1750}};
                for (int i = 0; i < 4; i++) {
                    EXPECT_EQ(leaves[i].X(0, 0), centres[i][0]) << i;
                    EXPECT_EQ(leaves[i].Y(0, 0), centres[i][1]) << i;
                }
            }
        });
}

TEST(VU1_FPatch, ANewReliefTableMovesTheReliefButNotTheStructure)
{
    InFreshProcess([] {
        LoadPatchProgram();
        FPATCHFIX fix;
        const float w[4] = {10, 10, 10, 1}, depths[3] = {0.5f, 2, 0.5f};
        fix.Patch(w, no_heights);
        fix.Depths(depths, 3);
        for (int i = 0; i < 256; i++)
            ((float *)fix.vu->data[FPATCH_RANDOM + i])[2] = (float)(i % 7);
        std::vector<FPATCHLEAF> still = fix.Run();
        // The table is rewritten between two runs on the same block, so the new relief must be
        // read afresh. Leaf count and base ST have to stay equal, while one changed z is enough to
        // show the movement.
        for (int i = 0; i < 256; i++)
            ((float *)fix.vu->data[FPATCH_RANDOM + i])[2] = (float)(i % 5) * 3;
        std::vector<FPATCHLEAF> moved = fix.Run();
        ASSERT_EQ(moved.size(), still.size());
        bool any = false;
        for (size_t i = 0; i < moved.size(); i++)
            for (int v = 0; v < 10; v++) {
                EXPECT_EQ(moved[i].st[0][v], still[i].st[0][v]);
                any |= moved[i].Z(0, v) != still[i].Z(0, v);
            }
        EXPECT_TRUE(any);
    });
}

TEST(VU1_FPatch, DrawsAtDepthTwelveEvenWhenNear)
{
    InFreshProcess([] {
        LoadPatchProgram();
        FPATCHFIX fix;
        // Corner 0 stays at w 1, under the threshold of 2, at each level, so nothing but the depth
        // limit ends the descent. After twelve halvings the neighbouring w is still about 245, so
        // the other quarters stay far: 3 x 12 leaves plus the last near one make 37.
        const float w[4] = {1, 1e6f, 1e6f, 1e6f}, depths[1] = {2};
        fix.Patch(w, no_heights);
        fix.Depths(depths, 1);
        // Each depth draws three far quarters and goes on in the near one.
        EXPECT_EQ(fix.Run().size(), 3u * 12 + 1);
    });
}

TEST(VU1_FPatch, HeightFieldPatchesReadTheArrayWithoutRelief)
{
    InFreshProcess([] {
        LoadPatchProgram();
        FPATCHFIX fix;
        fix.Patch(flat_w, no_heights);
        fix.vu->data[FPATCH_HEIGHTFIELDFLAG][0] = 1;
        // The first 81 entries act as a 9 by 9 grid holding its own indices in the fourth float.
        // The corners are cells 0, 8, 72 and 80, which add to the base of 100.
        for (int i = 0; i < 243; i++)
            ((float *)fix.vu->data[FPATCH_RANDOM + i])[3] = i < 81 ? (float)i : 0.0f;
        std::vector<FPATCHLEAF> root = fix.Run();
        ASSERT_EQ(root.size(), 1u);
        const unsigned int corner_z[4][2] = {{1, 100}, {3, 108}, {7, 172}, {5, 180}};
        for (const auto &c : corner_z)
            EXPECT_EQ(root[0].Z(0, c[0]), c[1]) << c[0];
        // One level down: the top-left quarter spans cells 0..4.
        const float depths[3] = {0.5f, 2, 0.5f};
        fix.Depths(depths, 3);
        std::vector<FPATCHLEAF> quarters = fix.Run();
        ASSERT_EQ(quarters.size(), 4u);
        // Vertex 5 is corner 3. For the first quarter that is row 4, column 4, or 4 x 9 + 4 = 40;
        // for the last quarter it is cell 80.
        EXPECT_EQ(quarters[0].Z(0, 5), 100u + 40);
        EXPECT_EQ(quarters[3].Z(0, 5), 180u);
        // Without the flag the same patch is flat with relief from the table.
        for (int i = 0; i < 256; i++)
            ((float *)fix.vu->data[FPATCH_RANDOM + i])[2] = 8.0f;
        // The flag is still set here, so z must stay at 140 although each table entry now holds a
        // relief of 8. Clearing the flag then lets that relief lift the centre above 100.
        EXPECT_EQ(fix.Run()[0].Z(0, 5), 100u + 40);
        fix.vu->data[FPATCH_HEIGHTFIELDFLAG][0] = 0;
        EXPECT_GT(fix.Run()[0].Z(0, 0), 100u);
    });
}
