// The farm level, see vehicle_farm.h.
#include "demogame/vehicle_farm.h"

#include "demogame/camera.h"
#include "demogame/game.h"
#include "demogame/level.h"
#include "demogame/vehicle.h"
#include "demogame/vehicle_bullets.h"
#include "demogame/vehicle_glider.h"
#include "demogame/vehicle_hova.h"
#include "demogame/vehicle_midair.h"
#include "demogame/vehicle_plane.h"
#include "demogame/vehicle_zoffa.h"
#include "gamelib/steptime.h"
#include "khps2/ps2ctl.h"

#include <string.h>

// Runs the farm level: FarmReset puts the glider, enemy craft, bullets, blimps and zeppelin back
// to their starts, and ProcessFarmLevel then advances the level one step per call. A reset is
// called for on the first step and whenever FarmResetTimer, which the glider's wreck also sets,
// counts down to zero. Within a step the reset comes before any movement, and the respawn comes
// after the waits have been counted. The glider itself is moved by MoveGlider.
enum { FARM_LEVEL = 13, FIREFLY_LEVEL = 18 };

KHVEC FarmCameraStart = {50.0f, 75.0f, -140.0f};
KHVEC FarmZepplinStart = {-50.0f, 50.0f, -44.0f};
float FarmZepplinSpeed = 22.0f;
float FarmZepplinTimer = 2.5f;
KHVEC ZepplinGliderOffset;
int FarmResetTimer;
int AlreadyInitFarm;
int AlreadyInitLevel;

void ProcessGliderLevel(KHPAD *pad)
{
    if (Level == FARM_LEVEL)
        ProcessFarmLevel(pad);
    else if (Level == FIREFLY_LEVEL)
        ProcessFireFlyLevel();
}

static void ResetFarmTuning(void)
{
    // Blimps measure their limit from the world origin, so a zero centre gives them and the glider
    // the same middle; with a radius of 140 a blimp's move ends at 125.
    Level_GliderCentreX = Level_GliderCentreZ = 0.0f;
    // GliderCam takes its current place from this translation and eases on from there.
    GameCam.mtx.m[3][0] = FarmCameraStart.x;
    GameCam.mtx.m[3][1] = FarmCameraStart.y;
    GameCam.mtx.m[3][2] = FarmCameraStart.z;
    Level_GliderSpeed = 12.0f;
    Level_GliderFloor = 16.0f;
    Level_GliderCeiling = 66.0f;
    Level_GliderRadius = 140.0f;
    Level_DeadTime = 8.0f;
    FarmResetTimer = 0;
}

static void ResetEnemyZoffas(void)
{
    memset(EnemyZoffa, 0, sizeof EnemyZoffa);
    ZoffaTeleportIndx = 0;
    for (int k = 0; k < ZOFFAS; k++)
        InitZoffa(nullptr, ZoffaStartPoints[k]);
    ZoffaCollisionCounter = 0;
}

static void ResetHovaBlimps(void)
{
    // InitHova takes the first inactive blimp, so without the clearing blimps still in flight
    // would keep their slots and the new starts would go unplaced.
    memset(HovaBlimp, 0, sizeof HovaBlimp);
    memset(TornadoList, 0, sizeof TornadoList);
    for (const KHVEC &start : HovaStartPoints)
        InitHova(&start, 0.0f);
}

// A reset while another level or mode is on its way would be undone by
// that change's own reset.
void FarmReset(void)
{
    if (new_level != -1 || new_mode != -1)
        return;
    ResetFarmTuning();
    InitGlider(&PlayerGlider, nullptr, 0.0f); // carried by the zeppelin
    ResetEnemyZoffas();
    ResetFarmBullets();
    ResetHovaBlimps();
    InitPlane(&FarmZepplinStart, FarmZepplinSpeed, FarmZepplinTimer);
    ResetGameCameras(&GameCam, 1);
    ResetTimeTrial();
}

static int ActiveZoffas(void)
{
    int count = 0;
    for (const Zoffa &zoffa : EnemyZoffa)
        count += zoffa.state != ZOFFA_INACTIVE;
    return count;
}

// One try a step for the first craft whose wait is over; a refused point
// is simply tried again with a new one on a later step.
static void RespawnZoffa(void)
{
    if (ActiveZoffas() >= ZOFFAS)
        return;
    for (Zoffa &zoffa : EnemyZoffa) {
        if (zoffa.state != ZOFFA_INACTIVE || zoffa.respawn != 0.0f)
            continue;
        if (const float *point = FindZoffaRestartPoint())
            InitZoffa(&zoffa, point);
        // Ends after the first craft that is due, placed or not, so at most one comes back in a
        // step.
        return;
    }
}

void ProcessFarmLevel(KHPAD *pad)
{
    // A timer of 1 runs out at the decrement below, so the reset comes in this same step; a
    // countdown already running is left alone.
    if (VehicleDebugDraw && pad && (pad->buttons_pressed & KHPAD_SQUARE) && FarmResetTimer == 0)
        FarmResetTimer = 1;
    if (!AlreadyInitFarm) {
        AlreadyInitFarm = 1;
        FarmReset();
    }
    if (FarmResetTimer != 0 && --FarmResetTimer == 0)
        FarmReset();
    TeleportManager();
    LastNumZoffasFiring = NumZoffasFiring;
    NumZoffasFiring = 0;
    for (Zoffa &zoffa : EnemyZoffa) {
        if (zoffa.state != ZOFFA_INACTIVE)
            MoveZoffa(&zoffa);
        else if (!PlayerGlider.carried) // the wait starts with the release
            zoffa.respawn = StepTimeCountDown(zoffa.respawn, VEHICLE_DT);
    }
    RespawnZoffa();
    ProcessAllHovaBlimps();
    CheckFarmCollisions();
    CheckForPotentialMidAirCollisions();
    MovePlane(&PlayerPlane);
    ProcessFarmBullets();
}

void DrawFarmLevelExtra(void)
{
    for (Zoffa &zoffa : EnemyZoffa)
        if (zoffa.state != ZOFFA_INACTIVE)
            DrawZoffa(&zoffa);
    DrawPlane(&PlayerPlane);
    // Also advances the three-frame cycle of the tornado effects, so it belongs once in each
    // frame.
    DrawAllHovaBlimps();
    DrawFarmBullets();
}
