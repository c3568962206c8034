// Stand-ins, see pending.h.
#include "demogame/pending.h"
#include "demogame/creature.h"

// Start, finish and checkpoints
int bonus_restart;
KHVEC *pos_START;
float SAFEY = -100.0f;
KHGSPLINE *bonus_pCAM;
float bonus_time, bonus_duration;
void ResetCheckpoint(int, int, KHVEC *) {}
int AheadOfCheckpoint(int, int) { return 1; }
int cpRAIL = -1, cpALONG = -1;
void CheckFinish(Creature *) {}
void InitPositions(void) {}
void DrawStartFinish(void) {}
void DrawTransporters(void) {}
KHVEC cpPOS;
void BonusTransporter(Creature *) {}
void BonusTiming(Creature *) {}
float CHECKWAIT = 0.5f, POINTWAIT = 0.0f, CPLTIME = 0.15f, check_delay, point_delay;
int nCheckLetters, nPointLetters;
KHVEC *pos_CLOCK, *pos_CRATEGEM, *pos_CRYSTAL;
int bonus_berrix_delay, bonus_crate_delay, bonus_life_delay, bonus_lives, bonus_finish_frame;
float bonus_berrix_wait, bonus_crates_wait, bonus_lives_wait, bonus_panel_wait;

// Masks
void UpdateMask(MaskData *, GameObject *) {}
void ResetMaskFeathers(void) {}
void UpdateMaskFeathers(void) {}
void DrawMaskFeathers(void) {}
void AnimateMask(MaskData *) {}
void MakeCutMaskMatrix(MaskData *, float) {}
void DrawMask(MaskData *) {}
KHVEC vNEWMASK;
void NewMask(MaskData *, KHVEC *) {}
void LoseMask(GameObject *) {}
void AddMaskFeathers(MaskData *) {}

// Effects: explosions, debris, chases, parallax
void UpdateKabooms(void) {}
void AddKaboom(int, KHVEC *, float) {}
void ResetKabooms(void) {}
void DrawKabooms(void) {}
void InitChases(void) {}
void ResetChases(void) {}
void UpdateChases(void) {}
void DrawChases(int) {}

// AI types and projectiles
struct AIType AIType[AI_TYPES];
void AddProjectile(const KHVEC *, const KHVEC *, int, unsigned short) {}

// Vehicles: driving, drawing and the sphere's reset
void MoveVehicle(Creature *, KHPAD *) {}
void DrawVehicle(Creature *) {}
void DrawVehicleCharacterModel(Creature *, int) {}
void DrawExtraCreatures(void) {}
void ResetOrvix(Creature *) {}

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
void DrawVehicleTrail(void) {}
void FarmReset(void) {}
int AlreadyInitLevel;
void DrawFarmLevelExtra(void) {}
