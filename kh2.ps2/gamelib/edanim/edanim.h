// Animation parameters: per-level behaviour for up to 64 specials of the
// world scene: what starts and stops the special's own animation (a switch,
// the player's distance, forced on or off) and up to eight particle emitters
// that follow it. Read from the level's ".anm" file.
#pragma once

#include "gamelib/debris/debris.h"
#include "khmath/khvec.h"

struct KHGSCENE;

enum {
    EDANIM_PARAMS = 64,
    EDANIM_EMITTERS = 8,
    EDANIM_SPECIAL_NAME_BYTES = 20, // as stored; matched on the first 19
    EDANIM_FILE_VERSION = 1,
};

enum {
    EDANIM_SWITCH_NONE,
    EDANIM_SWITCH,
    EDANIM_SWITCH_ONE_CYCLE,
    EDANIM_SWITCH_CONTINUOUS,
    EDANIM_PROXIMITY,
    EDANIM_PROXIMITY_ONE_CYCLE,
    EDANIM_PROXIMITY_CONTINUOUS,
    EDANIM_TERRAIN,
    EDANIM_TERRAIN_ONE_CYCLE,
    EDANIM_TERRAIN_CONTINUOUS,
    EDANIM_OVERRIDE_NOANIM,
    EDANIM_OVERRIDE_PLAY,
    EDANIM_OVERRIDE_PLAYCONT,
};

typedef struct AnimParam {
    int special; // into the registered scene's specials; -1 marks a free slot
    int particle_count;
    int switch_type;
    int switch_id; // into object_switches, -1 none
    float switch_var; // the proximity types' distance
    float switch_delay; // kept for the editor; nothing at run time reads it
    char particle_name[EDANIM_EMITTERS][DEB_NAME_BYTES];
    int particle_type[EDANIM_EMITTERS]; // -1 until looked up by name
    int particle_rate[EDANIM_EMITTERS]; // > 0 shots a frame; < 0 one shot every -rate frames
    int particle_switch[EDANIM_EMITTERS]; // non-zero: only while the animation plays
    KHVEC particle_offset[EDANIM_EMITTERS]; // from the special, world axes at rest
} AnimParam;

extern AnimParam AnimParams[EDANIM_PARAMS];
extern KHGSCENE *edanim_base_scene;
extern int edanim_next_param;
extern int edanim_particle_mode; // the anim editor's emitter mode; 0 in play
extern int edanim_nearest;           // the anim editor's selected special, -1 none
extern int edanim_nearest_param_id;  // its parameter slot, -1 none

void edanimParamReset(void);
void edanimRegisterBaseScene(KHGSCENE *scene);
int edanimFileLoad(const char *name); // 1 read; 0 unreadable, damaged or too new
int edanimFileSave(const char *name); // 1 written, 0 not opened
void edanimUpdateObjects(float step);
int edanimLookupSpecial(const char *name); // -1 none
int edanimParamCreate(int special);        // slot, -1 when all are used
void edanimParamDestroy(int slot);
float edanimPlayerAnimDistance(int slot);
void edanimParticlePlace(int emitter, const KHVEC *position);
// Where the scene's special stands; false for no such special.
bool edanimSpecialPosition(int special, KHVEC *position);
int edanimFindParam(int special); // the first slot of the special, -1 none
