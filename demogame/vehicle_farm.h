// The farm level: the glider carried in by the zeppelin, four enemy craft,
// six blimps to burst; the level's reset, its frame in order, the drawing
// of its actors, and the glider levels' hook in the frame loop.
#pragma once

#include "khmath/khmtx.h"

typedef struct KHPAD KHPAD;

extern KHVEC FarmCameraStart;
extern KHVEC FarmZepplinStart;
extern float FarmZepplinSpeed;
extern float FarmZepplinTimer; // seconds the zeppelin carries the glider
extern KHVEC ZepplinGliderOffset; // of the carried glider from the zeppelin
extern int FarmResetTimer;  // frames until a delayed reset; 0 none
extern int AlreadyInitFarm; // the level has been reset once in this run
extern int AlreadyInitLevel; // the fire-fly start has run

void ProcessGliderLevel(KHPAD *pad);
void FarmReset(void);
void ProcessFarmLevel(KHPAD *pad);
void DrawFarmLevelExtra(void);
