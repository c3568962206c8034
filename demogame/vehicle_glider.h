// The hang glider of the two flying levels: stick control, the gun and
// barrel rolls, the flight model, damage, the wreck and its life loss,
// damage smoke, the chase camera and the drawing.
#pragma once

#include "demogame/creature.h"

typedef struct KHPAD KHPAD;
typedef struct GameCamera GameCamera;

enum {
    GLIDER_SMOKE_SLOTS = 16,
    GLIDER_AIM_HISTORY = 30, // frames: the enemy aims half a second ahead of where the glider was
    GLIDER_NO_POI = 127,     // a smoke slot without a point of interest
    GLIDER_FULL_HEALTH = 100,
};

typedef struct Glider {
    Creature *creature; // the rider
    int wreck;          // 0 flying; after the impact, frames to the next explosion
    KHVEC pos;
    KHVEC vel; // world space, units per second
    float pitch; // degrees; positive climbs
    float roll;  // degrees; positive turns towards increasing yaw
    float target_pitch;
    float target_roll;
    float yaw; // degrees; the glider flies along its local -Z
    float stick_x, stick_y; // shaped, -1 to 1
    int roll_state;         // barrel roll, -3 to 3, 0 none
    float roll_speed;       // degrees per frame
    float drift;            // sideways during a barrel roll, units per second
    int dead;               // health ran out: spiralling down
    float spiral_dir;       // -1 or 1 once the spiral started
    float fire_wait;        // seconds
    float smoke;            // seconds of damage smoke left
    int carried;            // under the zeppelin: no input, no gun, no integration
    int returning;          // turning until it faces the arena centre
    int health;             // 0 to 100
    signed char smoke_poi[GLIDER_SMOKE_SLOTS]; // GLIDER_NO_POI none
    float smoke_acc[GLIDER_SMOKE_SLOTS];
    int in_wind;     // inside a tornado this frame
    int was_in_wind; // the previous frame
    float stun;      // seconds of a tornado knock left
    float spin;      // degrees per second while stunned
    float wind;      // strength of the tornado last touched
    KHVEC aim_pos;   // the predicted position of 30 frames ago
    KHVEC aim_vel;
    KHVEC pos_hist[GLIDER_AIM_HISTORY];
    KHVEC vel_hist[GLIDER_AIM_HISTORY];
    int hist_index;
    float speed;        // along local Z, negative forward
    float target_speed;
} Glider;

extern Glider PlayerGlider;

// Each flying level's reset sets these.
extern float Level_GliderSpeed, Level_GliderFloor, Level_GliderCeiling, Level_GliderCurrentCeiling;
extern float Level_GliderRadius, Level_GliderCentreX, Level_GliderCentreZ;
extern float Level_DeadTime; // smoke seconds of a dead glider

extern float CameraSeekSpeedAutoPilot; // the camera's half-life while carried
extern KHVEC LastVel;                  // the camera's last movement
extern float VehCamX, VehCamY;         // the camera's pitch and yaw, degrees
extern KHVEC GliderAutoPosition;       // where the carried glider is drawn

void MoveGlider(Creature *c, KHPAD *pad);
void ControlGlider(Glider *g, const KHPAD *pad);
void ProcessGliderMovement(Glider *g, float dt);
void GliderSmoke(Glider *g);
void DrawGlider(Creature *c);
void GliderCam(GameCamera *camera);
void AddGliderHitPoints(void);
int GetGliderHealthPercentage(const Creature *c);
void InitGlider(Glider *g, const KHVEC *pos, float yaw); // pos null: the origin
void DrawGliderDebugStuff(void);
