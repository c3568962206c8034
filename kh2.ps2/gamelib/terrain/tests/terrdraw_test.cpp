// Debug drawing: the lines the views hand the renderer's debug-line hook.
#include "gamelib/terrain/tests/terrtest.h"
#include "kh3d/khrndr3d.h"

#include <algorithm>

// Points the renderer's debug-line hook at a recorder and checks the lines drawn for gathered wall
// segments, single polys and spheres. The recorder only appends to one shared list, so the test
// empties it before it counts or measures a new shape. Wall lines come from segments that a
// terrain scan gathers first, while the poly and sphere views work straight from their arguments.
struct RecordedLine {
    unsigned int colour;
    KHVEC a, b;
};
static std::vector<RecordedLine> recorded;

static void Record(unsigned int colour, float x1, float y1, float z1, float x2, float y2, float z2)
{
    recorded.push_back({colour, {x1, y1, z1}, {x2, y2, z2}});
}

CONSOLE_TEST(TerrainDraw, ViewsEmitTheirLines)
{
    InFreshProcess([] {
        StartTerrainTests();
        khrndr_line3d_dbg_hook = Record;
        TerRecordDesc piece;
        piece.pos = {10, 0, 0};
        TerPolyDesc tri = TerFloorQuad(0, 0, 1, 1, 0);
        tri.triangle = true;
        piece.lists = {{TerFloorQuad(0, 0, 1, 1, 0), tri}};
        TerRecordDesc wall;
        wall.type = TER_WALL;
        wall.points = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
        LoadTestLevel("DRAW", TerFileBytes({piece, wall}));

        WallSplCount = 0;
        DrawWallSpline(3);
        EXPECT_TRUE(recorded.empty()) << "no segments gathered: no lines";

        TestQuery query;
        // The wall's points are at x 0, 1 and 2. A query of radius 0.5 at x = 1 reaches both
        // segments, hence two lines.
        TerI->pos = {1, 0, 0};
        TerI->move = {0, 0, 0};
        TerI->radius = 0.5f;
        TerI->scanmode = 0;
        ScanTerrain(0, 0);
        DrawWallSpline(3);
        ASSERT_EQ(recorded.size(), 2u);
        EXPECT_EQ(recorded[0].colour, 0x80808080u);
        // The wall's points lie at y = 0, so the 3 can only come from the argument.
        EXPECT_EQ(recorded[0].a.y, 3);

        recorded.clear();
        TerrainPoly *polys = TerrListPolys(terr[0].data);
        TerrDraw(&polys[0], 0);
        TerrDraw(&polys[1], 0);
        // The quad fills entries 0 to 3 and the triangle starts at 4, which makes entry 6 its
        // third line.
        ASSERT_EQ(recorded.size(), 8u);
        EXPECT_EQ(recorded[0].a.x, 10) << "world space: the piece's origin added";
        EXPECT_EQ(recorded[0].b.x, 11) << "the quad's outline starts with vertex 0 to 2";
        EXPECT_EQ(recorded[6].a.x, 10) << "the triangle's third line runs from vertex 1 to 0";
        EXPECT_EQ(recorded[6].a.z, 1);

        recorded.clear();
        KHVEC bottom = {1, 2, 3};
        SphereDraw(&bottom, 0.5f, 1);
        ASSERT_EQ(recorded.size(), 8u * 32 * 2);
        float lowest = 1e9f, highest = -1e9f;
        for (const RecordedLine &l : recorded) {
            lowest = std::min({lowest, l.a.y, l.b.y});
            highest = std::max({highest, l.a.y, l.b.y});
            EXPECT_EQ(l.colour, 0x400000u);
        }
        // With radius 0.5 above y = 2, the sphere spans 2 to 3.
        EXPECT_NEAR(lowest, 2, 0.0001f) << "the lowest point is the one given";
        EXPECT_NEAR(highest, 3, 0.0001f);
        recorded.clear();
        SphereDraw(&bottom, 0.5f, 2);
        lowest = 1e9f;
        for (const RecordedLine &l : recorded)
            lowest = std::min({lowest, l.a.y, l.b.y});
        EXPECT_NEAR(lowest, 2, 0.0001f) << "stretched, still standing on the point";
        khrndr_line3d_dbg_hook = nullptr;
    });
}
