// Fractal patches: the patch record with its Hermite height surface, the
// shared random relief table, splitting and tesselation, height-field cells
// and the sphere world. The renderer is khfpatchrndr.
#pragma once

#include "khmath/khmtx.h"
#include "khmath/khvec.h"
#include "khmath/khvec4.h"

typedef struct KHMTL KHMTL;
typedef struct KHTEX KHTEX;
typedef struct KHRNDRSTREAM KHRNDRSTREAM;

// The renderer uploads the record by position: the quadword order is fixed.
typedef struct alignas(16) KHFPATCH {
    KHMTX hmtx;         // rows: values at v 0, v-slopes at v 0, v-slopes at v 1, values at v 1
    KHVEC4 corners[4];  // (u, v) = (0, 0), (1, 0), (0, 1), (1, 1); w = 1
    KHVEC4 uvs[4];      // u, v, 1, seed
    KHVEC4 normals[4];  // displacement direction and amplitude; w = 0
    int tid0, tid1;
    KHMTL *mtl0, *mtl1; // context 1 and context 2
} KHFPATCH;
static_assert(sizeof(KHFPATCH) == 272, "seventeen quadwords");

// 243 floats: heights, u-slopes and v-slopes, each 9 x 9 with x fastest.
enum { FPATCH_HEIGHTFIELD_SIDE = 9, FPATCH_HEIGHTFIELD_SIZE = 243 };

extern const KHMTX subLeft, subRight, subTop, subBottom;

// 256 entries of relief, only z non-zero; null until the first split or
// patch pass creates it.
extern KHVEC4 *randomTable;
void KhFPatchCreateRandomTable(void); // only when missing

// The low 8 bits of the seed's bit pattern.
unsigned int KhFPatchRandomIndex(float seed);

void KhMtxBilinear(const KHVEC4 block[4], KHVEC4 q0[4], KHVEC4 q1[4], KHVEC4 q2[4], KHVEC4 q3[4]);
void KhFPatchSplit(const KHFPATCH *parent, KHFPATCH children[4], float scale);
// Appends 4^(levels - 1) patches at *cursor and returns the advanced
// cursor; levels below 1 append nothing.
KHFPATCH *KhFPatchTesselateGrid(int levels, KHFPATCH *patch, KHFPATCH **cursor, float scale, float amplitude,
                                float factor);
void KhFPatchHeightFieldIndex(const KHFPATCH *patch, const float *heights, int index, KHFPATCH *out);
void KhFPatchSetTidsN(KHFPATCH *patches, int n, int tid0, int tid1, KHMTL *mtl0, KHMTL *mtl1);

// The cube's six faces projected onto a sphere; levels below 1 give null
// and a count of 0.
KHFPATCH *KhFPatchGenerateWorld(int levels, int *count, int radius);
KHFPATCH *KhFPatchTesselateSphereRec(int levels, const KHFPATCH *patch, KHFPATCH **cursor, float radius, float k);
KHFPATCH *KhFPatchTesselateSphere(int levels, const KHFPATCH *patch, KHFPATCH **cursor, float radius);
