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

// Glider, blimps and tornadoes
void MoveGlider(Creature *c, KHPAD *pad);
void DrawGlider(Creature *c);
int GetGliderHealthPercentage(void);
void AddGliderHitPoints(void);

// Vehicles and the flying levels
typedef struct GameCamera GameCamera;
void GliderCam(GameCamera *camera);
