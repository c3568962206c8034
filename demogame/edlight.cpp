// The light editor: the fly camera's position is the cursor; a light or a
// directional light's target within 0.15 of it is under the cursor.
#include "demogame/edlight.h"

#include "demogame/camera.h"
#include "demogame/creature.h"
#include "demogame/edshared.h"
#include "demogame/game.h"
#include "demogame/lights.h"
#include "demogame/mainloop.h"
#include "demogame/panel.h"
#include "demogame/startup.h"
#include "edtools/edcam/edcam.h"
#include "edtools/edui/edui.h"
#include "edtools/edui/eduipick.h"
#include "gamelib/edbits/edbits.h"
#include "gamelib/edobj/edobjedit.h"
#include "kh3d/khfont.h"
#include "kh3d/khrndr.h"
#include "kh3d/khrndr3d.h"
#include "khmath/khtrig.h"
#include "khps2/ps2ctl.h"

#include <cstdio>
#include <cstring>

enum { PATH_TEXT_BYTES = 256, CIRCLE_SEGMENTS = 16 };
// Screen pixels, 16 renderer units each.
enum { SCREEN_UNITS = 16, INFO_X = 64, INFO_LINE = 16, CURSOR_Y = 208, BLOCK_X = 64, BLOCK_Y = 184 };

static const float UNDER_CURSOR_SQR = 0.0225f; // within 0.15
static const float LIGHT_CROSS_SIZE = 0.05f, MARK_BOX_SIZE = 0.15f;
static const unsigned int MARK_CURRENT = 0x8000ff00, MARK_TARGET = 0x8000ffff, MARK_DIRECTION = 0x80ffff00;

EDDESC edlightdesc = {
    nullptr, nullptr, "Light Editor", edlightInit, edlightClose, edlightEnter, nullptr, nullptr, nullptr,
    {'l', 'g', 'h', 't'}, edlightProc, edlightRender,
};

KHVEC edlight_cam_pos, edlight_old_cam_pos;
int edlight_cam_ax, edlight_cam_ay;
int edlight_i_light = EDLIGHT_NONE, edlight_d_light = EDLIGHT_NONE, edlight_c_light = EDLIGHT_NONE;
int edlight_set;
int edlight_type = LIGHT_AMBIENT;
int edlight_glb_light = EDLIGHT_NONE;
unsigned char Gr = 255, Gg = 255, Gb = 255;
int edlight_used;
int edlight_count;
EDUIMENU *edlight_options_menu, *edlight_active_menu, *edlight_blend_menu, *edlight_glb_menu;
EDUIITEM *edlight_r_slider, *edlight_g_slider, *edlight_b_slider;
KHMTL *mtl;

static bool HasLight(int light) { return light >= 0 && light < LIGHTCOUNT; }

static unsigned int ColourWord(unsigned char red, unsigned char green, unsigned char blue)
{
    return 0x80000000u | (unsigned int)blue << 16 | (unsigned int)green << 8 | red;
}

// The nearest of the lights whose point (position, or a directional light's
// target) lies under the cursor.
static int NearestUnderCursor(bool targets)
{
    int found = EDLIGHT_NONE;
    float nearest = UNDER_CURSOR_SQR;
    for (int i = 0; i < LIGHTCOUNT; i++) {
        if (targets && Lights[i].type != LIGHT_DIRECTIONAL)
            continue;
        float distance = KhVecDistSqr(targets ? &Lights[i].target : &Lights[i].pos, &edlight_cam_pos, nullptr);
        if (distance < nearest) {
            found = i;
            nearest = distance;
        }
    }
    return found;
}

// The options menu, built for the light current now.

static void AddColourSlider(EDUIITEM **slot, EDUISELECT change, int red, int green, int blue, const char *text,
                            unsigned char value)
{
    *slot = edAdd(edlight_options_menu, eduiItemColourSliderCreate(0, edui_standard_colours, 0, change, red, green,
                                                                   blue, text, 0.0f, 255.0f, (float)value));
}

static void DropMenus(void)
{
    edDropMenu(&edlight_glb_menu);
    edDropMenu(&edlight_blend_menu);
    edDropMenu(&edlight_options_menu);
    edlight_r_slider = edlight_g_slider = edlight_b_slider = nullptr;
}

static void BuildOptionsMenu(void)
{
    DropMenus();
    edlight_options_menu = eduiMenuCreate(70, 70, 180, 300, app_fnt, edlightcbCancelOptMenu, "Options");
    if (!edlight_options_menu)
        return;
    edAdd(edlight_options_menu,
          eduiItemSelCreate(1, edui_standard_colours, 0, 0, edlightcbSaveLightData, "Save Light Data"));
    if (!HasLight(edlight_i_light))
        return;
    const unsigned char *colour = Lights[edlight_i_light].colour;
    AddColourSlider(&edlight_r_slider, edlightcbRed, 255, 0, 0, "Red", colour[0]);
    AddColourSlider(&edlight_g_slider, edlightcbGreen, 0, 255, 0, "Green", colour[1]);
    AddColourSlider(&edlight_b_slider, edlightcbBlue, 0, 0, 255, "Blue", colour[2]);
    edAdd(edlight_options_menu,
          eduiItemSelCreate(2, edui_standard_colours, 0, 0, edlightcbGlobalOptions, "Global Options"));
    edAdd(edlight_options_menu, eduiItemSelCreate(3, edui_standard_colours, 0, 0, edlightcbBlending, "Blending"));
}

void edlightInit(void)
{
    if (!mtl)
        mtl = edbitsCreateLineMaterial(1);
    edlight_glb_light = EDLIGHT_NONE;
    for (int i = 0; i < LIGHTCOUNT && edlight_glb_light == EDLIGHT_NONE; i++)
        if (Lights[i].scope == LIGHT_GLOBAL)
            edlight_glb_light = i;
    edlight_active_menu = nullptr;
    BuildOptionsMenu();
    if (LIGHTCOUNT == 0)
        Gr = Gg = Gb = 255;
}

void edlightClose(void)
{
    DropMenus();
    edlight_active_menu = nullptr;
}

void edlightEnter(EDUIMENU *, EDUIITEM *, unsigned int)
{
    ResetCheckpoint(-1, -1, nullptr);
    Bonus = 0;
    if (edlight_used)
        return;
    KHVEC at = EditorStartPlace();
    edcamSetPosAng(&at, 0, 0);
    edcamGetPosAng(&edlight_cam_pos, &edlight_cam_ax, &edlight_cam_ay);
    edlight_old_cam_pos = edlight_cam_pos;
    edlight_used = 1;
}

void edlightHighlightDirection(void) { edlight_d_light = NearestUnderCursor(true); }

void edlightHighlight(void)
{
    if (edlight_set)
        return;
    edlight_i_light = EDLIGHT_NONE;
    if (NearestUnderCursor(true) != EDLIGHT_NONE)
        return;
    edlight_i_light = NearestUnderCursor(false);
    if (edlight_i_light == EDLIGHT_NONE)
        return;
    edlight_c_light = edlight_i_light;
    Gr = Lights[edlight_i_light].colour[0];
    Gg = Lights[edlight_i_light].colour[1];
    Gb = Lights[edlight_i_light].colour[2];
}

int edlightProc(KHPAD *pad, float frame_time)
{
    edlight_count += 5;
    if (edlight_active_menu) {
        eduiMenuProcess(edlight_active_menu, pad, frame_time);
        return 0;
    }
    edlightDrawDirection();
    edlightHighlight();
    edlight_d_light = EDLIGHT_NONE;
    if (edlight_i_light == EDLIGHT_NONE)
        edlightHighlightDirection();
    edlightDoInput(pad);
    return (pad->buttons_pressed & KHPAD_START) != 0;
}

int edlightClosestLight(void)
{
    if (LIGHTCOUNT < 2)
        return LIGHTCOUNT ? 0 : EDLIGHT_NONE;
    int closest = 0;
    float nearest = KhVecDistSqr(&Lights[0].pos, &edlight_cam_pos, nullptr);
    for (int i = 1; i < LIGHTCOUNT; i++) {
        float distance = KhVecDistSqr(&Lights[i].pos, &edlight_cam_pos, nullptr);
        if (distance < nearest) {
            closest = i;
            nearest = distance;
        }
    }
    return closest;
}

// radius and dir from the light's position and target.
static void Aim(LevelLight *light)
{
    KHVEC from_target;
    light->radius = KhVecDist(&light->pos, &light->target, &from_target);
    if (light->radius > 0.0f)
        KhVecScale(&light->dir, &from_target, 1.0f / light->radius);
    else
        light->dir = {0, 0, 0};
}

static void MoveCamera(const KHVEC *to)
{
    edlight_cam_pos = *to;
    edcamSetPos(&edlight_cam_pos);
}

static void SelectLight(int light)
{
    if (!HasLight(light))
        return;
    edlight_i_light = light;
    MoveCamera(&Lights[light].pos);
}

static void CountLight(int type, int change)
{
    if (type == LIGHT_DIRECTIONAL)
        DIRECTCOUNT += change;
    else
        AMBIENTCOUNT += change;
}

static void SetLightType(LevelLight *light, int type)
{
    CountLight(light->type, -1);
    CountLight(type, 1);
    light->type = type;
}

// CIRCLE held: the current light, or the target under the cursor, follows it.
static void Grab(const KHPAD *pad)
{
    if ((pad->buttons_pressed & KHPAD_CIRCLE) && edlight_i_light == EDLIGHT_NONE &&
        edlight_d_light == EDLIGHT_NONE) {
        edlight_i_light = edlightClosestLight();
        if (HasLight(edlight_i_light))
            MoveCamera(&Lights[edlight_i_light].pos);
    }
    if (HasLight(edlight_i_light)) {
        LevelLight *light = &Lights[edlight_i_light];
        light->pos = edlight_cam_pos;
        if (light->type == LIGHT_DIRECTIONAL)
            Aim(light);
    }
    if (HasLight(edlight_d_light)) {
        Lights[edlight_d_light].target = edlight_cam_pos;
        Aim(&Lights[edlight_d_light]);
    }
}

// LEFT (step -1) and RIGHT (step 1).
static void StepLight(int step)
{
    if (HasLight(edlight_i_light)) {
        const LevelLight *light = &Lights[edlight_i_light];
        if (light->type == LIGHT_DIRECTIONAL)
            MoveCamera(&light->target);
        else
            SelectLight(edStep(edlight_i_light, step, LIGHTCOUNT));
    } else if (HasLight(edlight_d_light)) {
        SelectLight(edStep(edlight_d_light, step, LIGHTCOUNT));
    } else if (LIGHTCOUNT > 0) {
        SelectLight(step < 0 ? LIGHTCOUNT - 1 : 0);
    }
}

static void PressDirections(unsigned int pressed)
{
    if ((pressed & KHPAD_UP) && !edlight_set) {
        if (HasLight(edlight_i_light)) {
            LevelLight *light = &Lights[edlight_i_light];
            SetLightType(light, LIGHT_AMBIENT);
            light->target = light->pos;
            light->radius = 0.0f;
        }
        edlight_type = LIGHT_AMBIENT;
    }
    if (pressed & KHPAD_DOWN) {
        if (HasLight(edlight_i_light)) {
            LevelLight *light = &Lights[edlight_i_light];
            SetLightType(light, LIGHT_DIRECTIONAL);
            light->target = edlight_cam_pos;
            edlight_set = 1;
        }
        edlight_type = LIGHT_DIRECTIONAL;
    }
    if (pressed & KHPAD_LEFT)
        StepLight(-1);
    if (pressed & KHPAD_RIGHT)
        StepLight(1);
}

static void PressCross(void)
{
    if (edlight_type == LIGHT_DIRECTIONAL && edlight_set) {
        if (HasLight(edlight_c_light) && Lights[edlight_c_light].type == LIGHT_DIRECTIONAL) {
            Lights[edlight_c_light].target = edlight_cam_pos;
            Aim(&Lights[edlight_c_light]);
        }
        edlight_set = 0;
        return;
    }
    if (edlight_i_light != EDLIGHT_NONE || LIGHTCOUNT >= MAX_LIGHTS)
        return;
    edlightAdd();
    if (edlight_type == LIGHT_DIRECTIONAL)
        edlight_set = 1;
}

void edlightDoInput(KHPAD *pad)
{
    edlight_old_cam_pos = edlight_cam_pos;
    edcamMove(pad);
    edcamGetPosAng(&edlight_cam_pos, &edlight_cam_ax, &edlight_cam_ay);
    unsigned int pressed = pad->buttons_pressed;
    if (pressed & KHPAD_SQUARE) {
        // Built anew, so that its sliders and scope items are the current light's.
        BuildOptionsMenu();
        edlight_active_menu = edlight_options_menu;
    }
    if (pad->buttons & KHPAD_CIRCLE)
        Grab(pad);
    else
        PressDirections(pressed);
    if (pressed & KHPAD_CROSS)
        PressCross();
    if ((pressed & KHPAD_TRIANGLE) && !edlight_set && HasLight(edlight_i_light))
        edlightDelete(edlight_i_light);
}

void edlightAdd(void)
{
    if (LIGHTCOUNT >= MAX_LIGHTS)
        return;
    LevelLight *light = &Lights[LIGHTCOUNT];
    memset(light, 0, sizeof *light);
    light->type = edlight_type;
    light->pos = light->target = edlight_cam_pos;
    light->colour[0] = Gr;
    light->colour[1] = Gg;
    light->colour[2] = Gb;
    light->colour_f[0] = light->colour_f[1] = light->colour_f[2] = 1.0f;
    light->scope = LIGHT_LOCAL;
    light->blend = LIGHT_COMBINE;
    CountLight(light->type, 1);
    edlight_c_light = LIGHTCOUNT++;
}

// An index into the set after the light `removed` went: the same light, or
// none when it was the one removed.
static int IndexAfterRemoval(int index, int removed)
{
    if (index == removed)
        return EDLIGHT_NONE;
    return index > removed ? index - 1 : index;
}

void edlightDelete(int light)
{
    if (!HasLight(light))
        return;
    CountLight(Lights[light].type, -1);
    memmove(&Lights[light], &Lights[light + 1], (size_t)(LIGHTCOUNT - light - 1) * sizeof Lights[0]);
    LIGHTCOUNT--;
    edlight_i_light = edlight_d_light = EDLIGHT_NONE;
    edlight_c_light = IndexAfterRemoval(edlight_c_light, light);
    edlight_glb_light = IndexAfterRemoval(edlight_glb_light, light);
}

// The options menu's routines.

void edlightcbSaveLightData(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    int saved = SaveLights();
    edReport(menu, saved ? "Saved OK" : "File Save Error", saved);
}

void edlightMakeKHCOLOUR3(float out[3], unsigned char red, unsigned char green, unsigned char blue)
{
    out[0] = red / 255.0f;
    out[1] = green / 255.0f;
    out[2] = blue / 255.0f;
}

// The light a slider recolours: the current one, else the one whose target
// is under the cursor.
static void SetColourByte(int channel, const EDUIITEM *slider)
{
    int light = HasLight(edlight_i_light) ? edlight_i_light : edlight_d_light;
    if (!HasLight(light))
        return;
    float value = ((const EDUISLIDER *)slider)->value;
    unsigned char byte = (unsigned char)(value <= 0.0f ? 0 : value >= 255.0f ? 255 : (int)(value + 0.5f));
    LevelLight *chosen = &Lights[light];
    chosen->colour[channel] = byte;
    unsigned char *new_light_colour[3] = {&Gr, &Gg, &Gb};
    *new_light_colour[channel] = byte;
    edlightMakeKHCOLOUR3(chosen->colour_f, chosen->colour[0], chosen->colour[1], chosen->colour[2]);
}

void edlightcbRed(EDUIMENU *, EDUIITEM *item, unsigned int) { SetColourByte(0, item); }
void edlightcbGreen(EDUIMENU *, EDUIITEM *item, unsigned int) { SetColourByte(1, item); }
void edlightcbBlue(EDUIMENU *, EDUIITEM *item, unsigned int) { SetColourByte(2, item); }

// A submenu of two checks in one radio group, the light's value ticked.
static void OpenChoiceMenu(EDUIMENU *parent, EDUIMENU **slot, const char *title, EDUISELECT select,
                           const char *first, int first_value, const char *second, int second_value, int value)
{
    EDUIMENU *menu = edSubMenu(parent, slot, 180, 100, edlightcbCancelSubMenu, title);
    if (!menu)
        return;
    edAddChoice(menu, first_value, value == first_value, select, first);
    edAddChoice(menu, second_value, value == second_value, select, second);
}

void edlightcbGlobalOptions(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    if (HasLight(edlight_i_light))
        OpenChoiceMenu(menu, &edlight_glb_menu, "Light Effect", edlightcbGlbMenu, "Global", LIGHT_GLOBAL, "Local",
                       LIGHT_LOCAL, Lights[edlight_i_light].scope);
}

void edlightcbBlending(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    if (HasLight(edlight_i_light))
        OpenChoiceMenu(menu, &edlight_blend_menu, "Blend Type", edlightcbBlendMenu, "Combine", LIGHT_COMBINE,
                       "Override", LIGHT_OVERRIDE, Lights[edlight_i_light].blend);
}

// The submenu is only detached here: the toolkit still handles its input
// after this returns; opening it again or cancelling frees it.
void edlightcbGlbMenu(EDUIMENU *menu, EDUIITEM *item, unsigned int)
{
    if (HasLight(edlight_i_light)) {
        if (item->user == LIGHT_GLOBAL) {
            if (HasLight(edlight_glb_light) && edlight_glb_light != edlight_i_light)
                Lights[edlight_glb_light].scope = LIGHT_LOCAL;
            edlight_glb_light = edlight_i_light;
        } else if (edlight_glb_light == edlight_i_light) {
            edlight_glb_light = EDLIGHT_NONE;
        }
        Lights[edlight_i_light].scope = (unsigned char)item->user;
    }
    eduiMenuDetach(menu);
}

void edlightcbBlendMenu(EDUIMENU *menu, EDUIITEM *item, unsigned int)
{
    if (HasLight(edlight_i_light))
        Lights[edlight_i_light].blend = (unsigned char)item->user;
    eduiMenuDetach(menu);
}

void edlightcbCancelOptMenu(EDUIMENU *, EDUIMENU *) { edlight_active_menu = nullptr; }

void edlightcbCancelSubMenu(EDUIMENU *menu, EDUIMENU *)
{
    if (menu == edlight_glb_menu)
        edDropMenu(&edlight_glb_menu);
    else if (menu == edlight_blend_menu)
        edDropMenu(&edlight_blend_menu);
}

// Drawing. Every 3D marker is a debug line.

static void Line(unsigned int colour, const KHVEC &a, const KHVEC &b)
{
    KhRndrLine3dDbg(colour, a.x, a.y, a.z, b.x, b.y, b.z);
}

void edlightDrawCross(const KHVEC *centre, float size, unsigned int colour)
{
    const float h = size * 0.5f;
    const KHVEC &c = *centre;
    Line(colour, {c.x - h, c.y, c.z}, {c.x + h, c.y, c.z});
    Line(colour, {c.x, c.y - h, c.z}, {c.x, c.y + h, c.z});
    Line(colour, {c.x, c.y, c.z - h}, {c.x, c.y, c.z + h});
}

void DrawHighLightBox(const KHVEC *centre, float size, unsigned int colour)
{
    const float h = size * 0.5f;
    KHVEC corner[8];
    for (int i = 0; i < 8; i++)
        corner[i] = {centre->x + (i & 1 ? h : -h), centre->y + (i & 2 ? h : -h), centre->z + (i & 4 ? h : -h)};
    // The 12 edges join corners that differ in one axis bit.
    for (int i = 0; i < 8; i++)
        for (int bit = 1; bit < 8; bit <<= 1)
            if (!(i & bit))
                Line(colour, corner[i], corner[i | bit]);
}

void edlightDrawDirection(void)
{
    for (int i = 0; i < LIGHTCOUNT; i++) {
        const LevelLight *light = &Lights[i];
        if (light->type != LIGHT_DIRECTIONAL)
            continue;
        Line(MARK_DIRECTION, light->pos, light->target);
        edlightDrawCross(&light->target, LIGHT_CROSS_SIZE, MARK_DIRECTION);
    }
}

// Each light's cross in its colour; a directional light's radius as a
// horizontal circle about its position.
void edlightDrawLights(void)
{
    for (int i = 0; i < LIGHTCOUNT; i++) {
        const LevelLight *light = &Lights[i];
        unsigned int colour = ColourWord(light->colour[0], light->colour[1], light->colour[2]);
        edlightDrawCross(&light->pos, LIGHT_CROSS_SIZE, colour);
        if (light->type != LIGHT_DIRECTIONAL || light->radius <= 0.0f)
            continue;
        for (int s = 0; s < CIRCLE_SEGMENTS; s++) {
            int a0 = s * KH_ANGLE_TURN / CIRCLE_SEGMENTS, a1 = (s + 1) * KH_ANGLE_TURN / CIRCLE_SEGMENTS;
            const KHVEC &p = light->pos;
            const float r = light->radius;
            Line(colour, {p.x + r * KhTrigSin(a0), p.y, p.z + r * KhTrigCos(a0)},
                 {p.x + r * KhTrigSin(a1), p.y, p.z + r * KhTrigCos(a1)});
        }
    }
}

// A plain look at the whole set: each light's cross in its colour, and a
// directional light's aim as a line to its target in the same colour.
void TempDrawLights(void)
{
    for (int i = 0; i < LIGHTCOUNT; i++) {
        const LevelLight *light = &Lights[i];
        unsigned int colour = ColourWord(light->colour[0], light->colour[1], light->colour[2]);
        edlightDrawCross(&light->pos, LIGHT_CROSS_SIZE, colour);
        if (light->type == LIGHT_DIRECTIONAL)
            Line(colour, light->pos, light->target);
    }
}

void edlightDrawLightBlock(void)
{
    KhRndrRect2di(BLOCK_X * SCREEN_UNITS, BLOCK_Y * SCREEN_UNITS, SWIDTH / 16 * SCREEN_UNITS,
                  SHEIGHT / 32 * SCREEN_UNITS, ColourWord(Gr, Gg, Gb), mtl);
}

static void InfoLine(int line, const char *text)
{
    KhFntPrintEx(INFO_X * SCREEN_UNITS, line * INFO_LINE * SCREEN_UNITS, 0, "%s", text);
}

void edlightDrawInfo(void)
{
    if (PANELOFF)
        return;
    char path[PATH_TEXT_BYTES], text[PATH_TEXT_BYTES + 16];
    EditorLevelPath(path, sizeof path);
    KhFntSet(app_fnt);
    KhFntSetPen(EDBITS_WHITE);
    KhFntScale(8, 12);
    int line = 1;
    snprintf(text, sizeof text, "%s.LGT", path);
    InfoLine(line++, text);
    snprintf(text, sizeof text, "LIGHTCOUNT:   %i/%i", LIGHTCOUNT, (int)MAX_LIGHTS);
    InfoLine(line++, text);
    snprintf(text, sizeof text, "CURRENT LIGHT: %i", edlight_i_light + 1);
    InfoLine(line++, text);
    const LevelLight *current = HasLight(edlight_i_light) ? &Lights[edlight_i_light] : nullptr;
    snprintf(text, sizeof text, "R:   %i   G:   %i    B:    %i", current ? current->colour[0] : 0,
             current ? current->colour[1] : 0, current ? current->colour[2] : 0);
    InfoLine(line++, text);
    if (current) {
        if (current->type == LIGHT_DIRECTIONAL) {
            InfoLine(line++, "SELECTED LIGHT TYPE: DIRECTIONAL");
            snprintf(text, sizeof text, "CURRENT RADIUS: %.2f", current->radius);
            InfoLine(line++, text);
        } else {
            InfoLine(line++, "SELECTED LIGHT TYPE: AMBIENT");
        }
        InfoLine(line++, current->scope == LIGHT_GLOBAL ? "LIGHT IS GLOBAL" : "LIGHT IS LOCAL");
        InfoLine(line++, current->blend == LIGHT_COMBINE ? "COLOUR WILL COMBINE" : "COLOUR WILL OVERRIDE");
    } else {
        InfoLine(line++, edlight_type == LIGHT_DIRECTIONAL ? "DEFAULT TYPE: DIRECTIONAL" : "DEFAULT TYPE: AMBIENT");
        InfoLine(line++, "COLOUR WILL COMBINE");
    }
    snprintf(text, sizeof text, "CURSOR:   X: %.2f   Y: %.2f   Z: %.2f", edlight_cam_pos.x, edlight_cam_pos.y,
             edlight_cam_pos.z);
    InfoLine(CURSOR_Y / INFO_LINE, text);
}

void edlightRender(void)
{
    edcamSet();
    DrawCameraTarget(&edlight_cam_pos);
    if (HasLight(edlight_i_light))
        DrawHighLightBox(&Lights[edlight_i_light].pos, MARK_BOX_SIZE, MARK_CURRENT);
    if (HasLight(edlight_d_light))
        DrawHighLightBox(&Lights[edlight_d_light].target, MARK_BOX_SIZE, MARK_TARGET);
    edlightDrawInfo();
    edlightDrawLightBlock();
    edlightDrawLights();
    if (edlight_active_menu) {
        KhFntScale(12, 12);
        eduiMenuRender(edlight_active_menu);
    }
}
