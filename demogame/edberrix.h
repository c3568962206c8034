// The fruit placement editor, a module of the editor shell: the fly camera's
// target is a cursor stepped along the ground in the rail's direction; fruit
// is added at the cursor, removed under it, and saved to the level's ".brx".
#pragma once

#include "edtools/edmain/edmain.h"
#include "khmath/khvec.h"

enum { EDBRX_NONE = -1 };

extern EDDESC edbrxdesc;

extern KHVEC edbrx_cam_pos; // the cursor
extern int edbrx_cam_ax, edbrx_cam_ay;
extern float edbrx_radius;   // the cursor's step
extern int edbrx_i_berrix;   // the piece under the cursor, EDBRX_NONE none
extern int edbrx_in_crate;   // the cursor lies inside a crate
extern float edbrx_ter_dy;   // height above the ground shown in the info text
extern float cursor_terrain_height_diff; // the cursor's height above the ground, kept while stepping
extern float old_cursor_height;          // the cursor's height when that was last measured
extern int brx_start;                    // 1 until the first measurement
extern int berrix_lock_button;           // the frame after a circle press: jump to the piece
extern int edbrx_used;                   // the camera was placed on this level (cleared at every load)
extern EDUIMENU *edbrx_active_menu, *edbrx_options_menu;

void edbrxInit(void);
void edbrxClose(void);
void edbrxEnter(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
int edbrxProc(KHPAD *pad, float frame_time); // 1: back to the shell's main menu
void edbrxRender(void);
void edbrxDoInput(KHPAD *pad);
void edbrxDRAW(void);
void edbrxDrawInfo(void);
void edbrxcbSaveBerrixData(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void edbrxCbCancelOptMenu(EDUIMENU *menu, EDUIMENU *former_parent);
void edbrxADD(void);
int edbrxDELETE(void); // -1 when no piece is under the cursor
