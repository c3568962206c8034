// Fruit: the placed pieces of the level's fruit file, the temporary ones that
// pop out of crates, their shared poses, the pieces flying to the HUD's
// counter and the fruit file ".brx".
#pragma once

#include "khmath/khmtx.h"

typedef struct GameObject GameObject;
typedef struct CrateRecord CrateRecord;

enum {
    PLACED_BERRIX = 256,
    TEMP_BERRIX = 64,
    BERRIX_PIECES = PLACED_BERRIX + TEMP_BERRIX, // temporary pieces from row PLACED_BERRIX
    BERRIX_POSES = 8,
    SCREEN_BERRIXS = 32,
    NEW_BERRIXS = 32, // world positions queued per update
};

// piece states
enum { BERRIX_GONE = 0, BERRIX_POPPING = 1, BERRIX_RESTING = 2, BERRIX_KNOCKED = 3 };

typedef struct BerrixData {
    KHVEC home, target, pos, vel;
    float shadow_y, time, life;
    unsigned char state; // 0 gone, 1 popping out, 2 resting, 3 knocked away
    signed char rail;
    short along;
    unsigned char mirror; // the ground below reflects: a mirrored copy is drawn
} BerrixData;

// Piece i turns with pose i modulo BERRIX_POSES, so neighbours turn out of step.
typedef struct BerrixPose {
    KHMTX matrix;
    float scale, bob;
    unsigned short yaw, spin;
} BerrixPose;

typedef struct ScreenBerrix {
    float x, y; // start, in HUD units
    float time; // seconds left
    float end_x, end_y;
    float scale; // at the start
    unsigned char bonus; // bound for the bonus-stage counter
} ScreenBerrix;

extern BerrixData Berrix[BERRIX_PIECES];
extern int BERRIXCOUNT; // placed pieces, 0 to PLACED_BERRIX
extern int i_tempberrix;
extern BerrixPose WInfo[BERRIX_POSES];
extern unsigned short berrix_a[3]; // the phases shared by all poses
extern ScreenBerrix WScr[SCREEN_BERRIXS];
extern int i_screenberrix;
extern KHVEC NewBerrixPos[NEW_BERRIXS];
extern int NEWBERRIXS; // the frame loop empties the queue every update

void InitBerrix(void);
void LoadBerrix(void);
int SaveBerrix(void); // 1 when the file was written whole
void ResetBerrix(void);
void UpdateBerrix(void);
void DrawBerrix(void);
int HitBerrix(GameObject *body); // 1 when it knocked a piece away
void FlyBerrix(BerrixData *piece);
void AddTempBerrix(CrateRecord *crate, int n, float x, float y, float z);
void AddScreenBerrix(float x, float y, float z);
void UpdateScreenBerrixs(void);
