// The vector-unit forms of the vector operations, the batches and the
// triangle depth scan. KHVEC arguments are three floats; KHVEC4 and matrix
// arguments whole quadwords. Results equal the plain forms' except where
// noted.
#pragma once

#include "khmath/khmtx.h"
#include "khmath/khvec4.h"

// A strided batch: each input quadword (x, y, z; the fourth lane unread) is
// transformed as a point and stored at out + k * outstride.
typedef struct KHVU0BATCH {
    void *out;
    const void *in;
    const KHMTX *mtx;
    int count; // at least 2
    int outstride; // bytes
    int instride;  // bytes
} KHVU0BATCH;
static_assert(sizeof(KHVU0BATCH) == 24, "six 32-bit fields");

// Clip bits of KhVecClipTestPointVU0 for the transformed (x, y, z, w).
enum {
    KH_CLIP_X_ABOVE = 1,  // x > |w|
    KH_CLIP_X_BELOW = 2,  // x < -|w|
    KH_CLIP_Y_ABOVE = 4,
    KH_CLIP_Y_BELOW = 8,
    KH_CLIP_Z_ABOVE = 16,
    KH_CLIP_Z_BELOW = 32,
};

extern float ottri_scale;     // the depth-key scale of XFormVuTriZ, 3
extern const float float_max; // the starting minimum of XFormVuTriZ

void KhVecMtxTransformVU0(KHVEC *out, const KHVEC *v, const KHMTX *m);
// x, y, z transformed as a point and divided by w'; w' stored undivided.
void KhVec4MtxTransformHVU0(KHVEC4 *out, const KHVEC4 *v, const KHMTX *m);
void KhVecInvMtxTransformVU0(KHVEC *out, const KHVEC *v, const KHMTX *m);
int KhVecClipTestPointVU0(const KHVEC *v, const KHMTX *m); // 0 inside
// The clip bits of a point already transformed into clip space.
int KhVec4ClipBits(const KHVEC4 *t);
void KhVecMtxRotateVU0(KHVEC *out, const KHVEC *v, const KHMTX *m);
float KhVecMagVU0(const KHVEC *v);
float KhVecMagSqrVU0(const KHVEC *v);
float KhVecDiffVU0(const KHVEC *a, const KHVEC *b); // |a - b|
float KhVecDiffSqrVU0(const KHVEC *a, const KHVEC *b);
void KhVecNormVU0(KHVEC *out, const KHVEC *v);
void KhVecLerpVU0(KHVEC *out, const KHVEC *a, const KHVEC *b, float t); // t = 1 gives a
// Fractions dropped toward zero; out of range gives -2 to the 31.
void KhVecConvertToIntVU0(int out[3], const KHVEC *v);

void KhVec4MtxTransformVU0(KHVEC4 *out, const KHVEC4 *v, const KHMTX *m); // with v's own w
void KhVec4MtxTransformVU0N(KHVEC4 *out, const KHVEC4 *in, const KHMTX *m, int count);
void KhVecMtxTransformVU0NS(const KHVU0BATCH *batch);  // stores (x', y', z', w')
void KhVecMtxTransformZVU0NS(const KHVU0BATCH *batch); // stores z' alone
void KhVecMtxTransformWVU0NS(const KHVU0BATCH *batch); // stores w' alone
// The depth keys of count 160-byte triangle records walked backwards from the
// last one, written backwards from out; returns the smallest.
float XFormVuTriZ(float *out, const void *last_triangle, const KHMTX *m, int count);

// The KHVEC4 forms below work on x, y, z; those that write a vector keep the
// source's w (KhVec4LerpVU0 b's w), and the lengths ignore w.
void KhVec4MtxInvTransformVU0(KHVEC4 *out, const KHVEC4 *v, const KHMTX *m);
void KhVec4MtxRotateVU0(KHVEC4 *out, const KHVEC4 *v, const KHMTX *m);
float KhVec4MagVU0(const KHVEC4 *v);
float KhVec4MagSqrVU0(const KHVEC4 *v);
float KhVec4DiffVU0(const KHVEC4 *a, const KHVEC4 *b);
float KhVec4DiffSqrVU0(const KHVEC4 *a, const KHVEC4 *b);
void KhVec4NormVU0(KHVEC4 *out, const KHVEC4 *v);
void KhVec4LerpVU0(KHVEC4 *out, const KHVEC4 *a, const KHVEC4 *b, const float *t);
void KhVec4ScaleXYZVU0(KHVEC4 *out, const KHVEC4 *v, float s);

void KhVec4ConvertToIntVU0(int out[4], const KHVEC4 *v); // all four lanes
void KhVec4ScaleVU0(KHVEC4 *out, const KHVEC4 *v, float s); // all four lanes
void KhVec4PersXYZVU0(KHVEC4 *out, const KHVEC4 *v); // (x/w, y/w, z/w, w)
