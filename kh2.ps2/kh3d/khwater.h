// Water surfaces: scene materials marked as water are split into a pair
// drawn with the water program, the first showing a rippled copy of the
// finished screen and the second the water's own texture over it.
#pragma once

typedef struct KHGSCENE KHGSCENE;
typedef struct KHINSTANCE KHINSTANCE;
typedef struct KHMTL KHMTL;

enum { KHWATER_MAX_INSTANCES = 64, KHWATER_MAX_MATERIALS = 16 };

// fxid bit of a water surface; exactly this value is split into a pair.
enum { KHMTL_FX_WATER = 4 };

extern int water_rt;
extern KHMTL *water_copy_mtl;
extern float wateru1, waterv1;
extern KHINSTANCE *winst[KHWATER_MAX_INSTANCES];
extern int nwinst;
extern KHMTL *water_mtls[KHWATER_MAX_MATERIALS]; // the split halves, then their companions
extern int nwater_mtl;
extern float theta, theta_step;

// A null scene only resets the instance list.
void KhWaterInit(KHGSCENE *scene);
void KhWaterLoad(KHGSCENE *scene);
void KhWaterRender(KHGSCENE *scene);
void KhWaterSpeed(float speed);
void KhWaterOverride(float a, float b, float c, float d);

void initWater(KHGSCENE *scene);
void fixMaterials(void);
void animateWater(float scale, float time);
