// Stand-ins, see pending.h.
#include "demogame/pending.h"

// Glider, blimps and tornadoes
void MoveGlider(Creature *, KHPAD *) {}
void DrawGlider(Creature *) {}
void AddGliderHitPoints(void) {}
int GetMaxHovaBlimp(void) { return 6; }
int GetCurrentHovaBlimp(void) { return 6; }

// Vehicles and the flying levels
void GliderCam(GameCamera *) {}
void ProcessGliderLevel(KHPAD *) {}
void FarmReset(void) {}
int AlreadyInitLevel;
int FarmResetTimer;
KHVEC ZepplinGliderOffset;
void DrawFarmLevelExtra(void) {}
