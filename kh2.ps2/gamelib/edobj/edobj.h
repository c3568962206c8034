// Scene objects: up to 64 specials of the world scene turned into extra
// animated objects that follow a path of up to 8 waypoints as moving
// platforms, started by a switch, the player's distance or the player
// standing on them, with particle emitters and positional sound triggers.
// Read from the level's ".obj" file.
#pragma once

#include "gamelib/debris/debris.h"
#include "kh3d/khanim.h"
#include "kh3d/khgscn.h"
#include "khcore/khfile.h"
#include "khmath/khmtx.h"

enum {
    EDOBJ_OBJECTS = 64,
    EDOBJ_WAYPOINTS = 8,
    EDOBJ_EMITTERS = 8,
    EDOBJ_SOUNDS = 8,
    EDOBJ_SPECIAL_NAME_BYTES = 20, // as stored; matched on the first 19
    EDOBJ_FILE_VERSION = 10,
    EDOBJ_MAX_PATH_FRAMES = 31, // every key within one 32-frame chunk
};

// Switch types, each update before the animation advances.
enum {
    EDOBJ_SWITCH_NONE,
    EDOBJ_SWITCH,
    EDOBJ_SWITCH_ONE_CYCLE,
    EDOBJ_SWITCH_CONTINUOUS,
    EDOBJ_PROXIMITY,
    EDOBJ_PROXIMITY_ONE_CYCLE,
    EDOBJ_PROXIMITY_CONTINUOUS,
    EDOBJ_TERRAIN,
    EDOBJ_TERRAIN_ONE_CYCLE,
    EDOBJ_TERRAIN_CONTINUOUS,
};

#define EDOBJ_DRAW_CUTOFF 40.0f
#define EDOBJ_TERRAIN_HOLD 10.0f // frames a "Terrain" object plays on after a contact

typedef struct ObjectPathData {
    int special; // into the registered scene's specials; -1 marks a free slot
    float anim_speed;
    int oscillate;
    int loop;
    float anim_pause;
    int waypoint_count;
    int total_time;
    int particle_count;
    int sound_count;
    int start_offset;
    int platform; // moving-platform slot, -1 none
    KHVEC wp_pos[EDOBJ_WAYPOINTS];
    float wp_speed[EDOBJ_WAYPOINTS];
    KHVEC wp_rot[EDOBJ_WAYPOINTS]; // radians
    int wp_time[EDOBJ_WAYPOINTS];  // frames to the next waypoint; 0 for the last
    int switch_type;
    int switch_id; // into object_switches, -1 none
    float switch_var;
    float switch_delay;
    char particle_name[EDOBJ_EMITTERS][DEB_NAME_BYTES];
    int particle_type[EDOBJ_EMITTERS]; // -1 until looked up by name
    int particle_rate[EDOBJ_EMITTERS]; // > 0 shots a frame; < 0 one shot every -rate frames
    int particle_switch[EDOBJ_EMITTERS]; // non-zero: only while the animation plays
    KHVEC particle_offset[EDOBJ_EMITTERS];
    float prev_time;
    int sfx_id[EDOBJ_SOUNDS]; // a row of the sound-effect table, -1 none
    float sfx_trigger[EDOBJ_SOUNDS]; // >= 0 the animation time; < 0 every -trigger frames
    KHVEC sfx_offset[EDOBJ_SOUNDS];
} ObjectPathData;

extern ObjectPathData ObjectPath[EDOBJ_OBJECTS];
extern KHINSTANCE ObjectInstance[EDOBJ_OBJECTS];
extern KHINSTANIM ObjectInstAnim[EDOBJ_OBJECTS];
extern KHANIMDATA *ObjectAnim[EDOBJ_OBJECTS];
extern KHGSCENE *edobj_base_scene;
extern int edobj_next_instance;
// The object editor's modes and selection: off and none in play.
extern int edobj_waypoint_mode, edobj_copy_mode, edobj_particle_mode;
extern int edobj_nearest;

void edobjRegisterBaseScene(KHGSCENE *scene);
void edobjObjectReset(void);
int edobjFileLoadObjects(const char *name); // 1 read; 0 unreadable, damaged or too new
int edobjFileSaveObjects(const char *name); // 1 written, 0 not opened
int edobjLookupInstance(const char *name);  // special index, -1 none
int edobjLookupInstanceIndex(int special);  // instance index, -1 none
void edobjConvertPathToAnim(int slot);

void edobjUpdateObjects(float step);
void edobjRenderObjects(KHGSCENE *scene);
void edobjResetAnimsToZero(void);
float edobjPlayerObjectDistance(int slot);
int edobjRenderCutoffTest(const KHVEC *point);

// Shared with the animation parameters, whose specials and emitters work
// the same way.

// The first special of the scene whose name equals name in its first 19
// characters; -1 when none or no scene.
int edobjFindSpecial(const KHGSCENE *scene, const char *name);
// The special's name cut or zero-padded to the file's 20 bytes.
void edobjWriteSpecialName(KHFILE file, const KHGSCENE *scene, int special);
// One 36-byte emitter record: name, rate, switch, offset.
void edobjReadEmitter(KHFILE file, char *name, int *rate, int *on_switch, KHVEC *offset);
void edobjWriteEmitter(KHFILE file, const char *name, int rate, int on_switch, const KHVEC *offset);
enum { EDOBJ_EMITTER_BYTES = 36 };

// An emitter's part of one whole frame: a pending look-up by name, or the
// burst its rate asks for at offset through m, unless it waits for an
// animation that does not play. counter is the module's frame counter plus
// the frame's index.
typedef struct ObjectEmitter {
    const char *name;
    int *type;
    int rate;
    int on_switch;
    const KHVEC *offset;
} ObjectEmitter;
void edobjEmitterFrame(const ObjectEmitter *emitter, const KHMTX *m, int counter, bool playing);
