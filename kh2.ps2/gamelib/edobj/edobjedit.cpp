// The scene-object editor: objects, waypoints and emitters made, moved and
// deleted at the fly camera, its selection and modes, its drawing and its
// menus.
#include "gamelib/edobj/edobjedit.h"

#include "edtools/edcam/edcam.h"
#include "edtools/edui/edui.h"
#include "gamelib/edbits/edbits.h"
#include "gamelib/edobj/edobj.h"
#include "gamelib/terrain/terrain.h"
#include "kh3d/khfont.h"
#include "kh3d/khrndr.h"
#include "khps2/ps2ctl.h"

#include <cstdio>
#include <cstring>

// Edits the ObjectPath records in place at the fly camera's position, through five functions the
// editor shell calls by way of this descriptor. On an update, edobjProc hands the pad either to
// the open menu or to DoInput, which moves the camera, copies its snapped position to
// edobj_cam_pos and creates, places or deletes there; a nearest search then picks the selection
// again. The selection is a set of shared indices, edobj_nearest for the object and two more
// inside it, checked against the current counts before use. After a change to waypoints,
// edobjConvertPathToAnim must run so that the slot's animation matches its path. Three modes, one
// at a time, decide whether input acts on objects, waypoints, emitters or copies.
EDDESC edobjdesc = {nullptr, nullptr, "Object Editor", edobjInit, edobjClose, edobjEnter, nullptr, nullptr,
                    nullptr, {'o', 'b', 'j', 't'}, edobjProc, edobjRender};

// Both index into the object at edobj_nearest and mean nothing without it, so they are cleared
// when another object is picked by distance.
int edobj_nearest_waypoint = -1, edobj_nearest_particle = -1;
int edobj_instance_type = -1, edobj_particle_type = -1;
// The grid is counted from edobj_snap_vec; height and the two ground axes snap independently.
int edobj_snap_y, edobj_snap_xz;
KHVEC edobj_snap_vec;
KHVEC edobj_cam_pos;
int edobj_cam_ax, edobj_cam_ay;
int edobj_count;
KHMTX edobj_cursor_matrix;
EDUIMENU *edobj_active_menu, *edobj_options_menu, *edobj_instance_menu, *edobj_animprop_menu, *edobj_wayprop_menu,
    *edobj_switch_menu, *edobj_switchtype_menu, *edobj_particle_menu, *edobj_particletype_menu,
    *edobj_localparticle_menu;
KHMTL *edobj_mtl, *edobj_mtl_zoff;

static int edobj_running; // between init and close: file reads re-select

// Packed with alpha in the top byte and red in the lowest: AMBER is full red plus 0xD0 of green.
enum : unsigned int {
    RED = 0xFF0000FFu,
    AMBER = 0xFF00D0FFu,
    GREEN = 0xFF00FF00u,
    DARK_GREEN = 0xFF008000u,
};

// The selection.

static bool Used(int slot) { return slot >= 0 && slot < EDOBJ_OBJECTS && ObjectInstance[slot].obj_index != -1; }

// Null for no selection and also for a slot destroyed since it was selected, so callers can use it
// as their only guard.
static ObjectPathData *SelectedPath(void) { return Used(edobj_nearest) ? &ObjectPath[edobj_nearest] : nullptr; }

// The index is compared with the live count because waypoints can be removed while it is held.
static bool SelectedWaypoint(void)
{
    const ObjectPathData *path = SelectedPath();
    return path && edobj_nearest_waypoint >= 0 && edobj_nearest_waypoint < path->waypoint_count;
}

static bool SelectedEmitter(void)
{
    const ObjectPathData *path = SelectedPath();
    return path && edobj_nearest_particle >= 0 && edobj_nearest_particle < path->particle_count;
}

// Reads the translation row of the instance's matrix, not waypoint 0 of the path.
static KHVEC RestPosition(int slot)
{
    const float *row = ObjectInstance[slot].mtx.m[3];
    return {row[0], row[1], row[2]};
}

// Offsets are added to waypoint 0 without rotation, so emitters follow when the whole path is
// moved.
static KHVEC EmitterPosition(const ObjectPathData *path, int j)
{
    KHVEC at;
    KhVecAdd(&at, &path->wp_pos[0], &path->particle_offset[j]);
    return at;
}

// The result points into the path itself: the shared emitter functions change the record through
// it, count included.
static EdEmitters Emitters(ObjectPathData *path)
{
    return {&path->particle_count, path->particle_name, path->particle_type, path->particle_rate,
            path->particle_switch, path->particle_offset};
}

// Doubles as the validity test for a special index: null for no scene, an index out of range (-1
// included) or an unnamed special.
static const char *SpecialName(int special)
{
    const KHGSCENE *scene = edobj_base_scene;
    if (!scene || special < 0 || special >= scene->special_count || !scene->specials[special].name)
        return nullptr;
    return scene->specials[special].name;
}

// Type 0 gives null just as -1 does, as does an empty table entry.
static const char *EffectName(int type)
{
    return type > 0 && type < DEB_TYPES && debtab[type] ? debtab[type]->name : nullptr;
}

// Objects.

static void MovePath(ObjectPathData *path, const KHVEC *position)
{
    KHVEC shift;
    // Taken before the loop, which overwrites waypoint 0. With waypoints at x 2 and 5 and a target
    // of 10, the shift is 8 and they end at 10 and 13.
    KhVecSub(&shift, position, &path->wp_pos[0]);
    for (int j = 0; j < path->waypoint_count; j++)
        KhVecAdd(&path->wp_pos[j], &path->wp_pos[j], &shift);
}

// Returns -1 not only when all slots are taken but also when the special is invalid, unnamed or
// has no instance. The new object is a path of one waypoint at position.
int edobjObjectCreate(const KHVEC *position, int special)
{
    const KHGSCENE *scene = edobj_base_scene;
    if (!SpecialName(special) || !scene->specials[special].instance)
        return -1;
    // The search starts at the slot after the last one created and wraps round. After slot 63 the
    // hint is 64, which is out of range and becomes 0.
    int start = edobj_next_instance >= 0 && edobj_next_instance < EDOBJ_OBJECTS ? edobj_next_instance : 0;
    int slot = -1;
    for (int n = 0; n < EDOBJ_OBJECTS && slot == -1; n++)
        if (ObjectInstance[(start + n) % EDOBJ_OBJECTS].obj_index == -1)
            slot = (start + n) % EDOBJ_OBJECTS;
    if (slot == -1)
        return -1;
    // Nothing of the slot's last object carries over.
    ObjectPathData *path = &ObjectPath[slot];
    *path = {};
    path->special = special;
    path->waypoint_count = 1;
    // One frame for the single waypoint; each one added later brings its segment's frames on top.
    path->total_time = 1;
    path->anim_speed = 0.01f;
    path->oscillate = 1;
    path->loop = 1;
    path->platform = -1;
    path->switch_id = -1;
    // Just below the start time of 1 that the animation gets further down.
    path->prev_time = 0.99f;
    // The zero fill left 0 in these and in the sound rows, which is an index and not the -1 that
    // stands for none.
    for (int j = 0; j < EDOBJ_EMITTERS; j++)
        path->particle_type[j] = -1;
    for (int j = 0; j < EDOBJ_SOUNDS; j++)
        path->sfx_id[j] = -1;
    ObjectInstAnim[slot] = {};
    ObjectInstAnim[slot].time = 1.0f; // the start of its path
    // Used tests this field, so it is what claims the slot.
    ObjectInstance[slot].obj_index = scene->specials[special].instance->obj_index;
    path->wp_pos[0] = *position;
    // Needs the special, the waypoint and the counts set above, so it comes after them.
    edobjConvertPathToAnim(slot);
    edobj_next_instance = slot + 1;
    return slot;
}

// Creates a plain object first to claim and set up a slot, then replaces its path with the
// source's. Animation time is not copied, so the copy begins at the start of its path.
int edobjObjectCreateCopy(const KHVEC *position, int source)
{
    if (!Used(source))
        return -1;
    int slot = edobjObjectCreate(position, ObjectPath[source].special);
    if (slot == -1)
        return -1;
    // The platform belongs to the slot, not to the path. Copying the source's number would leave
    // two objects sharing one platform, and destroying either would delete it for both.
    int platform = ObjectPath[slot].platform;
    ObjectPath[slot] = ObjectPath[source];
    ObjectPath[slot].platform = platform;
    // The copied waypoints still lie at the source, so the path is shifted as a whole and keeps
    // its shape.
    MovePath(&ObjectPath[slot], position);
    edobjConvertPathToAnim(slot);
    return slot;
}

// An unused slot is ignored, which lets edobjObjectDestroyAll call this for every slot.
void edobjObjectDestroy(int slot)
{
    if (!Used(slot))
        return;
    KHINSTANCE *instance = &ObjectInstance[slot];
    if (instance->anim) {
        // The data is freed through ObjectAnim, then both pointers to it are cleared so that
        // neither is left dangling.
        KhAnimDataDestroy(ObjectAnim[slot]);
        ObjectAnim[slot] = nullptr;
        instance->anim = nullptr;
    }
    if (ObjectPath[slot].platform != -1)
        DeletePlatinst(ObjectPath[slot].platform);
    ObjectPath[slot].platform = -1;
    // Frees the slot for edobjObjectCreate; from here Used is false and a selection still naming
    // the slot yields no path.
    instance->obj_index = -1;
    ObjectPath[slot].special = -1;
}

void edobjObjectDestroyAll(void)
{
    for (int slot = 0; slot < EDOBJ_OBJECTS; slot++)
        edobjObjectDestroy(slot);
}

// Moves the whole path so that waypoint 0 lands on position; edobjWaypointPlace moves a single
// point instead.
void edobjObjectPlace(int slot, const KHVEC *position)
{
    if (!Used(slot))
        return;
    MovePath(&ObjectPath[slot], position);
    edobjConvertPathToAnim(slot);
}

// Waypoints and emitters of the selected object.

void edobjWaypointCreate(const KHVEC *position)
{
    ObjectPathData *path = SelectedPath();
    if (!path || path->waypoint_count >= EDOBJ_WAYPOINTS)
        return;
    // At least 1, since creation sets one waypoint and the last one cannot be removed; the n - 1
    // below relies on that.
    int n = path->waypoint_count;
    path->wp_pos[n] = *position;
    path->wp_speed[n] = 0.0f;
    // From the third waypoint on, the former last one becomes an inner point and gets a speed of
    // 0.25. Waypoint 0 keeps its own speed.
    if (n >= 2)
        path->wp_speed[n - 1] = 0.25f;
    path->wp_rot[n] = {};
    // The former last waypoint now leads somewhere and gets a segment of 2 frames, while the new
    // last one has 0.
    path->wp_time[n - 1] = 2;
    path->wp_time[n] = 0;
    path->waypoint_count = n + 1;
    // Must grow by the same 2 frames as the segment. A path extended only here ends at 1 + 7 * 2 =
    // 15 frames with 8 waypoints, within EDOBJ_MAX_PATH_FRAMES.
    path->total_time += 2;
    edobjConvertPathToAnim(edobj_nearest);
}

void edobjWaypointDestroy(int waypoint)
{
    ObjectPathData *path = SelectedPath();
    int n = path ? path->waypoint_count : 0;
    // The only waypoint left cannot be removed, as it is the object's position.
    if (n <= 1 || waypoint < 0 || waypoint >= n)
        return;
    // The path loses the removed waypoint's segment, or the one that led to
    // a removed last waypoint.
    path->total_time -= waypoint == n - 1 ? path->wp_time[waypoint - 1] : path->wp_time[waypoint];
    // Closes the gap in all four arrays together. When waypoint 0 goes, the next one becomes the
    // base of the emitter offsets, so the emitters shift with it.
    for (int j = waypoint; j < n - 1; j++) {
        path->wp_pos[j] = path->wp_pos[j + 1];
        path->wp_speed[j] = path->wp_speed[j + 1];
        path->wp_rot[j] = path->wp_rot[j + 1];
        path->wp_time[j] = path->wp_time[j + 1];
    }
    path->waypoint_count = n - 1;
    // Matters when the last waypoint was removed, as the loop then moved nothing. Times 2, 3, 0
    // with a total of 6 become 2, 0 with a total of 3, whether the middle or the last one goes.
    path->wp_time[n - 2] = 0;
    edobjConvertPathToAnim(edobj_nearest);
    // The index would now name a different waypoint or none; the next nearest search picks again.
    edobj_nearest_waypoint = -1;
}

void edobjWaypointPlace(int waypoint, const KHVEC *position)
{
    ObjectPathData *path = SelectedPath();
    if (!path || waypoint < 0 || waypoint >= path->waypoint_count)
        return;
    // Moving waypoint 0 also moves the emitters, whose offsets start from it.
    path->wp_pos[waypoint] = *position;
    edobjConvertPathToAnim(edobj_nearest);
}

void edobjParticleCreate(const KHVEC *position)
{
    ObjectPathData *path = SelectedPath();
    if (!path)
        return;
    KHVEC offset;
    // Stored relative to waypoint 0. Emitters are not part of the path's keys, so the animation
    // needs no rebuild.
    KhVecSub(&offset, position, &path->wp_pos[0]);
    const EdEmitters emitters = Emitters(path);
    edEmitterAdd(&emitters, edobj_particle_type, &offset);
}

void edobjParticleDestroy(int emitter)
{
    ObjectPathData *path = SelectedPath();
    if (!path)
        return;
    const EdEmitters emitters = Emitters(path);
    // An index out of range is ignored there.
    edEmitterRemove(&emitters, emitter);
    edobj_nearest_particle = -1;
}

void edobjParticlePlace(int emitter, const KHVEC *position)
{
    ObjectPathData *path = SelectedPath();
    if (path && emitter >= 0 && emitter < path->particle_count)
        KhVecSub(&path->particle_offset[emitter], position, &path->wp_pos[0]);
}

void edEmitterAdd(const EdEmitters *emitters, int type, const KHVEC *offset)
{
    int n = *emitters->count;
    if (n >= EDOBJ_EMITTERS || type == -1)
        return;
    emitters->offset[n] = *offset;
    emitters->type[n] = type;
    const char *name = EffectName(type);
    // Cuts the name to the field and always terminates it; a type without a table entry gets an
    // empty name.
    snprintf(emitters->name[n], DEB_NAME_BYTES, "%s", name ? name : "");
    // One shot a frame, whether or not the animation plays.
    emitters->rate[n] = 1;
    emitters->on_switch[n] = 0;
    *emitters->count = n + 1;
}

void edEmitterRemove(const EdEmitters *emitters, int j)
{
    int n = *emitters->count;
    if (j < 0 || j >= n)
        return;
    // Moves all five fields together. The entry past the new count keeps its old contents, which
    // edEmitterAdd overwrites in full.
    for (int k = j; k < n - 1; k++) {
        emitters->type[k] = emitters->type[k + 1];
        emitters->rate[k] = emitters->rate[k + 1];
        emitters->on_switch[k] = emitters->on_switch[k + 1];
        emitters->offset[k] = emitters->offset[k + 1];
        memcpy(emitters->name[k], emitters->name[k + 1], DEB_NAME_BYTES);
    }
    *emitters->count = n - 1;
}

// C++ remainders keep the sign of the left operand, hence the added n: from 0 with step -1 among
// 8, -1 % 8 is -1, plus 8 gives 7.
int edStep(int current, int step, int n) { return n > 0 ? ((current + step) % n + n) % n : -1; }

// The nearest searches.

int edNearest(const KHVEC *camera, float limit, int kept, int n, bool (*point)(int index, KHVEC *at))
{
    KHVEC at;
    // Selecting an item puts the camera exactly on it, so this keeps the choice when several
    // points share one place; the loop alone would return the lowest index.
    if (kept >= 0 && kept < n && point(kept, &at) && KhVecDistSqr(camera, &at, nullptr) == 0.0f)
        return kept;
    int nearest = -1;
    for (int i = 0; i < n; i++) {
        if (!point(i, &at))
            continue;
        float distance = KhVecDistSqr(camera, &at, nullptr);
        // Distances are squared, so a limit of 4 reaches 2 units. After a negative limit accepts
        // the first point, the limit is a real distance. Ties keep the lower index.
        if (limit < 0.0f || distance < limit) {
            nearest = i;
            limit = distance;
        }
    }
    return nearest;
}

// Reporting unused slots as false makes edNearest skip them.
static bool ObjectPoint(int slot, KHVEC *at)
{
    if (!Used(slot))
        return false;
    *at = RestPosition(slot);
    return true;
}

// Does not check edobj_nearest: the search using it runs only with a selected path, and edNearest
// keeps j below that path's count.
static bool WaypointPoint(int j, KHVEC *at)
{
    *at = ObjectPath[edobj_nearest].wp_pos[j];
    return true;
}

static bool EmitterPoint(int j, KHVEC *at)
{
    *at = EmitterPosition(&ObjectPath[edobj_nearest], j);
    return true;
}

void edobjDetermineNearestObject(float limit)
{
    int nearest = edNearest(&edobj_cam_pos, limit, edobj_nearest, EDOBJ_OBJECTS, ObjectPoint);
    // Skipped when the same object is found, so its waypoint and emitter choice survives the
    // search made on each update.
    if (nearest != edobj_nearest)
        edobj_nearest_waypoint = edobj_nearest_particle = -1; // they named the former object's
    edobj_nearest = nearest;
}

void edobjDetermineNearestWaypoint(float limit)
{
    const ObjectPathData *path = SelectedPath();
    edobj_nearest_waypoint =
        path ? edNearest(&edobj_cam_pos, limit, edobj_nearest_waypoint, path->waypoint_count, WaypointPoint) : -1;
}

void edobjDetermineNearestParticle(float limit)
{
    const ObjectPathData *path = SelectedPath();
    edobj_nearest_particle =
        path ? edNearest(&edobj_cam_pos, limit, edobj_nearest_particle, path->particle_count, EmitterPoint) : -1;
}

void edobjRegisterLevel(const char *name, signed char scheme) { edbitsRegisterLevel(name, scheme); }

void edobjReselect(void)
{
    if (edobj_running)
        edobjDetermineNearestObject(1.0f);
}

// The module.

void edobjInit(void)
{
    edobjObjectReset();
    // edobjClose leaves both materials alone, so they are made once and reused when the module
    // starts again.
    if (!edobj_mtl)
        edobj_mtl = edbitsCreateLineMaterial(0);
    if (!edobj_mtl_zoff)
        edobj_mtl_zoff = edbitsCreateLineMaterial(1);
    edobj_instance_type = -1;
    edobj_waypoint_mode = 0;
    edobj_active_menu = nullptr;
    edobjBuildOptionsMenu();
    edobj_running = 1;
}

void edobjClose(void)
{
    // Options, the root, stands last: edDropMenu detaches a menu from its parent, which must still
    // exist at that point.
    EDUIMENU **menus[] = {&edobj_localparticle_menu, &edobj_particletype_menu, &edobj_particle_menu,
                          &edobj_switchtype_menu,    &edobj_switch_menu,       &edobj_wayprop_menu,
                          &edobj_animprop_menu,      &edobj_instance_menu,     &edobj_options_menu};
    for (EDUIMENU **menu : menus)
        edDropMenu(menu);
    // It pointed at one of the menus just destroyed.
    edobj_active_menu = nullptr;
    edobj_running = 0;
}

void edobjEnter(EDUIMENU *, EDUIITEM *, unsigned int)
{
    edobj_waypoint_mode = edobj_copy_mode = edobj_particle_mode = 0;
    edobjSnapOff();
    edobj_particle_type = -1;
    edobj_nearest = edobj_nearest_waypoint = edobj_nearest_particle = -1;
}

// Input.


static int StepObject(int step)
{
    // The last try, n = 64, comes back to the current slot, so a lone object steps to itself.
    for (int n = 1; n <= EDOBJ_OBJECTS; n++) {
        int slot = edStep(edobj_nearest, step * n, EDOBJ_OBJECTS);
        if (Used(slot))
            return slot;
    }
    return edobj_nearest;
}

// A mode can be entered only with an object selected and the other two modes off, but it can be
// left without a selection. Later tests see the result of earlier ones, so two buttons pressed
// together cannot switch on two modes.
static void ToggleModes(unsigned int pressed)
{
    bool selected = SelectedPath() != nullptr;
    if (pressed & KHPAD_CROSS && !edobj_copy_mode && !edobj_particle_mode) {
        if (edobj_waypoint_mode) {
            edobj_waypoint_mode = 0;
        } else if (selected) {
            edobj_waypoint_mode = 1;
            // Every object has a waypoint 0, so the camera can go there at once.
            edobj_nearest_waypoint = 0;
        }
    }
    if (pressed & KHPAD_CIRCLE && !edobj_waypoint_mode && !edobj_particle_mode)
        edobj_copy_mode = edobj_copy_mode ? 0 : selected;
    if (pressed & KHPAD_SQUARE && !edobj_waypoint_mode && !edobj_copy_mode)
        edobj_particle_mode = edobj_particle_mode ? 0 : selected;
}

// R1 wins when both are pressed.
static int StepBy(unsigned int pressed) { return pressed & KHPAD_R1 ? 1 : pressed & KHPAD_R2 ? -1 : 0; }

// Select held: the modes, the selection and the camera on it.
static void SelectInput(unsigned int pressed)
{
    // Comes first so that the rest already acts in the mode just entered or left.
    ToggleModes(pressed);
    // Copy mode is locked to its source, so neither the selection nor the camera changes.
    if (edobj_copy_mode)
        return;
    int step = StepBy(pressed);
    if (edobj_waypoint_mode) {
        // With a valid choice the shoulder buttons step through the list; without one, the
        // negative limit takes the nearest waypoint at whatever distance. Emitters and objects
        // below work alike.
        if (SelectedWaypoint() && step)
            edobj_nearest_waypoint =
                edStep(edobj_nearest_waypoint, step, ObjectPath[edobj_nearest].waypoint_count);
        else if (!SelectedWaypoint())
            edobjDetermineNearestWaypoint(-1.0f);
        if (SelectedWaypoint())
            edcamSetPos(&ObjectPath[edobj_nearest].wp_pos[edobj_nearest_waypoint]);
    } else if (edobj_particle_mode) {
        if (SelectedEmitter() && step)
            edobj_nearest_particle =
                edStep(edobj_nearest_particle, step, ObjectPath[edobj_nearest].particle_count);
        else if (!SelectedEmitter())
            edobjDetermineNearestParticle(-1.0f);
        if (SelectedEmitter()) {
            const ObjectPathData *path = &ObjectPath[edobj_nearest];
            const KHVEC at = EmitterPosition(path, edobj_nearest_particle);
            edcamSetPos(&at);
            // Makes the selected emitter's effect the current choice, so the next emitter placed
            // has the same type.
            edobj_particle_type = path->particle_type[edobj_nearest_particle];
        }
    } else {
        if (SelectedPath() && step)
            edobj_nearest = StepObject(step);
        else if (!SelectedPath())
            edobjDetermineNearestObject(-1.0f);
        if (SelectedPath())
            edcamSetPos(&ObjectPath[edobj_nearest].wp_pos[0]);
    }
}

static float Snap(float value, float origin)
{
    // Steps of half a unit counted from origin, not from zero. Value 3.3 with origin 1 gives
    // (int)(4.6 + 0.5) = 5 and so 1 + 2.5 = 3.5.
    int k = (int)(2.0f * (value - origin) + 0.5f);
    return origin + 0.5f * (float)k;
}

static void ReadCamera(void)
{
    // Only this copy is snapped and nothing goes back to the camera, so small movements add up
    // instead of being rounded away.
    edcamGetPosAng(&edobj_cam_pos, &edobj_cam_ax, &edobj_cam_ay);
    if (edobj_snap_y)
        edobj_cam_pos.y = Snap(edobj_cam_pos.y, edobj_snap_vec.y);
    if (edobj_snap_xz) {
        edobj_cam_pos.x = Snap(edobj_cam_pos.x, edobj_snap_vec.x);
        edobj_cam_pos.z = Snap(edobj_cam_pos.z, edobj_snap_vec.z);
    }
}

static void Cross(void)
{
    // Follows the current mode. A create that finds no room changes nothing, as the results are
    // ignored.
    if (edobj_waypoint_mode)
        edobjWaypointCreate(&edobj_cam_pos);
    else if (edobj_particle_mode)
        edobjParticleCreate(&edobj_cam_pos);
    else if (edobj_copy_mode)
        edobjObjectCreateCopy(&edobj_cam_pos, edobj_nearest);
    else if (edobj_instance_type != -1)
        edobjObjectCreate(&edobj_cam_pos, edobj_instance_type);
}

static void CircleHeld(void)
{
    // Runs on every update while Circle is held, so the selected item follows the camera. In copy
    // mode it does nothing.
    if (edobj_waypoint_mode) {
        if (SelectedWaypoint())
            edobjWaypointPlace(edobj_nearest_waypoint, &edobj_cam_pos);
    } else if (edobj_particle_mode) {
        if (SelectedEmitter())
            edobjParticlePlace(edobj_nearest_particle, &edobj_cam_pos);
    } else if (!edobj_copy_mode) {
        edobjObjectPlace(edobj_nearest, &edobj_cam_pos);
    }
}

static void Triangle(void)
{
    if (edobj_waypoint_mode) {
        if (SelectedWaypoint())
            edobjWaypointDestroy(edobj_nearest_waypoint);
    } else if (edobj_particle_mode) {
        if (SelectedEmitter())
            edobjParticleDestroy(edobj_nearest_particle);
    } else if (!edobj_copy_mode && SelectedPath()) {
        edobjObjectDestroy(edobj_nearest);
        // Drops the index to the freed slot, which a later create could fill with another object.
        edobj_nearest = -1;
    }
}

static void DoInput(KHPAD *pad)
{
    bool select = pad->buttons & KHPAD_SELECT;
    if (select)
        SelectInput(pad->buttons_pressed);
    else
        edcamMove(pad);
    // After the camera has moved or jumped, so the edits below use this update's position.
    ReadCamera();
    // The buttons that toggle modes with Select would otherwise also create or move something in
    // the same press.
    if (select)
        return;
    unsigned int pressed = pad->buttons_pressed;
    if (pressed & KHPAD_SQUARE)
        edobj_active_menu = edobj_options_menu;
    if (pressed & KHPAD_CROSS)
        Cross();
    if (pad->buttons & KHPAD_CIRCLE)
        CircleHeld();
    if (pressed & KHPAD_TRIANGLE)
        Triangle();
}

int edobjProc(KHPAD *pad, float frame_time)
{
    // Advances even with a menu open, which keeps the preview blinking.
    edobj_count += 5;
    if (edobj_active_menu) {
        eduiMenuProcess(edobj_active_menu, pad, frame_time);
        return 0;
    }
    DoInput(pad);
    // Runs after the input, so an item just created at the camera can be selected at once. The
    // limit of 1 drops the choice when the camera is a unit or more away. Waypoint and emitter
    // modes leave the object itself locked, and copy mode searches nothing.
    if (edobj_waypoint_mode)
        edobjDetermineNearestWaypoint(1.0f);
    else if (edobj_particle_mode)
        edobjDetermineNearestParticle(1.0f);
    else if (!edobj_copy_mode)
        edobjDetermineNearestObject(1.0f);
    if (pad->buttons_pressed & KHPAD_START) {
        edobj_waypoint_mode = edobj_copy_mode = edobj_particle_mode = 0;
        // Returns 1 only for Start with no menu open; otherwise 0.
        return 1;
    }
    return 0;
}

// Drawing.

static void DrawPreview(void)
{
    // Shows what Cross would place: the source's special in copy mode, else the one chosen for
    // creation.
    int special = edobj_copy_mode ? (SelectedPath() ? SelectedPath()->special : -1) : edobj_instance_type;
    const KHGSCENE *scene = edobj_base_scene;
    // The counter grows by 5 an update, so a cycle of 150 is 30 updates: 15 with the preview and
    // 15 without.
    if (!SpecialName(special) || !scene->specials[special].instance || edobj_count % 150 >= 75)
        return;
    int obj = scene->specials[special].instance->obj_index;
    if (obj < 0 || obj >= scene->obj_count)
        return;
    // Translation only, so the preview appears unrotated.
    edobj_cursor_matrix = khmtx_identity;
    KhMtxSetTranslation(&edobj_cursor_matrix, &edobj_cam_pos);
    KhRndrGScnObj(scene->objs[obj], &edobj_cursor_matrix);
}

static int InfoLine(int n) { return EDBITS_INFO_LINE_Y + n * EDBITS_INFO_STEP; }

static void PrintNamed(int x, int y, const char *format, const char *name)
{
    KhFntPrintEx(x, y, 0, format, name ? name : "<none>");
}

static void DrawInfoBox(void)
{
    edbitsDrawInfoBox(edobj_mtl_zoff, ed_fnt);
    PrintNamed(EDBITS_INFO_X, InfoLine(0), "Curr Inst: %s", SpecialName(edobj_instance_type));
    const ObjectPathData *path = SelectedPath();
    const char *name = path ? SpecialName(path->special) : nullptr;
    if (!path) {
        KhFntPrintEx(EDBITS_INFO_X, InfoLine(1), 0, "Highlight: <none>");
    } else if (edobj_waypoint_mode) {
        PrintNamed(EDBITS_INFO_X, InfoLine(1), "Locked to: %s", name);
        KhFntPrintEx(EDBITS_INFO_INDENT_X, InfoLine(2), 0, "Waypoints: %d (Max %d)", path->waypoint_count,
                     (int)EDOBJ_WAYPOINTS);
        // Waypoints are shown counted from 1, while the index starts at 0.
        if (SelectedWaypoint())
            KhFntPrintEx(EDBITS_INFO_INDENT_X, InfoLine(3), 0, "HiLite WP: %d", edobj_nearest_waypoint + 1);
        else
            KhFntPrintEx(EDBITS_INFO_INDENT_X, InfoLine(3), 0, "HiLite WP: <none>");
    } else if (edobj_particle_mode) {
        PrintNamed(EDBITS_INFO_X, InfoLine(1), "Locked to: %s", name);
        KhFntPrintEx(EDBITS_INFO_INDENT_X, InfoLine(2), 0, "Particles: %d (Max %d)", path->particle_count,
                     (int)EDOBJ_EMITTERS);
        PrintNamed(EDBITS_INFO_INDENT_X, InfoLine(3), "Select Type: %s", EffectName(edobj_particle_type));
    } else {
        PrintNamed(EDBITS_INFO_X, InfoLine(1), "Highlight: %s", name);
    }
    edbitsPrintCameraPos(&edobj_cam_pos);
}

static void DrawCross(const KHVEC *at, unsigned int colour)
{
    edbitsDrawDiagonalCross(colour, edobj_mtl_zoff, at->x, at->y, at->z, 0.25f);
}

static void RenderWaypoints(const ObjectPathData *path)
{
    for (int j = 0; j < path->waypoint_count; j++) {
        bool lit = edobj_waypoint_mode && j == edobj_nearest_waypoint;
        DrawCross(&path->wp_pos[j], lit ? RED : EDBITS_WHITE);
        // The last waypoint has no successor to draw a line to.
        if (j + 1 < path->waypoint_count)
            edbitsDrawLine(&path->wp_pos[j], &path->wp_pos[j + 1], EDBITS_WHITE, edobj_mtl_zoff);
    }
}

// The random-start cube of an emitter whose type starts its particles in a
// box.
static void DrawRandomStart(int type, const KHVEC *at, KHMTL *material)
{
    // The EffectName test must come first: it rules out indices outside debtab and empty entries
    // before the entry is read.
    if (!EffectName(type) || debtab[type]->gen_sort != 0)
        return;
    const KHVEC &half = debtab[type]->rand_start;
    edbitsDrawCube(0, 0, DARK_GREEN, material, at->x, at->y, at->z, half.x, half.y, half.z);
}

void edDrawEmitters(const EdEmitters *emitters, const KHVEC *base, int selected, KHMTL *material)
{
    for (int j = 0; j < *emitters->count; j++) {
        // Emitters without an effect type are not drawn but keep their place, so j still matches
        // the selected index.
        if (emitters->type[j] == -1)
            continue;
        KHVEC at;
        KhVecAdd(&at, base, &emitters->offset[j]);
        edbitsDrawDiagonalCross(j == selected ? GREEN : EDBITS_WHITE, material, at.x, at.y, at.z, 0.25f);
        if (j == selected)
            DrawRandomStart(emitters->type[j], &at, material);
    }
}

void edobjRender(void)
{
    edcamSet();
    edbitsDrawAxisCursor(&edobj_cam_pos, edobj_mtl);
    // Left out in the two modes where Cross adds a waypoint or an emitter instead of an object.
    if (!edobj_waypoint_mode && !edobj_particle_mode)
        DrawPreview();
    DrawInfoBox();
    if (ObjectPathData *path = SelectedPath()) {
        // The cube's colour tells the mode, with white for none.
        unsigned int colour = edobj_waypoint_mode ? RED
                              : edobj_copy_mode   ? AMBER
                              : edobj_particle_mode ? GREEN
                                                    : EDBITS_WHITE;
        const KHVEC rest = RestPosition(edobj_nearest);
        edbitsDrawCube(0, 0, colour, edobj_mtl_zoff, rest.x, rest.y, rest.z, 0.5f, 0.5f, 0.5f);
        if (edobj_particle_mode) {
            const EdEmitters emitters = Emitters(path);
            edDrawEmitters(&emitters, &path->wp_pos[0], edobj_nearest_particle, edobj_mtl_zoff);
        } else if (!edobj_copy_mode) {
            RenderWaypoints(path);
        }
    }
    // Drawn last, after the scene markers and the info box.
    if (edobj_active_menu) {
        KhFntScale(12, 12);
        eduiMenuRender(edobj_active_menu);
    }
}
