// Stand-ins, see pending.h.
#include "demogame/pending.h"

// Blimps and tornadoes
int GetMaxHovaBlimp(void) { return 6; }
int GetCurrentHovaBlimp(void) { return 6; }

// Vehicles and the flying levels
void ProcessGliderLevel(KHPAD *) {}
void FarmReset(void) {}
int AlreadyInitLevel;
int FarmResetTimer;
KHVEC ZepplinGliderOffset;
void DrawFarmLevelExtra(void) {}

// Farm bullets
int AddFarmBullet(const KHMTX *, const KHVEC *, const KHVEC *, int) { return 0; }
int CollideFarmBullets(const KHVEC *, int, int, float, float) { return 0; }
void GliderBulletsHitThings(Glider *) {}
