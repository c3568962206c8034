// The renderer's start-up, per-level reset and after-scene passes; its
// scene cycle (begin, clear, end, swap) and its ordering table for
// depth-sorted triangles; the screen-space primitives, which go to the GS as
// GIF packets through VIF DIRECT; and the face-on sprites.
#pragma once

#include "kh3d/khstream.h"
#include "khmath/khmtx.h"
#include "khmath/khvec.h"

typedef struct KHMTL KHMTL;
typedef struct KHGOBJ KHGOBJ;
typedef struct KHGSCENE KHGSCENE;
typedef struct KHGSPLINE KHGSPLINE;

// A screen vertex of the float 2D primitives: x and y as fractions of the
// current viewport, the colour's bytes red, green, blue, alpha in memory
// order.
typedef struct KHVTXTL {
    float x, y, z, q;
    unsigned char rgba[4];
    float u, v;
} KHVTXTL;
static_assert(sizeof(KHVTXTL) == 28, "seven 32-bit words");

// Once, after the video and VU1 set-up; size: each stream buffer's bytes.
void KhRndrInitEx(int size);
void KhRndrInit(void); // a megabyte
void KhRndrClose(void);
// Per level, before its scenes are read: no shadow masks, every footprint free.
void KhRndrInitWorld(void);
// After the main scene, once a frame: shadow light, light surfaces, spots,
// fog and hazes, shadow volumes while shadows are on, the underwater view.
// position: the player's, for the shadow light.
void KhRndrFx(int paused, const KHVEC *position);

extern KHMTX rndr_node_offset; // identity from the start-up

extern int khrndr_half_offset; // 1/16 pixel: the swap's half-line offset of the field

// The colour target of the scene: its size in pixels and the ceilings of
// log2 of that size, which textures read from the target take.
extern int khrndr_pixel_width, khrndr_pixel_height;
extern int khrndr_pixel_p2w, khrndr_pixel_p2h;

// Screen-space primitives. A null material is the default 2D one; each
// member but the depth rectangles appends one closed segment to the 2D
// stream. The float family returns 1.
int KhRndrLine2d(const KHVTXTL *vertices, KHMTL *material);
int KhRndrLineStrip2d(const KHVTXTL *vertices, KHMTL *material, int n);
int KhRndrTri2d(const KHVTXTL *vertices, KHMTL *material);
int KhRndrTriStrip2d(const KHVTXTL *vertices, KHMTL *material, int n);
// Top-left, top-right, bottom-left, bottom-right make a rectangle; u and v
// go out multiplied by q, which the GS divides back.
int KhRndrQuad2d(const KHVTXTL *vertices, KHMTL *material);
// n vertices of ready-made PACKED data: ST, RGBAQ, XYZ2 each.
int KhRndrTriStripGif(const unsigned int *data, int n, KHMTL *material);

// The integer family: 1/16 pixel from the screen's top-left corner (those
// marked target: from the current render target's); colours 0xAABBGGRR.
extern int tri2dz; // the z of KhRndrTri2di's vertices
void KhRndrRect2di(int x, int y, int w, int h, unsigned int colour, KHMTL *material);
void KhRndrGradRect2di(int x, int y, int w, int h, const unsigned char colours[16], KHMTL *material);
void KhRndrRectUV2di(int x, int y, int w, int h, unsigned int colour, KHMTL *material, float u_left,
                     float v_top, float u_right, float v_bottom); // target
void KhRndrLine2di(int x0, int y0, int x1, int y1, unsigned int colour, KHMTL *material);
// The right edge one pixel and the bottom edge half a pixel inside.
void KhRndrLineRect2di(int x, int y, int w, int h, unsigned int colour, KHMTL *material);
// points are (x, y) pairs, uvs (u, v) pairs or null for zeros.
void KhRndrTri2di(const int *points, const float *uvs, int n, unsigned int colour, KHMTL *material); // target
void KhRndrTriStrip2di(const int *points, const float *uvs, int n, unsigned int colour, KHMTL *material);
void KhRndrLineStrip2di(const int *points, const float *uvs, int n, unsigned int colour, KHMTL *material);

// Rectangles with a depth inside a segment the caller opened and closes,
// from the render target's corner: a tagged packet at rndrstream_3d's or
// the given stream's ptr, which is left behind it; the NS form writes the
// register data alone into the caller's SPRITE packet.
void KhRndrRectUV3di(int x, int y, int w, int h, unsigned int colour, int z, float u_left, float v_top,
                     float u_right, float v_bottom);
void KhRndrRectUVStream(KHRNDRSTREAM *stream, int x, int y, int w, int h, unsigned int colour, int z,
                        float u_left, float v_top, float u_right, float v_bottom);
void KhRndrRectUV3diNS(int x, int y, int w, int h, unsigned int colour, int z, float u_left, float v_top,
                       float u_right, float v_bottom);

// A textured rectangle in virtual units; a depth above 1 scales q to 1 / depth.
typedef struct KHRECTUV {
    float x, y, w, h;
    float depth;
    float u_left, v_top, u_right, v_bottom;
    KHMTL *material;
} KHRECTUV;
void KhRndrRect(const KHRECTUV *rect);

// Face-on sprites: one camera-facing textured quad at a 3D point, drawn
// into the material's own stream (null: the default 3D material).
typedef struct KHFACEON {
    float position[3];
    float pad;
    float uv[4]; // u_left, v_top, u_right, v_bottom
    float half_width, half_height;
    float sin, cos; // of the roll on screen
    int colour[4];  // red, green, blue, alpha words as RGBAQ takes them
} KHFACEON;
static_assert(sizeof(KHFACEON) == 64, "sixteen 32-bit words");

// Not drawn when the centre lies beyond any clip plane; all return 0.
int KhRndrFaceOn(const KHFACEON *sprite, KHMTL *material);
int KhRndrOldFaceOn(const KHFACEON *sprite, KHMTL *material, const KHMTX *matrix);
int KhRndrFaceY(const KHFACEON *sprite, KHMTL *material, const KHMTX *matrix); // no roll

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
extern unsigned int (*ot_cliptritag)[4]; // 2 quadwords in main memory
extern unsigned int (*ot_tritag)[4];     // 3 quadwords in main memory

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
