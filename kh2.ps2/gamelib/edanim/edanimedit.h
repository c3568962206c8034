// The anim editor, a module of the editor shell: the fly camera selects a
// special of the world scene, gives it a parameter slot, places its
// emitters; menus set its switch and emitters and save or load the
// animation parameter file.
#pragma once

#include "edtools/edmain/edmain.h"

typedef struct KHMTL KHMTL;

extern EDDESC edanimdesc;

extern int edanim_nearest_particle;
extern int edanim_particle_type; // -1 none
extern KHVEC edanim_cam_pos;
extern int edanim_cam_ax, edanim_cam_ay;
extern EDUIMENU *edanim_active_menu, *edanim_options_menu, *edanim_particle_menu, *edanim_particletype_menu,
    *edanim_localparticle_menu, *edanim_switch_menu, *edanim_switchtype_menu;
extern KHMTL *edanim_mtl, *edanim_mtl_zoff;

void edanimInit(void);
void edanimClose(void);
void edanimEnter(EDUIMENU *menu, EDUIITEM *item, unsigned int buttons);
int edanimProc(KHPAD *pad, float frame_time);
void edanimRender(void);
void edanimParticleCreate(const KHVEC *position);
void edanimParticleDestroy(int emitter);
void edanimDetermineNearestAnim(float limit);
void edanimDetermineNearestParticle(float limit);
// After a file read: the running editor selects the special at its camera.
void edanimReselect(void);
