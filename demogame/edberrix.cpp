// The fruit placement editor: every change goes through the pieces' homes
// and ResetBerrix rebuilds the rest of each record from them.
#include "demogame/edberrix.h"

#include "demogame/ai_place.h"
#include "demogame/berrix.h"
#include "demogame/camera.h"
#include "demogame/crate_query.h"
#include "demogame/crate_type.h"
#include "demogame/creature.h"
#include "demogame/edshared.h"
#include "demogame/game.h"
#include "demogame/mainloop.h"
#include "demogame/panel.h"
#include "edtools/edcam/edcam.h"
#include "edtools/edui/edui.h"
#include "gamelib/edbits/edbits.h"
#include "gamelib/edobj/edobjedit.h"
#include "gamelib/terrain/terrain.h"
#include "kh3d/khfont.h"
#include "kh3d/khrndr3d.h"
#include "khmath/khtrig.h"
#include "khps2/ps2ctl.h"

// Runs one editing frame at a time: edbrxProc picks the piece nearest the cursor, measures its
// height and tests for a crate, then hands the pad to edbrxDoInput, which moves the cursor and
// adds or deletes. edbrxRender draws from the results left in the shared edbrx_ variables. The
// cursor and the fly camera's target are one point, so a cursor move is written back to the camera
// and read again after edcamMove. An open menu takes the pad and suspends editing. ResetBerrix
// must follow a change to the homes or to BERRIXCOUNT.
enum { PATH_TEXT_BYTES = 256 };

// Compared with squared distances, so no root is needed: 0.3 * 0.3 = 0.09.
static const float HIGHLIGHT_DISTANCE_SQR = 0.09f; // pieces nearer than 0.3
static const float MARKER_HALF = 0.3f;
static const unsigned int MARKER_GREEN = 0xff00, MARKER_RED = 0xff;
static const int INFO_X = 1024, INFO_LINE = 256; // renderer text units

EDDESC edbrxdesc = {
    nullptr, nullptr, "Berrix Editor", edbrxInit, edbrxClose, edbrxEnter, nullptr, nullptr, nullptr,
    {'b', 'r', 'r', 'x'}, edbrxProc, edbrxRender,
};

KHVEC edbrx_cam_pos;
int edbrx_cam_ax, edbrx_cam_ay;
float edbrx_radius = 0.25f;
int edbrx_i_berrix = EDBRX_NONE;
int edbrx_in_crate;
float edbrx_ter_dy;
float cursor_terrain_height_diff;
float old_cursor_height;
int brx_start = 1;
int berrix_lock_button;
EDUIMENU *edbrx_active_menu, *edbrx_options_menu;

// The direction the cursor steps in when it lies on no rail quad.
static unsigned short last_rail_angle;

// TERR_NO_HEIGHT when there is none.
static float GroundBelow(const KHVEC *point) { return NewShadowMask(point, -1); }

static bool HasGround(float ground) { return ground != TERR_NO_HEIGHT; }

void edbrxInit(void)
{
    edbrx_options_menu = eduiMenuCreate(70, 70, 180, 300, app_fnt, edbrxCbCancelOptMenu, "Options");
    edAdd(edbrx_options_menu, eduiItemSelCreate(1, edui_standard_colours, 0, 0, edbrxcbSaveBerrixData,
                                                "Save Berrix Data"));
    edbrx_active_menu = nullptr;
}

// Cancelling the options menu only hides it, so the menu itself is dropped here.
void edbrxClose(void)
{
    edDropMenu(&edbrx_options_menu);
    edbrx_active_menu = nullptr;
}

void edbrxEnter(EDUIMENU *, EDUIITEM *, unsigned int)
{
    EditorResetPlay();
    // The start place is used once per level. Coming back to the module on the same level leaves
    // the camera alone.
    if (edbrx_used)
        return;
    KHVEC at = EditorStartPlace();
    edcamSetPosAng(&at, 0, 0);
    edcamGetPosAng(&edbrx_cam_pos, &edbrx_cam_ax, &edbrx_cam_ay);
    last_rail_angle = 0;
    edbrx_used = 1;
}

// The piece under the cursor: the nearest within 0.3, the earlier on a tie.
static int HighlightedPiece(void)
{
    int found = EDBRX_NONE;
    // Starting from the limit lets one test check both range and nearness: squared distances 0.08
    // and then 0.05 select the second piece, while one of exactly 0.09 is refused.
    float nearest = HIGHLIGHT_DISTANCE_SQR;
    for (int i = 0; i < BERRIXCOUNT; i++) {
        float distance = KhVecDistSqr(&Berrix[i].home, &edbrx_cam_pos, nullptr);
        if (distance < nearest) {
            found = i;
            nearest = distance;
        }
    }
    return found;
}

int edbrxProc(KHPAD *pad, float frame_time)
{
    if (screendump)
        return 0;
    // The menu gets the whole frame, so START does not leave the module while one is open.
    if (edbrx_active_menu) {
        eduiMenuProcess(edbrx_active_menu, pad, frame_time);
        return 0;
    }
    // Picked before the input step, because adding, deleting and the circle jump all read this
    // index.
    edbrx_i_berrix = HighlightedPiece();
    const KHVEC *shown = edbrx_i_berrix != EDBRX_NONE ? &Berrix[edbrx_i_berrix].home : &edbrx_cam_pos;
    float ground = GroundBelow(shown);
    // Without ground the height shows as 0, since subtracting the TERR_NO_HEIGHT marker would give
    // a meaningless number.
    edbrx_ter_dy = HasGround(ground) ? shown->y - ground : 0.0f;
    edbrx_in_crate = InCrate(edbrx_cam_pos.x, edbrx_cam_pos.z, edbrx_cam_pos.y, edbrx_cam_pos.y, 0.0f) != nullptr;
    edbrxDoInput(pad);
    return (pad->buttons_pressed & KHPAD_START) != 0;
}

// Keeps the cursor's height above the ground whenever something else moved it.
static void MeasureCursorHeight(void)
{
    float ground = GroundBelow(&edbrx_cam_pos);
    if (!HasGround(ground))
        return;
    // A cursor raised from 2.0 to 2.25 over ground at 1.5 changes the kept difference from 0.5 to
    // 0.75. Over a hole the early return leaves the old difference for the next ground reached.
    if (brx_start || edbrx_cam_pos.y != old_cursor_height) {
        brx_start = 0;
        cursor_terrain_height_diff = edbrx_cam_pos.y - ground;
        old_cursor_height = edbrx_cam_pos.y;
    }
}

static void MoveCursorTo(const KHVEC *position)
{
    edbrx_cam_pos = *position;
    edcamSetPos(&edbrx_cam_pos);
}

// One step of the cursor, (along, across) turned by the rail's direction; it
// keeps its height above the ground, or its height over a hole.
static void StepCursor(float along, float across, unsigned short angle)
{
    float sine = KhTrigSin(angle), cosine = KhTrigCos(angle);
    KHVEC to = edbrx_cam_pos;
    // At angle 0 the sine is 0 and the cosine 1, so up moves the cursor by +edbrx_radius in z and
    // right by the same amount in x.
    to.x += edbrx_radius * (along * sine + across * cosine);
    to.z += edbrx_radius * (along * cosine - across * sine);
    // The ground is looked up at the new place: a cursor kept 0.5 above the ground that steps onto
    // ground at 1.4 lands at 1.9.
    float ground = GroundBelow(&to);
    if (HasGround(ground))
        to.y = ground + cursor_terrain_height_diff;
    MoveCursorTo(&to);
}

static void MoveCursor(const KHPAD *pad, unsigned short angle)
{
    unsigned int held = pad->buttons, pressed = pad->buttons_pressed;
    // Set by the circle press one frame earlier. The flag is cleared even when there is no piece
    // to jump to, and this frame takes no steps.
    if (berrix_lock_button) {
        if (edbrx_i_berrix != EDBRX_NONE)
            MoveCursorTo(&Berrix[edbrx_i_berrix].home);
        berrix_lock_button = 0;
        return;
    }
    if (held & KHPAD_CIRCLE) {
        // The jump waits a frame, for the piece highlighted then.
        if (pressed & KHPAD_CIRCLE) {
            berrix_lock_button = 1;
            return;
        }
        // While circle is held, up and down change the height instead of stepping.
        // MeasureCursorHeight sees the new y on a later frame and keeps that height from then on.
        KHVEC to = edbrx_cam_pos;
        if (pressed & KHPAD_UP) {
            to.y += edbrx_radius;
            MoveCursorTo(&to);
        }
        if (pressed & KHPAD_DOWN) {
            to.y -= edbrx_radius;
            MoveCursorTo(&to);
        }
        return;
    }
    const struct {
        unsigned int button;
        float along, across;
    } steps[] = {{KHPAD_UP, 1, 0}, {KHPAD_RIGHT, 0, 1}, {KHPAD_DOWN, -1, 0}, {KHPAD_LEFT, 0, -1}};
    // Directions pressed together are applied one after the other, so up with right gives a
    // diagonal, with the ground looked up after each part.
    for (const auto &step : steps)
        if (pressed & step.button)
            StepCursor(step.along, step.across, angle);
}

// A piece at the cursor, without the input step's checks.
static void AddPiece(void)
{
    // Writes the entry just past the last one in use, so callers must first check that BERRIXCOUNT
    // is below PLACED_BERRIX. The count goes up before ResetBerrix so that the rebuild sees the
    // new piece.
    Berrix[BERRIXCOUNT].home = edbrx_cam_pos;
    BERRIXCOUNT++;
    ResetBerrix();
}

void edbrxDoInput(KHPAD *pad)
{
    RailPosition on_rail = {};
    FindRailPosition(&edbrx_cam_pos, &on_rail, -1, -1, 1);
    // Off the rail the last angle stays in force, so the step directions do not jump when the
    // cursor leaves it.
    if (on_rail.rail >= 0)
        last_rail_angle = on_rail.angle;
    MeasureCursorHeight();
    edcamMove(pad);
    edcamGetPosAng(&edbrx_cam_pos, &edbrx_cam_ax, &edbrx_cam_ay);
    if (pad->buttons_pressed & KHPAD_SQUARE)
        edbrx_active_menu = edbrx_options_menu;
    MoveCursor(pad, last_rail_angle);
    // Cross does nothing while a piece is highlighted, the array is full or the cursor was found
    // in a crate. edbrxADD checks only the array's room.
    if ((pad->buttons_pressed & KHPAD_CROSS) && edbrx_i_berrix == EDBRX_NONE && BERRIXCOUNT < PLACED_BERRIX &&
        !edbrx_in_crate)
        AddPiece();
    if (pad->buttons_pressed & KHPAD_TRIANGLE)
        edbrxDELETE();
}

void edbrxADD(void)
{
    if (BERRIXCOUNT < PLACED_BERRIX)
        AddPiece();
}

int edbrxDELETE(void)
{
    int removed = edbrx_i_berrix;
    // The range test also covers EDBRX_NONE, which is negative.
    if (removed < 0 || removed >= BERRIXCOUNT)
        return EDBRX_NONE;
    BERRIXCOUNT--;
    // Closes the gap and keeps the order: removing piece 1 of 5 copies homes 2, 3 and 4 into 1, 2
    // and 3. Only homes move, as ResetBerrix makes the rest.
    for (int i = removed; i < BERRIXCOUNT; i++)
        Berrix[i].home = Berrix[i + 1].home;
    ResetBerrix();
    // The old index would now name the following piece, so it is dropped until the next pick.
    edbrx_i_berrix = EDBRX_NONE;
    return removed;
}

static void Line(unsigned int colour, const KHVEC &a, const KHVEC &b)
{
    KhRndrLine3dDbg(colour, a.x, a.y, a.z, b.x, b.y, b.z);
}

void edbrxDRAW(void)
{
    const float d = MARKER_HALF;
    // Twelve lines make an octahedron around the piece: four from the top, four from the bottom
    // and four around the middle, where the modulo joins the last corner to the first.
    if (edbrx_i_berrix >= 0 && edbrx_i_berrix < BERRIXCOUNT) {
        const KHVEC &c = Berrix[edbrx_i_berrix].home;
        const KHVEC top = {c.x, c.y + d, c.z}, bottom = {c.x, c.y - d, c.z};
        const KHVEC ring[4] = {{c.x, c.y, c.z + d}, {c.x + d, c.y, c.z}, {c.x, c.y, c.z - d}, {c.x - d, c.y, c.z}};
        for (const KHVEC &side : ring)
            Line(MARKER_GREEN, top, side);
        for (const KHVEC &side : ring)
            Line(MARKER_GREEN, bottom, side);
        for (int i = 0; i < 4; i++)
            Line(MARKER_GREEN, ring[i], ring[(i + 1) % 4]);
    }
    if (edbrx_in_crate) {
        const KHVEC &c = edbrx_cam_pos;
        // The two diagonals of the xy, yz and xz planes.
        const KHVEC ends[6][2] = {
            {{c.x - d, c.y - d, c.z}, {c.x + d, c.y + d, c.z}}, {{c.x - d, c.y + d, c.z}, {c.x + d, c.y - d, c.z}},
            {{c.x, c.y - d, c.z - d}, {c.x, c.y + d, c.z + d}}, {{c.x, c.y - d, c.z + d}, {c.x, c.y + d, c.z - d}},
            {{c.x - d, c.y, c.z - d}, {c.x + d, c.y, c.z + d}}, {{c.x - d, c.y, c.z + d}, {c.x + d, c.y, c.z - d}},
        };
        for (const auto &line : ends)
            Line(MARKER_RED, line[0], line[1]);
    }
}

void edbrxDrawInfo(void)
{
    if (PANELOFF)
        return;
    char path[PATH_TEXT_BYTES];
    EditorLevelPath(path, sizeof path);
    KhFntSet(app_fnt);
    KhFntSetPen(EDBITS_WHITE);
    KhFntScale(8, 12);
    KhFntPrintEx(INFO_X, INFO_LINE, 0, "%s.BRX", path);
    KhFntPrintEx(INFO_X, 2 * INFO_LINE, 0, "BERRIXCOUNT:   %i/%i", BERRIXCOUNT, (int)PLACED_BERRIX);
    KhFntPrintEx(INFO_X, 3 * INFO_LINE, 0, "HEIGHT:   %.2f", edbrx_ter_dy);
    KhFntPrintEx(INFO_X, 4 * INFO_LINE, 0, "CURSOR:   X: %.2f   Y: %.2f   Z: %.2f", edbrx_cam_pos.x, edbrx_cam_pos.y,
                 edbrx_cam_pos.z);
}

void edbrxRender(void)
{
    edcamSet();
    DrawCameraTarget(&edbrx_cam_pos);
    edbrxDRAW();
    edbrxDrawInfo();
    // Drawn last, over the info text, whose narrower font scale must be replaced first.
    if (edbrx_active_menu) {
        KhFntScale(12, 12);
        eduiMenuRender(edbrx_active_menu);
    }
}

void edbrxcbSaveBerrixData(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    // Brings the records in line with their homes before they are written.
    ResetBerrix();
    int saved = SaveBerrix();
    edReport(menu, saved ? "Saved OK" : "File Save Error", saved);
}

// Only the active pointer is cleared; the menu stays in edbrx_options_menu, so square can open it
// again.
void edbrxCbCancelOptMenu(EDUIMENU *, EDUIMENU *) { edbrx_active_menu = nullptr; }
