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

// Start, finish and checkpoints
extern int bonus_restart;
extern KHVEC *pos_START;                 // null: the level has no start point
extern float SAFEY;                      // the lowest ground, taken where none is found
extern KHGSPLINE *bonus_pCAM;            // the transporter ride's camera path, null none
extern float bonus_time, bonus_duration; // seconds into the ride and its length
void ResetCheckpoint(int rail, int quad, KHVEC *pos);
int AheadOfCheckpoint(int rail, int quad); // 1: restored by a restart
extern int cpRAIL, cpALONG; // -1: no checkpoint set
void CheckFinish(Creature *c);
void InitPositions(void);
void DrawStartFinish(void);
void DrawTransporters(void);
extern KHVEC cpPOS; // where the last checkpoint stands
void BonusTransporter(Creature *c);
void BonusTiming(Creature *c);
extern float CHECKWAIT, POINTWAIT, CPLTIME, check_delay, point_delay;
extern int nCheckLetters, nPointLetters;
extern KHVEC *pos_CLOCK, *pos_CRATEGEM, *pos_CRYSTAL; // null: the level has no such item
extern int bonus_berrix_delay, bonus_crate_delay, bonus_life_delay, bonus_lives, bonus_finish_frame;
extern float bonus_berrix_wait, bonus_crates_wait, bonus_lives_wait, bonus_panel_wait;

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

// AI types and projectiles: the type table (struct AIType) is defined here
// until its rows land
void AddProjectile(const KHVEC *pos, const KHVEC *vel, int kind, unsigned short angle);

// Vehicles: driving, drawing and the sphere's reset
void MoveVehicle(Creature *c, KHPAD *pad);
void DrawVehicle(Creature *c);
void DrawVehicleCharacterModel(Creature *c, int character); // leaves the rider's matrix in mTEMP
void DrawExtraCreatures(void);
void ResetOrvix(Creature *c);

// Crates and projectiles
void ResetProjectiles(void);
void UpdateProjectiles(void);
void DrawProjectiles(void);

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
void DrawVehicleTrail(void);
void FarmReset(void);
extern int AlreadyInitLevel; // the fire-fly start has run
void DrawFarmLevelExtra(void);
