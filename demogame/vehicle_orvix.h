// The rolling sphere: a ball the stick rolls by tilting the pull of
// gravity, sliding along the collision world, rolling without slipping,
// carried by moving platforms, and leaving a fading track on the ground.
#pragma once

#include "demogame/creature.h"
#include "kh3d/khrndrtrail.h"
#include "khmath/khquat.h"

typedef struct KHPAD KHPAD;

enum { ORVIX_HISTORY = 4, TRAIL_POINTS = 128, TRAIL_FADE_IN = 8 };
static const float ORVIX_RADIUS = 0.65f;
enum { ORVIX_SURFACE_DEADLY = 3 }; // the ground that destroys the ball

typedef struct OrvixData {
    Creature *rider;
    KHVEC pos;
    KHVEC oldpos; // before the last collision pass
    KHVEC newpos; // integrated, before collision
    KHVEC vel;    // units per second
    KHVEC acc;
    float target_heading; // degrees
    float throttle;       // 0 to 1
    KHQUAT orient;
    KHQUAT step_rot; // rolled in this step
    KHQUAT history[ORVIX_HISTORY]; // the last step rotations on the ground, newest first
    KHQUAT orient_copy;
    int hit;
    KHVEC normal; // of the last contact
    int contact;  // bit 0: touched something this step; older steps above
    int platform; // -1 none
    float ground_y;
    int surface; // 3: deadly
    int below;   // the kind of the ground under it, near or not; -1 none
    float run_y; // its centre's height when it last rolled on ground not deadly
} OrvixData;

extern OrvixData PlayerOrvix;
extern int OrvixFrame; // steps since the reset, -1 right after it
extern int OrvixFullPasses; // steps whose collision used every pass

// The track: a ring of edge-point pairs; a gap has p1[0] = KHTRAIL_EMPTY.
extern KHTRAILPOINT trail[TRAIL_POINTS];
extern int trailpt;  // the current entry
extern int trailair; // 1 while the ball is off the ground
extern int IntoTrail; // steps since the ball landed, at most TRAIL_FADE_IN
extern float CurrentIntensity;

void ResetOrvix(Creature *c);
void InitOrvix(Creature *c);
void InitTrail(void);
void MoveOrvix(Creature *c, KHPAD *pad);
void ControlOrvix(OrvixData *ball, const KHPAD *pad);
void ProcessMovementOrvix(OrvixData *ball);
void TerrainOrvix(OrvixData *ball);
int UnembedRayCastOrvix(OrvixData *ball); // 1: the ball is free
// Pushes pos out along dir, up or their mean; 1 when a free place was found.
int TryUnembeddPointDir(KHVEC *pos, const KHVEC *dir, float radius);
int TryUnembeddPointSafe(KHVEC *pos, const KHVEC *safe, float radius);
void AdjustOrvixRotations(OrvixData *ball, const KHVEC *move, const KHVEC *normal, float radius);
void CheckOrvixGround(OrvixData *ball);
void KillOrvixsphere(Creature *c);
void ProcessOrvixTrail(OrvixData *ball);
void SetTrailPos(int index, const KHVEC points[2], int landed);
void FadeOutLastTrail(int index, int n);
void DrawOrvixsphere(Creature *c);
void DrawVehicleTrail(void);
