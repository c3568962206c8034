// The object editor's menus, and the switch, effect-choice and emitter
// menus it shares with the anim editor.
#include "gamelib/edobj/edobjedit.h"

#include "edtools/edcam/edcam.h"
#include "edtools/edui/eduipick.h"
#include "gamelib/edbits/edbits.h"
#include "gamelib/edobj/edobj.h"

#include <initializer_list>

// Builds the object editor's options menu and its submenus, along with the menus two editors
// share. An opener fills a menu from the current values and keeps it in a slot; the item callbacks
// look the selection up again, write the new value to the path and, where the animation depends on
// it, rebuild it with Convert. The shared menus reach their data through the EdMenus record of the
// editor that opened one last, so that record must be set before their callbacks run.
enum { FILE_NAME_BYTES = 512 };

// Paths hold their rotations in radians; the sliders show degrees.
static const float DEGREES = 57.29578f, RADIANS = 0.01745329f;

// A name's position is the switch type stored in the path, so the order must not change. An editor
// offers the first switch_types of them.
const char *const ed_switch_type_names[13] = {
    "None",          "Switch",       "Switch One Cycle",     "Switch Continuous", "Proximity",
    "Proximity One Cycle", "Proximity Continuous", "Terrain", "Terrain One Cycle", "Terrain Continuous",
    "Override NoAnim", "Override Play", "Override PlayCont",
};

// What both editors' menus are built from.

EDUIITEM *edAdd(EDUIMENU *menu, EDUIITEM *item)
{
    if (!item)
        return nullptr;
    // The item is handed over whatever happens: with no menu to hold it, it is destroyed here.
    // Callers can therefore nest a create call in this one and go on after a failed menu creation
    // without a test or a leak.
    if (!menu) {
        item->destroy(nullptr, item);
        return nullptr;
    }
    return eduiMenuAddItem(menu, item);
}

// The chosen entry also becomes the menu's current item, so the menu opens on the present value.
void edAddChoice(EDUIMENU *menu, int value, bool chosen, EDUISELECT select, const char *text)
{
    EDUIITEM *item = edAdd(menu, eduiItemCheckCreate(value, edui_standard_colours, chosen, 1, select, text));
    if (item && chosen)
        menu->current = item;
}

// The slot is cleared along with the menu, so that no later comparison or drop meets a destroyed
// menu.
void edDropMenu(EDUIMENU **slot)
{
    eduiMenuDestroy(*slot);
    *slot = nullptr;
}

EDUIMENU *edSubMenu(EDUIMENU *parent, EDUIMENU **slot, int w, int h, EDUICANCEL cancel, const char *title)
{
    // A slot holds one menu at a time, so an earlier one goes first. If creation then fails, the
    // slot stays null.
    edDropMenu(slot);
    EDUIMENU *menu = eduiMenuCreate(70, 70, w, h, ed_fnt, cancel, title);
    if (!menu)
        return nullptr;
    *slot = menu;
    eduiMenuAttach(parent, menu);
    // The submenu is set off from its parent so that the parent's edge stays visible: a parent at
    // 70, 70 puts it at 80, 110.
    menu->x = parent->x + 10;
    menu->y = parent->y + 40;
    return menu;
}

void edReport(EDUIMENU *menu, const char *text, int success) { eduiCreateMessageMenu(menu, text, success); }

// The shared menus belong to the editor that opened them last: only one
// editor runs, and its menus hold the pad while they are open.
static const EdMenus *owner;

static void DropShared(EDUIMENU *menu, EDUIMENU *)
{
    // Serves as the cancel callback of all four shared menus. It finds the slot that holds the
    // closing menu, so the menu is destroyed through its slot and the slot does not keep the
    // pointer.
    for (EDUIMENU **slot : {owner->switch_menu, owner->switchtype_menu, owner->particletype_menu,
                            owner->localparticle_menu})
        if (*slot == menu)
            edDropMenu(slot);
}

// The item must be a slider, since it is cast without a check. The value is a float even for
// integer sliders, whose callbacks cut it to an int.
static float SliderValue(const EDUIITEM *item) { return ((const EDUISLIDER *)item)->value; }

static void ChooseSwitchType(EDUIMENU *, EDUIITEM *item, unsigned int)
{
    // The value is taken before the menu is dropped, because the drop destroys the item that
    // carries it.
    int type = (int)item->user;
    edDropMenu(owner->switchtype_menu);
    EdSwitchFields fields;
    // The selection is looked up again at the time of the choice. If there is none any more, the
    // menu still closes and nothing is written.
    if (owner->switch_fields(&fields))
        *fields.type = type;
}

static void OpenSwitchTypeMenu(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    EdSwitchFields fields;
    if (!owner->switch_fields(&fields))
        return;
    EDUIMENU *types = edSubMenu(menu, owner->switchtype_menu, 250, 200, DropShared, "Switch Type");
    // The menu pointer is part of the loop condition, so a failed creation adds no entries.
    for (int type = 0; types && type < owner->switch_types; type++)
        edAddChoice(types, type, *fields.type == type, ChooseSwitchType, ed_switch_type_names[type]);
}

static void ChangeSwitchId(EDUIMENU *, EDUIITEM *item, unsigned int)
{
    // The field pointers are fetched on every change and not kept from when the menu opened, so
    // the value goes to the object selected now.
    EdSwitchFields fields;
    if (owner->switch_fields(&fields))
        *fields.id = (int)SliderValue(item);
}

static void ChangeSwitchDelay(EDUIMENU *, EDUIITEM *item, unsigned int)
{
    EdSwitchFields fields;
    if (owner->switch_fields(&fields))
        *fields.delay = SliderValue(item);
}

static void ChangeSwitchVar(EDUIMENU *, EDUIITEM *item, unsigned int)
{
    EdSwitchFields fields;
    if (owner->switch_fields(&fields))
        *fields.var = SliderValue(item);
}

void edOpenSwitchMenu(const EdMenus *menus, EDUIMENU *parent)
{
    // Set before the menu exists, because its callbacks and its cancel function reach their data
    // through the owner.
    owner = menus;
    EdSwitchFields fields;
    // With nothing selected there are no values to show, and no menu opens.
    if (!menus->switch_fields(&fields))
        return;
    EDUIMENU *menu = edSubMenu(parent, menus->switch_menu, 180, 250, DropShared, "Switch Menu");
    const unsigned int *colours = edui_standard_colours;
    edAdd(menu, eduiItemSelCreate(0, colours, 0, 0, OpenSwitchTypeMenu, "Switch Type..."));
    edAdd(menu, eduiItemSliderCreateInt(0, colours, 0, ChangeSwitchId, -1, 128, *fields.id, "Switch ID"));
    edAdd(menu, eduiItemSliderCreate(0, colours, 0, ChangeSwitchDelay, "Switch Delay", 0.0f, 20.0f, *fields.delay));
    edAdd(menu, eduiItemSliderCreate(0, colours, 0, ChangeSwitchVar, "Switch Var", 0.0f, 20.0f, *fields.var));
}

static void ChooseParticleType(EDUIMENU *, EDUIITEM *item, unsigned int)
{
    // Entry 0 is NONE and is stored as -1; the other entries are stored as their own type number.
    // The number is read before the drop destroys the item.
    int type = (int)item->user;
    edDropMenu(owner->particletype_menu);
    *owner->particle_type = type == 0 ? -1 : type;
}

void edOpenParticleTypeMenu(const EdMenus *menus, EDUIMENU *parent)
{
    owner = menus;
    EDUIMENU *menu = edSubMenu(parent, menus->particletype_menu, 180, 250, DropShared, "Particle Type");
    if (!menu)
        return;
    int chosen = *menus->particle_type;
    edAddChoice(menu, 0, chosen == -1, ChooseParticleType, "NONE");
    // Entry 0 of the effect table is not offered, since 0 stands for NONE in this menu. Types that
    // are absent or have an empty name are left out, so the listed numbers can have gaps.
    for (int type = 1; type < DEB_TYPES; type++)
        if (debtab[type] && debtab[type]->name[0])
            edAddChoice(menu, type, chosen == type, ChooseParticleType, debtab[type]->name);
}

static void ChangeParticleRate(EDUIMENU *, EDUIITEM *item, unsigned int)
{
    EdEmitterFields fields;
    if (owner->emitter_fields(&fields))
        *fields.rate = (int)SliderValue(item);
}

static void ToggleOnlyOnMoving(EDUIMENU *, EDUIITEM *item, unsigned int)
{
    EdEmitterFields fields;
    // The item's toggle state is stored as it is; the menu reads any nonzero value back as on.
    if (owner->emitter_fields(&fields))
        *fields.on_switch = item->state;
}

void edOpenEmitterMenu(const EdMenus *menus, EDUIMENU *parent)
{
    owner = menus;
    EdEmitterFields fields;
    // Without a selected emitter there is nothing to edit. The owner has changed by then, which
    // matters only to shared menus still open.
    if (!menus->emitter_fields(&fields))
        return;
    EDUIMENU *menu =
        edSubMenu(parent, menus->localparticle_menu, 250, 300, DropShared, "Current Particle Settings");
    const unsigned int *colours = edui_standard_colours;
    edAdd(menu, eduiItemSliderCreateInt(0, colours, 0, ChangeParticleRate, -10, 20, *fields.rate, "Particle Rate"));
    edAdd(menu, eduiItemToggleCreate(0, colours, *fields.on_switch != 0, 0, ToggleOnlyOnMoving, "Only On Moving"));
}

// The object editor's own menus.

static ObjectPathData *Selected(void)
{
    int slot = edobj_nearest;
    // A slot counts as selected only when it is in range and its instance is resolved. The
    // callbacks rely on the null result to do nothing for an empty slot.
    return slot >= 0 && slot < EDOBJ_OBJECTS && ObjectInstance[slot].obj_index != -1 ? &ObjectPath[slot] : nullptr;
}

// Selected comes first because it proves the slot number is in range before it is used as an
// index. Conversion leaves anim null for a path of fewer than two waypoints, so such an object has
// no animation properties to open.
static bool Animated(void) { return Selected() && ObjectInstance[edobj_nearest].anim; }

// The selected waypoint, in waypoint mode only; -1 none.
static int Waypoint(void)
{
    const ObjectPathData *path = Selected();
    // The index is checked against the current waypoint count, so one left over from another
    // object or a deleted waypoint gives -1.
    int j = edobj_nearest_waypoint;
    return path && edobj_waypoint_mode && j >= 0 && j < path->waypoint_count ? j : -1;
}

static bool SwitchFields(EdSwitchFields *fields)
{
    ObjectPathData *path = Selected();
    if (!path)
        return false;
    *fields = {&path->switch_type, &path->switch_id, &path->switch_delay, &path->switch_var};
    return true;
}

static bool EmitterFields(EdEmitterFields *fields)
{
    ObjectPathData *path = Selected();
    // The emitter index is checked against this path's count, as the selection can be left over
    // from an object with more emitters.
    int j = edobj_nearest_particle;
    if (!path || j < 0 || j >= path->particle_count)
        return false;
    *fields = {&path->particle_rate[j], &path->particle_switch[j]};
    return true;
}

// The 10 limits the type menu to names 0 to 9, which ends it at "Terrain Continuous" and leaves
// out the override types.
static const EdMenus edobj_menus = {&edobj_switch_menu, &edobj_switchtype_menu, &edobj_particletype_menu,
                                    &edobj_localparticle_menu, 10, SwitchFields, EmitterFields,
                                    &edobj_particle_type};

// The cancel callback of the object editor's own submenus. The options menu is not in the list,
// because it outlives being closed.
static void DropOwn(EDUIMENU *menu, EDUIMENU *)
{
    for (EDUIMENU **slot : {&edobj_instance_menu, &edobj_animprop_menu, &edobj_wayprop_menu, &edobj_particle_menu})
        if (*slot == menu)
            edDropMenu(slot);
}

// Closing only takes the options menu out of use. The menu itself stays in edobj_options_menu
// until the next build replaces it.
static void CloseChain(EDUIMENU *, EDUIMENU *) { edobj_active_menu = nullptr; }

// Indexes the tables with edobj_nearest directly, so callers must first have had a result from
// Selected or Waypoint.
static void Convert(void) { edobjConvertPathToAnim(edobj_nearest); }

// Instance Select.

static void ChooseInstance(EDUIMENU *, EDUIITEM *item, unsigned int)
{
    // Read before the drop destroys the item. Choosing also clears the active menu, so the whole
    // chain closes and not just this list.
    int special = (int)item->user;
    edDropMenu(&edobj_instance_menu);
    edobj_instance_type = special;
    edobj_active_menu = nullptr;
}

static void OpenInstanceMenu(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    EDUIMENU *instances = edSubMenu(menu, &edobj_instance_menu, 180, 250, DropOwn, "Instance Select");
    if (!instances)
        return;
    edAddChoice(instances, -1, edobj_instance_type == -1, ChooseInstance, "None");
    const KHGSCENE *scene = edobj_base_scene;
    // Entries carry the special's own index. With special 1 nameless, for example, the entries are
    // -1, 0 and 2.
    for (int i = 0; scene && i < scene->special_count; i++)
        if (scene->specials[i].name)
            edAddChoice(instances, i, edobj_instance_type == i, ChooseInstance, scene->specials[i].name);
}

// Anim Properties.

static void ChangeAnimSpeed(EDUIMENU *, EDUIITEM *item, unsigned int)
{
    if (ObjectPathData *path = Selected()) {
        path->anim_speed = SliderValue(item);
        // Playback uses a copy of the speed in the instance's animation state, which the
        // conversion renews. The pause and oscillate callbacks convert for the same reason.
        Convert();
    }
}

static void ChangeAnimPause(EDUIMENU *, EDUIITEM *item, unsigned int)
{
    if (ObjectPathData *path = Selected()) {
        path->anim_pause = SliderValue(item);
        Convert();
    }
}

static void ChangeStartOffset(EDUIMENU *, EDUIITEM *item, unsigned int)
{
    // No conversion follows, because the conversion does not use the start offset.
    if (ObjectPathData *path = Selected())
        path->start_offset = (int)SliderValue(item);
}

static void ToggleOscillate(EDUIMENU *, EDUIITEM *item, unsigned int)
{
    if (ObjectPathData *path = Selected()) {
        path->oscillate = item->state;
        Convert();
    }
}

static void OpenSwitchMenu(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    if (Animated())
        edOpenSwitchMenu(&edobj_menus, menu);
}

static void OpenAnimMenu(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    // An animated object is also a selected one, so the path below cannot be null.
    if (!Animated())
        return;
    const ObjectPathData *path = Selected();
    EDUIMENU *anim = edSubMenu(menu, &edobj_animprop_menu, 180, 250, DropOwn, "Anim Properties");
    const unsigned int *colours = edui_standard_colours;
    edAdd(anim, eduiItemSliderCreate(0, colours, 0, ChangeAnimSpeed, "Anim Speed", 0.0f, 0.1f, path->anim_speed));
    edAdd(anim, eduiItemSliderCreate(0, colours, 0, ChangeAnimPause, "Anim Pause", 0.0f, 10.0f, path->anim_pause));
    edAdd(anim, eduiItemSliderCreateInt(0, colours, 0, ChangeStartOffset, 0, 20, path->start_offset, "Start Offset"));
    edAdd(anim, eduiItemSelCreate(0, colours, 0, 0, OpenSwitchMenu, "Switch Menu..."));
    // Only bit 0 is shown, the bit that turns ping-pong playback on. Toggling replaces the whole
    // value with the item's state.
    edAdd(anim, eduiItemToggleCreate(0, colours, path->oscillate & 1, 0, ToggleOscillate, "Oscillate"));
}

// Waypoint Properties.

static void ChangeWaypointSpeed(EDUIMENU *, EDUIITEM *item, unsigned int)
{
    int j = Waypoint();
    if (j == -1)
        return;
    // This speed scales the curve's slope at the waypoint. It does not change when the object
    // arrives, which the segment times decide.
    ObjectPath[edobj_nearest].wp_speed[j] = SliderValue(item);
    Convert();
}

// The item's value names the axis: 0 x, 1 y, 2 z.
static void ChangeWaypointRotation(EDUIMENU *, EDUIITEM *item, unsigned int)
{
    int j = Waypoint();
    if (j == -1)
        return;
    KHVEC &rotation = ObjectPath[edobj_nearest].wp_rot[j];
    // The index comes from the item's value, which OpenWaypointMenu sets to 0, 1 or 2.
    float *axes[3] = {&rotation.x, &rotation.y, &rotation.z};
    *axes[item->user] = SliderValue(item) * RADIANS;
    Convert();
}

// The path's times stay within one animation chunk: the slider reaches only
// what the other segments leave.
static void ChangeWaypointTime(EDUIMENU *, EDUIITEM *item, unsigned int)
{
    int j = Waypoint();
    if (j == -1)
        return;
    ObjectPathData *path = &ObjectPath[edobj_nearest];
    int time = (int)SliderValue(item);
    // Moves the total by the difference instead of summing again: a total of 20 with a segment
    // going from 5 to 8 becomes 23. The old time must still be in place here.
    path->total_time += time - path->wp_time[j];
    path->wp_time[j] = time;
    Convert();
}

static void OpenWaypointMenu(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    int j = Waypoint();
    if (j == -1)
        return;
    const ObjectPathData *path = Selected();
    EDUIMENU *waypoint = edSubMenu(menu, &edobj_wayprop_menu, 180, 300, DropOwn, "Waypoint Properties");
    const unsigned int *colours = edui_standard_colours;
    edAdd(waypoint, eduiItemSliderCreate(0, colours, 0, ChangeWaypointSpeed, "Speed", 0.0f, 1.0f, path->wp_speed[j]));
    const char *labels[3] = {"X Rot", "Y Rot", "Z Rot"};
    const float radians[3] = {path->wp_rot[j].x, path->wp_rot[j].y, path->wp_rot[j].z};
    for (int axis = 0; axis < 3; axis++) {
        // The range covers several full turns because rotations are interpolated as plain numbers:
        // 0 to 720 degrees between two waypoints is two turns, not a standstill.
        EDUIITEM *rotation = edAdd(waypoint, eduiItemSliderCreate(axis, colours, 0, ChangeWaypointRotation,
                                                                  labels[axis], -1440.0f, 2880.0f,
                                                                  radians[axis] * DEGREES));
        if (rotation) {
            eduiItemSliderSetFmt(rotation, "(%1.01f)");
            eduiItemSliderSetGranularity(rotation, 0.1f);
        }
    }
    // The last waypoint starts no segment, so it gets no time slider.
    if (j < path->waypoint_count - 1) {
        // The other segments use total_time less this one, and the sum may reach 31. With a total
        // of 20 and a segment of 5, longest is 5 + 31 - 20 = 16, and the slider is given 1 and 15.
        // With no room left the second number is 0.
        int longest = path->wp_time[j] + 31 - path->total_time;
        edAdd(waypoint, eduiItemSliderCreateInt(0, colours, 0, ChangeWaypointTime, 1, longest > 1 ? longest - 1 : 0,
                                                path->wp_time[j], "Time to next WP"));
    }
}

// Attached Particles.

static void OpenParticleTypeMenu(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    edOpenParticleTypeMenu(&edobj_menus, menu);
}

static void OpenEmitterMenu(EDUIMENU *menu, EDUIITEM *, unsigned int) { edOpenEmitterMenu(&edobj_menus, menu); }

static void OpenParticleMenu(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    const ObjectPathData *path = Selected();
    if (!path)
        return;
    EDUIMENU *particles = edSubMenu(menu, &edobj_particle_menu, 250, 300, DropOwn, "Attached Particles");
    const unsigned int *colours = edui_standard_colours;
    edAdd(particles, eduiItemSelCreate(0, colours, 0, 0, OpenParticleTypeMenu, "Particle Type..."));
    // The settings act on an existing emitter, so the entry appears only while one is selected.
    // The effect type can be chosen before there is any.
    if (edobj_nearest_particle >= 0 && edobj_nearest_particle < path->particle_count)
        edAdd(particles, eduiItemSelCreate(0, colours, 0, 0, OpenEmitterMenu, "Current Particle Settings..."));
}

// The object file.

static void SaveObjects(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    char name[FILE_NAME_BYTES];
    // If no file name can be made, the save is not tried and the failure is reported.
    bool saved = edbitsFileName(name, sizeof name, "%s\\Objects.dat", "%s.obj") && edobjFileSaveObjects(name);
    edReport(menu, saved ? "Saved OK" : "File Save Error", saved);
}

// A missing or empty file loads nothing, which is no error; a file that is
// there and cannot be read is one.
static void LoadObjects(EDUIMENU *menu, EDUIITEM *, unsigned int)
{
    // Destroying comes before the reset, which wipes the markers that tell the used slots. Both
    // come before the file is looked at, so after a failed or empty load the previous objects are
    // gone.
    edobjObjectDestroyAll(); // their platforms leave the collision world too
    edobjObjectReset();
    char name[FILE_NAME_BYTES];
    bool loaded = edbitsFileName(name, sizeof name, "%s\\Objects.dat", "%s.obj") &&
                  (KhFileSize(name) <= 0 || edobjFileLoadObjects(name));
    edReport(menu, loaded ? "Loaded OK" : "File Load Error", loaded);
}

static void ResetAnims(EDUIMENU *, EDUIITEM *, unsigned int) { edobjResetAnimsToZero(); }

// Turning snapping on takes the camera's place as the grid's origin; turning
// it off puts the fly camera where the snapped cursor stood.
static void ToggleSnap(int *snap, const EDUIITEM *item)
{
    *snap = item->state;
    // Both toggles share one origin, so turning on the second replaces the origin the first one
    // took.
    if (*snap)
        edobj_snap_vec = edobj_cam_pos;
    else
        edcamSetPos(&edobj_cam_pos);
}

static void ToggleSnapY(EDUIMENU *, EDUIITEM *item, unsigned int) { ToggleSnap(&edobj_snap_y, item); }

static void ToggleSnapXZ(EDUIMENU *, EDUIITEM *item, unsigned int) { ToggleSnap(&edobj_snap_xz, item); }

// Borrowed pointers into the options menu, which owns the items. Either is null if its item could
// not be made.
static EDUIITEM *snap_items[2]; // Snap Y and Snap XZ

// Clears the flags and the displayed states directly. ToggleSnap does not run, so the fly camera
// is not moved.
void edobjSnapOff(void)
{
    edobj_snap_y = edobj_snap_xz = 0;
    for (EDUIITEM *item : snap_items)
        if (item)
            item->state = 0;
}

void edobjBuildOptionsMenu(void)
{
    // The old menu goes first, as the slot holds a single one. Entries are added whatever is
    // selected, because each opener checks the selection itself.
    edDropMenu(&edobj_options_menu);
    EDUIMENU *menu = eduiMenuCreate(70, 70, 220, 300, ed_fnt, CloseChain, "Options");
    edobj_options_menu = menu;
    const unsigned int *colours = edui_standard_colours;
    edAdd(menu, eduiItemSelCreate(0, colours, 0, 0, OpenInstanceMenu, "Instance Select"));
    edAdd(menu, eduiItemSelCreate(0, colours, 0, 0, OpenAnimMenu, "Anim Properties..."));
    edAdd(menu, eduiItemSelCreate(0, colours, 0, 0, OpenWaypointMenu, "Waypoint Properties..."));
    edAdd(menu, eduiItemSelCreate(0, colours, 0, 0, OpenParticleMenu, "Attached Particles..."));
    edAdd(menu, eduiItemSelCreate(0, colours, 0, 0, SaveObjects, "Save Objects"));
    edAdd(menu, eduiItemSelCreate(0, colours, 0, 0, LoadObjects, "Load Objects"));
    edAdd(menu, eduiItemSelCreate(0, colours, 0, 0, ResetAnims, "Reset Anims"));
    // Both pointers are assigned on every build, even to null after a failure, so they do not keep
    // pointing into the menu dropped above.
    snap_items[0] = edAdd(menu, eduiItemToggleCreate(0, colours, 0, 0, ToggleSnapY, "Snap Y"));
    snap_items[1] = edAdd(menu, eduiItemToggleCreate(0, colours, 0, 0, ToggleSnapXZ, "Snap XZ"));
}
