// The menu toolkit: menu input with its repeats, scrolling and cancelling,
// the select, check and toggle items, the keyboard, the message menu,
// fitted widths and what menus and items draw.
#include "edtools/edui/edui.h"
#include "edtools/edui/eduidraw.h"
#include "edtools/edui/eduipick.h"
#include "edtools/tests/edtest.h"
#include "kh3d/khmtl.h"

#include <cstring>
#include <string>
#include <vector>

// Appends `count` select items named "Item 0", "Item 1" and so on, with their index as value, no
// group and no routine to call. The returned items are in menu order, and callers that only need a
// filled menu ignore them.
static std::vector<EDUIITEM *> AddSelects(EDUIMENU *menu, int count)
{
    std::vector<EDUIITEM *> items;
    for (int i = 0; i < count; i++) {
        std::string label = "Item " + std::to_string(i);
        items.push_back(
            eduiMenuAddItem(menu, eduiItemSelCreate(i, edui_standard_colours, 0, 0, nullptr, label.c_str())));
    }
    return items;
}

// Gives -1 for null as well as for an item of another menu, so a menu without a current item is
// told apart from one standing on its first item.
static int IndexOf(const EDUIMENU *menu, const EDUIITEM *item)
{
    int index = 0;
    for (const EDUIITEM *at = menu->first; at; at = at->next, index++)
        if (at == item)
            return index;
    return -1;
}

// One frame of the pad holding `buttons`, into the menu.
static void Frame(EDUIMENU *menu, KHPAD *pad, unsigned int buttons,
                  std::initializer_list<std::pair<int, int>> bytes = {})
{
    // One read of the pad and one step of the menu, without drawing. Tests that depend on
    // scrolling or on where an item was drawn call eduiMenuRender themselves.
    eduiMenuProcess(menu, Read(pad, Record(buttons, bytes)), FRAME_TIME);
}

// A press and its release.
static void Press(EDUIMENU *menu, KHPAD *pad, unsigned int buttons)
{
    // The release frame makes the next press count as new; without it a second call would look
    // like a button still held, which moves nothing until the repeat delay is over.
    Frame(menu, pad, buttons);
    Frame(menu, pad, 0);
}

CONSOLE_TEST(EduiMenu, HoldingDownRepeatsAfterNineteenFramesThenEveryTenAndScrollsTheTop)
{
    InFreshProcess([] {
        StartDrawing();
        eduiInit();
        KHPAD *pad = OpenPad();
        ASSERT_NE(pad, nullptr);
        // Rows of 20 below a title of 20: four items show in 100.
        EDUIMENU *menu = eduiMenuCreate(100, 50, 180, 100, system_font, nullptr, "Thirty");
        AddSelects(menu, 30);
        ASSERT_EQ(eduiRowHeight(), 20);
        std::vector<int> moves;
        // The menu has no current item at first, and the first press of down goes to index 1. That
        // differs from 0, so frame 0 is recorded as a move.
        int previous = 0, top = 0;
        for (int frame = 0; frame < 60; frame++) {
            Frame(menu, pad, KHPAD_DOWN);
            int current = IndexOf(menu, menu->current);
            if (current != previous)
                moves.push_back(frame);
            previous = current;
            eduiMenuRender(menu);
            NextFrame();
            // The cursor may run ahead of the visible rows, with the top catching up one item at a
            // time. The five idle frames after this loop give it time to do so before the final
            // check.
            int new_top = IndexOf(menu, menu->top);
            EXPECT_LE(new_top - top, 1) << "the top scrolls one item a frame, frame " << frame;
            top = new_top;
        }
        // The press itself moves at once, the first repeat comes 19 frames later and the others
        // every 10. That makes six moves in 60 frames, hence index 6 below.
        EXPECT_EQ(moves, (std::vector<int>{0, 19, 29, 39, 49, 59}));
        for (int frame = 0; frame < 5; frame++) {
            Frame(menu, pad, 0);
            eduiMenuRender(menu);
            NextFrame();
        }
        int current = IndexOf(menu, menu->current);
        top = IndexOf(menu, menu->top);
        EXPECT_EQ(current, 6);
        EXPECT_GE(current, top);
        // Four rows show, so the last visible index is top + 3.
        EXPECT_LE(current, top + 3) << "the current item shows";

        // Up drags the top item along; nothing moves past either end.
        menu->current = menu->top;
        Press(menu, pad, KHPAD_UP);
        EXPECT_EQ(menu->top, menu->current);
        menu->current = menu->first;
        menu->top = menu->first;
        Press(menu, pad, KHPAD_UP);
        EXPECT_EQ(menu->current, menu->first);
        menu->current = menu->last;
        Press(menu, pad, KHPAD_DOWN);
        EXPECT_EQ(menu->current, menu->last);
    });
}

// Log of the Selected routine, cleared before each case so that exactly one call per press can be
// checked.
static std::vector<std::string> selected;

static void Selected(EDUIMENU *, EDUIITEM *item, unsigned int buttons)
{
    // The suffix is added only if the routine was handed the cross bit, so comparing the log also
    // checks the buttons passed to it.
    selected.push_back(std::string(item->text) + (buttons & KHPAD_CROSS ? " cross" : ""));
}

CONSOLE_TEST(EduiItems, CrossSelectsWithinARadioGroupAndTogglesFlipWithOrWithoutOne)
{
    InFreshProcess([] {
        StartDrawing();
        KHPAD *pad = OpenPad();
        EDUIMENU *menu = eduiMenuCreate(0, 0, 180, 400, system_font, nullptr, nullptr);
        const unsigned int *c = edui_standard_colours;
        // The two numbers after the colours are the starting state and the group. Items a, b and t
        // share group 1, the free ones have group 0, which means none, and the last is alone in
        // group 2.
        EDUIITEM *a = eduiMenuAddItem(menu, eduiItemCheckCreate(0, c, 1, 1, Selected, "a"));
        EDUIITEM *b = eduiMenuAddItem(menu, eduiItemCheckCreate(0, c, 0, 1, Selected, "b"));
        EDUIITEM *t = eduiMenuAddItem(menu, eduiItemToggleCreate(0, c, 0, 1, Selected, "t"));
        EDUIITEM *free_check = eduiMenuAddItem(menu, eduiItemCheckCreate(0, c, 0, 0, Selected, "free check"));
        EDUIITEM *free_toggle = eduiMenuAddItem(menu, eduiItemToggleCreate(0, c, 0, 0, Selected, "free toggle"));
        EDUIITEM *other_group = eduiMenuAddItem(menu, eduiItemCheckCreate(0, c, 1, 2, Selected, "other group"));
        // The cases run on one menu and build on each other, so each row is the state after all
        // rows before it. Choosing t clears b, and choosing t again leaves group 1 with nothing
        // on. A check without a group calls its routine but stays 0, while a toggle without one
        // flips.
        const struct {
            EDUIITEM *chosen;
            int states[6]; // a, b, t, free check, free toggle, other group
        } cases[] = {
            {b, {0, 1, 0, 0, 0, 1}},           {b, {0, 1, 0, 0, 0, 1}}, // choosing it again keeps it
            {t, {0, 0, 1, 0, 0, 1}},           {t, {0, 0, 0, 0, 0, 1}}, // a toggle of a group flips
            {free_check, {0, 0, 0, 0, 0, 1}},  {free_toggle, {0, 0, 0, 0, 1, 1}},
            {free_toggle, {0, 0, 0, 0, 0, 1}}, {a, {1, 0, 0, 0, 0, 1}},
        };
        EDUIITEM *items[6] = {a, b, t, free_check, free_toggle, other_group};
        for (const auto &k : cases) {
            selected.clear();
            // The cursor is put on the item directly, so a case does not depend on where the
            // previous one left it.
            menu->current = k.chosen;
            Press(menu, pad, KHPAD_CROSS);
            EXPECT_EQ(selected, std::vector<std::string>{std::string(k.chosen->text) + " cross"});
            for (int i = 0; i < 6; i++)
                EXPECT_EQ(items[i]->state, k.states[i]) << k.chosen->text << ", item " << items[i]->text;
        }
    });
}

// Each entry is the cancelled menu and the parent it had, which is null for a menu that was not
// attached.
static std::vector<std::pair<EDUIMENU *, EDUIMENU *>> cancels;

// It records the menu and does not destroy it, so the test can go on to read the child's fields
// after the cancel.
static void Cancelled(EDUIMENU *menu, EDUIMENU *former_parent) { cancels.emplace_back(menu, former_parent); }

CONSOLE_TEST(EduiMenu, TriangleClosesOnlyTheChildAndTheParentTakesTheNextFrame)
{
    InFreshProcess([] {
        StartDrawing();
        KHPAD *pad = OpenPad();
        EDUIMENU *parent = eduiMenuCreate(0, 0, 180, 400, system_font, Cancelled, "Parent");
        EDUIMENU *child = eduiMenuCreate(10, 10, 180, 400, system_font, Cancelled, "Child");
        AddSelects(parent, 3);
        AddSelects(child, 3);
        // Attaching returns 1 on success and 0 when the child already has a parent, in which case
        // the existing link stays.
        ASSERT_EQ(eduiMenuAttach(parent, child), 1);
        EXPECT_EQ(eduiMenuAttach(parent, child), 0) << "it has a parent already";
        // Input is always handed to the parent; it passes down to the deepest child, which moves
        // to index 1 while the parent keeps no current item.
        Press(parent, pad, KHPAD_DOWN);
        EXPECT_EQ(IndexOf(child, child->current), 1) << "the child takes the input";
        EXPECT_EQ(parent->current, nullptr) << "the parent saw nothing";

        // The press includes a release frame, which already goes to the parent. One entry in the
        // log shows that the triangle was not used a second time there.
        Press(parent, pad, KHPAD_TRIANGLE);
        ASSERT_EQ(cancels.size(), 1u);
        EXPECT_EQ(cancels[0], std::make_pair(child, parent));
        EXPECT_EQ(parent->child, nullptr);
        EXPECT_EQ(child->parent, nullptr);
        // The parent is still without a current item, so this down goes to index 1 just as the
        // child's first one did.
        Press(parent, pad, KHPAD_DOWN);
        EXPECT_EQ(IndexOf(parent, parent->current), 1);

        Press(parent, pad, KHPAD_TRIANGLE);
        ASSERT_EQ(cancels.size(), 2u);
        EXPECT_EQ(cancels[1], std::make_pair(parent, (EDUIMENU *)nullptr)) << "a menu without parent is cancelled too";
        EXPECT_EQ(eduiMenuDetach(parent), 0);
    });
}

CONSOLE_TEST(EduiMenu, AnEmptyTitleKeepsItsRowAndNoTitleHasNone)
{
    InFreshProcess([] {
        StartDrawing();
        eduiInit();
        // With a title row of 20 the first item is drawn at 50 + 20 = 70, even when the text is
        // empty; a null title leaves it at the menu's own y of 50.
        const struct {
            const char *title;
            int item_y;
        } cases[] = {{"", 70}, {nullptr, 50}};
        for (const auto &k : cases) {
            EDUIMENU *menu = eduiMenuCreate(100, 50, 180, 400, system_font, nullptr, k.title);
            AddSelects(menu, 1);
            // The mark has to be taken before drawing, since Shapes2d decodes from it to the
            // current end of the stream.
            const unsigned int *mark = Mark2d();
            eduiMenuRender(menu);
            std::vector<SHAPE> rects = Only(Shapes2d(mark), PRIM_SPRITE, SPRITE_REGS);
            ASSERT_FALSE(rects.empty());
            // Rectangles come in the order drawn, so the last one is the background of the single
            // item and the first one, if there is a title, the title row.
            const SHAPE &item = rects.back();
            EXPECT_EQ(item.points[0], std::make_pair(100, k.item_y)) << (k.title ? "empty title" : "no title");
            EXPECT_EQ(item.points[1], std::make_pair(280, k.item_y + 20));
            EXPECT_EQ(item.colour, edui_standard_colours[EDUI_BACKGROUND]);
            if (k.title) {
                EXPECT_EQ(rects[0].colour, (unsigned int)EDUI_BLACK) << "the title row";
            }
            // The highlight's white outline, then the menu's black one.
            std::vector<SHAPE> outlines = Only(Shapes2d(mark), PRIM_LINESTRIP, LINE_RECT_REGS);
            ASSERT_EQ(outlines.size(), 2u);
            EXPECT_EQ(outlines[0].colour, (unsigned int)EDUI_WHITE);
            EXPECT_EQ(outlines[1].colour, (unsigned int)EDUI_BLACK);
            // The menu's outline lies one pixel outside its area: 100 - 1 and 50 - 1.
            EXPECT_EQ(outlines[1].points[0], std::make_pair(99, 49));
            eduiMenuDestroy(menu);
        }
    });
}

CONSOLE_TEST(EduiItems, ChecksDrawATickFilledWhenOnAndOutlinedWhenOff)
{
    InFreshProcess([] {
        StartDrawing();
        eduiInit();
        for (int state = 0; state < 2; state++) {
            EDUIITEM *check = eduiItemCheckCreate(0, edui_standard_colours, state, 0, nullptr, "Snap");
            const unsigned int *mark = Mark2d();
            // The item is drawn without a menu, at x 100, y 40 and width 120. The returned 20 is
            // the height it used up, one row.
            EXPECT_EQ(eduicbRenderCheck(nullptr, check, 100, 40, 120, 0), 20);
            std::vector<SHAPE> shapes = Shapes2d(mark);
            // Box: left 100 + 120 - 20 - 1, right 216, top 42, bottom 59.
            const int left = 199, right = 216, top = 42, bottom = 59, m = 50, c = 203, d = 54;
            // Both shapes use the same four corners in a different order. As a triangle strip they
            // form two triangles sharing the edge from (203, 54) to (203, 59); as a line strip
            // they go round the outline and repeat the first corner to close it, hence five
            // points.
            std::vector<std::pair<int, int>> expected =
                state ? std::vector<std::pair<int, int>>{{left, m}, {c, d}, {c, bottom}, {right, top}}
                      : std::vector<std::pair<int, int>>{{left, m}, {c, d}, {right, top}, {c, bottom}, {left, m}};
            std::vector<SHAPE> ticks = Only(shapes, state ? PRIM_TRISTRIP : PRIM_LINESTRIP, 0x512);
            ASSERT_EQ(ticks.size(), 1u) << state;
            EXPECT_EQ(ticks[0].points, expected) << state;
            EXPECT_EQ(ticks[0].colour, edui_standard_colours[EDUI_PEN]) << "the state-0 pen whatever the state";
            std::vector<SHAPE> rects = Only(shapes, PRIM_SPRITE, SPRITE_REGS);
            ASSERT_EQ(rects.size(), 1u);
            EXPECT_EQ(rects[0].colour, edui_standard_colours[EDUI_BACKGROUND]);
            // The item was never added to a menu, so no menu will free it and it is destroyed by
            // itself in each pass.
            eduicbItemDestroy(nullptr, check);
        }
    });
}

CONSOLE_TEST(EduiMenu, FitWidthTakesTheWidestOfTitleAndItemsPlusSpare)
{
    InFreshProcess([] {
        StartDrawing();
        // The font has to be set before measuring, because the expected widths below are computed
        // with the same font the menus are given.
        KhFntSet(system_font);
        int row = eduiRowHeight();
        // The print length is in sixteenths of a pixel, hence the division.
        int title = KhFntPrintLen("%s", "A long menu title") / 16, label = KhFntPrintLen("%s", "Label") / 16;
        // Checks and toggles need a square of one row height beside the label for their box, so
        // they are `row` wider than a select. The three creators share one signature and fit one
        // pointer; a text pick has another and is tested apart.
        const struct {
            const char *name;
            EDUIITEM *(*create)(intptr_t, const unsigned int *, int, int, EDUISELECT, const char *);
            const char *title;
            int width;
        } cases[] = {
            {"select", eduiItemSelCreate, nullptr, label + 8},
            {"check", eduiItemCheckCreate, nullptr, label + row + 8},
            {"toggle", eduiItemToggleCreate, nullptr, label + row + 8},
            {"title wider", eduiItemSelCreate, "A long menu title", title + 8},
        };
        for (const auto &k : cases) {
            // Created 1 wide, so the checked width can only come from the fitting.
            EDUIMENU *menu = eduiMenuCreate(0, 0, 1, 1, system_font, nullptr, k.title);
            eduiMenuAddItem(menu, k.create(0, edui_standard_colours, 0, 0, nullptr, "Label"));
            eduiMenuFitWidth(menu, 8);
            EXPECT_EQ(menu->w, k.width) << k.name;
            eduiMenuDestroy(menu);
        }
        EDUIMENU *menu = eduiMenuCreate(0, 0, 1, 1, system_font, nullptr, nullptr);
        eduiMenuAddItem(menu, eduiItemTextPickCreate(0, edui_standard_colours, nullptr, "Label"));
        eduiMenuFitWidth(menu, 0);
        // No spare is added here, and the label does not count: the width is ten row heights.
        EXPECT_EQ(menu->w, 10 * row) << "a text pick";
    });
}

static std::string entered;

// The item given to the routine is the text pick itself, so the cast is valid; the text is copied
// out because the buffer can change later.
static void Entered(EDUIMENU *, EDUIITEM *item, unsigned int) { entered = ((EDUITEXTPICK *)item)->buffer; }

CONSOLE_TEST(EduiTextPick, TheKeyboardWrapsSwitchesCaseAndTakesAtMost255Characters)
{
    InFreshProcess([] {
        StartDrawing();
        eduiInit();
        KHPAD *pad = OpenPad();
        EDUIMENU *menu = eduiMenuCreate(50, 50, 180, 400, system_font, Cancelled, "Names");
        EDUITEXTPICK *pick =
            (EDUITEXTPICK *)eduiMenuAddItem(menu, eduiItemTextPickCreate(0, edui_standard_colours, Entered, "Name"));
        strcpy(pick->buffer, "ab");
        eduiMenuRender(menu); // where it is drawn places the pop-up
        Press(menu, pad, KHPAD_CROSS);
        EDUIMENU *popup = menu->child;
        ASSERT_NE(popup, nullptr);
        EXPECT_STREQ(popup->title, "Enter Text");
        EXPECT_EQ(popup->x, pick->base.x + 10);
        // The pop-up's item is a second text pick with `editing` set and a buffer of its own,
        // which starts with the text of the item that opened it. The item's own buffer is checked
        // once triangle has entered the text.
        EDUITEXTPICK *keys = (EDUITEXTPICK *)popup->first;
        EXPECT_EQ(keys->editing, 1);
        EXPECT_STREQ(keys->buffer, "ab");
        EXPECT_EQ(textrow, textcaps);

        // Each step starts where the previous one ended. From row 0, column 0, left wraps to
        // column 9 and right wraps back; up goes to row 3, the last, and down returns to 0.
        const struct {
            unsigned int button;
            int row, column;
            const char *const *case_rows;
        } steps[] = {
            {KHPAD_LEFT, 0, 9, textcaps}, // from column 0 to the row's last key
            {KHPAD_RIGHT, 0, 0, textcaps}, {KHPAD_UP, 3, 0, textcaps},    {KHPAD_DOWN, 0, 0, textcaps},
            {KHPAD_DOWN, 1, 0, textcaps},  {KHPAD_CIRCLE, 1, 0, textlow}, // the case switches, the cursor stays
        };
        for (const auto &step : steps) {
            Press(menu, pad, step.button);
            EXPECT_EQ(keys->row, step.row) << step.button;
            EXPECT_EQ(keys->column, step.column) << step.button;
            EXPECT_EQ(textrow, step.case_rows) << step.button;
        }
        Press(menu, pad, KHPAD_CROSS);
        // The steps left the cursor on row 1, column 0 of the lower-case keys, which is "q".
        EXPECT_STREQ(keys->buffer, "abq");
        // Square removes the last character, so the loop below starts from two.
        Press(menu, pad, KHPAD_SQUARE);
        EXPECT_STREQ(keys->buffer, "ab");
        // The first 253 presses fill the buffer from 2 to 255 characters and the other 47 are
        // dropped, leaving room for the terminator.
        for (int i = 0; i < 300; i++)
            Press(menu, pad, KHPAD_CROSS);
        EXPECT_EQ(strlen(keys->buffer), 255u) << "further keys add nothing";

        cancels.clear();
        Press(menu, pad, KHPAD_TRIANGLE);
        EXPECT_EQ(menu->child, nullptr) << "triangle enters and closes the pop-up";
        EXPECT_TRUE(cancels.empty()) << "the pop-up takes all input: its menu is not cancelled";
        EXPECT_EQ(strlen(pick->buffer), 255u);
        EXPECT_EQ(std::string(pick->buffer, 2), "ab");

        // In its menu, triangle enters and then cancels the menu.
        Press(menu, pad, KHPAD_TRIANGLE);
        // The routine runs before or with the cancel in this one press, so both the entered text
        // and the single cancel are there afterwards.
        EXPECT_EQ(entered.size(), 255u);
        ASSERT_EQ(cancels.size(), 1u);
        EXPECT_EQ(cancels[0].first, menu);
    });
}

CONSOLE_TEST(EduiMessage, ShowsTheTextInGreenOnSuccessElseRedBelowTheChain)
{
    InFreshProcess([] {
        StartDrawing();
        const struct {
            // Only 1 counts as success; the case with 2 shows that other non-zero values give the
            // red pen. Colours are 0xAABBGGRR, so 0x8000C000 is green and 0x800000C0 red.
            int success;
            unsigned int pen;
        } cases[] = {{1, 0x8000C000}, {0, 0x800000C0}, {2, 0x800000C0}};
        for (const auto &k : cases) {
            EDUIMENU *menu = eduiMenuCreate(30, 20, 180, 400, system_font, nullptr, "Menu");
            EDUIMENU *child = eduiMenuCreate(0, 0, 180, 400, system_font, nullptr, "Child");
            eduiMenuAttach(menu, child);
            eduiCreateMessageMenu(menu, "Saved", k.success);
            EDUIMENU *message = edui_messagemenu;
            ASSERT_NE(message, nullptr);
            EXPECT_STREQ(message->title, "Message");
            EXPECT_EQ(message->parent, child) << "below the deepest menu";
            // The place comes from the menu passed in, 30 + 10 and 20 + 40, although the message
            // is attached to the child, which stands at 0, 0.
            EXPECT_EQ(message->x, 40);
            EXPECT_EQ(message->y, 60);
            ASSERT_NE(message->first, nullptr);
            EXPECT_STREQ(message->first->text, "Saved");
            EXPECT_EQ(message->first->colours[0], k.pen) << k.success;
            EXPECT_EQ(message->first->colours[1], 0x80FF0000u);
            // Does by hand what triangle does: detach first, then call the cancel routine with the
            // former parent. The routine must clear edui_messagemenu, or the next pass would find
            // a stale pointer there.
            eduiMenuDetach(message);
            message->cancel(message, child);
            EXPECT_EQ(edui_messagemenu, nullptr);
            eduiMenuDestroy(menu);
        }
    });
}

// A routine that destroys its own menu ends that menu's input for the frame.
static void DestroyOwnMenu(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    // Detached first, so that the parent is not left with a pointer to a destroyed child.
    eduiMenuDetach(menu);
    eduiMenuDestroy(menu);
}

CONSOLE_TEST(EduiMenu, AnItemMayDestroyItsOwnMenu)
{
    InFreshProcess([] {
        StartDrawing();
        KHPAD *pad = OpenPad();
        EDUIMENU *menu = eduiMenuCreate(0, 0, 180, 400, system_font, nullptr, "Menu");
        EDUIMENU *popup = eduiMenuCreate(0, 0, 180, 400, system_font, nullptr, "Pop-up");
        eduiMenuAddItem(popup, eduiItemSelCreate(0, edui_standard_colours, 0, 0, DestroyOwnMenu, "Okay"));
        // A second item gives down somewhere to go, so the frame below really has a further move
        // to make had the pop-up lived on.
        AddSelects(popup, 1);
        AddSelects(menu, 2);
        eduiMenuAttach(menu, popup);
        // Cross, down and triangle arrive in one frame. Cross destroys the pop-up, and the other
        // two must then neither touch the freed menu nor fall through to the parent, whose cursor
        // stays unset.
        Frame(menu, pad, KHPAD_CROSS | KHPAD_DOWN | KHPAD_TRIANGLE);
        EXPECT_EQ(menu->child, nullptr);
        EXPECT_EQ(menu->current, nullptr) << "the frame's input ended with the pop-up";
    });
}

CONSOLE_TEST(EduiTestMenu, OpensItsSubMenusAndStoresTheChosenValue)
{
    InFreshProcess([] {
        StartDrawing();
        eduiInit();
        KHPAD *pad = OpenPad();
        CreateTestMenu(system_font);
        ASSERT_NE(testmenu0, nullptr);
        EXPECT_STREQ(testmenu0->title, "Main Menu");
        EDUIITEM *gradient = testmenu0->first->next->next;
        ASSERT_NE(gradient, nullptr);
        EXPECT_STREQ(gradient->text, "GradPick");
        // Room for two stages is passed and two are returned: the gradient starts out as black to
        // white, both with alpha 0x80.
        EDUIGRADRECORD stages[2];
        ASSERT_EQ(eduiGradPickRead(gradient, stages, 2), 2);
        EXPECT_EQ(stages[0].colour, 0x80000000u);
        EXPECT_EQ(stages[1].colour, 0x80FFFFFFu);

        // TestMenu takes the pad and finds the menu through testmenu0, so the pad is read
        // separately here instead of through Frame.
        Read(pad, Record(KHPAD_CROSS));
        TestMenu(pad);
        EDUIMENU *sub = testmenu0->child;
        ASSERT_NE(sub, nullptr);
        EXPECT_STREQ(sub->title, "SubMenu0");
        EXPECT_EQ(sub->x, 70);
        // The leading 0 releases the cross that opened the sub-menu. Down then moves from its
        // first item to the second, and the last cross chooses that one, which stores 1.
        const unsigned int presses[] = {0, KHPAD_DOWN, 0, KHPAD_CROSS};
        for (unsigned int buttons : presses) {
            Read(pad, Record(buttons));
            TestMenu(pad);
        }
        EXPECT_EQ(selection_value, 1) << "Sub Sel 1";
    });
}

CONSOLE_TEST(EduiMaterials, FourMaterialsWithTheirGreysAlphasAndDepthModes)
{
    InFreshProcess([] {
        StartDrawing();
        eduiInitMaterials();
        // In the order of uimtls. Materials 1 to 3 differ from each other only in the depth mode,
        // which counts down from 3 to 1, so a changed order shows up here.
        const struct {
            float grey, alpha;
            unsigned int zmode;
        } expected[4] = {{0.5f, 1.0f, 0}, {0.2f, 0.999f, 3}, {0.2f, 0.999f, 2}, {0.2f, 0.999f, 1}};
        for (int i = 0; i < 4; i++) {
            ASSERT_NE(uimtls[i], nullptr);
            EXPECT_EQ(uimtls[i]->diffuse[1], expected[i].grey) << i;
            EXPECT_EQ(uimtls[i]->alpha, expected[i].alpha) << i;
            EXPECT_EQ(uimtls[i]->attrib.zmode, expected[i].zmode) << i;
            // Compared with the first material rather than a fixed value: what matters is that all
            // four blend alike, whichever mode that is.
            EXPECT_EQ(uimtls[i]->attrib.alpha, uimtls[0]->attrib.alpha) << "the same blending";
        }
        EXPECT_EQ(ui_bgmtl, 0);
    });
}
