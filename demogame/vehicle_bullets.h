// The glider level's guns: two fixed pools of straight-flying bullets, one
// for the player's glider and one for the enemy craft, each with a free stack
// and a dense used list. Every target runs its own hit test against the list
// that can hurt it; the bullets move and age once a frame after the targets.
#pragma once

#include "khmath/khmtx.h"

typedef struct Glider Glider;

enum { FARM_BULLETS = 64, ENEMY_FARM_BULLETS = 100 };

typedef struct Bullet {
    KHVEC vel; // units per frame
    int life;  // frames left
    KHMTX mtx; // orientation and scale; its translation row is the position
} Bullet;

extern Bullet FarmBullet[FARM_BULLETS];
extern Bullet *FreeFarmBulletList[FARM_BULLETS]; // a stack, top at the count - 1
extern int FreeFarmBulletNum;
extern Bullet *UsedFarmBulletList[FARM_BULLETS]; // dense in the first count entries
extern int UsedFarmBulletNum;

extern Bullet EnemyFarmBullet[ENEMY_FARM_BULLETS];
extern Bullet *FreeEnemyFarmBulletList[ENEMY_FARM_BULLETS];
extern int FreeEnemyFarmBulletNum;
extern Bullet *UsedEnemyFarmBulletList[ENEMY_FARM_BULLETS];
extern int UsedEnemyFarmBulletNum;

// Every bullet back on its free stack, free entry i = record i, so the first
// bullet taken is the highest record.
void ResetFarmBullets(void);
// enemy 0: the player's pool. direction in units per second; 1 when a bullet
// was taken.
int AddFarmBullet(const KHMTX *matrix, const KHVEC *position, const KHVEC *direction, int enemy);
// Removes the first bullet of the list that lies in the ellipsoid of
// horizontal radius radius and half-height radius / height_factor; debris
// nonzero also throws a rigid piece. 1 on a hit.
int CollideFarmBullets(const KHVEC *position, int enemy, int debris, float radius, float height_factor);
void ProcessFarmBullets(void);
// The player's bullets on crates, crate balloons and the time-trial clock.
void GliderBulletsHitThings(Glider *glider);
void DrawFarmBullets(void);
Bullet *GrabFarmBullet(int enemy); // null when the pool is empty
void FreeFarmBullet(int index, int enemy); // index into the used list
