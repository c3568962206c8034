// The editors' fly camera: the sticks move it over the ground and turn it,
// the pressure buttons raise, lower and zoom it; it keeps its position
// snapped to a grid for placing things.
#pragma once

#include "khmath/khvec.h"

typedef struct KHPAD KHPAD;

// Which adjustments are on.
enum {
    EDCAM_SIDEWAYS = 1,
    EDCAM_VERTICAL = 2,
    EDCAM_FORWARD = 4,
    EDCAM_PITCH = 8,
    EDCAM_YAW = 16,
    EDCAM_DISTANCE = 32,
};

typedef struct EDCAM {
    KHVEC position; // the point looked at
    int pitch;      // 16-bit angle units, kept within -0x4000 to 0x4000
    int yaw;
    float distance; // along the view axis; at most -nearest_distance
    KHVEC snap_origin, snap_grid, snapped_position;
    int snapped_pitch, snapped_yaw; // as last set; no move changes them
    float rise_speed, move_speed, sink_speed;
    int pitch_speed, yaw_speed; // angle units per unit of stick deflection
    float distance_speed, nearest_distance;
    int freedom;
} EDCAM;

extern EDCAM gp_cam;
extern EDCAM *ed_cam;

void edcamMove(KHPAD *pad); // one frame of flying, only with a valid reading
void edcamSet(void);        // the camera's matrix becomes the editor camera
void edcamSetSpeed(float rise, float move, float sink, float distance);
void edcamSetAdjustFreedom(int sideways, int vertical, int forward, int pitch, int yaw, int distance);
void edcamSetPos(const KHVEC *position);
void edcamSetAng(int pitch, int yaw);
void edcamSetPosAng(const KHVEC *position, int pitch, int yaw);
void edcamSetDist(float distance);
float edcamGetDist(void);
// Null outputs are skipped.
void edcamGetPosAng(KHVEC *position, int *pitch, int *yaw);
void edcamGetPosAngSnap(KHVEC *position, int *pitch, int *yaw);
EDCAM *edcamGetPosPointer(void); // its position comes first
