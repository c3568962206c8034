// The editors' menu toolkit: pad-driven menus of items drawn with the
// engine font and the integer 2D calls. Menus chain below one another and
// the deepest takes the input; each item brings its own input, drawing and
// destruction, so the value kinds of eduipick.h plug in the same way.
#pragma once

#include <cstdint>

typedef struct KHFONT KHFONT;
typedef struct KHMTL KHMTL;
typedef struct KHPAD KHPAD;
typedef struct EDUIMENU EDUIMENU;
typedef struct EDUIITEM EDUIITEM;

// Item kinds; 4 and 5 do not exist.
enum {
    EDUI_SEL = 0,
    EDUI_TEXTPICK = 1,
    EDUI_CHECK = 2,
    EDUI_TOGGLE = 3,
    EDUI_SLIDER = 6,
    EDUI_GRADPICK = 7,
    EDUI_GREYGRADPICK = 8,
    EDUI_COLOURPICK = 9,
    EDUI_GREYPICK = 10,
    EDUI_TEXTUREPICK = 11,
    EDUI_COLOURSLIDER = 12,
};

// The colour block: pens for states 0 and 1, then backgrounds for states 0
// and 1; red in the low byte, alpha 0x80 opaque.
enum { EDUI_PEN = 0, EDUI_BACKGROUND = 2 };
extern const unsigned int edui_standard_colours[4];

enum { EDUI_TEXT_BYTES = 256 }; // a text pick's buffer: 255 characters

// The pad record's analogue bytes: sticks, then the pressure of each button.
enum {
    EDUI_RIGHT_STICK_X = 4,
    EDUI_RIGHT_STICK_Y = 5,
    EDUI_LEFT_STICK_X = 6,
    EDUI_LEFT_STICK_Y = 7,
    EDUI_PRESSURE_CIRCLE = 13,
    EDUI_PRESSURE_L1 = 16,
    EDUI_PRESSURE_R1 = 17,
    EDUI_PRESSURE_L2 = 18,
    EDUI_PRESSURE_R2 = 19,
};

typedef int (*EDUIHOOK)(EDUIMENU *menu, EDUIITEM *item, unsigned int held, unsigned int pressed, float frame_time);
typedef int (*EDUIPROCESS)(EDUIMENU *menu, EDUIITEM *item, KHPAD *pad, float frame_time);
typedef int (*EDUIRENDER)(EDUIMENU *menu, EDUIITEM *item, int x, int y, int w, int highlight);
typedef void (*EDUIDESTROY)(EDUIMENU *menu, EDUIITEM *item);
// Selection, change or confirmation, by kind: (menu, item, a button word).
typedef void (*EDUISELECT)(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
typedef void (*EDUICANCEL)(EDUIMENU *menu, EDUIMENU *former_parent);

// Positions and sizes in pixels of a 640 x 448 screen.
struct EDUIMENU {
    EDUIITEM *first, *last;
    EDUIITEM *current; // 0: the first item
    EDUIITEM *top;     // the first item drawn
    int x, y, w;
    int h; // no further item is drawn below y + h
    KHFONT *font;
    EDUICANCEL cancel; // may be 0
    char *title;       // stored behind the record; 0: no title row
    EDUIMENU *child, *parent;
};

struct EDUIITEM {
    EDUIITEM *next, *prev;
    int kind;
    intptr_t user;       // given at creation, never interpreted by the toolkit
    unsigned char state; // 0 normal, 1 selected, marked or on
    int radio_group;     // 0 none
    int x, y;            // where the item was last drawn
    char *text;
    unsigned int colours[4];
    EDUIHOOK hook;       // called while any button is held; non-zero consumes the input
    EDUIPROCESS process; // non-zero consumes the input
    EDUIRENDER render;   // returns the height drawn
    EDUIDESTROY destroy; // unlinks and frees
    EDUISELECT select;
};

typedef struct EDUITEXTPICK {
    EDUIITEM base;
    char buffer[EDUI_TEXT_BYTES];
    int column, row; // the keyboard's cursor
    int editing;     // 1 in the keyboard pop-up
    EDUISELECT enter;
} EDUITEXTPICK;

extern KHMTL *uimtls[4];
extern int ui_bgmtl;
extern EDUIITEM *edui_last_item;
extern EDUIMENU *edui_messagemenu;
extern const char *const *textrow; // the four keyboard rows in use
extern const char *const textcaps[4], *const textlow[4];
extern int item_width;

// Menus.
EDUIMENU *eduiMenuCreate(int x, int y, int w, int h, KHFONT *font, EDUICANCEL cancel, const char *title);
void eduiMenuDestroy(EDUIMENU *menu);
int eduiMenuAttach(EDUIMENU *menu, EDUIMENU *child); // below the deepest of the chain; 0 when it has a parent
int eduiMenuDetach(EDUIMENU *menu);                  // 0 without a parent
EDUIITEM *eduiMenuAddItem(EDUIMENU *menu, EDUIITEM *item);
void eduiMenuHighlight(EDUIMENU *menu, EDUIITEM *item);
void eduiMenuFitWidth(EDUIMENU *menu, int spare);
int eduiMenuProcess(EDUIMENU *menu, KHPAD *pad, float frame_time);
void eduiMenuRender(EDUIMENU *menu);
void eduiInit(void);
void eduiInitMaterials(void);

// Items.
EDUIITEM *eduiItemSelCreate(intptr_t user, const unsigned int colours[4], int state, int radio_group, EDUISELECT select,
                            const char *text);
EDUIITEM *eduiItemCheckCreate(intptr_t user, const unsigned int colours[4], int state, int radio_group,
                              EDUISELECT select, const char *text);
EDUIITEM *eduiItemToggleCreate(intptr_t user, const unsigned int colours[4], int state, int radio_group,
                               EDUISELECT select, const char *text);
EDUIITEM *eduiItemTextPickCreate(intptr_t user, const unsigned int colours[4], EDUISELECT enter, const char *text);
int eduiItemSetText(EDUIITEM *item, const char *text); // 0 when memory runs out
int eduiItemRender(EDUIITEM *item, int x, int y, int w, int highlight);
void eduiCreateMessageMenu(EDUIMENU *menu, const char *text, int success);
void eduiAddTextPickEnt(EDUIMENU *menu, EDUIITEM *item);
void tpentOnEnter(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);

// The kinds' routines, for the larger kinds that reuse them.
EDUIITEM *eduiItemCreate(int size, int kind, intptr_t user, const unsigned int colours[4], const char *text);
int eduicbProcessSel(EDUIMENU *menu, EDUIITEM *item, KHPAD *pad, float frame_time);
int eduicbRenderSel(EDUIMENU *menu, EDUIITEM *item, int x, int y, int w, int highlight);
int eduicbRenderCheck(EDUIMENU *menu, EDUIITEM *item, int x, int y, int w, int highlight);
void eduicbItemDestroy(EDUIMENU *menu, EDUIITEM *item);
int eduicbProcessTextPick(EDUIMENU *menu, EDUIITEM *item, KHPAD *pad, float frame_time);
int eduicbRenderTextPick(EDUIMENU *menu, EDUIITEM *item, int x, int y, int w, int highlight);
void eduicbCancelMessageMenu(EDUIMENU *menu, EDUIMENU *former_parent);

// The developer's test menu.
extern EDUIMENU *testmenu0;
extern intptr_t selection_value;
void CreateTestMenu(KHFONT *font);
void TestMenu(KHPAD *pad);
void cbSel(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbSubMenu(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbGradChange(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
