// The light editor, a module of the editor shell: the fly camera is the
// cursor; ambient lights are points, directional ones a point and a target.
// Lights are added, moved, retargeted, recoloured, scoped, blended, deleted
// and saved to the level's ".lgt".
#pragma once

#include "edtools/edmain/edmain.h"
#include "khmath/khvec.h"

typedef struct KHMTL KHMTL;

enum { EDLIGHT_NONE = -1 };

extern EDDESC edlightdesc;

extern KHVEC edlight_cam_pos, edlight_old_cam_pos; // the cursor, this frame and the last
extern int edlight_cam_ax, edlight_cam_ay;
extern int edlight_i_light;   // the current light
extern int edlight_d_light;   // the directional light whose target is under the cursor
extern int edlight_c_light;   // the light whose target is being placed
extern int edlight_set;       // 1 while a directional light's target is being placed
extern int edlight_type;      // type of new lights: LIGHT_AMBIENT or LIGHT_DIRECTIONAL
extern int edlight_glb_light; // the light marked global
extern unsigned char Gr, Gg, Gb; // the new-light colour
extern int edlight_used;  // the camera was placed once
extern int edlight_count; // +5 per processed frame
extern EDUIMENU *edlight_options_menu, *edlight_active_menu, *edlight_blend_menu, *edlight_glb_menu;
extern EDUIITEM *edlight_r_slider, *edlight_g_slider, *edlight_b_slider;
extern KHMTL *mtl; // untextured, for the colour block

void edlightInit(void);
void edlightClose(void);
void edlightEnter(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
int edlightProc(KHPAD *pad, float frame_time); // 1: back to the shell's main menu
void edlightRender(void);
void edlightHighlight(void);
void edlightHighlightDirection(void);
void edlightDoInput(KHPAD *pad);
void edlightAdd(void);
void edlightDelete(int light);
int edlightClosestLight(void);
void edlightDrawDirection(void);
void edlightDrawInfo(void);
void edlightDrawCross(const KHVEC *centre, float size, unsigned int colour);
void DrawHighLightBox(const KHVEC *centre, float size, unsigned int colour);
void edlightDrawLights(void);
void TempDrawLights(void); // every light's cross, directional ones aimed at their targets
void edlightMakeKHCOLOUR3(float out[3], unsigned char red, unsigned char green, unsigned char blue);
void edlightDrawLightBlock(void);
void edlightcbSaveLightData(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void edlightcbRed(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void edlightcbGreen(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void edlightcbBlue(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void edlightcbGlobalOptions(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void edlightcbBlending(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void edlightcbGlbMenu(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void edlightcbBlendMenu(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
void edlightcbCancelOptMenu(EDUIMENU *menu, EDUIMENU *former_parent);
void edlightcbCancelSubMenu(EDUIMENU *menu, EDUIMENU *former_parent);
