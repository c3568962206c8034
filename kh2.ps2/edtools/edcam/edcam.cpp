// The editors' fly camera.
#include "edtools/edcam/edcam.h"

#include "edtools/edmain/edmain.h"
#include "edtools/edui/edui.h"
#include "khmath/khmtx.h"
#include "khps2/ps2ctl.h"

#include <cmath>

// Keeps one camera state behind ed_cam: edcamMove applies a pad reading to its distance, angles
// and position, then recomputes the snapped position. edcamSet turns the same state into a matrix
// for the editor shell, so it has to run after a move or a setter for the view to follow. The
// setters store what they are given; the limits on pitch and distance are applied in edcamMove.
enum { STICK_DEAD_ZONE = 32, PITCH_LIMIT = 0x4000 };

EDCAM gp_cam = {
    {0.0f, 0.0f, 0.0f},                     // position
    0, 0, -2.0f,                            // pitch, yaw, distance
    {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, // snap origin and grid
    {0.0f, 0.0f, 0.0f}, 0, 0,               // snapped position and angles
    0.0015625f, 0.0015625f, 0.0015625f,     // rise, move and sink speeds
    2, 2, 0.0078125f, 0.5f,                 // pitch, yaw and distance speeds, nearest distance
    63,                                     // every adjustment free
};
EDCAM *ed_cam = &gp_cam;

static int Stick(const KHPAD *pad, int byte) { return KhPs2ApplyDeadZone(pad->read_data[byte], STICK_DEAD_ZONE); }

static float Pressure(const KHPAD *pad, int byte) { return (float)pad->read_data[byte]; }

// Rounds down to a grid line counted from the origin, also below it: with origin 0.5 and grid 2,
// 3.0 gives 2.5 and 0.0 gives -1.5. The grid must not be zero.
static float Snap(float value, float origin, float grid) { return floorf((value - origin) / grid) * grid + origin; }

void edcamMove(KHPAD *pad)
{
    if (!pad || !(pad->flags & KHPAD_VALID))
        return;
    EDCAM *cam = ed_cam;
    if (cam->freedom & EDCAM_DISTANCE) {
        // The distance is negative, so adding brings the camera nearer. At the default speed a
        // pressure of 128 adds 1.0 and takes -2.0 to -1.0; 255 would reach about -0.008 and is
        // held at -0.5.
        cam->distance += Pressure(pad, EDUI_PRESSURE_R1) * cam->distance_speed;
        cam->distance -= Pressure(pad, EDUI_PRESSURE_R2) * cam->distance_speed;
        if (cam->distance > -cam->nearest_distance)
            cam->distance = -cam->nearest_distance;
    }
    if (cam->freedom & EDCAM_PITCH) {
        cam->pitch -= Stick(pad, EDUI_RIGHT_STICK_Y) * cam->pitch_speed;
        if (cam->pitch > PITCH_LIMIT)
            cam->pitch = PITCH_LIMIT;
    }
    // The lower pitch limit goes with the yaw.
    if (cam->freedom & EDCAM_YAW) {
        if (cam->pitch < -PITCH_LIMIT)
            cam->pitch = -PITCH_LIMIT;
        cam->yaw -= Stick(pad, EDUI_RIGHT_STICK_X) * cam->yaw_speed;
    }
    KHVEC move = {0.0f, 0.0f, 0.0f};
    if (cam->freedom & EDCAM_VERTICAL)
        move.y = Pressure(pad, EDUI_PRESSURE_L1) * cam->rise_speed - Pressure(pad, EDUI_PRESSURE_L2) * cam->sink_speed;
    if (cam->freedom & EDCAM_FORWARD)
        move.z = (float)-Stick(pad, EDUI_LEFT_STICK_Y) * cam->move_speed;
    if (cam->freedom & EDCAM_SIDEWAYS)
        move.x = (float)Stick(pad, EDUI_LEFT_STICK_X) * cam->move_speed;
    // The yaw is already this frame's, so the move follows the new heading. A turn about the Y
    // axis leaves rising and sinking vertical.
    KhVecRotateY(&move, &move, cam->yaw);
    KhVecAdd(&cam->position, &cam->position, &move);
    // Only a move refreshes this; edcamSetPos leaves the earlier snapped position in place.
    cam->snapped_position.x = Snap(cam->position.x, cam->snap_origin.x, cam->snap_grid.x);
    cam->snapped_position.y = Snap(cam->position.y, cam->snap_origin.y, cam->snap_grid.y);
    cam->snapped_position.z = Snap(cam->position.z, cam->snap_origin.z, cam->snap_grid.z);
}

void edcamSet(void)
{
    KHMTX m;
    const KHVEC back = {0.0f, 0.0f, ed_cam->distance};
    // The offset along z is turned about the origin before the position is added, so the camera
    // circles the point looked at. Translating first would swing that point around the world's
    // origin.
    KhMtxSetTranslation(&m, &back);
    KhMtxRotateX(&m, ed_cam->pitch);
    KhMtxRotateY(&m, ed_cam->yaw);
    KhMtxTranslate(&m, &ed_cam->position);
    edmainSetCamera(&m);
}

void edcamSetSpeed(float rise, float move, float sink, float distance)
{
    ed_cam->rise_speed = rise;
    ed_cam->move_speed = move;
    ed_cam->sink_speed = sink;
    ed_cam->distance_speed = distance;
}

void edcamSetAdjustFreedom(int sideways, int vertical, int forward, int pitch, int yaw, int distance)
{
    // Only the lowest bit of an argument counts, so 2 means off. Sideways and yaw alone give 1 +
    // 16 = 17.
    ed_cam->freedom = (sideways & 1) * EDCAM_SIDEWAYS | (vertical & 1) * EDCAM_VERTICAL |
                      (forward & 1) * EDCAM_FORWARD | (pitch & 1) * EDCAM_PITCH | (yaw & 1) * EDCAM_YAW |
                      (distance & 1) * EDCAM_DISTANCE;
}

void edcamSetPos(const KHVEC *position) { ed_cam->position = *position; }

void edcamSetAng(int pitch, int yaw)
{
    ed_cam->pitch = pitch;
    ed_cam->yaw = yaw;
}

void edcamSetPosAng(const KHVEC *position, int pitch, int yaw)
{
    edcamSetPos(position);
    edcamSetAng(pitch, yaw);
}

void edcamSetDist(float distance) { ed_cam->distance = distance; }

float edcamGetDist(void) { return ed_cam->distance; }

static void CopyOut(const KHVEC *from_position, int from_pitch, int from_yaw, KHVEC *position, int *pitch, int *yaw)
{
    if (position)
        *position = *from_position;
    if (pitch)
        *pitch = from_pitch;
    if (yaw)
        *yaw = from_yaw;
}

void edcamGetPosAng(KHVEC *position, int *pitch, int *yaw)
{
    CopyOut(&ed_cam->position, ed_cam->pitch, ed_cam->yaw, position, pitch, yaw);
}

void edcamGetPosAngSnap(KHVEC *position, int *pitch, int *yaw)
{
    CopyOut(&ed_cam->snapped_position, ed_cam->snapped_pitch, ed_cam->snapped_yaw, position, pitch, yaw);
}

EDCAM *edcamGetPosPointer(void) { return ed_cam; }
