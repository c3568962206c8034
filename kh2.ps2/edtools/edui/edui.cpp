// The menu toolkit: menus, their input and drawing, the select, check,
// toggle and text items, the on-screen keyboard, the message menu, the
// materials and the developer's test menu.
#include "edtools/edui/edui.h"

#include "edtools/edui/eduidraw.h"
#include "edtools/edui/eduipick.h"
#include "kh3d/khfont.h"
#include "kh3d/khmtl.h"
#include "kh3d/khrndr.h"
#include "khcore/khmem.h"
#include "khps2/ps2ctl.h"

#include <algorithm>
#include <cstring>

// Builds menus as lists of items and stacks open menus in a parent and child chain. Input goes
// down the chain to the deepest menu only, where the current item's hook and process routine come
// before the menu's own movement and cancel handling; drawing starts at the top menu and paints
// each child over its parent. Items carry their own process, render and destroy routines, so the
// menu code needs no knowledge of most kinds. Rendering also records where each item lies, which
// pop-ups use for their place. eduiInit has to create the materials before anything is drawn.
const unsigned int edui_standard_colours[4] = {0x80000000, 0x80FF0000, 0x80808080, 0x80404040};

KHMTL *uimtls[4];
// Index into uimtls of the material for filled rectangles; lines and ticks use entry 0 whatever
// this says.
int ui_bgmtl;
EDUIITEM *edui_last_item;
EDUIMENU *edui_messagemenu;
const char *const textcaps[4] = {"1234567890", "QWERTYUIOP", "ASDFGHJKL_", "ZXCVBNM<>?"};
const char *const textlow[4] = {"1234567890", "qwertyuiop", "asdfghjkl_", "zxcvbnm<>?"};
// The key set is shared by all keyboards: circle switches it, and creating a text pick resets it
// to capitals.
const char *const *textrow = textcaps;
// Passed both ways around a render call: the caller stores the width on offer, and an item that
// draws wider stores its real width, so that the highlight outline fits it.
int item_width;

enum { KEYBOARD_ROWS = 4, KEYBOARD_COLUMNS = 10, REPEAT_FIRST = 20, REPEAT_NEXT = 10 };

// Repeat counters: the menus' up and down, the keyboard's four directions.
static int menu_up_counter, menu_down_counter;
// In the order down, up, left, right, as MoveKeyCursor uses them.
static int key_counters[4];

// A routine run from a menu's input may destroy that very menu (a pop-up's
// "Okay"); the menu's own handling must not go on reading it.
static unsigned int menus_destroyed;

static const unsigned int RED_PEN = 0x800000C0, GREEN_PEN = 0x8000C000, BLUE_PEN = 0x80FF0000;

// Drawing in toolkit pixels.

int eduiRowHeight(void) { return (KhFntHeight + KhFntHeight / 4) / 8; }

// Rounded on its own, so two halves can fall short of a row: a font height of 72 gives a row of 11
// and a half of 5.
int eduiHalfRow(void) { return (KhFntHeight + KhFntHeight / 4) / 16; }

// Centres the text in its row, in eighths of a toolkit pixel: y 10, row 10 and a font height of 64
// give 80 + 8, plus the font's base.
int eduiLabelY(int y, int row) { return 8 * y + (8 * row - KhFntHeight) / 2 + KhFntBase; }

void eduiPrint(int x, int y, int row, int alignment, unsigned int pen, const char *text)
{
    KhFntSetPen(pen);
    // The text goes in as an argument, never as the format, so a percent sign in a label prints as
    // it is.
    KhFntPrintEx(16 * x, eduiLabelY(y, row), alignment, "%s", text);
}

void eduiRect(int x, int y, int w, int h, unsigned int colour)
{
    // A toolkit pixel is 16 renderer units wide and 8 high; the callers here work in whole toolkit
    // pixels.
    KhRndrRect2di(16 * x, 8 * y, 16 * w, 8 * h, colour, uimtls[ui_bgmtl]);
}

void eduiGradRect(int x, int y, int w, int h, unsigned int left, unsigned int right)
{
    // The same pair is repeated for the second edge, so the colour changes only from left to
    // right.
    unsigned int corners[4] = {left, right, left, right};
    KhRndrGradRect2di(16 * x, 8 * y, 16 * w, 8 * h, (const unsigned char *)corners, uimtls[ui_bgmtl]);
}

void eduiLine(int x0, int y0, int x1, int y1, unsigned int colour)
{
    KhRndrLine2di(16 * x0, 8 * y0, 16 * x1, 8 * y1, colour, uimtls[0]);
}

void eduiOutline(int x, int y, int w, int h, unsigned int colour)
{
    KhRndrLineRect2di(16 * x, 8 * y, 16 * w, 8 * h, colour, uimtls[0]);
}

void eduiMarker(int x, int top, int bottom, unsigned int colour)
{
    for (int dx = -1; dx <= 1; dx++)
        eduiLine(x + dx, top, x + dx, bottom, colour);
}

unsigned int eduiPackColour(float red, float green, float blue)
{
    // Red lies in the lowest byte: 1.0, 0.5, 0.0 packs to 0x80007FFF. The parts must lie within 0
    // to 1, as a larger one would spill into its neighbour's byte.
    return 0x80000000u | (unsigned int)(int)(blue * 255.0f) << 16 | (unsigned int)(int)(green * 255.0f) << 8 |
           (unsigned int)(int)(red * 255.0f);
}

// Materials.

void eduiInitMaterials(void)
{
    for (int i = 0; i < 4; i++) {
        KHMTL *mtl = KhMtlCreate(1);
        uimtls[i] = mtl;
        if (!mtl)
            continue;
        float grey = i == 0 ? 0.5f : 0.2f;
        mtl->diffuse[0] = mtl->diffuse[1] = mtl->diffuse[2] = grey;
        mtl->alpha = i == 0 ? 1.0f : 0.999f;
        mtl->attrib.alpha = 1;
        mtl->attrib.reserved_a = 2; // a 2D material, as the renderer's own
        // Entries 1, 2 and 3 get the modes 3, 2 and 1, and entry 0 gets mode 0.
        mtl->attrib.zmode = i == 0 ? 0 : 4 - i;
        KhMtlUpdate(mtl);
    }
}

void eduiInit(void) { eduiInitMaterials(); }

// Menus.

EDUIMENU *eduiMenuCreate(int x, int y, int w, int h, KHFONT *font, EDUICANCEL cancel, const char *title)
{
    // The title is copied into the same block, right behind the structure, so the caller's string
    // may go away and one free releases both.
    int title_bytes = title ? (int)strlen(title) + 1 : 0;
    EDUIMENU *menu = (EDUIMENU *)KhMemAlloc((int)sizeof(EDUIMENU) + title_bytes);
    if (!menu)
        return nullptr;
    memset(menu, 0, sizeof *menu);
    if (title) {
        menu->title = (char *)(menu + 1);
        memcpy(menu->title, title, title_bytes);
    }
    menu->x = x;
    menu->y = y;
    menu->w = w;
    menu->h = h;
    menu->font = font;
    menu->cancel = cancel;
    return menu;
}

void eduiMenuDestroy(EDUIMENU *menu)
{
    // Menus further down the chain are detached, not destroyed; whoever holds them can attach or
    // destroy them later.
    if (!menu)
        return;
    // Nothing may keep pointing at a freed menu.
    if (menu->parent)
        eduiMenuDetach(menu);
    else if (menu->child)
        eduiMenuDetach(menu->child);
    // Each destroy routine has to unlink its item from the menu, as eduicbItemDestroy does, or
    // this loop would meet the same item again.
    while (menu->first)
        menu->first->destroy(menu, menu->first);
    if (edui_messagemenu == menu)
        edui_messagemenu = nullptr;
    // Lets an eduiMenuProcess call still in progress for this menu see that it is gone without
    // touching its memory.
    menus_destroyed++;
    KhMemFree(menu);
}

static EDUIMENU *Deepest(EDUIMENU *menu)
{
    while (menu->child)
        menu = menu->child;
    return menu;
}

// Hangs the child below the deepest open menu, not directly below the one given, so the chain
// never branches. A child that already has a parent is refused with 0.
int eduiMenuAttach(EDUIMENU *menu, EDUIMENU *child)
{
    if (child->parent)
        return 0;
    for (EDUIMENU *in_chain = menu; in_chain; in_chain = in_chain->child)
        if (in_chain == child)
            return 0; // it would hang below itself
    EDUIMENU *deepest = Deepest(menu);
    deepest->child = child;
    child->parent = deepest;
    return 1;
}

int eduiMenuDetach(EDUIMENU *menu)
{
    if (!menu->parent)
        return 0;
    // Takes the chain apart from the bottom: with main, config and pop-up open, detaching config
    // first frees the pop-up, so each can be attached again on its own.
    if (menu->child)
        eduiMenuDetach(menu->child);
    menu->parent->child = nullptr;
    menu->parent = nullptr;
    return 1;
}

EDUIITEM *eduiMenuAddItem(EDUIMENU *menu, EDUIITEM *item)
{
    item->next = nullptr;
    item->prev = menu->last;
    if (menu->last)
        menu->last->next = item;
    else
        menu->first = item;
    menu->last = item;
    // Adding an item undoes any scrolling; eduiMenuRender then scrolls down again to the current
    // item.
    menu->top = menu->first;
    edui_last_item = item;
    return item;
}

// Marks the item within its group and clears the others in it. A toggle flips, so choosing one
// that is on leaves its whole group off; other kinds stay on. Group 0 means no group, and nothing
// changes.
void eduiMenuHighlight(EDUIMENU *menu, EDUIITEM *item)
{
    if (!item->radio_group)
        return;
    for (EDUIITEM *other = menu->first; other; other = other->next)
        if (other == item)
            other->state = other->kind == EDUI_TOGGLE ? other->state ^ 1 : 1;
        else if (other->radio_group == item->radio_group)
            other->state = 0;
}

static int ItemWidth(const EDUIITEM *item)
{
    int row = eduiRowHeight();
    // Room for the keyboard: ten keys to a line, each as wide as a row is high.
    if (item->kind == EDUI_TEXTPICK)
        return 10 * row;
    int width = KhFntPrintLen("%s", item->text ? item->text : "") / 16;
    if (item->kind == EDUI_CHECK || item->kind == EDUI_TOGGLE)
        width += row;
    return width;
}

void eduiMenuFitWidth(EDUIMENU *menu, int spare)
{
    // The lengths below are measured in the current font, so the menu's own has to be set first.
    KhFntSet(menu->font);
    int width = menu->title ? KhFntPrintLen("%s", menu->title) / 16 : 0;
    for (const EDUIITEM *item = menu->first; item; item = item->next)
        width = std::max(width, ItemWidth(item));
    menu->w = std::max(width, 0) + spare;
}

// A move is asked for at the press and, while held, each time the counter
// runs out: 19 frames after the press, then every 10.
static int Repeat(int *counter, const KHPAD *pad, unsigned int button)
{
    int move = 0;
    if (pad->buttons_pressed & button) {
        move = 1;
        *counter = REPEAT_FIRST;
    }
    // The press frame itself already takes one off the 20, which is why the first repeat comes
    // after 19 more. A counter at zero stays idle until the next press loads it.
    if ((pad->buttons & button) && *counter && --*counter == 0) {
        move = 1;
        *counter = REPEAT_NEXT;
    }
    return move;
}

static void Cancel(EDUIMENU *menu)
{
    // Kept because detaching clears it; the cancel routine still learns where the menu hung, or
    // gets null for a top menu. That routine may free the menu, so nothing reads it afterwards.
    EDUIMENU *parent = menu->parent;
    if (parent)
        eduiMenuDetach(menu);
    if (menu->cancel)
        menu->cancel(menu, parent);
}

int eduiMenuProcess(EDUIMENU *menu, KHPAD *pad, float frame_time)
{
    if (!pad || !menu)
        return 0;
    if (menu->child)
        return eduiMenuProcess(menu->child, pad, frame_time);
    if (!menu->current)
        menu->current = menu->first;
    EDUIITEM *item = menu->current;
    if (!item)
        return 0;
    // Compared after each routine that may run foreign code. A changed count means some menu was
    // destroyed, possibly this one, so the frame ends without reading it again.
    unsigned int destroyed = menus_destroyed;
    // The hook is called only while some button is down, and a non-zero result keeps the input
    // from the item and the menu.
    if (pad->buttons && item->hook && item->hook(menu, item, pad->buttons, pad->buttons_pressed, frame_time))
        return 0;
    if (menus_destroyed != destroyed)
        return 0;
    // A non-zero result claims the frame; the keyboard relies on this so that its arrows and
    // triangle do not also move or cancel the menu.
    if (item->process(menu, item, pad, frame_time) || menus_destroyed != destroyed)
        return 0;
    // Both counters are stepped before either move is acted on, so a move up does not hold back
    // the repeat for down.
    int up = Repeat(&menu_up_counter, pad, KHPAD_UP);
    int down = Repeat(&menu_down_counter, pad, KHPAD_DOWN);
    // Read again, because the item's routine may have removed the current item and left current
    // null.
    item = menu->current ? menu->current : menu->first;
    if (!item)
        return 0;
    if (up && item->prev) {
        // Moving up scrolls here at once; moving down is left to eduiMenuRender, which scrolls
        // when the current item was not drawn.
        if (menu->top == item)
            menu->top = item->prev;
        menu->current = item->prev;
        return 0;
    }
    if (down && item->next) {
        menu->current = item->next;
        return 0;
    }
    if (pad->buttons_pressed & KHPAD_TRIANGLE)
        Cancel(menu);
    return 0;
}

// The up and down arrows of a scrolled menu, each two lines in a black strip.
static void Arrow(int x, int y, int w, int half, int pointing_up)
{
    eduiRect(x, y, w, half, EDUI_BLACK);
    // With y 20 and a half row of 5, the upward arrow has its tip at 21 and its base at 23, and
    // the downward one the reverse.
    int tip = pointing_up ? y + 1 : y + half - 2, base = pointing_up ? y + half - 2 : y + 1;
    int centre = x + w / 2;
    eduiLine(centre, tip, centre - (half - 2), base, EDUI_WHITE);
    eduiLine(centre, tip, centre + (half - 2), base, EDUI_WHITE);
}

void eduiMenuRender(EDUIMENU *menu)
{
    if (!menu)
        return;
    KhFntSet(menu->font);
    int row = eduiRowHeight(), half = eduiHalfRow();
    int x = menu->x, y = menu->y, w = menu->w;
    if (menu->title) {
        eduiRect(x, y, w, row, EDUI_BLACK);
        eduiPrint(x + 1, y, row, 0, EDUI_WHITE, menu->title);
        y += row;
    }
    // A null top or current stands for the first item, so a new menu draws properly before it has
    // had any input.
    EDUIITEM *top = menu->top ? menu->top : menu->first;
    if (top && top != menu->first) {
        Arrow(x, y, w, half, 1);
        y += half;
    }
    EDUIITEM *current = menu->current ? menu->current : menu->first;
    int current_drawn = 0;
    for (EDUIITEM *item = top; item; item = item->next) {
        // Only the deepest menu shows a highlight, since it alone takes input.
        int highlight = item == current && !menu->child;
        item_width = w;
        // Items are rendered without their menu, so a render routine must not rely on that
        // argument.
        int height = item->render(nullptr, item, x, y, w, highlight);
        if (highlight)
            eduiOutline(x, y, item_width, height, EDUI_WHITE);
        current_drawn |= item == current;
        y += height;
        // Tested after drawing, so at least one item shows and the last may run past h. With a
        // title, rows of 10 and h 100, nine items fit before the arrow.
        if (item->next && y >= menu->y + menu->h) {
            Arrow(x, y, w, half, 0);
            break;
        }
    }
    // Scroll one item a frame until the current one shows.
    if (menu->current && !current_drawn && top && top->next)
        menu->top = top->next;
    // Follows the height really drawn, not h, and lies one pixel outside it.
    eduiOutline(x - 1, menu->y - 1, w + 2, y - menu->y + 2, EDUI_BLACK);
    if (menu->child)
        eduiMenuRender(menu->child);
}

// Items.

EDUIITEM *eduiItemCreate(int size, int kind, intptr_t user, const unsigned int colours[4], const char *text)
{
    // The size covers a larger item type that begins with an EDUIITEM, so its extra fields are
    // zeroed as well and the same free releases them.
    EDUIITEM *item = (EDUIITEM *)KhMemAlloc(size);
    if (!item)
        return nullptr;
    memset(item, 0, size);
    item->kind = kind;
    item->user = user;
    memcpy(item->colours, colours, sizeof item->colours);
    item->destroy = eduicbItemDestroy;
    // Null becomes an empty string, so the render routines and the destroy routine can count on
    // text being there.
    if (!eduiItemSetText(item, text ? text : "")) {
        KhMemFree(item);
        return nullptr;
    }
    return item;
}

int eduiItemSetText(EDUIITEM *item, const char *text)
{
    size_t bytes = strlen(text) + 1;
    // Only the present text's length is known, not the buffer's size: "abc" to "ab" is written in
    // place, but going back to "abc" allocates anew. When that allocation fails the old text stays
    // and the result is 0.
    if (item->text && strlen(item->text) + 1 >= bytes) {
        memcpy(item->text, text, bytes);
        return 1;
    }
    char *copy = (char *)KhMemAlloc((int)bytes);
    if (!copy)
        return 0;
    memcpy(copy, text, bytes);
    if (item->text)
        KhMemFree(item->text);
    item->text = copy;
    return 1;
}

static EDUIITEM *ChoiceCreate(int kind, EDUIRENDER render, intptr_t user, const unsigned int colours[4], int state,
                              int radio_group, EDUISELECT select, const char *text)
{
    EDUIITEM *item = eduiItemCreate((int)sizeof(EDUIITEM), kind, user, colours, text);
    if (!item)
        return nullptr;
    item->state = (unsigned char)state;
    item->radio_group = radio_group;
    item->select = select;
    // The three kinds share one input routine, which tells them apart by kind.
    item->process = eduicbProcessSel;
    item->render = render;
    return item;
}

EDUIITEM *eduiItemSelCreate(intptr_t user, const unsigned int colours[4], int state, int radio_group, EDUISELECT select,
                            const char *text)
{
    return ChoiceCreate(EDUI_SEL, eduicbRenderSel, user, colours, state, radio_group, select, text);
}

EDUIITEM *eduiItemCheckCreate(intptr_t user, const unsigned int colours[4], int state, int radio_group,
                              EDUISELECT select, const char *text)
{
    return ChoiceCreate(EDUI_CHECK, eduicbRenderCheck, user, colours, state, radio_group, select, text);
}

EDUIITEM *eduiItemToggleCreate(intptr_t user, const unsigned int colours[4], int state, int radio_group,
                               EDUISELECT select, const char *text)
{
    return ChoiceCreate(EDUI_TOGGLE, eduicbRenderCheck, user, colours, state, radio_group, select, text);
}

void eduicbItemDestroy(EDUIMENU *menu, EDUIITEM *item)
{
    // Without a menu the item is only freed. Within one, its neighbours or the list's ends are
    // joined around it, and a current item falls back to the first at the next input.
    if (menu) {
        (item->prev ? item->prev->next : menu->first) = item->next;
        (item->next ? item->next->prev : menu->last) = item->prev;
        if (menu->current == item)
            menu->current = nullptr;
        menu->top = menu->first;
    }
    KhMemFree(item->text);
    KhMemFree(item);
}

// Cross selects; in a radio group the group follows. A toggle also flips
// without a group, or a groupless toggle could never change.
int eduicbProcessSel(EDUIMENU *menu, EDUIITEM *item, KHPAD *pad, float)
{
    if (!(pad->buttons_pressed & KHPAD_CROSS))
        return 0;
    // A check item without a group does not change by itself; its select routine has to set the
    // state.
    if (item->radio_group)
        eduiMenuHighlight(menu, item);
    else if (item->kind == EDUI_TOGGLE)
        item->state ^= 1;
    // Called last, so the routine sees the new state and may destroy the menu and this item.
    if (item->select)
        item->select(menu, item, pad->buttons_pressed);
    return 0;
}

int eduicbRenderSel(EDUIMENU *, EDUIITEM *item, int x, int y, int w, int)
{
    item->x = x;
    item->y = y;
    int row = eduiRowHeight(), state = item->state & 1;
    eduiRect(x, y, w, row, item->colours[EDUI_BACKGROUND + state]);
    eduiPrint(x + w / 2, y, row, 2, item->colours[EDUI_PEN + state], item->text);
    return row;
}

// The tick: a filled mark when on, its outline when off.
static void Tick(int x, int y, int w, int row, int on, unsigned int pen)
{
    // The mark sits at the right end of the row. For x 0, y 0, w 100 and row 10 its corners are
    // (89, 5), (90, 7), (90, 9) and (96, 2).
    int left = x + w - row - 1, right = x + w - 4, top = y + 2, bottom = y + row - 1;
    int middle = (top + bottom) / 2;
    int c = (left + (left + right) / 2) / 2, d = (middle + bottom) / 2;
    if (on) {
        const int strip[8] = {16 * left, 8 * middle, 16 * c, 8 * d, 16 * c, 8 * bottom, 16 * right, 8 * top};
        KhRndrTriStrip2di(strip, nullptr, 4, pen, uimtls[0]);
    } else {
        // The fifth point repeats the first to close the outline.
        const int outline[10] = {16 * left, 8 * middle, 16 * c,     8 * d,     16 * right,
                                 8 * top,   16 * c,     8 * bottom, 16 * left, 8 * middle};
        KhRndrLineStrip2di(outline, nullptr, 5, pen, uimtls[0]);
    }
}

int eduicbRenderCheck(EDUIMENU *, EDUIITEM *item, int x, int y, int w, int)
{
    item->x = x;
    item->y = y;
    int row = eduiRowHeight();
    eduiRect(x, y, w, row, item->colours[EDUI_BACKGROUND]);
    eduiPrint(x, y, row, 0, item->colours[EDUI_PEN], item->text);
    Tick(x, y, w, row, item->state == 1, item->colours[EDUI_PEN]);
    return row;
}

int eduiItemRender(EDUIITEM *item, int x, int y, int w, int highlight)
{
    item_width = w;
    int height = item->render(nullptr, item, x, y, w, highlight);
    if (highlight)
        eduiOutline(x, y, item_width, height, EDUI_WHITE);
    return height;
}

// Text picks and the keyboard.

EDUIITEM *eduiItemTextPickCreate(intptr_t user, const unsigned int colours[4], EDUISELECT enter, const char *text)
{
    EDUITEXTPICK *pick = (EDUITEXTPICK *)eduiItemCreate((int)sizeof(EDUITEXTPICK), EDUI_TEXTPICK, user, colours, text);
    if (!pick)
        return nullptr;
    pick->enter = enter;
    pick->base.process = eduicbProcessTextPick;
    pick->base.render = eduicbRenderTextPick;
    textrow = textcaps;
    return &pick->base;
}

void eduiAddTextPickEnt(EDUIMENU *menu, EDUIITEM *item)
{
    const EDUITEXTPICK *opener = (const EDUITEXTPICK *)item;
    EDUIMENU *popup = eduiMenuCreate(item->x + 10, item->y + 10, 180, 50, menu->font, nullptr, "Enter Text");
    if (!popup)
        return;
    // The keyboard remembers its opener in user, and tpentOnEnter writes through it, so the opener
    // must outlive the pop-up.
    EDUITEXTPICK *pick =
        (EDUITEXTPICK *)eduiItemTextPickCreate((intptr_t)item, item->colours, tpentOnEnter, item->text);
    if (!pick) {
        eduiMenuDestroy(popup);
        return;
    }
    pick->editing = 1;
    // Typing changes this copy alone; the opener's text is replaced only when the pop-up is
    // finished.
    memcpy(pick->buffer, opener->buffer, sizeof pick->buffer);
    eduiMenuAddItem(popup, &pick->base);
    eduiMenuAttach(menu, popup);
    eduiMenuFitWidth(popup, 8);
}

void tpentOnEnter(EDUIMENU *menu, EDUIITEM *item, unsigned int)
{
    EDUITEXTPICK *opener = (EDUITEXTPICK *)item->user;
    // The copy has to come before the destruction, which frees the item holding the typed text.
    memcpy(opener->buffer, ((const EDUITEXTPICK *)item)->buffer, sizeof opener->buffer);
    eduiMenuDetach(menu);
    eduiMenuDestroy(menu);
}

// Rows move before columns, each wrapping, each direction with its own
// repeat; a row change keeps the column.
static void MoveKeyCursor(EDUITEXTPICK *pick, const KHPAD *pad)
{
    if (Repeat(&key_counters[0], pad, KHPAD_DOWN))
        pick->row = (pick->row + 1) % KEYBOARD_ROWS;
    if (Repeat(&key_counters[1], pad, KHPAD_UP))
        pick->row = (pick->row + KEYBOARD_ROWS - 1) % KEYBOARD_ROWS;
    // Taken after the row change. The rows all hold ten keys, so a kept column remains valid;
    // adding length - 1 wraps column 0 to 9 without going negative.
    int length = (int)strlen(textrow[pick->row]);
    if (Repeat(&key_counters[2], pad, KHPAD_LEFT))
        pick->column = (pick->column + length - 1) % length;
    if (Repeat(&key_counters[3], pad, KHPAD_RIGHT))
        pick->column = (pick->column + 1) % length;
}

static int ProcessKeyboard(EDUIMENU *menu, EDUITEXTPICK *pick, const KHPAD *pad)
{
    MoveKeyCursor(pick, pad);
    unsigned int pressed = pad->buttons_pressed;
    size_t length = strlen(pick->buffer);
    // Leaves the last byte for the terminator; once the buffer is full, further characters are
    // ignored.
    if ((pressed & KHPAD_CROSS) && length < EDUI_TEXT_BYTES - 1) {
        pick->buffer[length] = textrow[pick->row][pick->column];
        pick->buffer[length + 1] = 0;
    }
    if ((pressed & KHPAD_SQUARE) && length > 0)
        pick->buffer[strlen(pick->buffer) - 1] = 0;
    if (pressed & KHPAD_CIRCLE)
        textrow = textrow == textcaps ? textlow : textcaps;
    // Last, because the routine may free the menu and this item; only a constant is returned
    // afterwards.
    if ((pressed & KHPAD_TRIANGLE) && pick->enter)
        pick->enter(menu, &pick->base, pad->buttons);
    return 1; // the pop-up takes all input
}

int eduicbProcessTextPick(EDUIMENU *menu, EDUIITEM *item, KHPAD *pad, float)
{
    EDUITEXTPICK *pick = (EDUITEXTPICK *)item;
    if (pick->editing)
        return ProcessKeyboard(menu, pick, pad);
    // Outside editing, cross opens the keyboard. Since 0 is returned, triangle also goes on to the
    // menu's own cancel, unless the enter routine destroyed a menu.
    if (pad->buttons_pressed & KHPAD_CROSS)
        eduiAddTextPickEnt(menu, item);
    else if ((pad->buttons_pressed & KHPAD_TRIANGLE) && pick->enter)
        pick->enter(menu, item, pad->buttons);
    return 0;
}

static int RenderKeyboard(EDUITEXTPICK *pick, int x, int y, int w)
{
    const EDUIITEM *item = &pick->base;
    int row = eduiRowHeight();
    // Ten keys may need more than the menu offers; the wider value tells the caller how far to
    // draw its outline.
    item_width = std::max(w, 10 * row);
    // Four rows of keys and a fifth for the text typed so far.
    eduiRect(x, y, item_width, 5 * row, item->colours[EDUI_BACKGROUND]);
    for (int r = 0; r < KEYBOARD_ROWS; r++)
        for (int c = 0; textrow[r][c]; c++) {
            char key[2] = {textrow[r][c], 0};
            bool cursor = r == pick->row && c == pick->column;
            eduiPrint(x + c * row, y + r * row, row, 0, item->colours[EDUI_PEN + (cursor ? 1 : 0)], key);
        }
    eduiPrint(x, y + 4 * row, row, 0, item->colours[EDUI_PEN + 1], pick->buffer);
    return 5 * row;
}

int eduicbRenderTextPick(EDUIMENU *, EDUIITEM *item, int x, int y, int w, int)
{
    EDUITEXTPICK *pick = (EDUITEXTPICK *)item;
    item->x = x;
    item->y = y;
    if (pick->editing)
        return RenderKeyboard(pick, x, y, w);
    int row = eduiRowHeight(), state = item->state & 1;
    eduiRect(x, y, w, 2 * row, item->colours[EDUI_BACKGROUND + state]);
    eduiPrint(x + w / 2, y, row, 2, item->colours[EDUI_PEN + state], item->text);
    KhFntSetPen(item->colours[EDUI_PEN + state]);
    KhFntPrintEx(16 * (x + w / 2), eduiLabelY(y + row, row), 2, "\"%s\"", pick->buffer);
    return 2 * row;
}

// The message menu.

void eduicbCancelMessageMenu(EDUIMENU *menu, EDUIMENU *) { eduiMenuDestroy(menu); }

void eduiCreateMessageMenu(EDUIMENU *menu, const char *text, int success)
{
    EDUIMENU *message = eduiMenuCreate(70, 70, 180, 250, menu->font, eduicbCancelMessageMenu, "Message");
    if (!message)
        return;
    // Lets other code find the open message; eduiMenuDestroy sets it back to null.
    edui_messagemenu = message;
    const unsigned int colours[4] = {success == 1 ? GREEN_PEN : RED_PEN, BLUE_PEN, edui_standard_colours[2],
                                     edui_standard_colours[3]};
    // Without a select routine cross does nothing here, so triangle is what closes the message.
    if (EDUIITEM *item = eduiItemSelCreate(1, colours, 0, 0, nullptr, text))
        eduiMenuAddItem(message, item);
    eduiMenuAttach(menu, message);
    message->x = menu->x + 10;
    message->y = menu->y + 40;
}

// The developer's test menu.

EDUIMENU *testmenu0;
intptr_t selection_value;

void cbSel(EDUIMENU *, EDUIITEM *item, unsigned int) { selection_value = item->user; }

void cbSubMenu(EDUIMENU *menu, EDUIITEM *item, unsigned int)
{
    EDUIMENU *sub = (EDUIMENU *)item->user;
    // The sub-menus have no cancel routine, so closing one only detaches it and it can be opened
    // again. Null is what the item holds when the sub-menu could not be made.
    if (sub && !sub->parent)
        eduiMenuAttach(menu, sub);
}

void cbGradChange(EDUIMENU *, EDUIITEM *, unsigned int) {}

static void AddItem(EDUIMENU *menu, EDUIITEM *item)
{
    if (menu && item)
        eduiMenuAddItem(menu, item);
}

static EDUIMENU *SubMenu(int at, KHFONT *font, const char *title)
{
    EDUIMENU *sub = eduiMenuCreate(at, at, 180, 250, font, nullptr, title);
    const char *const labels[3] = {"Sub Sel 0", "Sub Sel 1", "Sub Sel 2"};
    for (int i = 0; i < 3; i++)
        AddItem(sub, eduiItemSelCreate(i, edui_standard_colours, 0, 0, cbSel, labels[i]));
    return sub;
}

static void AddTestGradient(EDUIMENU *menu, EDUIITEM *gradient)
{
    if (!gradient)
        return;
    eduiGradStageAddRGB(gradient, 0.0f, 0.0f, 0.0f, 0.0f);
    eduiGradStageAddRGB(gradient, 1.0f, 1.0f, 1.0f, 1.0f);
    AddItem(menu, gradient);
}

void CreateTestMenu(KHFONT *font)
{
    testmenu0 = eduiMenuCreate(50, 50, 180, 400, font, nullptr, "Main Menu");
    const unsigned int *colours = edui_standard_colours;
    AddItem(testmenu0,
            eduiItemSelCreate((intptr_t)SubMenu(70, font, "SubMenu0"), colours, 0, 0, cbSubMenu, "SubMenu0"));
    AddItem(testmenu0,
            eduiItemSelCreate((intptr_t)SubMenu(90, font, "SubMenu1"), colours, 0, 0, cbSubMenu, "SubMenu1"));
    AddTestGradient(testmenu0, eduiItemGradPickCreate(0, colours, cbGradChange, "GradPick"));
    AddTestGradient(testmenu0, eduiItemGreyGradPickCreate(0, colours, cbGradChange, "GreyGradPick"));
}

void TestMenu(KHPAD *pad)
{
    // Input comes before drawing, so a change shows in the same frame. The step is a fixed
    // sixtieth of a second, whatever time really passed.
    eduiMenuProcess(testmenu0, pad, 1.0f / 60.0f);
    eduiMenuRender(testmenu0);
}
