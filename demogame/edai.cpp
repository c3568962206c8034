// The AI path editor; see edai.h.
#include "demogame/edai.h"

KHVEC edai_cam_pos;
int edai_cam_ax, edai_cam_ay;
int edai_levelaitype = -1;
int edai_aitype;
int edai_ipoint;
int edai_highlight_i_atab = -1, edai_highlight_i_point;
int edai_terrainlock;
float edai_surface_y = 2000000.0f, edai_layer_y = 2000000.0f;
EDUIMENU *edai_options_menu, *edai_selecttype_menu, *edai_active_menu;
