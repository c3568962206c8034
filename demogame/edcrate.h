// The crate editor, a module of the editor shell: places crates on a
// half-unit grid with the fly camera, builds groups by locking onto one,
// sets each crate's four types, links outline crates to their exclamation
// crate, and saves the layout to the level's crate file and to the memory
// card's "/CrateData".
#pragma once

#include "edtools/edmain/edmain.h"
#include "edtools/edui/edui.h"
#include "host/hostmc.h"
#include "khmath/khvec.h"

typedef struct KHMTL KHMTL;

enum {
    EDCRT_MC_DIR_ENTRIES = 10, // a listing's room
    EDCRT_MC_NAME_BYTES = 32,
    EDCRT_PLACE_TYPES = 20, // the types the add cycles through
};

extern EDDESC edcrtdesc;

extern int edcrt_currentselcrate; // the type the next add places, 0 to 19
extern int edcrt_terrainlock;     // 1: the free cursor sits on the ground
extern int edcrt_count;           // +5 a processed frame; the markers blink by it
extern KHVEC edcrt_cam_pos;
extern int edcrt_cam_ax, edcrt_cam_ay;
extern KHMTL *edcrt_mtl_zoff; // the link line's material
extern char edcrt_mcfilename[EDCRT_MC_NAME_BYTES];
extern McDirEntry edcrt_mcdir[EDCRT_MC_DIR_ENTRIES];
extern int edcrt_mcresult; // the last card request's result
extern EDUIMENU *edcrt_active_menu, *edcrt_options_menu, *edcrt_memcard_menu, *edcrt_filename_menu,
    *edcrt_loadeffects_menu, *edcrt_deleteeffects_menu, *edcrt_cratetypes_menu, *edcrt_specifictype_menu;

void edcrtInit(void);
void edcrtClose(void);
void edcrtEnter(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
int edcrtProc(KHPAD *pad, float frame_time); // 1 leaves the module
void edcrtRender(void);

void edcrtDoInput(KHPAD *pad, float frame_time);
// Places the marker for the cursor at pos and draws the markers.
void edcrtDrawBoxyThing(KHVEC *pos);
void edcrtDrawInfo(void);
