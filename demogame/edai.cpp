// The AI path editor: placements built point by point at the fly camera,
// the highlight, moving and deleting, the ground rule, the type menu, the
// drawing and the info text; see edai.h.
#include "demogame/edai.h"

#include "demogame/ai.h"
#include "demogame/ai_place.h"
#include "demogame/berrix.h"
#include "demogame/camera.h"
#include "demogame/crate_type.h"
#include "demogame/creature.h"
#include "demogame/edshared.h"
#include "demogame/game.h"
#include "demogame/mainloop.h"
#include "demogame/panel.h"
#include "demogame/roster.h"
#include "edtools/edcam/edcam.h"
#include "gamelib/edobj/edobjedit.h"
#include "gamelib/terrain/terrain.h"
#include "kh3d/khfont.h"
#include "kh3d/khhgobj.h"
#include "kh3d/khrndr3d.h"
#include "khmath/khtrig.h"
#include "khps2/ps2ctl.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

// Lets the user lay out a level's AI placements in AITab from a free camera. Each frame edaiProc
// either hands the pad to the open menu or finds the highlighted point and the ground heights and
// then acts on the buttons; edaiRender draws from the state left behind. A placement still being
// built lives in the slot just past the counted ones, AITab[LEVELAICOUNT], with edai_ipoint
// counting its points, and joins the list when its last point is laid.
EDDESC edaidesc = {nullptr, nullptr, "AI Editor", edaiInit, edaiClose, edaiEnter, nullptr, nullptr,
                   nullptr, {'e', 'd', 'a', 'i'}, edaiProc, edaiRender};

KHVEC edai_cam_pos;
int edai_cam_ax, edai_cam_ay;
// Entry in LevelAIType, or -1 when no type is chosen; edai_aitype holds the AIType index that
// entry gave.
int edai_levelaitype = -1;
int edai_aitype;
int edai_ipoint;
int edai_highlight_i_atab = -1, edai_highlight_i_point;
int edai_terrainlock;
// Sampled by edaiProc while the terrain lock is on; TERR_NO_HEIGHT stands for no ground found or
// no lock.
float edai_surface_y = TERR_NO_HEIGHT, edai_layer_y = TERR_NO_HEIGHT;
EDUIMENU *edai_options_menu, *edai_selecttype_menu, *edai_active_menu;

#define HIGHLIGHT_REACH_SQUARED 0.25f // within 0.5 units

enum : unsigned int { MARKER_COLOUR = 0xFFFFFFFFu, CUBE_COLOUR = 0xFF0000FFu, GROUND_COLOUR = 0xFF00FF00u };

static bool Selected(void) { return edai_levelaitype >= 0; }

static int PointCount(const AIPlacement *placement) { return AIType[placement->type].points; }

// Editing.

void edaiHIGHLIGHT(void)
{
    edai_highlight_i_atab = -1;
    edai_highlight_i_point = 0;
    // The reach doubles as the starting best distance, so a point exactly 0.5 units away is not
    // taken, and of two equally near points the earlier one stays.
    float nearest = HIGHLIGHT_REACH_SQUARED;
    for (int i = 0; i < LEVELAICOUNT; i++) {
        for (int j = 0; j < PointCount(&AITab[i]); j++) {
            float distance = KhVecDistSqr(&edai_cam_pos, &AITab[i].points[j], nullptr);
            if (distance < nearest) {
                nearest = distance;
                edai_highlight_i_atab = i;
                edai_highlight_i_point = j;
            }
        }
    }
}

// The camera position, put on the nearer of the two grounds below it when
// the terrain lock is on.
static KHVEC Grounded(void)
{
    KHVEC at = edai_cam_pos;
    if (!edai_terrainlock)
        return at;
    // With the camera at height 5, a surface at 2 and a layer at 4, the distances are 3 and 1, so
    // the point goes to 4. A tie goes to the surface, and with neither ground the camera's own
    // height stays.
    bool surface = edai_surface_y != TERR_NO_HEIGHT, layer = edai_layer_y != TERR_NO_HEIGHT;
    if (surface && (!layer || fabsf(edai_surface_y - at.y) <= fabsf(edai_layer_y - at.y)))
        at.y = edai_surface_y;
    else if (layer)
        at.y = edai_layer_y;
    return at;
}

void edaiADD(void)
{
    if (LEVELAICOUNT >= AI_PLACEMENTS || !Selected())
        return;
    AIPlacement *building = &AITab[LEVELAICOUNT];
    // The slot may still hold what a deletion or an abandoned placement left there.
    if (edai_ipoint == 0)
        *building = {};
    building->points[edai_ipoint++] = Grounded();
    // For a two-point type the first press leaves edai_ipoint at 1 and returns; the second makes
    // it 2 and goes on to finish the placement.
    if (edai_ipoint < AIType[edai_aitype].points)
        return;
    building->type = (unsigned char)edai_aitype;
    LEVELAICOUNT++;
    ResetAI();
    edai_ipoint = 0;
}

// Repeats every frame while the button is held, so the highlighted point follows the camera.
void edaiADJUST(void)
{
    if (edai_highlight_i_atab >= 0)
        AITab[edai_highlight_i_atab].points[edai_highlight_i_point] = Grounded();
}

void edaiJUMP(void)
{
    if (edai_ipoint != 0)
        return;
    int nearest = -1;
    float best = 0.0f;
    for (int i = 0; i < LEVELAICOUNT; i++) {
        float distance = KhVecDistSqr(&edai_cam_pos, &AITab[i].points[0], nullptr);
        // The first placement is taken whatever its distance; only first points are compared, with
        // no limit of reach.
        if (nearest == -1 || distance < best) {
            nearest = i;
            best = distance;
        }
    }
    if (nearest == -1)
        return;
    edai_cam_pos = AITab[nearest].points[0];
    // The fly camera must be told as well, since edaiDoInput reads edai_cam_pos back from it each
    // frame.
    edcamSetPos(&edai_cam_pos);
}

// The later placements move down, the one being built with them.
static void DeletePlacement(int index)
{
    // Index of the last slot to move. With five placements and index 1 it is 4, so three entries
    // move; with a sixth being built it is 5, four move, and the unfinished one lands in slot 4,
    // which is the new LEVELAICOUNT.
    int last = LEVELAICOUNT - 1 + (edai_ipoint > 0 && LEVELAICOUNT < AI_PLACEMENTS);
    memmove(&AITab[index], &AITab[index + 1], (last - index) * sizeof AITab[0]);
    LEVELAICOUNT--;
    ResetAI();
    // The old index no longer names the deleted placement, and edaiADJUST can still run later in
    // the same frame.
    edai_highlight_i_atab = -1;
}

void edaiDoInput(KHPAD *pad, float)
{
    edcamMove(pad);
    edcamGetPosAng(&edai_cam_pos, &edai_cam_ax, &edai_cam_ay);
    unsigned int pressed = pad->buttons_pressed;
    if (pressed & KHPAD_SQUARE)
        edai_active_menu = edai_options_menu;
    // Adding before deleting keeps the highlight index valid, as a finished placement is appended
    // at the end.
    if (pressed & KHPAD_CROSS)
        edaiADD();
    if (pressed & KHPAD_TRIANGLE && edai_highlight_i_atab >= 0)
        DeletePlacement(edai_highlight_i_atab);
    if (pad->buttons & KHPAD_CIRCLE)
        edaiADJUST();
    if (pad->buttons & KHPAD_SELECT)
        edaiJUMP();
}

// The module.

int edaiProc(KHPAD *pad, float frame_time)
{
    if (screendump)
        return 0;
    if (edai_active_menu) {
        eduiMenuProcess(edai_active_menu, pad, frame_time);
        return 0;
    }
    edaiHIGHLIGHT();
    edai_surface_y = edai_layer_y = TERR_NO_HEIGHT;
    if (edai_terrainlock) {
        edai_surface_y = NewShadowMask(&edai_cam_pos, -1);
        edai_layer_y = EShadY;
    }
    edaiDoInput(pad, frame_time);
    if (pad->buttons_pressed & KHPAD_START) {
        ResetAI();
        return 1;
    }
    return 0;
}

void edaiEnter(EDUIMENU *, EDUIITEM *, unsigned int)
{
    EditorResetPlay();
    // A choice kept from an earlier visit is dropped if its entry is past the table or now names
    // another type. The range test comes first so that LevelAIType is not read out of bounds.
    if (edai_levelaitype >= LEVELAITYPES || (Selected() && LevelAIType[edai_levelaitype] != edai_aitype))
        edai_levelaitype = -1;
    if (!edai_used) {
        KHVEC at = EditorStartPlace();
        edcamSetPosAng(&at, 0, 0);
        edai_used = 1;
    }
    edcamGetPosAng(&edai_cam_pos, &edai_cam_ax, &edai_cam_ay);
    edai_ipoint = 0;
}

// Menus.

void edaiCbCancelOptMenu(EDUIMENU *, EDUIMENU *) { edai_active_menu = nullptr; }

void edaiCbCancelSelectType(EDUIMENU *, EDUIMENU *) { edDropMenu(&edai_selecttype_menu); }

void edaicbSetType(EDUIMENU *, EDUIITEM *item, unsigned int)
{
    // Points already laid belong to the old type, which may need a different number of them.
    edai_ipoint = 0;
    int entry = (int)item->user;
    if (entry < 0 || entry >= LEVELAITYPES) {
        edai_levelaitype = -1;
        return;
    }
    edai_levelaitype = entry;
    edai_aitype = LevelAIType[entry];
}

void edaicbSelectType(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    EDUIMENU *types = edSubMenu(menu, &edai_selecttype_menu, 180, 250, edaiCbCancelSelectType, "Select AI type");
    if (!types)
        return;
    edAddChoice(types, -1, !Selected(), edaicbSetType, "None");
    for (int entry = 0; entry < LEVELAITYPES; entry++)
        edAddChoice(types, entry, entry == edai_levelaitype, edaicbSetType, AIType[LevelAIType[entry]].name);
}

void edaicbSaveAIData(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    int saved = SaveAI();
    edReport(menu, saved ? "Saved OK" : "File Save Error", saved);
}

void edaicbTerrainToggle(EDUIMENU *, EDUIITEM *item, unsigned int) { edai_terrainlock = item->state; }

void edaiInit(void)
{
    edai_active_menu = nullptr;
    edai_options_menu = eduiMenuCreate(70, 70, 180, 300, app_fnt, edaiCbCancelOptMenu, "Options");
    EDUIMENU *options = edai_options_menu;
    edAdd(options, eduiItemSelCreate(1, edui_standard_colours, 0, 0, edaicbSelectType, "Select AI type"));
    edAdd(options, eduiItemSelCreate(1, edui_standard_colours, 0, 0, edaicbSaveAIData, "Save AI data"));
    edAdd(options,
          eduiItemToggleCreate(1, edui_standard_colours, edai_terrainlock, 1, edaicbTerrainToggle, "Terrain lock"));
}

void edaiClose(void)
{
    edDropMenu(&edai_selecttype_menu);
    edDropMenu(&edai_options_menu);
    // It may point at the menu just dropped, and edaiProc and edaiRender would go on using it.
    edai_active_menu = nullptr;
}

// Drawing. Markers and cubes are debug lines.

static void DebugLine(unsigned int colour, const KHVEC *a, const KHVEC *b)
{
    KhRndrLine3dDbg(colour, a->x, a->y, a->z, b->x, b->y, b->z);
}

void DrawAxes(const KHVEC *position, unsigned short angle, float length)
{
    static const KHVEC axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const KHVEC &axis : axes) {
        KHVEC turned, end;
        KhVecRotateY(&turned, &axis, angle);
        KhVecScale(&turned, &turned, length);
        KhVecAdd(&end, position, &turned);
        DebugLine(MARKER_COLOUR, position, &end);
    }
}

void DrawCube(const KHVEC *position, unsigned short angle, float half_size)
{
    KHVEC corners[8];
    for (int i = 0; i < 8; i++) {
        // Bits 0, 1 and 2 of i choose the sign of x, y and z, so corner 5 is plus, minus, plus.
        KHVEC local = {i & 1 ? half_size : -half_size, i & 2 ? half_size : -half_size, i & 4 ? half_size : -half_size};
        KHVEC turned;
        KhVecRotateY(&turned, &local, angle);
        KhVecAdd(&corners[i], position, &turned);
    }
    // The 12 edges join corners that differ in one bit.
    for (int i = 0; i < 8; i++)
        for (int bit = 1; bit < 8; bit <<= 1)
            if (!(i & bit))
                DebugLine(CUBE_COLOUR, &corners[i], &corners[i | bit]);
}

static unsigned short Facing(const KHVEC *from, const KHVEC *to)
{
    // Half a turn is added to the heading, and the cast wraps the sum into one turn: 0xC000
    // becomes 0x4000.
    return (unsigned short)(KhAtan2D(to->x - from->x, to->z - from->z) + 0x8000);
}

static void DrawModel(int type, const KHVEC *at, unsigned short angle, float scale)
{
    int character = AIType[type].character;
    CharacterModel *model = LoadedModel(character);
    // A type whose model is not loaded is simply not drawn; edaiDRAW still draws its markers.
    if (!model || !model->obj)
        return;
    float size = scale * CData[character].scale;
    KHMTX world;
    KhMtxSetRotationY(&world, angle);
    const KHVEC scaled = {size, size, size};
    KhMtxScale(&world, &scaled);
    KhMtxTranslate(&world, at);
    KhHGobjRndr(model->obj, &world, 0, nullptr);
}

void edaiDRAW(void)
{
    // One turn in 240 frames, multiplied before dividing to keep the fraction: frame 60 gives
    // 16384, a quarter turn.
    unsigned short spin = (unsigned short)(GlobalTimer.frames % 240 * 65536 / 240);
    for (int i = 0; i < LEVELAICOUNT; i++) {
        const AIPlacement *placement = &AITab[i];
        int points = PointCount(placement);
        unsigned short angle = points > 1 ? Facing(&placement->points[0], &placement->points[1]) : 0x8000;
        DrawModel(placement->type, &placement->points[0], angle, 1.0f);
        for (int j = 0; j < points; j++) {
            DrawAxes(&placement->points[j], 0, 0.25f);
            if (j + 1 < points)
                DebugLine(MARKER_COLOUR, &placement->points[j], &placement->points[j + 1]);
        }
    }
    if (edai_highlight_i_atab >= 0) {
        DrawCube(&AITab[edai_highlight_i_atab].points[edai_highlight_i_point], spin, 0.125f);
    } else if (Selected() && GlobalTimer.frames % 60 < 30) {
        // The chosen type blinks, shown for 30 frames of every 60, at half size: at its first
        // point and turned by the camera's place once one is laid, else spinning at the camera.
        if (edai_ipoint > 0) {
            const KHVEC *first = &AITab[LEVELAICOUNT].points[0];
            DrawModel(edai_aitype, first, Facing(first, &edai_cam_pos), 0.5f);
        } else {
            DrawModel(edai_aitype, &edai_cam_pos, (unsigned short)(spin + 0x8000), 0.5f);
        }
    }
    if (edai_terrainlock) {
        for (float height : {edai_surface_y, edai_layer_y}) {
            if (height == TERR_NO_HEIGHT)
                continue;
            KHVEC a = {edai_cam_pos.x - 0.25f, height, edai_cam_pos.z}, b = {edai_cam_pos.x + 0.25f, height,
                                                                            edai_cam_pos.z};
            DebugLine(GROUND_COLOUR, &a, &b);
        }
    }
}

enum { INFO_X = 64 * 16, INFO_LINE = 32 * 8 }; // toolkit units to the renderer's

void edaiDrawInfo(void)
{
    if (PANELOFF)
        return;
    char name[LEVEL_NAME_BYTES], type[sizeof AIType[0].name];
    EditorLevelName(name, sizeof name);
    EditorUpperCopy(type, sizeof type, Selected() ? AIType[edai_aitype].name : "NONE");
    KhFntSet(app_fnt);
    KhFntScale(8, 12);
    KhFntPrintEx(INFO_X, INFO_LINE, 0, "%s.AI", name);
    KhFntPrintEx(INFO_X, 2 * INFO_LINE, 0, "LEVELAICOUNT:   %i/%i", LEVELAICOUNT, (int)AI_PLACEMENTS);
    KhFntPrintEx(INFO_X, 3 * INFO_LINE, 0, "TYPE:   %s", type);
    // Counts the point about to be laid, so an untouched two-point type reads 1/2.
    if (Selected())
        KhFntPrintEx(INFO_X, 4 * INFO_LINE, 0, "POINT:   %i/%i", edai_ipoint + 1, AIType[edai_aitype].points);
}

void edaiRender(void)
{
    edcamSet();
    DrawCameraTarget(&edai_cam_pos);
    edaiDRAW();
    edaiDrawInfo();
    if (edai_active_menu) {
        KhFntScale(12, 12);
        eduiMenuRender(edai_active_menu);
    }
}
