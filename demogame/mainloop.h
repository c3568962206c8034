// The game's two loops: the level loop, which loads a level behind a loading
// picture and fades, sets up the play mode and runs the frame loop until a
// change is asked for; and the frame loop, which runs as many update blocks
// as V-blanks passed and draws one frame.
#pragma once

#include "khcore/khfile.h"
#include "khmath/khvec.h"

#include <cstdint>

typedef struct KHGSCENE KHGSCENE;
typedef struct KHMTL KHMTL;
typedef struct KHTEX KHTEX;
typedef struct KHFONT KHFONT;
typedef struct VISIDATA VISIDATA;

enum {
    LEVEL_NAME_BYTES = 128,
    PAD_RECORD_FRAMES = 3600,
    PAD_FRAME_BYTES = 20,
    FADE_BLACK = 255,
    LOAD_SCREEN_FRAMES = 45,
    MAX_FRAMEOUT = 2, // at most three update blocks a frame
    PAUSE_FULL = 30,
    PAUSE_STATS_PAGE = 180,
};

// newly pressed or held button bits of a pad
enum { PAD_TRIANGLE = 0x0010, PAD_START = 0x0800 };

// Level files are LevelFileName plus an extension.
extern char LevelFileName[LEVEL_NAME_BYTES], PadRecordPath[LEVEL_NAME_BYTES];
// A level file read whole into stream buffer 0 and opened as a memory file,
// its size in *size; 0 when it is missing or larger than the buffer.
// CloseLevelFile hands the buffer back to the renderer, opened or not.
KHFILE OpenLevelFile(const char *name, int *size);
void CloseLevelFile(KHFILE file);
extern char tbuf[128];

extern KHGSCENE *world_scene; // null: the level has no world scene
extern VISIDATA *world_vd;    // null: no visibility file
extern unsigned char *scene_buffer_free;
extern KHGSCENE *berrix_scene, *crate_scene, *font3d_scene;
extern KHMTL *CrateMat;
extern int vehicle_ok, VEHICLECONTROL;
extern KHFONT *pFont, *app_fnt;

// 255 is black; fade_rate is added each drawn frame until an end is reached.
extern int fadeval, fade_rate;
extern KHMTL *fade_mtl;
extern KHTEX *left_tex, *right_tex;
extern KHMTL *left_mtl, *right_mtl;

extern int pad_play, pad_record;
extern unsigned char PadData[PAD_RECORD_FRAMES * PAD_FRAME_BYTES];
extern int edcrt_used, edbrx_used, edai_used;

extern int64_t game_rand; // the game's standard generator, seeded at each level start

int LevelMusic(int level); // the sound-effect row started with the level, -1 none
void LoadScreen(const char *text);
void LoadLSImages(const char *name);
void DrawLS(const char *name);
void ReleaseLSImages(void);
void TextureCreate(const char *name, KHMTL **material, KHTEX **bitmap);
void TextureDestroy(KHMTL *material, KHTEX *bitmap);
void FadeStep(void); // inside a scene that began
void FadeLoop(void);
int MtlReadEventHandler(KHMTL *material);
void InitWorld(void);
[[noreturn]] void LevelLoop(void);

// The frame loop.
extern long long frameout_count; // V-blank count at the previous frame's end
extern int frameout, FRAMES, FRAME;
extern int Paused, pause_dir, pausestats_frame;
extern int editor_active;
extern int FixFrameRate, COMPLEXPLAYERSHADOW, DRAWCREATUREHACK, DRAWWORLDHACK, BLUR;
extern unsigned int texanimbits;
extern const float footprint_u[8][4], footprint_v[8][4];

typedef struct GameCamera GameCamera;
extern GameCamera *pCam;

void DoInput(void);
void StopPadMotors(void);
void DrawWorld(void);
void FrameLoop(void); // until a change is asked for and the fade-out is black
