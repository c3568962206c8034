// The player controller: pad 0 into the player creature's movement once per
// update step, the heroes' moves, and the restart at the start or the last
// checkpoint.
#pragma once

#include "demogame/creature.h"

typedef struct KHPAD KHPAD;

// Per update step; speeds in units per step.
extern float GRAVITY;          // -0.005
extern float TERMINALVELOCITY; // 0.2, the vertical speed limit either way
// What the player hands the movement integrator (MoveLoop) each step.
extern float in_speed, in_s_friction, in_f_friction;
extern int plr_terrain_ok; // 0: the last step found no ground and was undone

// GameObject attack bits, read by the collision and crate code.
enum {
    ATTACK_SPIN = 0x2,
    ATTACK_SLAM = 0x4,
    ATTACK_SUPERSLAM = 0x8, // a slam in the air with the extra moves on
    ATTACK_SLIDE = 0x10,
    ATTACK_FALL = 0x20,
    ATTACK_INVINCIBLE = 0x80, // the mask above level 2
};

// A spin runs until its recovery frames begin.
bool SpinActive(const Creature *c);

// The pad may be null: no motors, no glider stick.
void MovePlayer(Creature *c, KHPAD *pad);
void MoveVROMP(Creature *c, KHPAD *pad);
void MovePELLA(Creature *c, KHPAD *pad);
// full 0 only refreshes the panel.
void ResetPlayer(int full);
