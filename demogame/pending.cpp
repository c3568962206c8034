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
