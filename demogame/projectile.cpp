// The projectile ring; see projectile.h.
#include "demogame/projectile.h"

struct Projectile Projectile[PROJECTILES];
int i_projectile;
ProjectileGlowState ProjectileGlow;
