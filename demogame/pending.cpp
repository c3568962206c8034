// Stand-ins, see pending.h.
#include "demogame/pending.h"

// Farm bullets
int AddFarmBullet(const KHMTX *, const KHVEC *, const KHVEC *, int) { return 0; }
int CollideFarmBullets(const KHVEC *, int, int, float, float) { return 0; }
void GliderBulletsHitThings(Glider *) {}
void ResetFarmBullets(void) {}
void ProcessFarmBullets(void) {}
void DrawFarmBullets(void) {}

// Fire-fly start and the zeppelin
void FireFlyReset(void) {}
void MovePlane(Plane *) {}
void InitPlane(const KHVEC *, float, float) {}
void DrawPlane(Plane *) {}

// Enemy craft
Zoffa *InitZoffa(Zoffa *, const float *) { return nullptr; }
const float *FindZoffaRestartPoint(void) { return nullptr; }
void TeleportManager(void) {}
void MoveZoffa(Zoffa *) {}
void DrawZoffa(Zoffa *) {}

// Mid-air collision tests
void CheckFarmCollisions(void) {}
void CheckForPotentialMidAirCollisions(void) {}
