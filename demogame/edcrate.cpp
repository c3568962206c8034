// The crate editor; see edcrate.h.
#include "demogame/edcrate.h"

int edcrt_currentselcrate;
int edcrt_terrainlock = 1;
int edcrt_count;
KHVEC edcrt_cam_pos;
int edcrt_cam_ax, edcrt_cam_ay;
KHMTL *edcrt_mtl_zoff;
char edcrt_mcfilename[EDCRT_MC_NAME_BYTES] = "Save1";
McDirEntry edcrt_mcdir[EDCRT_MC_DIR_ENTRIES];
int edcrt_mcresult;
EDUIMENU *edcrt_active_menu, *edcrt_options_menu, *edcrt_memcard_menu, *edcrt_filename_menu,
    *edcrt_loadeffects_menu, *edcrt_deleteeffects_menu, *edcrt_cratetypes_menu, *edcrt_specifictype_menu;
