// The mask power-up: the player's guardian masks and the hub's four, their
// motion, matrices, animation and drawing, the level rules of gaining and
// losing one, and the feather bursts of a lost mask.
#pragma once

#include "khmath/khmtx.h"

typedef struct GameObject GameObject;

enum { PLAYER_MASKS = 2, CUT_MASKS = 4, MASK_FEATHERS = 4 };

typedef struct MaskData {
    KHMTX matrix, shadow_matrix;
    KHVEC pos, goal;
    float shadow_y; // 2000000.0: no ground
    float anim_time, face_time;
    short char_id;
    short level; // 0 none, 1 and 2 masks, 3 on invincible
    short anim, face_anim;
    unsigned short pitch, yaw, orbit;
    unsigned short surf_xrot, surf_zrot;
    unsigned short wobble[3];
    float look_time, look_span;
    unsigned char look_mode; // 0 where the player looks, 1 at the camera, 2 at the player
    unsigned char mirror;
} MaskData;

// A burst of feathers where a mask was lost, posed once at the loss.
typedef struct MaskFeather {
    KHMTX matrix, shadow_matrix;
    float time, end; // frames of the burst's animation; done at end
    float shadow_y;
} MaskFeather;

extern MaskData Mask[PLAYER_MASKS];
extern MaskData CutMask[CUT_MASKS];
extern MaskFeather MaskFeathers[MASK_FEATHERS];
extern int i_maskfeathers; // the next record of the ring
extern KHVEC vNEWMASK;     // where the last mask crate broke

void NewMask(MaskData *mask, KHVEC *at); // at: where it rises from, null where it is
void LoseMask(GameObject *body);
void UpdateMask(MaskData *mask, GameObject *body);
void AnimateMask(MaskData *mask);
void MakeMaskMatrix(MaskData *mask, KHMTX *matrix, KHMTX *shadow, KHMTX *head, float scale);
void MakeCutMaskMatrix(MaskData *mask, float scale);
void DrawMask(MaskData *mask);
void SetMask(MaskData *mask, int char_id, KHVEC *at);

void AddMaskFeathers(MaskData *mask);
void UpdateMaskFeathers(void);
void DrawMaskFeathers(void);
void ResetMaskFeathers(void);
