// The blimps of the farm level and the tornado each one drags beneath it:
// their set-up, drifting and bobbing, the glider's hits that burst them,
// the fading tornado of a burst blimp, and their drawing.
#pragma once

#include "demogame/creature.h"

enum { HOVA_BLIMPS = 6, HOVA_HITS = 10 };

typedef struct Blimp {
    int active;
    Creature body; // model and animation packet only
    KHVEC pos;
    KHVEC home; // where it was set up; the bobbing's reference height
    KHVEC vel;  // units per second
    float yaw;  // degrees; drawn turned by yaw + 180
    int bob_up;
    float bob_over; // how far above home the current rise goes
    int destroyed;  // bursts in its next step
    int hits;
    float wait_time; // seconds of rest before the next move
    float move_time; // seconds left of the current move
    KHVEC target_vel;
} Blimp;

typedef struct Tornado {
    int active;
    KHVEC pos; // the blimp's x and z at the tornado's height
    float strength; // drawing scale, reach and force of the wind
} Tornado;

extern Blimp HovaBlimp[HOVA_BLIMPS];
extern Tornado TornadoList[HOVA_BLIMPS]; // tornado i belongs to blimp i
extern float HovaRad; // horizontal radius of the body's hit ellipsoid
extern float HovaY;   // its vertical half-height in HovaRad units
extern int VehicleFxEmit; // 0, 1, 2: the tornado effects spawn on 0
extern const KHVEC HovaStartPoints[HOVA_BLIMPS]; // where the level sets them up

void InitHova(const KHVEC *pos, float yaw);
void ProcessHovaBlimp(Blimp *blimp);
void ProcessAllHovaBlimps(void);
void DrawAllHovaBlimps(void);
void DrawTornado(Tornado *tornado);
int GetMaxHovaBlimp(void);
int GetCurrentHovaBlimp(void); // blimps not yet burst
Blimp *FindFreeHova(void);
