// Screen particles: a small pooled list of face-on sprites with position,
// velocity, acceleration and spin, each living a number of updates.
#pragma once

#include "demogame/listman.h"
#include "khmath/khvec.h"

typedef struct KHMTL KHMTL;

typedef struct ParticleType {
    int life;                       // updates
    float half_width, half_height;  // the sprite's sizes
    float uv[4];                    // u_left, v_top, u_right, v_bottom
    int reserved;
    KHMTL *material;
} ParticleType;
static_assert(sizeof(ParticleType) == 36, "the material is the ninth word");

typedef struct Particle {
    KHVEC pos, vel, acc;
    unsigned short angle, spin;
    int life; // updates left
    short handle; // the owner's tag
    const ParticleType *type;
    unsigned char reserved[8];
} Particle;
static_assert(sizeof(Particle) == 60, "the pool's item size");

extern KHLST *particle_pool; // null until InitParticles

void InitParticles(int count);
void CloseParticles(void);
Particle *AddParticle(const KHVEC *pos, const KHVEC *vel, const KHVEC *acc, int angle, int spin, int handle,
                      const ParticleType *type); // null: no pool or no room
void ProcessParticles(void);
void DrawParticles(void);
int DestroyParticlesByHandle(int handle); // how many went
