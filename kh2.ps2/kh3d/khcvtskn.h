// Skin conversion and the skinning buffer: skinned geoms become DMA chains
// that upload a palette of up to eight joint matrices per group and call
// packets of weighted vertices; the chains, and the prebuilt model images
// read beside them, live in one linear buffer emptied at every level start.
// Also the colour blends that rewrite colours through colour references.
#pragma once

#include "kh3d/khgobj.h"
#include "kh3d/khmtl.h"

extern unsigned char *skinbuffer_base;
extern int skinbuffer_size;
extern unsigned char *skinbuffer_free;
extern unsigned char *tmp_skinbuffer_base;
extern unsigned char *tmp_skinbuffer_free;
extern int tmp_skinbuffer_size;

extern int tritot, stritot, totalpts, totaldupes;

enum { PRIMDEF_POINTS = 6, PRIMDEF_CORNERS = 3, PALETTE_SLOTS = 8 };

// One triangle while its skin is built.
typedef struct KHPRIMDEF {
    KHVTX points[PRIMDEF_POINTS]; // corners 0-2, then the smooth edge points
    int vids[PRIMDEF_POINTS];
    int neighbours[PRIMDEF_CORNERS]; // across edges 0-1, 1-2, 2-0; -1 none
    float weights[PRIMDEF_CORNERS][PALETTE_SLOTS];
    int joints[PALETTE_SLOTS]; // -1 empty
    int joint_count;
    int placed;
    int group;
} KHPRIMDEF;

extern KHPRIMDEF *primdefs, *primdefs_sorted;

void InitSkinning(int size);
void ResetSkinning(void);
void CloseSkinning(void);
unsigned char *KhPs2SetTempSkinBuffer(unsigned char *buffer, int size);

void KhPs2CreateSkin(KHGOBJ *gobj);
void KhPs2CreateSkinNorm(KHGOBJ *gobj);
void KhPs2CreateSkinSmooth(KHGOBJ *gobj);
void KhPs2CreateSkinSmoothOld(KHGOBJ *gobj);
unsigned int *KhPs2CreateSkinDma(unsigned int **p, KHGEOM *geom, KHPRIMDEF *sorted, int count);
void KhPs2DestroySkin(KHGOBJ *gobj);

void KhCvtSknInstFix(unsigned int *chain);
void KhCvtSknInstUnFix(unsigned int *chain);
int PrevPktIdx(int vid);

unsigned int KhGobjColourBlend(unsigned int colour0, unsigned int colour1, int weight);
int KhGobjColourBlendGobj(void *list, int weight);
