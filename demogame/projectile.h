// Projectiles that scripted creatures throw or fire at the player: a ring of
// game objects moved by one of four flight rules, drawn as a scene object or
// a glowing light, killing or de-masking the player on contact.
#pragma once

#include "demogame/creature.h"

enum { PROJECTILES = 8 };

// flight rules; 4 and above fly as PROJECTILE_STRAIGHT
enum {
    PROJECTILE_STRAIGHT = 0, // along vel, harmless
    PROJECTILE_THROWN = 1,   // on the line to where the player stood
    PROJECTILE_SPELL = 2,    // homing, a glowing light
    PROJECTILE_SWORD = 3,    // spinning along its angle
};

// The table and its record share the name; code names the record by its tag.
struct Projectile {
    GameObject obj;
    KHVEC start;  // launch position
    KHVEC target; // the player's position at launch
    signed char kind;
    signed char active;
    short objtab;        // ObjTab row drawn, -1 none; the spell's row draws the glow
    float time, life;    // seconds
    unsigned short spin; // about x, the sword's
};

// The light a spell projectile draws, kept to fade out after it.
typedef struct ProjectileGlowState {
    unsigned short angle;
    float size;
    KHVEC pos;
} ProjectileGlowState;

extern struct Projectile Projectile[PROJECTILES];
extern int i_projectile; // the record the next launch takes
extern ProjectileGlowState ProjectileGlow;

void AddProjectile(const KHVEC *pos, const KHVEC *vel, int kind, unsigned short angle);
void UpdateProjectiles(void);
void DrawProjectiles(void);
void ResetProjectiles(void);
