// Stand-ins for what other parts of the game and of the engine will bring:
// do-nothing functions of the names and signatures their callers here use,
// and the globals of those parts that code here reads. Each part, when it
// lands, takes its names out of this file.
#pragma once

#include "kh3d/khgscn.h"
#include "khmath/khmtx.h"

typedef struct Creature Creature;
typedef struct GameObject GameObject;
typedef struct MaskData MaskData;
typedef struct KHPAD KHPAD;

// Masks
void UpdateMask(MaskData *mask, GameObject *body);
void ResetMaskFeathers(void);
void UpdateMaskFeathers(void);
void DrawMaskFeathers(void);
void AnimateMask(MaskData *mask);
void MakeCutMaskMatrix(MaskData *mask, float scale);
void DrawMask(MaskData *mask);
extern KHVEC vNEWMASK; // where the last mask crate stood
void NewMask(MaskData *mask, KHVEC *pos);
void LoseMask(GameObject *body);
void AddMaskFeathers(MaskData *mask);

// Effects: explosions, debris, chases, parallax
void UpdateKabooms(void);
void AddKaboom(int type, KHVEC *at, float radius);
void ResetKabooms(void);
void DrawKabooms(void);
void InitChases(void);
void ResetChases(void);
void UpdateChases(void);
void DrawChases(int render);

// AI: the placements' set-up and the creatures' scripts
void InitAI(void);
void ResetAI(void);
void MoveCreature(Creature *c);

// Glider, blimps and tornadoes
void MoveGlider(Creature *c, KHPAD *pad);
void DrawGlider(Creature *c);
int GetGliderHealthPercentage(void);
void AddGliderHitPoints(void);
int GetMaxHovaBlimp(void);
int GetCurrentHovaBlimp(void);

// Vehicles and the flying levels
typedef struct GameCamera GameCamera;
void GliderCam(GameCamera *camera);
void ProcessGliderLevel(KHPAD *pad);
void FarmReset(void);
extern int AlreadyInitLevel; // the fire-fly start has run
void DrawFarmLevelExtra(void);
