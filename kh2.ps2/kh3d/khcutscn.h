// Cut scenes: animated cameras with a list of cuts, static and animated
// instances of geometry objects, and characters placed as actors, all on
// one time line read from a CUTS block file.
#pragma once

#include "kh3d/khcamera.h"
#include "kh3d/khgscn.h"
#include "kh3d/khhgobj.h"

enum { KHCUTSCENE_CAMERAS = 10 };

// KHCUTSCENE flags
enum { KHCUTSCENE_PLAYING = 1, KHCUTSCENE_FINISHED = 2, KHCUTSCENE_RESTART = 4 };

// KHINSTANCE flags of a cut scene
enum { KHCUTSCENE_INST_ANIMATED = 8 };

typedef struct KHCUTCAMERA {
    KHCAMERA *camera;
} KHCUTCAMERA;

typedef struct KHCUTACTOR {
    KHMTX mtx;
    KHHGOBJ *character;
    KHANIMDATA *anim;
    KHANIMDATA *weight_anim;
} KHCUTACTOR;

// The first four fields are laid out as KHHGOBJ's, so that the characters
// can share the cut scene's textures and materials.
typedef struct KHCUTSCENE {
    unsigned short *tex_ids; // of the TST0 block, owned here
    int tex_count;
    KHMTL **mtls;
    int mtl_count;
    float duration; // frames
    char *names;
    KHCUTCAMERA *cameras[KHCUTSCENE_CAMERAS];
    KHANIMDATA *camera_anim; // a set per present camera, in slot order
    float *cut_times;        // increasing
    unsigned char *cut_cameras;
    int gobj_count;
    KHGOBJ **gobjs;
    int inst_count;
    KHINSTANCE *insts;
    KHANIMDATA *inst_anim; // a set per animated instance, in order
    int char_count;
    KHHGOBJ **chars;
    int actor_count;
    KHCUTACTOR *actors;
    float time;
    unsigned int flags;
    unsigned char cut_count, cut_index, cut_camera;
    unsigned char camera_set; // present cameras below cut_camera
} KHCUTSCENE;

// 0 for a missing or damaged file.
KHCUTSCENE *KhCutSceneLoad(const char *name);
KHCUTSCENE *KhCutSceneCreate(void);
void KhCutSceneUpdate(KHCUTSCENE *cutscene, float step);
void KhCutSceneRender(KHCUTSCENE *cutscene, const KHMTX *world);
int KhCutSceneIsFinished(const KHCUTSCENE *cutscene);
void KhCutSceneRestart(KHCUTSCENE *cutscene);
void KhCutSceneDestroy(KHCUTSCENE *cutscene);

// Skinned materials of the characters drawn lit.
void KhSceneSetLightsOnSkinnedMtls(KHCUTSCENE *cutscene);
