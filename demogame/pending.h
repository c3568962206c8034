// Stand-ins for what other parts of the game and of the engine will bring:
// do-nothing functions of the names and signatures their callers here use,
// and the globals of those parts that code here reads. Each part, when it
// lands, takes its names out of this file.
#pragma once

#include "kh3d/khgscn.h"
#include "khmath/khmtx.h"

typedef struct Creature Creature;
typedef struct GameObject GameObject;
typedef struct KHPAD KHPAD;

// Blimps and tornadoes
int GetMaxHovaBlimp(void);
int GetCurrentHovaBlimp(void);

// Vehicles and the flying levels
void ProcessGliderLevel(KHPAD *pad);
void FarmReset(void);
extern int AlreadyInitLevel; // the fire-fly start has run
extern int FarmResetTimer;    // frames until the farm level's delayed reset, 0 none
extern KHVEC ZepplinGliderOffset; // the carried glider's place under the zeppelin
void DrawFarmLevelExtra(void);
