// Stand-ins, see pending.h.
#include "demogame/pending.h"
#include "demogame/creature.h"

// Effects: debris, chases, parallax
void InitChases(void) {}
void ResetChases(void) {}
void UpdateChases(void) {}
void DrawChases(int) {}

// AI: the placements' set-up and the creatures' scripts
void InitAI(void) {}
void ResetAI(void) {}
void MoveCreature(Creature *) {}

// AI types and projectiles
struct AIType AIType[AI_TYPES];
void AddProjectile(const KHVEC *, const KHVEC *, int, unsigned short) {}

// Crates and projectiles
void ResetProjectiles(void) {}
void UpdateProjectiles(void) {}
void DrawProjectiles(void) {}

// Glider, blimps and tornadoes
void MoveGlider(Creature *, KHPAD *) {}
void DrawGlider(Creature *) {}
int GetGliderHealthPercentage(void) { return 0; }
void AddGliderHitPoints(void) {}
int GetMaxHovaBlimp(void) { return 6; }
int GetCurrentHovaBlimp(void) { return 6; }

// Vehicles and the flying levels
void GliderCam(GameCamera *) {}
void ProcessGliderLevel(KHPAD *) {}
void FarmReset(void) {}
int AlreadyInitLevel;
void DrawFarmLevelExtra(void) {}
