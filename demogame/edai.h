// The AI path editor, a module of the editor shell: places the level's AI
// creatures point by point with the fly camera, picks which of the level's
// types to place, moves and deletes points and placements, snaps points to
// the ground and saves the placements to the level's ".ai" file.
#pragma once

#include "edtools/edmain/edmain.h"
#include "edtools/edui/edui.h"
#include "khmath/khvec.h"

extern EDDESC edaidesc;

extern KHVEC edai_cam_pos;
extern int edai_cam_ax, edai_cam_ay;
extern int edai_levelaitype; // entry of LevelAIType chosen, -1 none
extern int edai_aitype;      // its AIType index
extern int edai_ipoint;      // points entered of the placement being built
extern int edai_highlight_i_atab, edai_highlight_i_point; // the point at the camera, placement -1 none
extern int edai_terrainlock;
extern float edai_surface_y, edai_layer_y; // the two ground heights below the camera, 2000000.0 none
extern EDUIMENU *edai_options_menu, *edai_selecttype_menu, *edai_active_menu;

void edaiInit(void);
void edaiClose(void);
void edaiEnter(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
int edaiProc(KHPAD *pad, float frame_time); // 1 leaves the module
void edaiRender(void);

void edaicbSelectType(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void edaicbSetType(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void edaiCbCancelSelectType(EDUIMENU *menu, EDUIMENU *former_parent);
void edaicbSaveAIData(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void edaicbTerrainToggle(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void edaiCbCancelOptMenu(EDUIMENU *menu, EDUIMENU *former_parent);

void edaiHIGHLIGHT(void);
void edaiADD(void);
void edaiADJUST(void);
void edaiJUMP(void);
void edaiDoInput(KHPAD *pad, float frame_time);
void edaiDRAW(void);
void edaiDrawInfo(void);
void DrawCube(const KHVEC *position, unsigned short angle, float half_size);
void DrawAxes(const KHVEC *position, unsigned short angle, float length);
