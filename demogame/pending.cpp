// Stand-ins, see pending.h.
#include "demogame/pending.h"
#include "demogame/creature.h"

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

// AI: the placements' set-up and the creatures' scripts
void InitAI(void) {}
void ResetAI(void) {}
void MoveCreature(Creature *) {}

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
