// The platform side of a move. Stand-ins until platform carrying lands:
// no impact is stored, embedded contacts are answered like any other and
// nothing is carried, so the whole pass budget is left.
#include "gamelib/terrain/terrain.h"

void StorePlatImpact(void) {}

int TerrainPlatformEmbedded(KHVEC *, KHVEC *, TerrainImpactInfo *) { return 1; }

int PlatformChecks(KHVEC *, KHVEC *, TerrainImpactInfo *, int budget) { return budget; }
