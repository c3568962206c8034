// The particle positioner: the editor module that flies the editor camera
// through the level to place, move, re-type and delete emitters, draws its
// cursor and info box, and keeps the emitters in the level editor file.
#include "gamelib/edptl/edptl.h"

#include "edtools/edcam/edcam.h"
#include "edtools/edmain/edmain.h"
#include "edtools/edui/edui.h"
#include "gamelib/edbits/edbits.h"
#include "gamelib/terrain/terrain.h"
#include "kh3d/khcamera.h"
#include "kh3d/khfont.h"
#include "kh3d/khmtl.h"
#include "kh3d/khrndr.h"
#include "kh3d/khrndr3d.h"
#include "khps2/ps2ctl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Runs the positioner as an editor module through the handlers in edptldesc. edppInit marks the
// slots free and builds the two lasting menus, so it has to come first. Each edppProc call feeds
// either the active menu or edppDoInput, which updates edpp_cam_pos from the camera and then acts
// on the emitter at edpp_nearest; edppRender draws from the same state. The angle and offset
// globals are the editor's current settings: they shape the cursor, go into emitters on creation,
// and are taken back from an emitter when browsing.
int edpp_create_type = -1;
int edpp_rotz, edpp_roty;
int edpp_emitrotz, edpp_emitroty;
int edpp_offset;
int edpp_dpad_mode;
signed char edpp_effect_list;
int edptl_clipboard_entry = -1;
int superscale = 1;
int edpp_snap_enabled;
EDUIMENU *edpp_active_menu;
int edpp_cam_ax, edpp_cam_ay;
KHVEC entry_position;
int edpp_first_time_this_level;
KHMTL *edpp_mtl, *edpp_boxmtl;
char levelfilename[EDPP_LEVEL_NAME_BYTES];
signed char levelfilenametype;

EDDESC edptldesc = {
    nullptr,  nullptr,  "Particle Positioner", edppInit, edppClose,  edppEnter,
    edppApply, edppWrite, edppRead,             {'p', 't', 'l', 'p'}, edppProc, edppRender,
};

enum : unsigned int {
    WHITE = 0xFFFFFFFF,
    GREEN = 0xFF00FF00,
    RED = 0xFF0000FF,
    GREY = 0x80808080,
    BLACK = 0x80000000,
};

// The d-pad's pressure bytes in the pad record.
enum { PRESSURE_RIGHT = 8, PRESSURE_LEFT = 9, PRESSURE_UP = 10, PRESSURE_DOWN = 11 };

static bool Used(int slot) { return slot >= 0 && slot < EDPP_EMITTERS && edpp_ptls[slot].key != -1; }

static bool Defined(int type) { return type >= 1 && type < DEB_TYPES && debtab[type]; }

PlacedEmitter *edppHighlighted(void) { return Used(edpp_nearest) ? &edpp_ptls[edpp_nearest] : nullptr; }

// The type of the highlighted emitter's instance.
EffectType *edppHighlightedType(void)
{
    PlacedEmitter *slot = edppHighlighted();
    if (!slot || slot->key < 0 || slot->key >= DEB_KEYS)
        return nullptr;
    int type = debkeydata[slot->key].type;
    return type >= 0 && type < DEB_TYPES ? debtab[type] : nullptr;
}

void edppRegisterLevel(const char *name, signed char kind)
{
    snprintf(levelfilename, sizeof levelfilename, "%s", name ? name : "");
    levelfilenametype = kind;
}

static int NextSlot(int slot) { return slot == EDPP_EMITTERS - 1 ? 0 : slot + 1; }
static int PreviousSlot(int slot) { return slot == 0 ? EDPP_EMITTERS - 1 : slot - 1; }

static void Orient(int key)
{
    // The editor's angles are ints and the y angles are not bounded, so the cast to short wraps
    // them: with 65536 to the turn, 40000 becomes -25536, the same direction.
    DebrisOrientation(key, (short)edpp_rotz, (short)edpp_roty);
    DebrisEmitterOrientation(key, (short)edpp_emitrotz, (short)edpp_emitroty);
}

int edppPtlCreate(const KHVEC *position, int type)
{
    // Searches the ring of slots from edpp_nextalloc; meeting the start again means every slot is
    // in use. If the last slot is taken, the search goes on at 0.
    int start = edpp_nextalloc;
    while (edpp_ptls[edpp_nextalloc].key != -1) {
        edpp_nextalloc = NextSlot(edpp_nextalloc);
        if (edpp_nextalloc == start)
            return -1;
    }
    int s = edpp_nextalloc;
    PlacedEmitter *slot = &edpp_ptls[s];
    AddDebrisEffect(&slot->key, type, position->x, position->y, position->z);
    // A key of -1 after the call means no instance was made. The slot stays free, and
    // edpp_nextalloc still points at it for the next try.
    if (slot->key == -1)
        return -1;
    Orient(slot->key);
    DebrisStartOffset(slot->key, edpp_offset);
    slot->position = *position;
    slot->type = type;
    slot->grav_rot[0] = (short)edpp_rotz;
    slot->grav_rot[1] = (short)edpp_roty;
    slot->emit_rot[0] = (short)edpp_emitrotz;
    slot->emit_rot[1] = (short)edpp_emitroty;
    slot->start_phase = edpp_offset;
    slot->switch_type = 0;
    slot->switch_id = -1;
    slot->switch_value = 0.0f;
    memcpy(slot->effect_name, effecttypes[type].name, sizeof slot->effect_name);
    edpp_nextalloc = NextSlot(s);
    return s;
}

int edppPtlPlace(int s, const KHVEC *position)
{
    // Moves the emitter and also turns it to the editor's present angles, in both the instance and
    // the record. The slot must be in use. Start phase and switch settings stay as they were.
    PlacedEmitter *slot = &edpp_ptls[s];
    DebrisEmiterPos(slot->key, position->x, position->y, position->z);
    Orient(slot->key);
    slot->position = *position;
    slot->grav_rot[0] = (short)edpp_rotz;
    slot->grav_rot[1] = (short)edpp_roty;
    slot->emit_rot[0] = (short)edpp_emitrotz;
    slot->emit_rot[1] = (short)edpp_emitroty;
    return s;
}

void edppPtlDestroy(int s)
{
    if (edpp_ptls[s].key != -1) {
        DebFreeInstantly(&edpp_ptls[s].key);
        edpp_ptls[s].key = -1;
    }
}

int edppPtlChangeType(int s, int type)
{
    PlacedEmitter *slot = &edpp_ptls[s];
    if (slot->type == type)
        return s;
    // Destroying clears only the key, so the position is still in the record for the new instance.
    edppPtlDestroy(s);
    AddDebrisEffect(&slot->key, type, slot->position.x, slot->position.y, slot->position.z);
    slot->type = type;
    return s;
}

static KHMTL *LineMaterial(int zmode)
{
    KHMTL *mtl = KhMtlCreate(1);
    if (!mtl)
        return nullptr;
    mtl->diffuse[0] = mtl->diffuse[1] = mtl->diffuse[2] = 0.5f;
    mtl->alpha = 1.0f;
    mtl->attrib.alpha = 0; // bits 32 to 35
    mtl->attrib.reserved_a = 2;
    mtl->attrib.zmode = zmode;
    KhMtlUpdate(mtl);
    return mtl;
}

void edppInit(void)
{
    edpp_first_time_this_level = 1;
    edpp_mtl = LineMaterial(0);
    edpp_boxmtl = LineMaterial(3); // the info box, drawn without depth test
    // -1 marks a free slot, since 0 is a valid key. Until this has run, Used would take zeroed
    // slots for placed emitters.
    for (PlacedEmitter &slot : edpp_ptls)
        slot.key = -1;
    edpp_create_type = -1;
    edpp_nextalloc = 0;
    edpp_nearest = -1;
    edpp_effect_list = 0;
    edpp_emitrotz = edpp_emitroty = 0;
    edppBuildGenCodeMenu();
    edppBuildOptionsMenu();
}

void edppEnter(EDUIMENU *, EDUIITEM *, unsigned int)
{
    // Without a player the position falls back to the game camera's, from row 3 of its matrix.
    // edptlcbJumpToGameLocation returns to this point later.
    KHVEC *player = edmainQueryLocVec();
    if (player)
        entry_position = *player;
    else
        entry_position = {global_camera.mtx.m[3][0], global_camera.mtx.m[3][1], global_camera.mtx.m[3][2]};
    if (edpp_first_time_this_level) {
        const KHVEC origin = {0.0f, 0.0f, 0.0f};
        edcamSetPosAng(player ? player : &origin, 0, 0);
        edpp_first_time_this_level = 0;
    }
    DebrisRegisterCutoffCameraVec(&edcamGetPosPointer()->position);
}

void edppApply(void) {}

void edppClose(void)
{
    // Destroys the two menus that edppInit builds. The pointers are cleared so that no stale menu
    // is used, edpp_active_menu included, as it may point to one of them.
    if (ptloptmenu)
        eduiMenuDestroy(ptloptmenu);
    if (ptlgcodemenu)
        eduiMenuDestroy(ptlgcodemenu);
    ptloptmenu = ptlgcodemenu = nullptr;
    edpp_active_menu = nullptr;
}

// The browse keys under Select: step through the used slots, or find the
// nearest emitter; the highlighted one's settings become the editor's.
static void Browse(const KHPAD *pad)
{
    // Stepping starts from a slot that is in use, so both loops end: with a single emitter they go
    // once round and stop on it again. Without a highlight there is no such start, hence the
    // separate branch.
    if (Used(edpp_nearest)) {
        if (pad->buttons_pressed & KHPAD_R1)
            do
                edpp_nearest = NextSlot(edpp_nearest);
            while (!Used(edpp_nearest));
        if (pad->buttons_pressed & KHPAD_R2)
            do
                edpp_nearest = PreviousSlot(edpp_nearest);
            while (!Used(edpp_nearest));
    } else {
        edppDetermineNearest(-1.0f);
    }
    PlacedEmitter *slot = edppHighlighted();
    if (!slot)
        return;
    edcamSetPos(&slot->position);
    // The settings are taken over because edppPtlPlace writes the editor's angles into the
    // emitter; holding Circle would otherwise turn it to whatever was set before. Emitters made
    // next with Cross get them as well.
    edpp_rotz = slot->grav_rot[0];
    edpp_roty = slot->grav_rot[1];
    edpp_emitrotz = slot->emit_rot[0];
    edpp_emitroty = slot->emit_rot[1];
    edpp_offset = slot->start_phase;
    edpp_create_type = slot->type;
    if (Defined(slot->type))
        edpp_effect_list = debtab[slot->type]->list;
}

// Turns z within a half turn below the horizontal; y turns freely.
static void Turn(const KHPAD *pad, int *rot_z, int *rot_y)
{
    // The pressure is added on each call, so a harder press turns faster. z is held between -32768
    // and 0: -100 with up at 255 would be 155 and stops at 0, -32700 with down at 200 would be
    // -32900 and stops at -32768.
    const unsigned char *pressure = pad->read_data;
    *rot_y += pressure[PRESSURE_RIGHT] - pressure[PRESSURE_LEFT];
    *rot_z = std::min(*rot_z + pressure[PRESSURE_UP], 0);
    *rot_z = std::max(*rot_z - pressure[PRESSURE_DOWN], -32768);
}

static void DpadInput(const KHPAD *pad)
{
    switch (edpp_dpad_mode) {
    case EDPP_DPAD_EMIT_ROTATE: Turn(pad, &edpp_emitrotz, &edpp_emitroty); break;
    case EDPP_DPAD_GRAV_ROTATE: Turn(pad, &edpp_rotz, &edpp_roty); break;
    case EDPP_DPAD_OFFSET:
        if (pad->buttons_pressed & KHPAD_UP)
            edpp_offset++;
        if (pad->buttons_pressed & KHPAD_DOWN)
            edpp_offset--;
        edpp_offset = std::max(edpp_offset, 0);
        break;
    }
}

static void edppDoInput(KHPAD *pad)
{
    // The camera is moved first and read back after, so Cross and Circle below use the position as
    // it is now. With Select held the pad drives Browse and not edcamMove.
    if (pad->buttons & KHPAD_SELECT)
        Browse(pad);
    else
        edcamMove(pad);
    if (edpp_snap_enabled)
        edcamGetPosAngSnap(&edpp_cam_pos, &edpp_cam_ax, &edpp_cam_ay);
    else
        edcamGetPosAng(&edpp_cam_pos, &edpp_cam_ax, &edpp_cam_ay);
    if (pad->buttons_pressed & KHPAD_SQUARE)
        edpp_active_menu = ptloptmenu;
    if ((pad->buttons_pressed & KHPAD_CROSS) && edpp_create_type != -1)
        edppPtlCreate(&edpp_cam_pos, edpp_create_type);
    // While Circle is held the nearest emitter is not looked up again, so the same one keeps
    // following the cursor even when it passes closer to another.
    if (pad->buttons & KHPAD_CIRCLE) {
        if (Used(edpp_nearest))
            edppPtlPlace(edpp_nearest, &edpp_cam_pos);
    } else {
        edppDetermineNearest(1.0f);
    }
    // Acts on the highlight as the step above left it, then drops it, because its slot is now
    // free.
    if (pad->buttons_pressed & KHPAD_TRIANGLE) {
        if (Used(edpp_nearest))
            edppPtlDestroy(edpp_nearest);
        edpp_nearest = -1;
    }
    DpadInput(pad);
}

int edppProc(KHPAD *pad, float)
{
    // An active menu takes the pad alone, so Start cannot make this return 1 until the menu is
    // left.
    if (edpp_active_menu) {
        eduiMenuProcess(edpp_active_menu, pad, 0.0f);
        return 0;
    }
    edppDoInput(pad);
    return (pad->buttons_pressed & KHPAD_START) ? 1 : 0;
}

// Drawing.

static void Line(const KHVEC &p, const KHVEC &q, unsigned int colour)
{
    KHVTX ends[2] = {};
    ends[0].x = p.x, ends[0].y = p.y, ends[0].z = p.z;
    ends[1].x = q.x, ends[1].y = q.y, ends[1].z = q.z;
    memcpy(ends[0].rgba, &colour, 4);
    memcpy(ends[1].rgba, &colour, 4);
    KhRndrLine3d(ends, edpp_mtl, nullptr);
}

static KHVEC GravityFrame(KHVEC v)
{
    KhVecRotateZ(&v, &v, edpp_rotz);
    KhVecRotateY(&v, &v, edpp_roty);
    return v;
}

static KHVEC Plus(const KHVEC &a, const KHVEC &b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
static KHVEC Minus(const KHVEC &a, const KHVEC &b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

static void DrawInfoBox(void)
{
    KhRndrRect2di(5920, 2480, 3520, 1040, GREY, edpp_boxmtl);
    KhRndrRect2di(5904, 2288, 3552, 192, BLACK, edpp_boxmtl);
    KhRndrLine2di(5904, 2480, 5904, 3528, BLACK, edpp_boxmtl);
    KhRndrLine2di(9456, 2480, 9456, 3528, BLACK, edpp_boxmtl);
    KhRndrLine2di(5904, 3528, 9456, 3528, BLACK, edpp_boxmtl);
    KhFntSet(ed_fnt);
    KhFntSetPen(GREY);
    KhFntPrintEx(6080, 2440, 0, "Info Box");
    KhFntSetPen(BLACK);
    if (edpp_effect_list == 1)
        KhFntPrintEx(6080, 2640, 0, "Current List: Level");
    else if (edpp_effect_list == 0)
        KhFntPrintEx(6080, 2640, 0, "Current List: General");
    if (Defined(edpp_create_type))
        KhFntPrintEx(6080, 2800, 0, "Current Type: %s", debtab[edpp_create_type]->name);
    else
        KhFntPrintEx(6080, 2800, 0, "Current Type: <none>");
    if (Defined(edptl_clipboard_entry))
        KhFntPrintEx(6080, 2960, 0, "Clipboard: %s", debtab[edptl_clipboard_entry]->name);
    else
        KhFntPrintEx(6080, 2960, 0, "Clipboard: <none>");
    PlacedEmitter *slot = edppHighlighted();
    EffectType *type = edppHighlightedType();
    // A non-null type implies a used slot with a key in range, so slot and debkeydata can be read
    // below without another check.
    if (type && type->gen_sort == 0) {
        edbitsDrawCube(edpp_emitrotz, edpp_emitroty, RED, edpp_mtl, edpp_cam_pos.x, edpp_cam_pos.y, edpp_cam_pos.z,
                       type->rand_start.x, type->rand_start.y, type->rand_start.z);
        edppDrawSpheres(type, &debkeydata[slot->key]);
    }
    if (type) {
        KhFntPrintEx(6080, 3120, 0, "Highlight: %s", type->name);
        int n = type->max_particles;
        // The bracketed number is the count rounded up to a multiple of 32: 32 gives 32, 33 gives
        // 64.
        KhFntPrintEx(6080, 3280, 0, "Particles: %d (%d)", n, ((n - 1) / 32 + 1) * 32);
    } else {
        KhFntPrintEx(6080, 3120, 0, "Highlight: <none>");
    }
    switch (edpp_dpad_mode) {
    case EDPP_DPAD_EMIT_ROTATE: KhFntPrintEx(6080, 3440, 0, "Dpad Mode: Emit Rotate"); break;
    case EDPP_DPAD_GRAV_ROTATE: KhFntPrintEx(6080, 3440, 0, "Dpad Mode: Grav Rotate"); break;
    case EDPP_DPAD_OFFSET: KhFntPrintEx(6080, 3440, 0, "Dpad Mode: Offset (%d)", edpp_offset); break;
    }
}

static void edppDrawCursor(void)
{
    const KHVEC &c = edpp_cam_pos;
    KHVEC v = GravityFrame({0.5f, 0.0f, 0.0f});
    Line(Minus(c, v), Plus(c, v), WHITE);
    v = GravityFrame({0.0f, 0.5f, 0.0f});
    Line(Minus(c, v), c, WHITE);
    Line(c, Plus(c, v), GREEN);
    v = GravityFrame({0.0f, 0.0f, 0.5f});
    Line(Minus(c, v), Plus(c, v), WHITE);
    // The red pointer is turned by the emission angles first and then by the gravity frame, so it
    // swings along when gravity is rotated.
    v = {0.0f, 0.375f, 0.0f};
    KhVecRotateZ(&v, &v, edpp_emitrotz);
    KhVecRotateY(&v, &v, edpp_emitroty);
    Line(c, Plus(c, GravityFrame(v)), RED);
    DrawInfoBox();
}

// The radius of the collision envelope at normalised age a; past the last
// stage, that stage's radius.
float edppCollisionRadius(const EffectType *type, float a)
{
    const DebStage *grad = type->coll_grad;
    for (int i = 0; i + 1 < DEB_STAGES; i++) {
        // Linear between two stages: with value 1 at time 0 and 3 at time 0.5, age 0.25 gives t =
        // 0.5 and radius 2. Two stages at the same time have no span, and the earlier value is
        // used.
        if (grad[i].time <= a && a <= grad[i + 1].time) {
            float span = grad[i + 1].time - grad[i].time;
            float t = span > 0.0f ? (a - grad[i].time) / span : 0.0f;
            return grad[i].value + t * (grad[i + 1].value - grad[i].value);
        }
    }
    int last = 0;
    // Walks on while the times rise, so trailing stages whose time does not go up are left out:
    // times 0, 0.5, 1, 0 end on the third.
    while (last + 1 < DEB_STAGES && grad[last + 1].time > grad[last].time)
        last++;
    return grad[last].value;
}

void edppDrawSpheres(const EffectType *type, const DebrisKey *key)
{
    for (int i = 0; i < type->num_spheres && i < DEB_SPHERES; i++) {
        const DebSphere &sphere = key->spheres[i];
        float t = sphere.age;
        if (t == -1.0f)
            continue;
        KHVEC c = {key->position.x + sphere.velocity.x * t, key->position.y + sphere.velocity.y * t,
                   key->position.z + sphere.velocity.z * t};
        // Gravity enters without a factor of one half: with velocity.y 2, gravity -0.5 and t 2,
        // the height changes by 4 - 2 = 2.
        c.y += type->gravity * t * t;
        float r = edppCollisionRadius(type, type->life != 0.0f ? t / type->life : 0.0f);
        // SphereDraw is given the lowest point, one radius below the centre.
        const KHVEC bottom = {c.x, c.y - r, c.z};
        SphereDraw(&bottom, r, 1.0f);
    }
}

static void edppHighlightNearest(void)
{
    if (PlacedEmitter *slot = edppHighlighted())
        edbitsDrawCube(0, 0, WHITE, edpp_mtl, slot->position.x, slot->position.y, slot->position.z, 0.5f, 0.5f,
                       0.5f);
}

void edppRender(void)
{
    // The editor camera is set before anything is drawn in the level; the menu comes last so that
    // it lies over the rest.
    edcamSet();
    edppDrawCursor();
    edppHighlightNearest();
    if (edpp_active_menu)
        eduiMenuRender(edpp_active_menu);
}

void edppDrawCube(int angle_z, int angle_y, unsigned int colour, float x, float y, float z, float scale_x,
                  float scale_y, float scale_z)
{
    edbitsDrawCube(angle_z, angle_y, colour, edpp_mtl, x, y, z, scale_x, scale_y, scale_z);
}

// The level editor file's section.

void edppWrite(KHFILE file)
{
    // The count goes ahead of the records because edppRead needs it first, and it must match the
    // slots written below. Angles, start phase and switch settings are not stored.
    int n = 0;
    for (int s = 0; s < EDPP_EMITTERS; s++)
        n += Used(s);
    KhFileWriteInt(file, n);
    for (const PlacedEmitter &slot : edpp_ptls) {
        if (slot.key == -1)
            continue;
        KhFileWriteFloat(file, slot.position.x);
        KhFileWriteFloat(file, slot.position.y);
        KhFileWriteFloat(file, slot.position.z);
        KhFileWriteInt(file, slot.type);
    }
}

// A block's size counts its 8-byte header; the count word comes first.
enum { BLOCK_HEADER_BYTES = 8, SECTION_RECORD_BYTES = 16 };

void edppRead(KHFILE file)
{
    int n = KhFileReadInt(file);
    edppDestroyAllParticles();
    // Only the records the block holds; a type that is not defined would
    // index the type table outside, so its record is passed over.
    n = std::min(n, (KhFileGetBlkSize() - BLOCK_HEADER_BYTES - 4) / SECTION_RECORD_BYTES);
    for (int i = 0; i < n; i++) {
        KHVEC position;
        position.x = KhFileReadFloat(file);
        position.y = KhFileReadFloat(file);
        position.z = KhFileReadFloat(file);
        int type = KhFileReadInt(file);
        // The whole record is read before this test, so a skipped one does not shift the next. The
        // types have to be defined beforehand, and the emitters get the editor's present angles
        // and offset from edppPtlCreate.
        if (Defined(type))
            edppPtlCreate(&position, type);
    }
}
