// Screen particles.
#include "demogame/particle.h"

#include "kh3d/khrndr.h"
#include "khmath/khtrig.h"
#include "khps2/asmdma.h"

// Keeps a pool of short-lived face-on sprites. InitParticles must create the pool before
// AddParticle can fill an item; ProcessParticles then moves the live items and frees those whose
// life runs out, while DrawParticles just reads them. The functions share particle_pool and do
// nothing while it is null.
KHLST *particle_pool;

void InitParticles(int count) { particle_pool = KhLstCreate(count, sizeof(Particle)); }

void CloseParticles(void)
{
    if (particle_pool)
        KhLstDestroy(particle_pool);
    // Null again, so that later calls find no pool instead of a destroyed one.
    particle_pool = nullptr;
}

Particle *AddParticle(const KHVEC *pos, const KHVEC *vel, const KHVEC *acc, int angle, int spin, int handle,
                      const ParticleType *type)
{
    Particle *particle = particle_pool ? (Particle *)KhLstAlloc(particle_pool) : nullptr;
    if (!particle)
        return nullptr;
    particle->pos = *pos;
    particle->vel = *vel;
    particle->acc = *acc;
    particle->angle = (unsigned short)angle;
    particle->spin = (unsigned short)spin;
    particle->handle = (short)handle;
    // Only the pointer is kept, and drawing reads through it, so the type must outlive the
    // particle.
    particle->type = type;
    particle->life = type->life;
    return particle;
}

// Each walk takes the next particle before the current one may go.
void ProcessParticles(void)
{
    if (!particle_pool)
        return;
    for (Particle *p = (Particle *)KhLstGetNext(particle_pool, nullptr), *next; p; p = next) {
        next = (Particle *)KhLstGetNext(particle_pool, p);
        // Velocity changes before position, so the acceleration counts in the same update: from
        // rest with an acceleration of 1 the positions run 1, 3, 6.
        KhVecAdd(&p->vel, &p->vel, &p->acc);
        KhVecAdd(&p->pos, &p->pos, &p->vel);
        p->angle = (unsigned short)(p->angle + p->spin);
        // A life of 3 ends at the third call. The test is for exactly zero, so a type's life
        // starts at 1 or more.
        if (--p->life == 0)
            KhLstFree(p);
    }
}

void DrawParticles(void)
{
    if (!particle_pool)
        return;
    // One scratch sprite is refilled for each particle, and released once after the loop.
    KHFACEON *sprite = (KHFACEON *)KhScratchAlloc32(sizeof(KHFACEON));
    for (Particle *p = (Particle *)KhLstGetNext(particle_pool, nullptr); p;
         p = (Particle *)KhLstGetNext(particle_pool, p)) {
        const ParticleType *type = p->type;
        sprite->position[0] = p->pos.x;
        sprite->position[1] = p->pos.y;
        sprite->position[2] = p->pos.z;
        sprite->pad = 0.0f;
        for (int i = 0; i < 4; i++) {
            sprite->uv[i] = type->uv[i];
            sprite->colour[i] = 255;
        }
        sprite->half_width = type->half_width;
        sprite->half_height = type->half_height;
        sprite->sin = KhTrigSin(p->angle);
        sprite->cos = KhTrigCos(p->angle);
        KhRndrFaceOn(sprite, type->material);
    }
    KhScratchRelease();
}

int DestroyParticlesByHandle(int handle)
{
    if (!particle_pool)
        return 0;
    int count = 0;
    for (Particle *p = (Particle *)KhLstGetNext(particle_pool, nullptr), *next; p; p = next) {
        next = (Particle *)KhLstGetNext(particle_pool, p);
        // The stored tag was cut to a short, so a handle outside that range matches nothing.
        if (p->handle == handle) {
            KhLstFree(p);
            count++;
        }
    }
    return count;
}
