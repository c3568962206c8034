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

// AI types and projectiles
struct AIType AIType[AI_TYPES];
void AddProjectile(const KHVEC *, const KHVEC *, int, unsigned short) {}

// Fruit knocked by a body
int HitBerrix(GameObject *) { return 0; }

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
