// Volume shadows of skinned characters: the store of shapes pushed while
// they are drawn, the shadow light chosen from the level's masks, the pass
// that counts the volumes into the shadow surface and subtracts it from the
// back buffer, and the shape submitters that feed the fx2 program.
#pragma once

#include "khmath/khmtx.h"
#include "khmath/khvec.h"

// Shapes in joint space, owned by the skinned object's loaded data.
typedef struct KHSHADOWELLIPSOID {
    KHVEC centre;
    KHVEC axis[3]; // semi-axes from the centre
} KHSHADOWELLIPSOID;
static_assert(sizeof(KHSHADOWELLIPSOID) == 48, "read in place from the model file");

// Bit 0 of centre.x's bit pattern set: rounded ends.
typedef struct KHSHADOWCYLINDER {
    KHVEC centre;
    KHVEC half_axis;
    KHVEC radius1;
    float unused1;
    KHVEC radius2;
    float unused2[3];
} KHSHADOWCYLINDER;
static_assert(sizeof(KHSHADOWCYLINDER) == 64, "read in place from the model file");

typedef struct KHSHADOWPOLY {
    KHVEC normal;
    int point_count;
} KHSHADOWPOLY;
static_assert(sizeof(KHSHADOWPOLY) == 16, "read in place from the model file");

// The first point's word holds the number of polygons.
typedef struct KHSHADOWPOINT {
    KHVEC position;
    int word;
} KHSHADOWPOINT;
static_assert(sizeof(KHSHADOWPOINT) == 16, "read in place from the model file");

typedef struct KHSHADOWMESH {
    KHSHADOWPOLY *polys;
    KHSHADOWPOINT *points;
} KHSHADOWMESH;
static_assert(sizeof(KHSHADOWMESH) == 8, "read in place from the model file");

// A model's shadow data: one record per shadowed joint, ended by joint 255.
typedef struct KHSHADOWDATA {
    KHSHADOWELLIPSOID *ellipsoids;
    KHSHADOWCYLINDER *cylinders;
    KHSHADOWMESH *meshes;
    unsigned char ellipsoid_count, cylinder_count, mesh_count, joint;
} KHSHADOWDATA;
static_assert(sizeof(KHSHADOWDATA) == 16, "read in place from the model file");
enum { KHSHADOWDATA_END = 255 };

typedef struct KHSHADOWENTRY {
    KHMTX mtx; // joint times world
    KHSHADOWELLIPSOID *ellipsoids;
    KHSHADOWCYLINDER *cylinders;
    KHSHADOWMESH *mesh; // only the first mesh is drawn
    unsigned char ellipsoid_count, cylinder_count, mesh_count;
} KHSHADOWENTRY;

enum { KHSHADOW_STORE_MAX = 256 };
extern KHSHADOWENTRY shadstore[KHSHADOW_STORE_MAX];
extern int shadstorecnt;

extern KHVEC curlight;           // the extrusion direction
extern unsigned int curlightcol; // the subtraction's colour
extern int khrndr_shadowson;
extern KHVEC KhRndrShadBox[2];   // min and max; x, y in 1/16 pixel
extern int cursin, cursin2;      // the mask light's flicker

// Tuning words. testflipold: bit 0 the fx2 volumes, bit 1 the processor
// ones, bit 2 no pass. testflip: bits leave out the processor volumes' caps.
extern int testflipold, testdebug, testflip, testcntp;
extern float testmultl; // the light's length for extrusion

// The outline packets and the light fan.
extern unsigned int *NRCylData, *NRCylCapData, *NRFanData;
extern KHVEC lightfan[9];
extern float *khrndr_lightfan; // the fan packet's points

// A wandering grid, seeded by KhRndrShadowInit: 15 rows of 21 entries of
// angle x, angle y, speed x, speed y. watertab swings the underwater view's
// copy, Hazetab the heat and poly hazes'.
typedef unsigned short KHWAVEGRID[15][21][4];
extern KHWAVEGRID watertab, Hazetab;
void KhWaveGridAdvance(KHWAVEGRID grid);
// A corner's screen place in 1/16 pixel: its rest place on the 64 x 16
// pixel grid from (ox, oy), swung by the sine of angle x and the cosine of
// angle y.
void KhWaveGridCorner(const KHWAVEGRID grid, int column, int row, float ampx, float ampy, int ox, int oy,
                      int *x, int *y);

void KhRndrShadowOnOff(int on);
void KhRndrShadowDirCol(const KHVEC *dir, unsigned int colour);
void KhRndrShadowInit(const unsigned char *bytes);
void KhRndrShadowStencil(int paused, const KHVEC *pos);
void KhRndrShadow(void);
void KhRndrShadowStack(const KHVEC *light);

void RotateCyl(KHVEC *v, float ax, float ay);
void DeRotateVectorAngles(const KHVEC *v, float *ax, float *ay);
void KhRndrAnglesZX(const KHVEC *v, float *angles);

unsigned int *KhRndrShadowLightFan(void);
unsigned int *KhRndrCylMakeData(void);
unsigned int *KhRndrCylCapMakeData(void);

// Each appends to the open fx stream; entry is the joint matrix, light
// already scaled by testmultl.
void KhRndrShadowEllipse(const KHMTX *entry, const KHSHADOWELLIPSOID *ellipsoids, int count, const KHVEC *light);
void KhRndrShadowCylinderCap(const KHMTX *entry, const KHSHADOWCYLINDER *cylinders, int count, const KHVEC *light);
void KhRndrShadowPols(const KHMTX *entry, const KHSHADOWPOLY *polys, const KHSHADOWPOINT *points, const KHVEC *light);

// The processor-side forms: each face its own GIF packet, coloured by its
// winding on screen. KhRndrShadowCylinder draws the flat-ended cylinders
// into KhLightAddMat's stream; nothing calls it.
void KhRndrShadowEllipseOld(const KHMTX *entry, const KHSHADOWELLIPSOID *ellipsoids, int count, const KHVEC *light,
                            const KHVEC *fan);
void KhRndrShadowCylinderCapOld(const KHMTX *entry, const KHSHADOWCYLINDER *cylinders, int count, const KHVEC *light);
void KhRndrShadowCylinder(const KHMTX *entry, const KHSHADOWCYLINDER *cylinders, int count, const KHVEC *light);
void KhRndrShadowPolsOld(const KHMTX *entry, const KHSHADOWPOLY *polys, const KHSHADOWPOINT *points,
                         const KHVEC *light);
