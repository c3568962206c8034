// The level's placed emitters, the effect files that store them with the
// effect types (and their memory-card form), and the upkeep of both tables.
#pragma once

#include "gamelib/debris/debris.h"
#include "khcore/khfile.h"
#include "khmath/khvec.h"

enum {
    EDPP_EMITTERS = 192,
    EDPP_FILE_VERSION = 10, // the version written; readers take 1 to 10
};

typedef struct PlacedEmitter {
    KHVEC position;
    int type; // effect type index
    int key;  // instance, -1 = free slot
    short grav_rot[2]; // draw orientation: z, then y
    short emit_rot[2]; // emit orientation: z, then y
    int start_phase;
    char effect_name[DEB_NAME_BYTES];
    int switch_type;
    int switch_id;
    float switch_value;
} PlacedEmitter;

extern PlacedEmitter edpp_ptls[EDPP_EMITTERS];
extern int edpp_nearest;   // highlighted emitter, -1 none
extern int edpp_nextalloc; // where the search for a free slot starts
extern KHVEC edpp_cam_pos; // the positioner's cursor

// Effect files: list 0 general, 1 level, 2 all. 1 done, 0 failed.
int edppLoadEffects(const char *path, signed char list);
int edppMergeEffects(const char *path, signed char list);
int edppSaveEffects(const char *path, signed char list);
void FileLoadSingleEffectType(EffectType *type, KHFILE file, int version, signed char list);
void MemCardLoadSingleEffectType(EffectType *type, int card_file, int version);
void edppRestartAllEffectsInLevel(void);

// Upkeep.
void ParticleReset(void);
void edppDestroyAllParticles(void);
void edppDestroyAllEffects(void);
void edppRegisterPointerToGameCharLocation(KHVEC *position);
void edppDetermineNearest(float limit); // squared distance; negative: no limit
void TidyAllEffects(void);
void UpdateTotalPtls(EffectType *type);
