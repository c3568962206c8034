// The fire-fly start and the zeppelin, see vehicle_plane.h.
#include "demogame/vehicle_plane.h"

#include "demogame/camera.h"
#include "demogame/creature_anim.h"
#include "demogame/sfx.h"
#include "demogame/vehicle.h"
#include "demogame/vehicle_farm.h"
#include "demogame/vehicle_glider.h"
#include "gamelib/steptime.h"
#include "kh3d/khhgobj.h"

#include <cstring>

enum {
    ZEPPELIN = 82, // character id
    SOUND_RELEASE = 58,
};
static const float CARRYING_CEILING = 36.0f;
static const float FLY_OFF_SECONDS = 1.0f;

static const KHVEC FIREFLY_START = {40.32f, 18.65f, 52.09f};
static const KHVEC FIREFLY_CAMERA_OFFSET = {0.0f, 2.0f, 5.0f};

Plane PlayerPlane;
int LevelResetTimer;
int GliderCamHighTimer;

static void SetFireFlyArena(void)
{
    Level_GliderCentreX = FIREFLY_START.x;
    Level_GliderCentreZ = FIREFLY_START.z;
    Level_GliderRadius = 65.0f;
    Level_GliderFloor = 15.0f;
    Level_GliderCeiling = Level_GliderCurrentCeiling = 25.0f;
    Level_GliderSpeed = 8.0f;
    Level_DeadTime = 8.0f;
}

void FireFlyReset(void)
{
    SetFireFlyArena();
    LevelResetTimer = 0;
    InitGlider(&PlayerGlider, &FIREFLY_START, 0.0f);
    PlayerGlider.carried = 0; // no zeppelin on this level
    GliderCamHighTimer = 0;
    KHVEC camera;
    KhVecAdd(&camera, &FIREFLY_START, &FIREFLY_CAMERA_OFFSET);
    GameCam.mtx.m[3][0] = camera.x;
    GameCam.mtx.m[3][1] = camera.y;
    GameCam.mtx.m[3][2] = camera.z;
    GameCam.pos = camera;
    ResetGameCameras(&GameCam, 1);
}

void ProcessFireFlyLevel(void)
{
    if (AlreadyInitLevel)
        return;
    FireFlyReset();
    AlreadyInitLevel = 1;
}

void InitPlane(const KHVEC *position, float speed, float time)
{
    memset(&PlayerPlane, 0, sizeof PlayerPlane);
    PlayerPlane.pos = *position;
    PlayerPlane.vel = {0.0f, 0.0f, -speed};
    PlayerPlane.timer = time;
    PlayerPlane.active = 1;
    PlayerPlane.state = PLANE_CARRYING;
}

static void StepPlaneState(Plane *plane)
{
    switch (plane->state) {
    case PLANE_CARRYING:
        Level_GliderCurrentCeiling = CARRYING_CEILING;
        plane->timer = StepTimeCountDown(plane->timer, VEHICLE_DT);
        if (plane->timer == 0.0f)
            plane->state = PLANE_RELEASE;
        break;
    case PLANE_RELEASE:
        plane->timer = FLY_OFF_SECONDS;
        plane->state = PLANE_FLYING_OFF;
        PlayerGlider.returning = 1;
        GameSfx(SOUND_RELEASE, nullptr);
        break;
    case PLANE_FLYING_OFF:
        plane->timer = StepTimeCountDown(plane->timer, VEHICLE_DT);
        if (plane->timer == 0.0f)
            plane->state = PLANE_GONE;
        break;
    default:
        plane->active = 0;
    }
}

void MovePlane(Plane *plane)
{
    if (!plane->active)
        return;
    int carrying = plane->state == PLANE_CARRYING;
    StepPlaneState(plane);
    KhVecScaleAccum(&plane->pos, &plane->vel, VEHICLE_DT);
    Glider *glider = &PlayerGlider;
    glider->carried = carrying;
    if (!carrying)
        return;
    KhVecAdd(&glider->pos, &plane->pos, &ZepplinGliderOffset);
    GliderAutoPosition = glider->pos;
    glider->pitch = glider->roll = 0.0f;
    glider->vel = plane->vel;
}

void DrawPlane(Plane *plane)
{
    if (!plane->active || CRemap[ZEPPELIN] == -1 || !CModel[CRemap[ZEPPELIN]].obj)
        return;
    const KHVEC scale = {1.0f, 1.0f, 1.0f};
    KhMtxSetScale(&mTEMP, &scale);
    KhMtxTranslate(&mTEMP, &plane->pos);
    KhHGobjRndr(CModel[CRemap[ZEPPELIN]].obj, &mTEMP, 1, nullptr);
}
