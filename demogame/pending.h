// Stand-ins for what other parts of the game and of the engine will bring:
// do-nothing functions of the names and signatures their callers here use,
// and the globals of those parts that code here reads. Each part, when it
// lands, takes its names out of this file.
#pragma once

#include "kh3d/khgscn.h"
#include "khmath/khmtx.h"

typedef struct Rumble Rumble;
typedef struct Creature Creature;
typedef struct GameObject GameObject;
typedef struct MaskData MaskData;
typedef struct KHPAD KHPAD;

// Start, finish and checkpoints
extern int bonus_restart;
extern KHVEC *pos_START;                 // null: the level has no start point
extern KHGSPLINE *bonus_pCAM;            // the transporter ride's camera path, null none
extern float bonus_time, bonus_duration; // seconds into the ride and its length
void ResetCheckpoint(int rail, int quad, KHVEC *pos);
void InitPositions(void);
void DrawStartFinish(void);
void DrawTransporters(void);
extern KHVEC cpPOS; // where the last checkpoint stands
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
void ResetMaskFeathers(void);
void UpdateMaskFeathers(void);
void DrawMaskFeathers(void);
void AnimateMask(MaskData *mask);
void MakeCutMaskMatrix(MaskData *mask, float scale);
void DrawMask(MaskData *mask);
extern KHVEC vNEWMASK; // where the last mask crate stood
void NewMask(MaskData *mask, KHVEC *pos);

// Hub and the menu character
void UpdateTempCharacter(void);
void DrawTempCharacter(int draw);
void HubDrawItems(void);
extern const char *HubLevelText; // the name of the level pad the player stands at, null none

// Effects: explosions, debris, chases, parallax
void UpdateKabooms(void);
void DrawKabooms(void);
void InitDeb3(void);
void ProcDeb3(void);
void DrawDeb3(void);
void InitChases(void);
void ResetChases(void);
void UpdateChases(void);
void DrawChases(int render);

// Characters
extern int GAMEOBJECTCOUNT;
int AddCreature(int character, int slot, int ai);
void ResetPlayer(int full);
void ManageCreatures(void);
void ProcessCreatures(void);
void DrawCreatures(Creature *first, int count, int draw, int shadows);
void CloseCreatures(void);
void ClearGameObjects(void);
void InitAI(void);
void ResetAI(void);
void NewRumble(Rumble *rumble, int strength);
void NewBuzz(Rumble *rumble, int frames);

// Crate layout and the crate file: the crates as the HUD counts them
typedef struct CrateRecord {
    unsigned short flags;
    signed char on;
    signed char type[4];
    signed char newtype; // -1 none
} CrateRecord;
extern CrateRecord Crate[256];
extern int CRATECOUNT;

// Crate types and behaviour
typedef struct CrateType {
    KHSPECIALHANDLE handle;
    int id;
    const char *name;
    int character;
} CrateType;
extern CrateType crate_list[28];
extern int DESTRUCTIBLEBONUSCRATECOUNT;

// Crates and projectiles
extern int extra_life_crates, mask_crates;
void InitCrates(void);
int ReadCrateData(void); // 1 read
void ReadInCrateData(void);
void InitCrateExplosions(void);
void ResetCrates(void);
void UpdateCrates(void);
void UpdateCrateExplosions(void);
void DrawCrates(void);
void DrawCrateExplosions(void);
void CloseCrates(void);
void ResetProjectiles(void);
void UpdateProjectiles(void);
void DrawProjectiles(void);

// Glider, blimps and tornadoes
int GetGliderHealthPercentage(void);
int GetMaxHovaBlimp(void);
int GetCurrentHovaBlimp(void);

// Vehicles and the flying levels
typedef struct GameCamera GameCamera;
void GliderCam(GameCamera *camera);
void ProcessGliderLevel(KHPAD *pad);
void DrawVehicleTrail(void);
void FarmReset(void);
