// The mask power-up's records: the player's two and the hub's four. Data
// only until the mask's code lands.
#pragma once

#include "khmath/khmtx.h"

enum { PLAYER_MASKS = 2, CUT_MASKS = 4 };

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

extern MaskData Mask[PLAYER_MASKS];
extern MaskData CutMask[CUT_MASKS];
