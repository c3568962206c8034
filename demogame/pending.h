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

// Visibility
typedef struct VISIDATA VISIDATA;
extern KHGSPLINE *pVIS; // the visibility spline the camera rides, null none
extern int iVIS;        // its knot
VISIDATA *visiLoadData(const char *name, KHGSCENE *scene, unsigned char **free_pointer);
void visiSetSplineKnot(VISIDATA *data, int spline, int knot);
void BuildVisiTable(KHGSCENE *scene);
void ApplyVisiTable(KHGSCENE *scene, const KHVEC *camera);
void ReleaseVisiTable(void);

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

// Level lights
extern KHVEC ldir[3];
void RotateDirectionalLight(KHVEC *out, int angle_x, int angle_y);
void SetLevelLights(void);
void LoadLights(void);

// Game camera
typedef struct GameCamera {
    KHMTX mtx;
    float axes[9];
    KHVEC pos, blend_from, goal, speed;
    float lookahead, judder, blend_time, blend_duration;
    int pitch, yaw, roll;
    unsigned short blend_from_pitch, pitch_goal, blend_from_yaw, yaw_goal, blend_from_roll, roll_goal;
    signed char mode, vertical;
} GameCamera;
extern GameCamera GameCam;
void InitCameraTargetMaterial(void);
void ResetGameCameras(GameCamera *camera, int count);
void MoveGameCamera(GameCamera *camera, GameObject *obj);
void InitRails(void);

// Start, finish and checkpoints
extern int bonus_restart;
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

// Character roster and models: the action ids and the roster rows named
// by the game flow's tables
enum {
    ACT_ATTACK, ACT_ATTACK2, ACT_CRAWL, ACT_CROUCHDOWN, ACT_CROUCHIDLE, ACT_CROUCHUP, ACT_DIE, ACT_DIE2, ACT_DOWN,
    ACT_DROWN, ACT_EXPLODE, ACT_FALL, ACT_FILL, ACT_FLY, ACT_GETUP, ACT_HANG, ACT_HOP, ACT_IDLE, ACT_IDLE00,
    ACT_IDLE01, ACT_IDLE02, ACT_IDLE03, ACT_IDLE04, ACT_IDLE05, ACT_IDLE06, ACT_IDLE07, ACT_IN, ACT_JUMP, ACT_JUMP2,
    ACT_LAND, ACT_LAND2, ACT_LEFT, ACT_LOSE, ACT_OPEN, ACT_OUT, ACT_PULL, ACT_PUSH, ACT_RIGHT, ACT_RUN, ACT_RUN2,
    ACT_RUNNINGJUMP, ACT_SHAKE, ACT_SIT, ACT_SKATE, ACT_SKID, ACT_SLAM, ACT_SLEEP, ACT_SLIDE, ACT_SOMERSAULT,
    ACT_SPENT, ACT_SPIN, ACT_SPIN2, ACT_SPRINT, ACT_STARJUMP, ACT_SUPERSLAM, ACT_SWIM, ACT_SWING, ACT_TIPTOE,
    ACT_TRAPPED, ACT_TRAPPEDSHAKE, ACT_TURN, ACT_UP, ACT_WADE, ACT_WAIT, ACT_WALK, ACT_WIN, ACT_FLYZOFFA,
};
enum { VROMP = 0, PELLA = 1, CRAB = 24, KNIGHT = 57, KOICARP = 60, FLAMINGO = 64, DRAGON = 66 };

// Characters
extern int GAMEOBJECTCOUNT;
void LoadCharacterModels(void);
int AddCreature(int character, int slot, int ai);
void ResetPlayer(int full);
void ManageCreatures(void);
void ProcessCreatures(void);
void DrawCreatures(Creature *first, int count, int draw, int shadows);
void CloseCreatures(void);
void ClearGameObjects(void);
void InitCritters(void);
void MoveCritters(void);
void DrawCritters(void);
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

// Character animation
typedef struct AnimPacket AnimPacket;
typedef struct CharacterModel CharacterModel;
void EvalModelAnim(CharacterModel *model, AnimPacket *packet, KHMTX *world, KHMTX *joints, unsigned int ***dwa_out,
                   KHMTX *poi_out);

// Vehicles and the flying levels
void ProcessGliderLevel(KHPAD *pad);
void DrawVehicleTrail(void);
void FarmReset(void);
