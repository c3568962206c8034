// The farm level's bullet pools.
#include "demogame/vehicle_bullets.h"

Bullet FarmBullet[FARM_BULLETS];
Bullet *FreeFarmBulletList[FARM_BULLETS];
int FreeFarmBulletNum;
Bullet *UsedFarmBulletList[FARM_BULLETS];
int UsedFarmBulletNum;

Bullet EnemyFarmBullet[ENEMY_FARM_BULLETS];
Bullet *FreeEnemyFarmBulletList[ENEMY_FARM_BULLETS];
int FreeEnemyFarmBulletNum;
Bullet *UsedEnemyFarmBulletList[ENEMY_FARM_BULLETS];
int UsedEnemyFarmBulletNum;
