// The renderer's scene cycle (begin, clear, end, swap) and its ordering
// table for depth-sorted triangles; and the 2D drawing as the engine base
// uses it, for now quads as GIF packets into one buffer per frame, which
// the screen swap sends to the GS until the render streams replace it.
#pragma once

// A vertex of a 2D quad: x and y as fractions of the viewport, the colour's
// bytes red, green, blue, alpha in memory order, u and v multiplied by q.
typedef struct KHVERT2D {
    float x, y, z, q;
    unsigned char rgba[4];
    float u, v;
} KHVERT2D;

#include "khmath/khmtx.h"

typedef struct KHMTL KHMTL;
typedef struct KHGOBJ KHGOBJ;
typedef struct KHGSCENE KHGSCENE;
typedef struct KHGSPLINE KHGSPLINE;

extern int khrndr_half_offset; // 1/16 pixel: the swap's half-line offset of the field

// The colour target of the scene: its size in pixels and the ceilings of
// log2 of that size, which textures read from the target take.
extern int khrndr_pixel_width, khrndr_pixel_height;
extern int khrndr_pixel_p2w, khrndr_pixel_p2h;

// Four vertices as a triangle strip (top-left, top-right, bottom-left,
// bottom-right make a rectangle); a null material is the default 2D one.
void KhRndrQuad2d(const KHVERT2D *vertices, KHMTL *material);

// Sends the quads of the frame to the GS and starts the next frame's.
void KhRndrSend2dStream(void);

// Scenes. Targets: a positive texture id, -2 the z buffer's memory as
// colour (or, as z target, the display's z buffer), -3 the front buffer,
// anything else the back buffer.
extern int debug_flush_vram; // non-zero: video memory is cleared once at the next swap
extern KHMTL *globalmtl;

// 0, appending nothing, when a positive colour target is not in use.
int KhRndrBeginSceneEx(int colour, int z, int halfoffset);
int KhRndrBeginScene(int target);
// Bit 0 the material list, bit 1 the ordering table; the streams always.
void KhRndrEndSceneEx(int parts);
void KhRndrEndScene(void);
void KhRndrFlush(int parts);

// Colours 0xAABBGGRR; depth 1.0 is the far plane.
enum { KHRNDR_CLEAR_COLOUR = 1, KHRNDR_CLEAR_Z = 2 }; // other modes clear both
void KhRndrClear(int mode, unsigned int colour, float depth);
void KhRndrGradClear(int mode, unsigned int top, unsigned int bottom, float depth);

// The screen swap's result: 1 on time, 0 late.
int KhRndrSwapScreen(int target);
void KhRndrGlobalMtl(KHMTL *mtl);
void KhRndrFogColour(int r, int g, int b);
void KhRndrFogDistance(float near, float far);
void KhRndrFogMode(int mode);

// The ordering table. A batch record; the bucket heads use only next.
typedef struct KHOTITEM {
    unsigned int *packet; // the batch's subroutine in the frame buffer
    KHMTX *mtx;           // its copy of the local matrix
    KHMTL *mtl;
    struct KHOTITEM *next;
    float depth; // the smallest triangle key
    int clip;    // 1 inside the view, 2 needs clipping
    int spare;
} KHOTITEM;
static_assert(sizeof(KHOTITEM) == 28, "seven 32-bit words");

typedef struct OTTRINODE {
    struct OTTRINODE *next;
    void *tri; // a 160-byte triangle record
} OTTRINODE;

extern KHOTITEM otitem[4096];
extern KHOTITEM otitembuff[1024];
extern int otitembuffcnt;
extern float otscale;
extern OTTRINODE *ot_tri[4096];
extern OTTRINODE ot_tribuff[2048];
extern OTTRINODE *ot_free;
extern int ot_highest;
extern unsigned int ot_cliptritag[2][4];
extern unsigned int ot_tritag[3][4];

void KhRndrOTInit(void);
// The caller's stream must be closed: the batch takes frame-buffer memory.
void KhRndrOTInsertTriBatch(const KHMTX *mtx, int clip, KHMTL *mtl, void *tris, int n);
void KhRndrOTInsertItem(KHOTITEM *item);
void KhRndrOTFlush(void);
void OTTriInit(void);
int OTTriInsert(void *data, float key); // 0 when no node is free

// Object drawing. Results: -1 nothing to draw, 0 all culled, 1 all drawn
// without clipping, 2 some clipped, or some culled and some drawn.
extern KHMTL *khrndr_forced_mtl; // replaces every geom's material (not face-on geoms')
extern int gobj_enabled;         // 0: object sets are not drawn
extern int geom_dbg;             // non-zero: only that geom of each part
extern int skinskipix;           // other than -1: only that geom of a skinned object
extern KHMTX *skinjointmtx;      // the joint palette of the skinned draw, in the frame buffer
extern unsigned int *null_dwa;   // the weights block with no weights
extern KHGSPLINE *KhRndrShadMasks[32];
extern int KhRndrShadMaskCount;

// A run of part_count parts laid out one after the other.
int KhRndrGScnObj(const KHGOBJ *set, const KHMTX *mtx);
// Parts chained through next_part.
int KhRndrGobj(const KHGOBJ *gobj, const KHMTX *mtx);
// Returns the camera test of the object; weights null: null_dwa.
int KhRndrGobjSkin(const KHGOBJ *gobj, const KHMTX *mtx, int joint_count, const KHMTX *joints,
                   const void *weights);
unsigned int *KhRndrCreateBlendShapeDeformerWeightsArray(int n);
void KhRndrDeformerWeightsArrayInit(void);
// Adds the scene's "stencil" splines to the shadow masks.
void KhRndrSplineSearch(const KHGSCENE *scene);
