// Stand-ins for what other parts of the game and of the engine will bring:
// do-nothing functions of the names and signatures their callers here use,
// and the globals of those parts that code here reads. Each part, when it
// lands, takes its names out of this file.
#pragma once

#include "kh3d/khgscn.h"
#include "khmath/khmtx.h"

typedef struct KHMTL KHMTL;

typedef struct Rumble Rumble;
typedef struct Creature Creature;
typedef struct GameObject GameObject;
typedef struct MaskData MaskData;
typedef struct KHPAD KHPAD;
typedef struct PanelItem PanelItem;

// Glass and environment materials
void GlassGivenMaterial(KHMTL *material);
void EnviroGivenMaterial(KHMTL *material);
void SpecularGivenMaterial(KHMTL *material);
void FlickerPalGivenMaterial(KHMTL *material);
void InitSpecular(void);
void InitEnviro(void);
void InitGlass(void);
void ProcessGlass(void);
void DoGlass(void);

// Clouds
void InitClouds(void);
void DoClouds(int paused);

// Start, finish and checkpoints
extern int bonus_restart;
extern KHVEC *pos_START;                 // null: the level has no start point
extern KHGSPLINE *bonus_pCAM;            // the transporter ride's camera path, null none
extern float bonus_time, bonus_duration; // seconds into the ride and its length
void ResetCheckpoint(int rail, int quad, KHVEC *pos);
void InitPositions(void);
void DrawStartFinish(void);
void DrawTransporters(void);

// HUD panel
void DrawPanel(void);
void UpdatePanelItem(PanelItem *item, int force, int auto_show);
void UpdatePlayerStats(void);
void ResetPanelDebris(void);
void UpdatePanelDebris(void);
void DrawPanel3DObject(unsigned short xrot, unsigned short yrot, KHGSCENE *scene, KHSPECIAL *special, float x, float y,
                       float z, float sx, float sy, float sz);

// Fruit, items and masks
extern int BERRIXCOUNT, NEWBERRIXS;
void InitBerrix(void);
void LoadBerrix(void);
void ResetBerrix(void);
void UpdateBerrix(void);
void DrawBerrix(void);
void UpdateScreenBerrixs(void);
void DrawItems(void);
void ResetMaskFeathers(void);
void UpdateMaskFeathers(void);
void DrawMaskFeathers(void);
void AnimateMask(MaskData *mask);
void MakeCutMaskMatrix(MaskData *mask, float scale);
void DrawMask(MaskData *mask);

// Hub and the menu character
void UpdateTempCharacter(void);
void DrawTempCharacter(int draw);
void HubDrawItems(void);

// Effects: explosions, debris, chases, parallax
void UpdateKabooms(void);
void DrawKabooms(void);
void InitObjectTable(void);
void InitGameDebris(void);
void AddGameDebris2(int row, const KHVEC *at, int shots, unsigned short zrot, unsigned short yrot);
void DrawParallax(void);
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

// Vehicles and the flying levels
typedef struct GameCamera GameCamera;
void GliderCam(GameCamera *camera);
void ProcessGliderLevel(KHPAD *pad);
void DrawVehicleTrail(void);
void FarmReset(void);
