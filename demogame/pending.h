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
extern int bonus_berrix_delay, bonus_crate_delay, bonus_life_delay, bonus_lives, bonus_finish_frame;
extern float bonus_berrix_wait, bonus_crates_wait, bonus_lives_wait, bonus_panel_wait;

// Fruit, items and masks
extern int BERRIXCOUNT, NEWBERRIXS;
void InitBerrix(void);
void LoadBerrix(void);
void ResetBerrix(void);
void UpdateBerrix(void);
void DrawBerrix(void);
void UpdateScreenBerrixs(void);
void AddScreenBerrix(float x, float y, float z);
typedef struct CrateRecord CrateRecord;
void AddTempBerrix(CrateRecord *crate, int n, float x, float y, float z);
typedef struct ScreenBerrix {
    float x, y; // start, in HUD units
    float time; // seconds left
    float end_x, end_y;
    float scale; // at the start
    unsigned char bonus; // bound for the bonus-stage counter
} ScreenBerrix;
enum { SCREEN_BERRIXS = 32 };
extern ScreenBerrix WScr[SCREEN_BERRIXS];
void DrawItems(void);
void CollectItems(Creature *c);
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
typedef struct BerrixData {
    KHVEC home, target, pos, vel;
    float shadow_y, time, life;
    unsigned char state; // 0 gone, 1 popping out, 2 resting, 3 knocked away
    signed char rail;
    short along;
    unsigned char mirror;
} BerrixData;
typedef struct BerrixPose {
    KHMTX matrix;
    float scale, bob;
    unsigned short yaw, spin;
} BerrixPose;
enum { BERRIX_PIECES = 320, BERRIX_POSES = 8 };
extern BerrixData Berrix[BERRIX_PIECES];
extern BerrixPose WInfo[BERRIX_POSES];
void FlyBerrix(BerrixData *piece);
void AddMaskFeathers(MaskData *mask);

// Hub and the menu character
void HubStart(GameObject *obj, int unused, KHVEC *start);
void HubSelect(GameObject *obj);
void HubLevelSelect(int hub);
void HubMoveVR(void);
void UpdateTempCharacter(void);
void DrawTempCharacter(int draw);
void HubDrawItems(void);
extern const char *HubLevelText; // the name of the level pad the player stands at, null none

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

// Fruit knocked by a body
int HitBerrix(GameObject *body); // 1 when a piece was knocked away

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
