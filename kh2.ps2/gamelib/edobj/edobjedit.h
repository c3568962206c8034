// The scene-object editor, a module of the editor shell: the fly camera
// creates, copies, moves and deletes objects of the world scene's specials,
// lays out their waypoints and places their emitters; menus set the rest
// and save or load the object file. Also what the anim editor shares with
// it: the emitter lists, the switch and emitter menus.
#pragma once

#include "edtools/edmain/edmain.h"
#include "edtools/edui/edui.h"
#include "gamelib/debris/debris.h"
#include "khmath/khmtx.h"

typedef struct KHMTL KHMTL;

extern EDDESC edobjdesc;

extern int edobj_nearest_waypoint, edobj_nearest_particle;
extern int edobj_instance_type, edobj_particle_type; // -1 none
extern int edobj_snap_y, edobj_snap_xz;
extern KHVEC edobj_snap_vec;
extern KHVEC edobj_cam_pos;
extern int edobj_cam_ax, edobj_cam_ay;
extern int edobj_count;
extern KHMTX edobj_cursor_matrix;
extern EDUIMENU *edobj_active_menu, *edobj_options_menu, *edobj_instance_menu, *edobj_animprop_menu,
    *edobj_wayprop_menu, *edobj_switch_menu, *edobj_switchtype_menu, *edobj_particle_menu,
    *edobj_particletype_menu, *edobj_localparticle_menu;
extern KHMTL *edobj_mtl, *edobj_mtl_zoff;

void edobjInit(void);
void edobjClose(void);
void edobjEnter(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
int edobjProc(KHPAD *pad, float frame_time);
void edobjRender(void);

int edobjObjectCreate(const KHVEC *position, int special); // slot, -1 none free
int edobjObjectCreateCopy(const KHVEC *position, int source);
void edobjObjectDestroy(int slot);
void edobjObjectDestroyAll(void);
void edobjObjectPlace(int slot, const KHVEC *position);
void edobjWaypointCreate(const KHVEC *position);
void edobjWaypointDestroy(int waypoint);
void edobjWaypointPlace(int waypoint, const KHVEC *position);
void edobjParticleCreate(const KHVEC *position);
void edobjParticleDestroy(int emitter);
void edobjParticlePlace(int emitter, const KHVEC *position);
void edobjDetermineNearestObject(float limit);
void edobjDetermineNearestWaypoint(float limit);
void edobjDetermineNearestParticle(float limit);
void edobjRegisterLevel(const char *name, signed char scheme);
// After a file read: the running editor selects the object at its camera.
void edobjReselect(void);
// Between the module's two files: the Options menu, built anew, and both
// snap switches off with their toggles.
void edobjBuildOptionsMenu(void);
void edobjSnapOff(void);

// What both editors share.

// The colour block of every editor item.

// An emitter list of either editor's records.
typedef struct EdEmitters {
    int *count;
    char (*name)[DEB_NAME_BYTES];
    int *type, *rate, *on_switch;
    KHVEC *offset;
} EdEmitters;
// Appends an emitter of the effect type at offset: not with 8 already or
// no type (-1). Removes emitter j, moving the later ones down.
void edEmitterAdd(const EdEmitters *emitters, int type, const KHVEC *offset);
void edEmitterRemove(const EdEmitters *emitters, int j);

// The emitters' crosses at base plus their offsets, the selected one green
// with its random-start cube.
void edDrawEmitters(const EdEmitters *emitters, const KHVEC *base, int selected, KHMTL *material);

// The nearest of n points to the camera by squared distance: `kept` stays
// when it stands exactly at the camera; else the first point with a limit
// below 0, then any point nearer than the best so far, the best starting at
// the limit. point() is false for an index that is not in use. -1: none.
int edNearest(const KHVEC *camera, float limit, int kept, int n, bool (*point)(int index, KHVEC *at));

// The index step (1 or -1) places after current among n, wrapping; -1 when
// n is 0.
int edStep(int current, int step, int n);

// The switch fields the Switch menus edit, and the emitter fields of the
// Current Particle Settings menus; false without the selection.
typedef struct EdSwitchFields {
    int *type, *id;
    float *delay, *var;
} EdSwitchFields;
typedef struct EdEmitterFields {
    int *rate, *on_switch;
} EdEmitterFields;

// One editor's part in the shared menus.
typedef struct EdMenus {
    EDUIMENU **switch_menu, **switchtype_menu, **particletype_menu, **localparticle_menu;
    int switch_types; // names offered in Switch Type
    bool (*switch_fields)(EdSwitchFields *fields);
    bool (*emitter_fields)(EdEmitterFields *fields);
    int *particle_type; // the editor's effect choice, -1 none
} EdMenus;
extern const char *const ed_switch_type_names[13];

// A sub-menu at (70, 70) attached below parent and moved to its position
// plus (10, 40); cancelling it drops it from whichever of slots holds it.
// Null when no menu could be made.
EDUIMENU *edSubMenu(EDUIMENU *parent, EDUIMENU **slot, int w, int h, EDUICANCEL cancel, const char *title);
// Destroys the menu in *slot, detached from its parent, and clears the slot.
void edDropMenu(EDUIMENU **slot);
// Adds a created item; a failed creation adds nothing.
EDUIITEM *edAdd(EDUIMENU *menu, EDUIITEM *item);
// A check item in group 1, ticked and current when it is the choice.
void edAddChoice(EDUIMENU *menu, int value, bool chosen, EDUISELECT select, const char *text);
void edOpenSwitchMenu(const EdMenus *menus, EDUIMENU *parent);
void edOpenParticleTypeMenu(const EdMenus *menus, EDUIMENU *parent);
void edOpenEmitterMenu(const EdMenus *menus, EDUIMENU *parent);
// A file command's report below the menu.
void edReport(EDUIMENU *menu, const char *text, int success);
