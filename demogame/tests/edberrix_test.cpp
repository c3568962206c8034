// The fruit placement editor driven frame by frame with a scripted pad over
// ground with a bridge and a rail along +x: stepping along the rail at a
// kept height, adding and removing fruit, the markers, saving, the camera
// on entry, and once through the editor shell.
#include "demogame/berrix.h"
#include "demogame/crate.h"
#include "demogame/crate_type.h"
#include "demogame/creature.h"
#include "demogame/edberrix.h"
#include "demogame/panel.h"
#include "demogame/tests/fruitfile.h"
#include "demogame/tests/infotext.h"
#include "demogame/tests/placetest.h"
#include "edtools/edcam/edcam.h"
#include "edtools/edmain/edmain.h"
#include "khcore/tests/filetest.h"

#include <cmath>
#include <cstring>

// These tests run the fruit editor's pad handler and drawing frame by frame over a small world,
// then check the cursor, the fruit table, the printed lines and the debug lines. The constructor
// empties the crates, fruit and players, enters the editor as on a new level and puts the cursor
// in place. MoveTo and Place set up a case, and Frame or Press runs it. The last test does without
// this struct and reaches the editor through the shell's main menu.
struct FruitEditor : PlacementEditorFrames {
    explicit FruitEditor(KHVEC cursor = {0, 1, 0}) : PlacementEditorFrames(edbrxProc, edbrxRender)
    {
        CloseCrates();
        InitCrates();
        BERRIXCOUNT = 0;
        PLAYERCOUNT = 0;
        edbrx_used = 0;
        brx_start = 1;
        PANELOFF = 0;
        edbrxInit();
        edbrxEnter(nullptr, nullptr, 0);
        // This comes after edbrxEnter, which can place the camera itself when edbrx_used is 0.
        MoveTo(cursor);
    }
    void MoveTo(KHVEC cursor)
    {
        // The cursor is held both by the editor camera and in edbrx_cam_pos, so both are set and
        // agree before the next frame.
        edcamSetPos(&cursor);
        edbrx_cam_pos = cursor;
    }
    void Place(std::vector<KHVEC> pieces)
    {
        // Replaces all the fruit. Only the homes are filled in here, so ResetBerrix has to come
        // after the count and the homes are set. The size is not checked; the tests place at most
        // 256.
        BERRIXCOUNT = (int)pieces.size();
        for (size_t i = 0; i < pieces.size(); i++)
            Berrix[i].home = pieces[i];
        ResetBerrix();
    }
};

CONSOLE_TEST(FruitEditor, StepsTurnWithTheRailAndKeepTheHeightAboveTheGround)
{
    InFreshProcess([] {
        FruitEditor e({0, 1, 0});
        e.Frame(0); // the first measure: 1 above the ground
        EXPECT_FLOAT_EQ(cursor_terrain_height_diff, 1.0f);
        // Up runs along the rail (+x), right across it (-z).
        const struct {
            const char *what;
            unsigned int button;
            KHVEC to;
        } steps[] = {
            {"up", KHPAD_UP, {0.25f, 1, 0}},
            {"right", KHPAD_RIGHT, {0.25f, 1, -0.25f}},
            {"down", KHPAD_DOWN, {0, 1, -0.25f}},
            {"left", KHPAD_LEFT, {0, 1, 0}},
        };
        for (const auto &step : steps) {
            e.Press(step.button);
            ExpectAt(edbrx_cam_pos, step.to, step.what);
            ExpectAt(gp_cam.position, step.to, step.what);
        }

        // Off the bridge's end the cursor drops to keep its height above the
        // ground.
        e.MoveTo({3.6f, 9, 0});
        // A frame without buttons measures the height again: y 9 over the bridge at y 8 gives 1.
        // The first step, to x 3.85, is still on the bridge; the second, to 4.1, is past it, so y
        // falls from 9 to 1.
        e.Frame(0);
        e.Press(KHPAD_UP);
        ExpectAt(edbrx_cam_pos, {3.85f, 9, 0}, "1 above the bridge");
        e.Press(KHPAD_UP);
        ExpectAt(edbrx_cam_pos, {4.1f, 1, 0}, "off the bridge, 1 above the ground");

        // Raised by circle and up: the new height above the ground is kept.
        e.Frame(KHPAD_CIRCLE);
        e.Frame(KHPAD_CIRCLE);
        e.Frame(KHPAD_CIRCLE | KHPAD_UP);
        ExpectAt(edbrx_cam_pos, {4.1f, 1.25f, 0}, "raised a step");
        e.Frame(0);
        EXPECT_FLOAT_EQ(cursor_terrain_height_diff, 1.25f);
        e.Press(KHPAD_UP);
        ExpectAt(edbrx_cam_pos, {4.35f, 1.25f, 0}, "still 1.25 above the ground");
    });
}

CONSOLE_TEST(FruitEditor, OverAHoleTheHeightStaysAndReadsZero)
{
    InFreshProcess([] {
        FruitEditor e({7.6f, 1.5f, 0});
        e.Press(KHPAD_UP);
        ExpectAt(edbrx_cam_pos, {7.6f, 1.5f, 0.25f}, "no rail found yet: along +z");
        e.MoveTo({5.5f, 1.5f, 0});
        // This frame finds the rail and its direction, +x. The editor keeps that direction once
        // the cursor is past the rail's end, where up had gone along +z before.
        e.Frame(0); // on the rail
        e.MoveTo({7.6f, 1.5f, 0});
        e.Press(KHPAD_UP); // off the rail's end: along the last direction found
        ExpectAt(edbrx_cam_pos, {7.85f, 1.5f, 0}, "along the rail");
        e.Press(KHPAD_UP);
        ExpectAt(edbrx_cam_pos, {8.1f, 1.5f, 0}, "over the hole");
        printed_lines.clear();
        // With no ground below, the panel reads 0 while the cursor itself stays at y 1.5.
        e.Frame(0);
        EXPECT_EQ(PrintedAt(1024, 768), "HEIGHT:   0.00");
        EXPECT_EQ(PrintedAt(1024, 256), "B\\PLACED.BRX");
        PANELOFF = 1;
        printed_lines.clear();
        e.Frame(0);
        EXPECT_TRUE(printed_lines.empty()) << "no info with the HUD off";
        PANELOFF = 0;
        // The step back shows that the kept height is still 1.5. A kept height of 0 would put the
        // cursor on the ground.
        e.Press(KHPAD_DOWN);
        ExpectAt(edbrx_cam_pos, {7.85f, 1.5f, 0}, "back over the ground, 1.5 above it");
    });
}

CONSOLE_TEST(FruitEditor, CrossAddsOnlyAwayFromFruitAndCratesAndBelow256)
{
    InFreshProcess([] {
        FruitEditor e;
        const KHVEC crate_centre = {-4, 0.25f, 0};
        CrateItem *item = AddCrate(1, (KHVEC *)&crate_centre);
        ASSERT_NE(item, nullptr);
        // The crate leads itself, so it forms a group of its own. The counts are zeroed before the
        // conversion, and ResetCrates comes last, once the converted crates exist.
        item->leader = item;
        CRATEGROUPCOUNT = CRATECOUNT = 0;
        ConvertCrateData();
        ResetCrates();
        // The limit around a piece is tested on both sides of 0.3: with a piece at x 1, the cursor
        // at 1.29 is refused and at 1.31 accepted. The last two cases use a clear spot, so only
        // the count decides.
        const struct {
            const char *what;
            KHVEC cursor;
            int placed; // pieces at (1, 1, 0), (1.1, 1, 0), ...
            int added;
        } cases[] = {
            {"on a clear spot", {-1, 1, 0}, 1, 1},
            {"0.29 from a piece", {1.29f, 1, 0}, 1, 0},
            {"0.31 from a piece", {1.31f, 1, 0}, 1, 1},
            {"inside a crate", {-4, 0.25f, 0}, 0, 0},
            {"with 255 placed", {-1, 1, 2}, 255, 1},
            {"with 256 placed", {-1, 1, 2}, 256, 0},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(c.what);
            std::vector<KHVEC> pieces;
            // Fills rows of 100 pieces, 0.01 apart, from z -3. Piece 254 lands at x 1.54, z -2.98,
            // far from the cursor at z 2.
            for (int i = 0; i < c.placed; i++)
                pieces.push_back({1 + 0.01f * (float)(i % 100), 1, (float)(i / 100) * 0.01f - 3});
            // The first piece is moved out of the rows to (1, 1, 0), the spot the 0.29 and 0.31
            // cases measure from.
            if (c.placed)
                pieces[0] = {1, 1, 0};
            e.Place(pieces);
            e.MoveTo(c.cursor);
            e.Press(KHPAD_CROSS);
            ASSERT_EQ(BERRIXCOUNT, c.placed + c.added);
            // A new piece goes at the end of the table, so its index is the old count.
            if (c.added)
                ExpectAt(Berrix[c.placed].home, c.cursor, "at the cursor");
        }
        EXPECT_EQ(PrintedAt(1024, 512), "BERRIXCOUNT:   256/256");
    });
}

CONSOLE_TEST(FruitEditor, TheNearestPieceIsHighlightedAndTriangleRemovesItInOrder)
{
    InFreshProcess([] {
        FruitEditor e;
        std::vector<KHVEC> pieces;
        for (int i = 0; i < 10; i++)
            pieces.push_back({(float)i - 5, 1, 2});
        e.Place(pieces);
        // Piece i stands at x i - 5, so x -2 is piece 3, with the cursor 0.1 above it. HEIGHT
        // therefore reads 1.00 for the piece and not 1.10 for the cursor.
        e.MoveTo({-2.0f, 1.1f, 2});
        e.Frame(0);
        EXPECT_EQ(edbrx_i_berrix, 3);
        EXPECT_EQ(PrintedAt(1024, 768), "HEIGHT:   1.00") << "the highlighted piece's";
        EXPECT_EQ(PrintedAt(1024, 1024), "CURSOR:   X: -2.00   Y: 1.10   Z: 2.00");
        e.Press(KHPAD_TRIANGLE);
        ASSERT_EQ(BERRIXCOUNT, 9);
        EXPECT_EQ(edbrx_i_berrix, -1);
        // The later pieces move down by one and keep their order: entry 3 now holds the old piece
        // 4, at x -1.
        for (int i = 0; i < 9; i++)
            EXPECT_EQ(Berrix[i].home.x, (float)(i < 3 ? i : i + 1) - 5) << i;

        // Between two pieces: the strictly nearer, the earlier on a tie.
        e.Place({{0, 1, 0}, {0.25f, 1, 0}, {0.5f, 1, 0}});
        // At x 0.125 both neighbours are 0.125 away and the earlier one is kept; at 0.126 the
        // second is nearer. At 0.79 the last piece is 0.29 away, while at 0.8 it is exactly 0.3
        // away and out of range.
        const struct {
            float x;
            int highlighted;
        } cases[] = {{0.125f, 0}, {0.126f, 1}, {0.375f, 1}, {0.376f, 2}, {0.79f, 2}, {0.8f, -1}};
        for (const auto &c : cases) {
            e.MoveTo({c.x, 1, 0});
            e.Frame(0);
            EXPECT_EQ(edbrx_i_berrix, c.highlighted) << c.x;
        }
        e.MoveTo({5, 1, 0});
        e.Press(KHPAD_TRIANGLE);
        EXPECT_EQ(BERRIXCOUNT, 3) << "nothing under the cursor";
    });
}

CONSOLE_TEST(FruitEditor, CircleJumpsToThePieceOnTheNextFrame)
{
    InFreshProcess([] {
        FruitEditor e;
        e.Place({{1, 2, 0}});
        e.MoveTo({1.2f, 2, 0});
        // The jump takes two frames of circle: the first sets berrix_lock_button, the second moves
        // the cursor and clears it.
        e.Frame(KHPAD_CIRCLE);
        ExpectAt(edbrx_cam_pos, {1.2f, 2, 0}, "the press only latches");
        EXPECT_EQ(berrix_lock_button, 1);
        e.Frame(KHPAD_CIRCLE);
        ExpectAt(gp_cam.position, {1, 2, 0}, "on the piece");
        EXPECT_EQ(berrix_lock_button, 0);
        e.MoveTo({3, 2, 0});
        // Releasing circle makes the next one a new press, and the highlight is worked out again
        // at the new cursor, 2 units from the piece.
        e.Frame(0);
        e.Frame(KHPAD_CIRCLE);
        e.Frame(KHPAD_CIRCLE);
        ExpectAt(gp_cam.position, {3, 2, 0}, "no piece near: no jump");
    });
}

CONSOLE_TEST(FruitEditor, MarkersGoToTheDebugLines)
{
    InFreshProcess([] {
        FruitEditor e;
        e.Place({{1, 2, 0}});
        // The cursor is 0.1 from the piece, near enough to highlight it, and the green marker is
        // drawn for that piece.
        e.MoveTo({1.1f, 2, 0});
        e.Frame(0);
        std::vector<DebugLine> green = LinesOf(0xff00);
        ASSERT_EQ(green.size(), 12u);
        const KHVEC top = {1, 2.3f, 0}, bottom = {1, 1.7f, 0};
        const KHVEC ring[4] = {{1, 2, 0.3f}, {1.3f, 2, 0}, {1, 2, -0.3f}, {0.7f, 2, 0}};
        // The marker is an eight-sided solid reaching 0.3 from the piece. Its 12 edges come in a
        // fixed order: four from the top, four from the bottom, then the ring, whose last edge
        // returns to the first corner.
        for (int i = 0; i < 4; i++) {
            ExpectAt(green[i].a, top, "top");
            ExpectAt(green[i].b, ring[i], "top to a side");
            ExpectAt(green[4 + i].a, bottom, "bottom");
            ExpectAt(green[4 + i].b, ring[i], "bottom to a side");
            ExpectAt(green[8 + i].a, ring[i], "ring");
            ExpectAt(green[8 + i].b, ring[(i + 1) % 4], "ring");
        }
        EXPECT_TRUE(LinesOf(0xff).empty()) << "not in a crate";

        const KHVEC crate_centre = {-4, 0.25f, 0};
        CrateItem *item = AddCrate(1, (KHVEC *)&crate_centre);
        item->leader = item;
        CRATEGROUPCOUNT = CRATECOUNT = 0;
        ConvertCrateData();
        ResetCrates();
        e.MoveTo({-4, 0.25f, 0});
        e.Frame(0);
        std::vector<DebugLine> red = LinesOf(0xff);
        // Six lines are two diagonals in each of three planes, crossing at the cursor.
        ASSERT_EQ(red.size(), 6u);
        for (const DebugLine &line : red) {
            KHVEC mid = {(line.a.x + line.b.x) / 2, (line.a.y + line.b.y) / 2, (line.a.z + line.b.z) / 2};
            ExpectAt(mid, {-4, 0.25f, 0}, "through the cursor");
            // Counts the axes along which the line does not move. A diagonal within a plane gives
            // 1, a line along an axis would give 2 and one through all three axes 0.
            int flat = (line.a.x == line.b.x) + (line.a.y == line.b.y) + (line.a.z == line.b.z);
            EXPECT_EQ(flat, 1) << "a diagonal of one plane";
        }
        EXPECT_TRUE(LinesOf(0xff00).empty());
    });
}

// The options menu: square opens it, cross on "Save Berrix Data".
static const EDUIITEM *SaveThroughTheMenu(FruitEditor &e)
{
    e.Press(KHPAD_SQUARE);
    EXPECT_EQ(edbrx_active_menu, edbrx_options_menu);
    e.Press(KHPAD_CROSS);
    // The message opens as a menu below the options menu. If the deepest menu is still the options
    // menu, cross opened nothing and the caller gets null.
    const EDUIMENU *message = Deepest(edbrx_options_menu);
    if (message == edbrx_options_menu || !message->first)
        return nullptr;
    return message->first;
}

CONSOLE_TEST(FruitEditor, SavingWritesTheFruitFileOrReportsTheFailure)
{
    InFreshProcess([] {
        FruitEditor e;
        e.Place({{1, 2, 0}, {-1.5f, 0.5f, 3.25f}});
        const EDUIITEM *message = SaveThroughTheMenu(e);
        ASSERT_NE(message, nullptr);
        EXPECT_STREQ(message->text, "Saved OK");
        EXPECT_EQ(message->colours[0], 0x8000C000u) << "the success pen";
        EXPECT_EQ(HostFileBytes("PLACED.BRX"), BerrixFileOf(2, {{1, 2, 0}, {-1.5f, 0.5f, 3.25f}}));
        // The cursor is at (0, 1, 0), clear of both pieces, so the cross that chose the save would
        // have added a third if the editor had seen it too.
        EXPECT_EQ(BERRIXCOUNT, 2) << "the menu had the pad";

        // Out of the message and the menu, then a level whose file cannot open.
        e.Press(KHPAD_TRIANGLE);
        e.Press(KHPAD_TRIANGLE);
        EXPECT_EQ(edbrx_active_menu, nullptr);
        snprintf(LevelFileName, sizeof LevelFileName, "no/such/folder/placed");
        message = SaveThroughTheMenu(e);
        ASSERT_NE(message, nullptr);
        EXPECT_STREQ(message->text, "File Save Error");
        EXPECT_EQ(message->colours[0], 0x800000C0u) << "the failure pen";
    });
}

CONSOLE_TEST(FruitEditor, TheCameraStaysOnReentryAndGoesToThePlayerOnANewLevel)
{
    InFreshProcess([] {
        FruitEditor e;
        e.MoveTo({3, 1, 1});
        // The constructor has already entered once, so edbrx_used is set and this entry leaves the
        // camera alone.
        edbrxEnter(nullptr, nullptr, 0);
        ExpectAt(gp_cam.position, {3, 1, 1}, "the same level");

        edbrx_used = 0; // the level loop clears it at every load
        // The constructor left no players, so one is needed here for the camera to go to.
        PLAYERCOUNT = 1;
        player = &Character[0];
        player->obj.pos = {-2, 0.5f, 1.5f};
        edbrxEnter(nullptr, nullptr, 0);
        ExpectAt(gp_cam.position, {-2, 0.5f, 1.5f}, "at the player");
        EXPECT_EQ(gp_cam.pitch, 0);
        EXPECT_EQ(gp_cam.yaw, 0);
        EXPECT_EQ(edbrx_used, 1);
    });
}

CONSOLE_TEST(FruitEditor, RunsThroughTheShell)
{
    InFreshProcess([] {
        // Without the FruitEditor struct, the world, crates and counts are reset by hand, while
        // setting up and entering the editor is left to the shell.
        KHPAD *pad = StartPlacementWorld();
        CloseCrates();
        InitCrates();
        BERRIXCOUNT = PLAYERCOUNT = edbrx_used = 0;
        // The editor is registered before edmainInit, and its name is then the first item of the
        // main menu, where the first cross picks it.
        edmainRegister(&edbrxdesc);
        ASSERT_EQ(edmainInit(system_font, "level.edt"), 1);
        auto frame = [&](unsigned int buttons) { ShellFrame(pad, buttons); };
        ASSERT_STREQ(ed_main_menu->first->text, "Berrix Editor");
        frame(KHPAD_CROSS);
        ASSERT_EQ(ed_module_active, 1);
        const KHVEC at = {-1, 1, 0};
        // The cursor is set only after the editor is active, since entering with edbrx_used at 0
        // may move the camera.
        edcamSetPos(&at);
        // A frame with no buttons separates the cross that opened the editor from the one that
        // adds the fruit.
        frame(0);
        frame(KHPAD_CROSS);
        ASSERT_EQ(BERRIXCOUNT, 1);
        ExpectAt(Berrix[0].home, at, "placed at the cursor");
        frame(KHPAD_START);
        EXPECT_EQ(ed_module_active, 0) << "back to the main menu";
        edmainClose();
    });
}
