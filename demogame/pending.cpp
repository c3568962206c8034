// Stand-ins, see pending.h.
#include "demogame/pending.h"
#include "demogame/crate.h"
#include "demogame/crate_type.h"
#include "demogame/player.h"

// Glass and environment materials
void GlassGivenMaterial(KHMTL *) {}
void EnviroGivenMaterial(KHMTL *) {}
void SpecularGivenMaterial(KHMTL *) {}
void FlickerPalGivenMaterial(KHMTL *) {}
void InitSpecular(void) {}
void InitEnviro(void) {}
void InitGlass(void) {}
void ProcessGlass(void) {}
void DoGlass(void) {}

// Clouds
void InitClouds(void) {}
void DoClouds(int) {}

// Start, finish and checkpoints
int bonus_restart;
KHVEC *pos_START;
float SAFEY = -100.0f;
KHGSPLINE *bonus_pCAM;
float bonus_time, bonus_duration;
void ResetCheckpoint(int, int, KHVEC *) {}
int AheadOfCheckpoint(int, int) { return 1; }
void InitPositions(void) {}
void DrawStartFinish(void) {}
void DrawTransporters(void) {}
KHVEC cpPOS;
float CHECKWAIT = 0.5f, POINTWAIT = 0.0f, CPLTIME = 0.15f, check_delay, point_delay;
int nCheckLetters, nPointLetters;
int bonus_berrix_delay, bonus_crate_delay, bonus_life_delay, bonus_lives, bonus_finish_frame;
float bonus_berrix_wait, bonus_crates_wait, bonus_lives_wait, bonus_panel_wait;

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

// Hub and the menu character
void UpdateTempCharacter(void) {}
void DrawTempCharacter(int) {}
void HubDrawItems(void) {}
const char *HubLevelText;

// Effects: explosions, debris, chases, parallax
void UpdateKabooms(void) {}
void AddKaboom(int, KHVEC *, float) {}
void ResetKabooms(void) {}
void DrawKabooms(void) {}
void InitDeb3(void) {}
void ProcDeb3(void) {}
void DrawDeb3(void) {}
void InitChases(void) {}
void ResetChases(void) {}
void UpdateChases(void) {}
void DrawChases(int) {}

// Player controller
float GRAVITY = -0.005f;
float in_speed, in_s_friction, in_f_friction;

// Characters
int AddCreature(int, int, int) { return 0; }
void ResetPlayer(int) {}
void ManageCreatures(void) {}
void ProcessCreatures(void) {}
void DrawCreatures(Creature *, int, int, int) {}
void CloseCreatures(void) {}
void InitAI(void) {}
void ResetAI(void) {}
void NewRumble(Rumble *, int) {}
void NewBuzz(Rumble *, int) {}

// Crate types and behaviour: the normal-play type, and breaking does nothing
int GetCrateType(const CrateRecord *crate, int) { return crate->type[0]; }
void BreakCrate(struct CrateGroup *, CrateRecord *, int, int) {}
int AttackCrate(GameObject *, struct CrateGroup *, CrateRecord *) { return 0; }
int CrateBounceReaction(struct CrateGroup *, CrateRecord *, int, int) { return 0; }
void HopCratesAbove(struct CrateGroup *, CrateRecord *, float) {}
int NewCrateAnimation(CrateRecord *, int, int, int) { return 0; }

// Crates and projectiles
void InitCrateExplosions(void) {}
void ResetCrates(void) {}
void UpdateCrates(void) {}
void UpdateCrateExplosions(void) {}
void DrawCrates(void) {}
void DrawCrateExplosions(void) {}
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