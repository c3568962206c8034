// Stand-ins, see pending.h.
#include "demogame/pending.h"

// Start, finish and checkpoints
int bonus_restart;
KHVEC *pos_START;
KHGSPLINE *bonus_pCAM;
float bonus_time, bonus_duration;
void ResetCheckpoint(int, int, KHVEC *) {}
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

// Hub and the menu character
void UpdateTempCharacter(void) {}
void DrawTempCharacter(int) {}
void HubDrawItems(void) {}
const char *HubLevelText;

// Effects: explosions, debris, chases, parallax
void UpdateKabooms(void) {}
void DrawKabooms(void) {}
void InitDeb3(void) {}
void ProcDeb3(void) {}
void DrawDeb3(void) {}
void InitChases(void) {}
void ResetChases(void) {}
void UpdateChases(void) {}
void DrawChases(int) {}

// Characters
int GAMEOBJECTCOUNT;
int AddCreature(int, int, int) { return 0; }
void ResetPlayer(int) {}
void ManageCreatures(void) {}
void ProcessCreatures(void) {}
void DrawCreatures(Creature *, int, int, int) {}
void CloseCreatures(void) {}
void ClearGameObjects(void) {}
void InitAI(void) {}
void ResetAI(void) {}
void NewRumble(Rumble *, int) {}
void NewBuzz(Rumble *, int) {}

// Crate layout and the crate file
CrateRecord Crate[256];
int CRATECOUNT;

// Crate types and behaviour
CrateType crate_list[28];
int DESTRUCTIBLEBONUSCRATECOUNT;

// Crates and projectiles
int extra_life_crates, mask_crates;
void InitCrates(void) {}
int ReadCrateData(void) { return 0; }
void ReadInCrateData(void) {}
void InitCrateExplosions(void) {}
void ResetCrates(void) {}
void UpdateCrates(void) {}
void UpdateCrateExplosions(void) {}
void DrawCrates(void) {}
void DrawCrateExplosions(void) {}
void CloseCrates(void) {}
void ResetProjectiles(void) {}
void UpdateProjectiles(void) {}
void DrawProjectiles(void) {}

// Glider, blimps and tornadoes
int GetGliderHealthPercentage(void) { return 0; }
int GetMaxHovaBlimp(void) { return 6; }
int GetCurrentHovaBlimp(void) { return 6; }

// Vehicles and the flying levels
void GliderCam(GameCamera *) {}
void ProcessGliderLevel(KHPAD *) {}
void DrawVehicleTrail(void) {}
void FarmReset(void) {}