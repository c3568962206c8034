// Lights: the pool from which the renderer's three directional lights are
// loaded; the off-screen surfaces and materials through which the screen
// effects draw, with their per-frame VRAM and depth images; spot lights.
#pragma once

#include <cstddef>

#include "khmath/khmtx.h"
#include "khmath/khvec.h"

typedef struct KHMTL KHMTL;

typedef struct alignas(16) KHLIGHT {
    int game_words[2];          // the engine never reads them
    float game_colour[3];       // nor this
    float colour[3];            // red, green, blue
    unsigned char spare[32];
    KHMTX mtx;                  // shines along its rotation of (0, 0, -1)
    int spare_words[2];
    int index;                  // the record's place in the pool
    int used;
} KHLIGHT;
static_assert(sizeof(KHLIGHT) == 144 && offsetof(KHLIGHT, mtx) == 64, "the record game code fills");

enum { KHLIGHT_POOL = 8, KHLIGHT_SLOTS = 3, KHLIGHT_SPOTS = 8 };

extern KHLIGHT lights[KHLIGHT_POOL];
// The directional slots: what each holds and the update that filled it.
extern KHVEC ldirs[KHLIGHT_SLOTS], lcols[KHLIGHT_SLOTS];
extern KHLIGHT *assignment[KHLIGHT_SLOTS];
extern int assignment_age[KHLIGHT_SLOTS];
extern int update_count;

void KhLightInit(void);
void KhLightClose(void);
KHLIGHT *KhLightCreate(void); // null when all are taken
// The slots holding it go blank; the renderer keeps its lights until the
// next update.
void KhLightDestroy(KHLIGHT *light);
KHLIGHT *KhLightGetLight(int index); // no range check
// Into its own slot, or the one updated longest ago.
void KhLightUpdate(KHLIGHT *light);

// The light-effect surfaces (texture ids) and their materials. None owns
// VRAM: each frame KhLightFxSetup lays them over three temporary areas.
extern int KhLgtHSurf[16];
extern KHMTL *KhLgtSurf[16];
extern int KhLgtHLightMat[24]; // three 8-bit views per spot
extern KHMTL *KhLgtLightMat[24];
extern int KhLgtHFogMat[3];
extern KHMTL *KhLgtFogMat[3];
extern KHMTL *KhLightZMat, *KhLgtGreyMat, *KhLgtGreyNZMat, *KhLightZBufMat, *KhLightAddMat, *KhLightAddMat2,
    *KhLgtBackBuff, *KhLgtBackAlphaBuff;

// Once per world; a second call makes a second set.
void KhLightMatInit(void);
// Once per frame after the main scene: the areas, the depth copy and the
// depth bytes that the spot and fog passes read.
void KhLightFxSetup(void);

// The light passes' depth rectangles go to rndrstream_3d_u, opened with
// its material and texture forgotten; closed behind them.
void KhLightOpenRectStream(KHMTL *material);
void KhLightCloseRectStream(void);

// Entry v: the index of the highest set bit of v (0 for 0 and 1).
extern const unsigned char KhRndrTopBit[256];

// A glowing sphere drawn in screen space after the main scene.
typedef struct KHLIGHTSPOT {
    KHVEC position; // world space
    float size;     // radius
    unsigned int colour; // red in the low byte; alpha scales the light
    unsigned int flags;  // the disc's blend: 1 and 2 pick their own, others the default
} KHLIGHTSPOT;
static_assert(sizeof(KHLIGHTSPOT) == 24, "six 32-bit words");

extern KHLIGHTSPOT KhLightSpots[KHLIGHT_SPOTS];
extern int KhLightSpotCnt;

// Null when the table is full.
KHLIGHTSPOT *KhLightAddSpot(const KHVEC *position, unsigned int colour, unsigned int flags, float size);
// Draws every spot; unless keep is set the table empties at the end.
void KhLightProcessSpot(int keep);

// Depth fog: the settings, each frame before the world scene, for the fog
// drawn after it (only when far > near); the colour's top byte weighs it
// on the screen, the blur's strength is in its top byte.
extern float KhRndrFogNear, KhRndrFogFar;
extern unsigned int KhRndrFogCol, KhRndrFogBlur;
void KhLightFog(float near, float far, unsigned int colour, int blur, unsigned int hazecolour);
void KhLightFogDraw(int paused);

// Heat haze over the fogged distance (colour 0: off), and shimmer above
// hot spots; both run from the fog draw.
extern unsigned int HazeColour;
void KhLightHaze(int depth, int paused);
void KhLightAddHazePoly(const KHVEC *position, float halfwidth, float height);
void KhLigthSetPolyHazeMat(KHMTL *material, const float *us, const float *vs);
void KhLightPolyHaze(int paused);
