// Crate drawing, with balloons, mirrored copies and shadows, and the shard
// bursts of broken crates: updated in the update block, drawn as textured
// quads straight into the crate-explosion material's stream.
#pragma once

#include "khmath/khvec.h"

typedef struct CrateItem CrateItem;
typedef struct KHMTL KHMTL;

enum {
    CRATE_EXPLOSIONS = 16,
    CRATE_SHARD_SLOTS = 36,
    CRATE_SHARDS = 30, // four sides and the top, six each
    CRATE_FACE_SHARDS = 6,
    CRATEEXPLOSIONFRAMES = 60,
};

typedef struct CrateShard {
    int rot[3];  // x, y, z angles
    int spin[3]; // angle steps per update
    KHVEC pos, vel;
    int delay; // frames before the end at which it starts to fade
} CrateShard;

typedef struct CrateExplosion {
    unsigned short frames; // left, 0 free
    unsigned short type;   // of the broken crate, for the tint
    KHVEC lo, hi;          // the crate's free space
    CrateShard shards[CRATE_SHARD_SLOTS];
} CrateExplosion;

extern CrateExplosion BoxExpList[CRATE_EXPLOSIONS];
extern int iBOXEXP; // the record the next burst takes
extern int DRAWCRATESHADOWS;
extern const float uvs[CRATE_FACE_SHARDS][4][2]; // a shard's corners in the face texture

void DrawCrates(void);
void DrawCrate(CrateItem *item);
void AddCrateExplosion(const KHVEC *centre, int type, unsigned short angle, const KHVEC *spacemin,
                       const KHVEC *spacemax);
void UpdateCrateExplosions(void);
void DrawCrateExplosions(void);
void InitCrateExplosions(void);
// corners in strip order; rot turns x, then y, then z; alpha is colour's top byte
void AddQuad3DrotXYZ(const KHVEC *pos, const KHVEC corners[4], KHMTL *material, const int rot[3],
                     const float uv[4][2], unsigned int colour);
