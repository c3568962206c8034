// What the vehicles share: the per-step and drawing dispatch by vehicle
// kind, the drawing of a vehicle that is only a character model, small
// float routines in degrees and units with half-life easing, and debug
// drawing for tuning them.
#pragma once

#include "demogame/creature.h"

typedef struct KHPAD KHPAD;

// Vehicle steps run at a fixed rate whatever the frame rate.
static const float VEHICLE_DT = 1.0f / 60.0f;

extern int VehicleDebugDraw; // 0: the debug routines draw nothing

// One update step of the player's vehicle; never for the gyro-copter,
// whose rider keeps its own movement.
void MoveVehicle(Creature *c, KHPAD *pad);
void DrawVehicle(Creature *c);
// Leaves the rider's matrix in mTEMP.
void DrawVehicleCharacterModel(Creature *c, int character);
void DrawExtraCreatures(void);
void InitVehicle(void); // clears the level loop's vehicle flags

// Debug drawing through the renderer's debug lines.
void DrawSphere(const KHVEC *centre, float radius, float f); // heights scaled by f
void DrawCross(const KHVEC *at, float size, unsigned int colour);
void DrawLine(const KHVEC *from, const KHVEC *to, unsigned int colour);
void PrintVec(int row, const KHVEC *v);

// The step fraction of a half-life h: 1 - 1/2^(dt/h), 1 for h = 0.
float HalfLifeFraction(float h, float dt);
void SeekHalfLife(float *value, float target, float h, float dt);
void SeekHalfLifeNUVEC(KHVEC *value, const KHVEC *target, float h, float dt);
void SeekAngHalfLife360f(float *degrees, float target, float h, float dt);
float Rationalise360f(float degrees); // into [-180, 180)
void ApplyFriction(float *value, float friction, float dt); // towards 0, never past it
float Sin360f(float degrees);
float Cos360f(float degrees);
// Degrees to a 16-bit engine angle; any float, NaN included, gives one.
int DegreesToAngle(float degrees);
float frand(void); // [0, 1) from the game's standard generator
float fsign(float x);
float DotProduct(const KHVEC *a, const KHVEC *b);
void CrossProduct(KHVEC *out, const KHVEC *a, const KHVEC *b);

// The movement stick turned by the game camera: the push beyond dead,
// scaled to reach 1 over range, and its heading in degrees; -1 and the
// heading untouched inside the dead zone or without a pad.
float VehicleStick(const KHPAD *pad, float dead, float range, float *heading);

// A stand-alone model record: 0 when the character has no model loaded.
int MyInitModel(Creature *record, int character, int action);
void MyDrawModel(Creature *record, const KHMTX *matrix);
