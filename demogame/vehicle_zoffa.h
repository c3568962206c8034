// The glider level's enemy craft: four piloted flying machines that
// patrol the arena, attack and lead-fire at the glider, swerve from
// collisions, spiral down when shot and come back behind the camera or,
// after a while off screen, in front of it.
#pragma once

#include "demogame/creature.h"

enum { ZOFFAS = 4, ZOFFA_START_POINTS = 16, ZOFFA_TELEPORT_SLOTS = 4 };

enum ZoffaState { ZOFFA_INACTIVE, ZOFFA_PATROL, ZOFFA_ATTACK, ZOFFA_EVADE };

// falling: 1 or -1 is the spiral's sense; a collision leaves it to choose.
enum { ZOFFA_FALL_UNCHOSEN = 2 };

typedef struct Zoffa {
    // A whole creature so that the creature animation and drawing run a
    // craft: only its model, animation packet and locators are used.
    Creature body;
    int state; // ZoffaState
    float respawn; // seconds an inactive craft waits
    KHVEC pos;
    KHVEC vel; // units per second
    float pitch; // degrees; positive points the nose down
    float roll;
    float target_pitch;
    float target_yaw;
    float yaw; // the craft moves along its local +Z turned by yaw
    float debug[6]; // shown by the debug text
    float aggro; // seconds the attack lasts without a new reason
    float heading_time, altitude_time;
    float target_alt; // ZOFFA_NO_ALTITUDE: none
    int falling;
    int explode; // blow up this frame
    int hits; // may go negative while falling
    int fire_wait; // frames
    int firing;
    int drawn; // the last drawing's result: nonzero on screen
    int smoke_count, smoke_side;
    float offscreen_time;
    int teleport; // asks TeleportManager for a place in view
    float teleport_lock;
    float speed;
    int approaching; // the glider flies at or across the craft
    int in_cone;
    float dist; // to the glider's aim point
    int shots; // the lowest bit picks the gun
    float since_approach;
    float fire_time; // seconds of continuous firing
    float calm; // seconds of neither attacking nor firing
} Zoffa;

static const float ZOFFA_NO_ALTITUDE = -100.0f;

extern Zoffa EnemyZoffa[ZOFFAS];
extern const int ZoffaPilot[ZOFFAS]; // the pilot's character by record
// {x, y, z, yaw in degrees}
extern float ZoffaStartPoints[ZOFFA_START_POINTS][4];
// Camera space: 60 in front, 5 up and 32 to one side, crossing the view.
extern KHVEC TeleportPos[ZOFFA_TELEPORT_SLOTS];
extern KHVEC TeleportVel[ZOFFA_TELEPORT_SLOTS];
extern int ZoffaTeleportIndx; // the next slot tried
extern int NumZoffasFiring; // this frame
extern int LastNumZoffasFiring; // the previous frame

// A null record takes the first inactive one. Null when none is free, or
// when the pilot's model is not loaded (the record is active all the same).
Zoffa *InitZoffa(Zoffa *z, const float *point);
// One random attempt: a point behind the camera and clear of everything.
const float *FindZoffaRestartPoint(void);
// 1 when point is more than 3 units from the glider and every active craft.
int SafeFromCollisions(const KHVEC *point);
void TeleportManager(void);
void MoveZoffa(Zoffa *z);
void ZoffaSmoke(Zoffa *z);
void DrawZoffa(Zoffa *z);
void DrawZoffaDebugStuff(void);
