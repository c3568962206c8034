// The toolkit's value items: float and integer sliders, number lines,
// colour sliders, colour and grey picks, colour and grey gradients with
// movable stages and a clipboard, and a texture-coordinate pick. Analogue
// input comes from the L2 and R2 pressure bytes, circle's pressure and the
// left stick's raw bytes.
#pragma once

#include "edtools/edui/edui.h"

typedef struct EDUISLIDER {
    EDUIITEM base;  // select is the change routine
    float position; // 0 to 1
    float value, minimum, range;
    int display_counter; // frames during which only the value shows
    char *format;        // owned
    float granularity;   // the step of L1 and R1
} EDUISLIDER;

typedef struct EDUICOLOURSLIDER {
    EDUISLIDER slider;
    unsigned char red, green, blue;
} EDUICOLOURSLIDER;

typedef struct EDUICOLOURPICK {
    EDUIITEM base;
    float plane_x, plane_y; // 0 to 1
    float hue;              // degrees
    float saturation, value, red, green, blue;
    EDUISELECT confirm;
} EDUICOLOURPICK;

typedef struct EDUIGRADSTAGE {
    struct EDUIGRADSTAGE *next, *prev;
    float position;
    unsigned int colour; // 0x80, blue, green, red from the high byte down
    float hue, saturation, value;
} EDUIGRADSTAGE;

typedef struct EDUIGRADPICK {
    EDUIITEM base;
    EDUIGRADSTAGE *first, *current;
    EDUISELECT change;
    int display_counter;
} EDUIGRADPICK;

// What eduiGradPickRead writes per stage.
typedef struct EDUIGRADRECORD {
    float position, hue, saturation, value, red, green, blue;
    unsigned int colour;
} EDUIGRADRECORD;
static_assert(sizeof(EDUIGRADRECORD) == 32, "eight 32-bit fields");

typedef struct EDUITEXTUREPICK {
    EDUIITEM base;
    float u[2], v[2]; // corner 0 and corner 1
    EDUISELECT confirm;
    KHMTL *material; // the picture to pick from, set by the caller
    int corner;      // the selected one
    float zoom;      // 1 to 16
} EDUITEXTUREPICK;

extern float cliph, clips, clipv, clipg; // the gradients' clipboard

// Sliders. The change routine runs once at creation with (0, item, 0).
EDUIITEM *eduiItemSliderCreate(intptr_t user, const unsigned int colours[4], int radio_group, EDUISELECT change,
                               const char *text, float minimum, float range, float value);
EDUIITEM *eduiItemSliderCreateInt(intptr_t user, const unsigned int colours[4], int radio_group, EDUISELECT change,
                                  int minimum, int range, int value, const char *text);
EDUIITEM *eduiItemNumberCreate(intptr_t user, const unsigned int colours[4], int radio_group, EDUISELECT change,
                               const char *text, float minimum, float range, float value);
EDUIITEM *eduiItemColourSliderCreate(intptr_t user, const unsigned int colours[4], int radio_group, EDUISELECT change,
                                     int red, int green, int blue, const char *text, float minimum, float range,
                                     float value);
void eduiItemSliderSetVal(EDUIITEM *item, float value);
void eduiItemSliderSetValEx(EDUIITEM *item, int show, int notify, float value);
int eduiItemSliderSetFmt(EDUIITEM *item, const char *format); // 0 when memory runs out
void eduiItemSliderSetGranularity(EDUIITEM *item, float granularity);

// Colour and grey picks.
EDUIITEM *eduiItemColourPickCreate(intptr_t user, const unsigned int colours[4], EDUISELECT confirm, const char *text);
EDUIITEM *eduiItemGreyPickCreate(intptr_t user, const unsigned int colours[4], EDUISELECT confirm, const char *text);
void eduiItemColourPickSetHSV(EDUIITEM *item, float hue, float saturation, float value);
void eduiItemColourPickSetRGB(EDUIITEM *item, float red, float green, float blue);

// Gradients.
EDUIITEM *eduiItemGradPickCreate(intptr_t user, const unsigned int colours[4], EDUISELECT change, const char *text);
EDUIITEM *eduiItemGreyGradPickCreate(intptr_t user, const unsigned int colours[4], EDUISELECT change, const char *text);
EDUIGRADSTAGE *eduiGradStageAdd(EDUIITEM *item, float position, float hue, float saturation, float value);
EDUIGRADSTAGE *eduiGradStageAddRGB(EDUIITEM *item, float position, float red, float green, float blue);
void eduiGradStageSetHSV(EDUIGRADSTAGE *stage, float hue, float saturation, float value);
void eduiGradStageDelete(EDUIITEM *item, EDUIGRADSTAGE *stage);
int eduiGradPickRead(EDUIITEM *item, EDUIGRADRECORD *records, int n); // the number of stages
void eduiAddGradPickCFG(EDUIMENU *menu, EDUIITEM *item);
EDUIITEM *eduiItemSelWithClipColourCreate(intptr_t user, const unsigned int colours[4], int state, int radio_group,
                                          EDUISELECT select, const char *text);

// Texture picks.
EDUIITEM *eduiItemTexturePickCreate(intptr_t user, const unsigned int colours[4], EDUISELECT confirm, const char *text);

// The colour conversions of the picks: hue in degrees, the rest 0 to 1.
void eduiHSVToRGB(float hue, float saturation, float value, float *red, float *green, float *blue);
void eduiRGBToHSV(float red, float green, float blue, float *hue, float *saturation, float *value);
int eduiStickValue(int raw); // a raw stick byte, 96 to 160 dead

// The kinds' routines.
int eduicbProcessSlider(EDUIMENU *menu, EDUIITEM *item, KHPAD *pad, float frame_time);
int eduicbRenderSlider(EDUIMENU *menu, EDUIITEM *item, int x, int y, int w, int highlight);
int eduicbRenderSliderInt(EDUIMENU *menu, EDUIITEM *item, int x, int y, int w, int highlight);
int eduicbRenderNumber(EDUIMENU *menu, EDUIITEM *item, int x, int y, int w, int highlight);
void eduicbItemSliderDestroy(EDUIMENU *menu, EDUIITEM *item);
int eduicbProcessColourSlider(EDUIMENU *menu, EDUIITEM *item, KHPAD *pad, float frame_time);
int eduicbRenderColourSlider(EDUIMENU *menu, EDUIITEM *item, int x, int y, int w, int highlight);
int eduicbProcessColourPick(EDUIMENU *menu, EDUIITEM *item, KHPAD *pad, float frame_time);
int eduicbRenderColourPick(EDUIMENU *menu, EDUIITEM *item, int x, int y, int w, int highlight);
int eduicbProcessGreyPick(EDUIMENU *menu, EDUIITEM *item, KHPAD *pad, float frame_time);
int eduicbRenderGreyPick(EDUIMENU *menu, EDUIITEM *item, int x, int y, int w, int highlight);
int eduicbProcessGradPick(EDUIMENU *menu, EDUIITEM *item, KHPAD *pad, float frame_time);
int eduicbRenderGradPick(EDUIMENU *menu, EDUIITEM *item, int x, int y, int w, int highlight);
int eduicbRenderSelWithClipColour(EDUIMENU *menu, EDUIITEM *item, int x, int y, int w, int highlight);
void eduicbItemGradPickDestroy(EDUIMENU *menu, EDUIITEM *item);
void cbgpcfgAdd(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbgpcfgDel(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbgpcfgCopy(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbgpcfgPaste(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void cbgpcfgCPPress(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void eduicbPickCFGCancel(EDUIMENU *menu, EDUIMENU *former_parent);
int eduicbProcessTexturePick(EDUIMENU *menu, EDUIITEM *item, KHPAD *pad, float frame_time);
int eduicbRenderTexturePick(EDUIMENU *menu, EDUIITEM *item, int x, int y, int w, int highlight);
