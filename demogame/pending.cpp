// Stand-ins, see pending.h.
#include "demogame/pending.h"

// Fruit, items and masks
int BERRIXCOUNT, NEWBERRIXS;
void InitBerrix(void) {}
void LoadBerrix(void) {}
void ResetBerrix(void) {}
void UpdateBerrix(void) {}
void DrawBerrix(void) {}
void UpdateScreenBerrixs(void) {}
void AddScreenBerrix(float, float, float) {}
void AddTempBerrix(CrateRecord *, int, float, float, float) {}
ScreenBerrix WScr[SCREEN_BERRIXS];
void DrawItems(void) {}
void CollectItems(Creature *) {}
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
BerrixData Berrix[BERRIX_PIECES];
BerrixPose WInfo[BERRIX_POSES];
void FlyBerrix(BerrixData *) {}
void AddMaskFeathers(MaskData *) {}

// Hub and the menu character
void HubStart(GameObject *, int, KHVEC *) {}
void HubSelect(GameObject *) {}
void HubLevelSelect(int) {}
void HubMoveVR(void) {}
void UpdateTempCharacter(void) {}
void DrawTempCharacter(int) {}
void HubDrawItems(void) {}
const char *HubLevelText;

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
