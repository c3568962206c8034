// Level lights: the rig of three directional lights and an ambient colour
// the game draws with, its slow sweep, the all-black shadow pass, and the
// level's placed light set (".lgt") that the light editor edits.
#pragma once

#include "khmath/khvec.h"

enum { MAX_LIGHTS = 256 };

// LevelLight type, scope and blend
enum { LIGHT_AMBIENT = 0, LIGHT_DIRECTIONAL = 1 };
enum { LIGHT_GLOBAL = 2, LIGHT_LOCAL = 3 };
enum { LIGHT_COMBINE = 4, LIGHT_OVERRIDE = 5 };

typedef struct LevelLight {
    int type;
    KHVEC pos;
    KHVEC target; // directional: the point it looks at
    float radius; // directional: from pos to target
    unsigned char colour[3];
    float colour_f[3];
    KHVEC dir; // directional: unit vector from target to pos
    unsigned char scope, blend;
} LevelLight;

extern KHVEC ldir[3], lcol[3], sh_lcol, sh_lamb, v001;
extern LevelLight Lights[MAX_LIGHTS];
extern int LIGHTCOUNT, AMBIENTCOUNT, DIRECTCOUNT;

void SetLevelLights(void);
void SetShadowLights(void);
void SetLights(const KHVEC *colour0, const KHVEC *direction0, const KHVEC *colour1, const KHVEC *direction1,
               const KHVEC *colour2, const KHVEC *direction2, const KHVEC *ambient);
void RotateDirectionalLight(KHVEC *out, int angle_x, int angle_y);
void InitLights(void);
void LoadLights(void);
int SaveLights(void); // 1 when the file was written whole
void ScaleColour(KHVEC *out, int red, int green, int blue);
// One running update's sweep of the main light about the vertical, one turn
// in 480 updates, then the rig to the renderer.
void SweepMainLight(int frames);
