// Immediate 3D drawing: lists, strips and quads repacked into batches that
// VU1 transforms, clips and draws; lines clipped here in clip space; strips
// projected here without clipping; and the camera's side of a triangle.
#pragma once

#include "khmath/khmtx.h"
#include "khmath/khvec4.h"

typedef struct KHMTL KHMTL;
typedef struct KHRNDRSTREAM KHRNDRSTREAM;

typedef struct KHVTX {
    float x, y, z;
    float nx, ny, nz;
    unsigned char rgba[4];
    float u, v;
} KHVTX;
static_assert(sizeof(KHVTX) == 36, "nine 32-bit words");

// Whole primitives only: a list count is cut to a multiple of 3, a quad
// count to a multiple of 4. A null matrix is the identity.
int KhRndrStreamTri3dClip(const KHVTX *vertices, int n, const KHMTX *matrix, KHRNDRSTREAM *stream);
int KhRndrStreamTriStrip3dClip(const KHVTX *vertices, int n, const KHMTX *matrix, KHRNDRSTREAM *stream);
// On a stream the caller has linked and closes; ptr ends behind the packet.
int KhRndrStreamQuad3dClip(const KHVTX *vertices, int n, const void *unused, KHRNDRSTREAM *stream);
int KhRndrTri3dClip(const KHVTX *vertices, int n, const KHMTX *matrix, KHMTL *material);
int KhRndrTriStrip3dClip(const KHVTX *vertices, int n, const KHMTX *matrix, KHMTL *material);
int KhRndrQuad3d(const KHVTX *vertices, KHMTL *material);

// 0 when both ends lie beyond one clip plane.
int KhRndrLine3d(const KHVTX *ends, KHMTL *material, const KHMTX *matrix);
// Moves p (and a with it) along the segment towards q onto the clip volume.
void ClipLinePoint(KHVEC4 *a, const KHVEC4 *b, KHVEC4 *p, const KHVEC4 *q);
// No clipping: the caller keeps the strip inside the view.
int KhRndrTriStrip3d(const KHVTX *vertices, int n, KHMTL *material, const KHMTX *matrix);
// (p - camera) . ((a - p) x (b - p)): its sign tells the camera's side.
float GlobalCam3DNClip(const KHVEC *p, const KHVEC *a, const KHVEC *b);

// Debug lines are not drawn in this build; a test may record them.
void KhRndrLine3dDbg(unsigned int colour, float x1, float y1, float z1, float x2, float y2, float z2);
typedef void (*KHRNDRLINEDBGHOOK)(unsigned int colour, float x1, float y1, float z1, float x2, float y2, float z2);
extern KHRNDRLINEDBGHOOK khrndr_line3d_dbg_hook; // null in the game
void KhRndrLine3dDbgFlush(void);
void KhRndrTest(void);
