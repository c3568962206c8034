// Clouds: a field of points drawn ten times a frame around the camera, each
// group shifted by its own wandering offset, as sprites by the cloud program.
#pragma once

#include "khmath/khmtx.h"

typedef struct KHMTL KHMTL;
typedef struct KHTEX KHTEX;

enum { CLOUD_POINT_COUNT = 512, CLOUD_GROUPS = 10 };
#define CLOUDRNG 15.0f
#define CLOUDSIZE 512.0f

extern short (*clouds)[3]; // CLOUD_POINT_COUNT points x, y, z in 1/16 units, made by cloudInit
extern int cloud_density, disable_clouds, cloudreset;
extern float groff[CLOUD_GROUPS][3];
extern int grphase[CLOUD_GROUPS][3], grphaserate[CLOUD_GROUPS][3];
extern float grscale[3], grvel[3];
extern KHMTL *cloudmtl;
extern KHTEX *cloudtex;

void cloudInit(void);
void InitClouds(void);
void DoClouds(int paused);
void cloudRender(const KHVEC *camera, const float offset[3], float density);
void cloudProcess(void);
void CloseClouds(void);
