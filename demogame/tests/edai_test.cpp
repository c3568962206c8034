// The AI path editor driven through the shell by a scripted pad over ground
// with a bridge above part of it: placements built point by point, the
// highlight and its markers, the ground rule, jumping, deleting, the table's
// limit and the level's ".ai" file.
#include "demogame/edai.h"

#include "demogame/ai.h"
#include "demogame/creature.h"
#include "demogame/mainloop.h"
#include "demogame/tests/aifile.h"
#include "demogame/tests/infotext.h"
#include "gamelib/edobj/tests/editordrive.h"
#include "gamelib/terrain/tests/terrtest.h"
#include "kh3d/khrndr3d.h"
#include "kh3d/tests/scenetest.h"

#include <map>
#include <vector>

// Each test drives the AI path editor with a scripted pad in a fresh process and reads the result
// from its globals, from AITab, from printed lines or from the saved file. StartEditing must run
// first: it lays out the ground, the two creature types and an empty table. ChooseType then picks
// a type through the options menu, and AddPoint moves the camera and presses cross. The camera's
// position is the point entered, unless the terrain lock replaces its height.
enum { CRAB_ROW = 1, SEAL_ROW = 2 };

// Ground at y 0, and over x and z from 0 to 4 a bridge at y 2: a second
// surface of its own.
static void StartEditing(void)
{
    StartRenderer();
    KhFileInit(KHFILE_HOST);
    TerPolyDesc bridge = TerFloorQuad(0, 0, 4, 4, 2);
    bridge.layers = 1;
    LoadTestLevel("EDAI", TerFileBytes({TerPiece({TerFloorQuad(-10, -10, 10, 10, 0), bridge})}));
    snprintf(LevelFileName, sizeof LevelFileName, "edai");
    memset(AIType, 0, sizeof AIType);
    // The second number matches the points a placement takes in the tests: two crosses complete a
    // crab, one completes a seal.
    AIType[CRAB_ROW] = {24, 2, nullptr, "crab", 0.0f};
    AIType[SEAL_ROW] = {55, 1, nullptr, "seal", 0.0f};
    LevelAIType[0] = CRAB_ROW;
    LevelAIType[1] = SEAL_ROW;
    LEVELAITYPES = 2;
    memset(AITab, 0, sizeof AITab);
    LEVELAICOUNT = 0;
    edai_used = 0;
    edai_levelaitype = -1;
    edai_terrainlock = 0;
}

// The type chosen from the options menu, the menus closed again.
static void ChooseType(EditorDrive &drive, const char *name)
{
    // Square opens the options menu and "Select AI type" opens a second one, so two triangles are
    // needed to close both. A triangle pressed after that goes to the editor, where it deletes.
    drive.Press(KHPAD_SQUARE);
    drive.Choose(edai_options_menu, "Select AI type");
    drive.Choose(edai_options_menu, name);
    drive.Press(KHPAD_TRIANGLE);
    drive.Press(KHPAD_TRIANGLE);
}

static void AddPoint(EditorDrive &drive, KHVEC at)
{
    PutCamera(at);
    drive.Press(KHPAD_CROSS);
}

static void ExpectAt(const KHVEC &point, KHVEC at, const char *what)
{
    // The comparison is exact, with no tolerance: a point has to hold the very floats it was
    // given.
    EXPECT_TRUE(point.x == at.x && point.y == at.y && point.z == at.z)
        << what << ": " << point.x << ", " << point.y << ", " << point.z;
}

CONSOLE_TEST(edaiProc, CrossesBuildPlacementsSelectJumpsOnlyBetweenThemAndTriangleDeletes)
{
    InFreshProcess([] {
        StartEditing();
        EditorDrive drive(&edaidesc);
        AddPoint(drive, {1, 1, 1});
        EXPECT_EQ(edai_ipoint, 0) << "no type chosen";
        ChooseType(drive, "crab");
        ASSERT_EQ(edai_aitype, CRAB_ROW);

        // The first cross only raises edai_ipoint to 1 and leaves the table alone. The second
        // completes the crab's two points, adds the placement and brings edai_ipoint back to 0.
        AddPoint(drive, {1, 1, 1});
        EXPECT_EQ(edai_ipoint, 1);
        EXPECT_EQ(LEVELAICOUNT, 0);
        AddPoint(drive, {2, 1, 1});
        EXPECT_EQ(edai_ipoint, 0);
        ASSERT_EQ(LEVELAICOUNT, 1);
        EXPECT_EQ(AITab[0].type, CRAB_ROW);
        ExpectAt(AITab[0].points[0], {1, 1, 1}, "point 0");
        ExpectAt(AITab[0].points[1], {2, 1, 1}, "point 1");

        // This leaves a crab half built, so select must not move the camera to the finished
        // placement at x 1.
        AddPoint(drive, {10, 1, 1});
        drive.Frame(KHPAD_SELECT);
        EXPECT_EQ(ed_cam->position.x, 10) << "no jump while building";
        AddPoint(drive, {11, 1, 1});
        AddPoint(drive, {20, 1, 1});
        AddPoint(drive, {21, 1, 1});
        ASSERT_EQ(LEVELAICOUNT, 3);
        // The nearest placement is the first, but its nearer point is the second: squared
        // distances are 24 to (1, 1, 1) and 21 to (2, 1, 1). The jump still goes to point 0.
        PutCamera({3, 5, 3});
        drive.Frame(KHPAD_SELECT);
        drive.Frame(0);
        ExpectAt(ed_cam->position, {1, 1, 1}, "jumped to the nearest placement's first point");

        drive.Press(KHPAD_TRIANGLE);
        // Removing entry 0 moves the later ones down in order, so the placements at x 10 and 20
        // become entries 0 and 1.
        ASSERT_EQ(LEVELAICOUNT, 2);
        EXPECT_EQ(AITab[0].points[0].x, 10);
        EXPECT_EQ(AITab[1].points[0].x, 20);
        EXPECT_EQ(edai_highlight_i_atab, -1);

        // Deleting while building keeps the points entered.
        AddPoint(drive, {30, 1, 1});
        PutCamera({10, 1, 1});
        drive.Frame(0);
        drive.Press(KHPAD_TRIANGLE);
        // The placement at x 10 is gone and the one at x 20 is entry 0. The crab begun at x 30 is
        // not in the table yet, so its second point makes it entry 1.
        ASSERT_EQ(LEVELAICOUNT, 1);
        AddPoint(drive, {31, 1, 1});
        ASSERT_EQ(LEVELAICOUNT, 2);
        ExpectAt(AITab[1].points[0], {30, 1, 1}, "the placement built");

        // Only the count is raised to the limit, which is enough for the refusal. It goes back to
        // 2 afterwards, to match the entries built.
        LEVELAICOUNT = AI_PLACEMENTS;
        AddPoint(drive, {40, 1, 1});
        EXPECT_EQ(edai_ipoint, 0) << "a 65th is refused";
        EXPECT_EQ(LEVELAICOUNT, AI_PLACEMENTS);
        LEVELAICOUNT = 2;

        drive.Press(KHPAD_START);
        EXPECT_EQ(ed_module_active, 0);
    });
}

// Counts lines by colour alone. A colour that was not drawn reads as 0, which the cases without a
// highlight rely on.
static std::map<unsigned int, int> lines;
static void CountLine(unsigned int colour, float, float, float, float, float, float) { lines[colour]++; }

CONSOLE_TEST(edaiHIGHLIGHT, TheNearerPointWithinHalfAUnitAndItsCube)
{
    InFreshProcess([] {
        StartEditing();
        EditorDrive drive(&edaidesc);
        // The points are 0.3 apart, so their half-unit ranges overlap and the nearer one has to
        // win.
        AITab[0] = {CRAB_ROW, 1, -1, 0, 0, 0, {{0, 0, 0}, {0.3f, 0, 0}}};
        LEVELAICOUNT = 1;
        // At x 0.2 the distances are 0.2 and 0.1, so point 1 wins. At x 0.79 point 1 is 0.49 away
        // and still counts. At x 0.8, and at z -0.5, the nearest point is exactly 0.5 away and
        // nothing is highlighted.
        const struct {
            KHVEC camera;
            int placement, point;
        } cases[] = {
            {{0.2f, 0, 0}, 0, 1}, {{0.1f, 0.05f, 0}, 0, 0}, {{0.79f, 0, 0}, 0, 1}, {{0.8f, 0, 0}, -1, 0},
            {{0, 0, -0.5f}, -1, 0},
        };
        khrndr_line3d_dbg_hook = CountLine;
        for (const auto &c : cases) {
            PutCamera(c.camera);
            // One frame lets the highlight settle at the new camera. The count is then cleared, so
            // it covers the second frame only.
            drive.Frame(0);
            lines.clear();
            drive.Frame(0);
            EXPECT_EQ(edai_highlight_i_atab, c.placement) << c.camera.x;
            if (c.placement >= 0) {
                EXPECT_EQ(edai_highlight_i_point, c.point) << c.camera.x;
            }
            // Axes at both points and the line between them; the cube's 12 edges.
            EXPECT_EQ(lines[0xFFFFFFFFu], 7) << c.camera.x;
            EXPECT_EQ(lines[0xFF0000FFu], c.placement >= 0 ? 12 : 0) << c.camera.x;
        }
        khrndr_line3d_dbg_hook = nullptr;
    });
}

CONSOLE_TEST(edaiADD, TheTerrainLockPutsPointsOnTheNearerGroundAndSaveWritesTheFile)
{
    InFreshProcess([] {
        StartEditing();
        EditorDrive drive(&edaidesc);
        ChooseType(drive, "seal");
        // The lock switches within the options menu and opens no other, so a single triangle
        // closes it.
        drive.Press(KHPAD_SQUARE);
        drive.Choose(edai_options_menu, "Terrain lock");
        drive.Press(KHPAD_TRIANGLE);
        ASSERT_EQ(edai_terrainlock, 1);
        // The surface nearer in height wins, even when it is above the camera: at y 1.5 the bridge
        // is 0.5 away and the ground 1.5. At (8, 8) there is only the ground.
        const struct {
            const char *what;
            KHVEC camera;
            float y;
        } cases[] = {
            {"just above the bridge", {2, 2.4f, 2}, 2},
            {"near the ground below it", {2, 0.3f, 2}, 0},
            {"closer to the bridge from below", {3, 1.5f, 3}, 2},
            {"beside the bridge", {8, 1, 8}, 0},
        };
        std::vector<FilePlacement> expected;
        for (const auto &c : cases) {
            PutCamera(c.camera);
            drive.Frame(0); // the heights below the camera
            AddPoint(drive, c.camera);
            // A seal takes one point, so each cross adds a whole placement.
            ASSERT_EQ(LEVELAICOUNT, (int)expected.size() + 1) << c.what;
            EXPECT_EQ(AITab[LEVELAICOUNT - 1].points[0].y, c.y) << c.what;
            expected.push_back({"seal", {{c.camera.x, c.y, c.camera.z}}});
        }

        drive.Press(KHPAD_SQUARE);
        drive.Choose(edai_options_menu, "Save AI data");
        unsigned int saved_pen = 0, failed_pen = 0;
        EXPECT_EQ(Message(&saved_pen), "Saved OK");
        EXPECT_EQ(HostFileBytes("EDAI.AI"), AIFile(expected));
        // One triangle closes the message only. The options menu stays open for the second save.
        drive.Press(KHPAD_TRIANGLE);
        snprintf(LevelFileName, sizeof LevelFileName, "no\\such\\folder\\edai");
        drive.Choose(edai_options_menu, "Save AI data");
        EXPECT_EQ(Message(&failed_pen), "File Save Error");
        EXPECT_NE(failed_pen, saved_pen) << "in the failure colour";
    });
}

CONSOLE_TEST(edaiDrawInfo, ShowsTheFileTheCountTheTypeAndThePointBeingEntered)
{
    InFreshProcess([] {
        StartEditing();
        EditorDrive drive(&edaidesc);
        // Clearing first limits the result to what one frame prints.
        auto info = [&] {
            printed_lines.clear();
            drive.Frame(0);
            return InfoLines(1024);
        };
        EXPECT_EQ(info(), std::vector<PrintedLine>({{1024, 256, "EDAI.AI"},
                                                    {1024, 512, "LEVELAICOUNT:   0/64"},
                                                    {1024, 768, "TYPE:   NONE"}}));
        ChooseType(drive, "crab");
        AddPoint(drive, {1, 1, 1});
        // POINT shows the point to be entered next, so with one of the crab's two in, it reads
        // 2/2. The count stays at 0 until the placement is complete.
        EXPECT_EQ(info(), std::vector<PrintedLine>({{1024, 256, "EDAI.AI"},
                                                    {1024, 512, "LEVELAICOUNT:   0/64"},
                                                    {1024, 768, "TYPE:   CRAB"},
                                                    {1024, 1024, "POINT:   2/2"}}));
    });
}
