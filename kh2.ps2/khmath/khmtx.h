// 4x4 matrices, row-major: rows 0 to 2 the X, Y and Z axes, row 3 the
// translation. Points are row vectors, so a product a b applies a first.
// The matrix changed or written comes first, except for the axis getters.
#pragma once

#include "khmath/khvec.h"

typedef struct alignas(16) KHMTX {
    float m[4][4];
} KHMTX;
static_assert(sizeof(KHMTX) == 64, "sixteen floats in whole rows");

typedef struct KHANGVEC {
    int x, y, z;
} KHANGVEC;

extern const KHMTX khmtx_identity, khmtx_zero;

void KhMtxSetZero(KHMTX *m);
void KhMtxSetIdentity(KHMTX *m);
void KhMtxSetTranslation(KHMTX *m, const KHVEC *t);
void KhMtxSetScale(KHMTX *m, const KHVEC *s);
void KhMtxSetRotationX(KHMTX *m, int angle);
void KhMtxSetRotationY(KHMTX *m, int angle);
void KhMtxSetRotationZ(KHMTX *m, int angle);
void KhMtxSetRotationAxis(KHMTX *m, int angle, const KHVEC *axis); // a unit axis
void KhMtxSetRotateXYZ(KHMTX *m, const KHANGVEC *angles);        // X, then Y, then Z
void KhMtxSkewSymmetric(KHMTX *m, const KHVEC *v);                // u m = u x v

// Post-operations apply after the matrix (m = m T), pre-operations before it
// (m = T m), in the matrix's own frame.
void KhMtxTranslate(KHMTX *m, const KHVEC *t);
void KhMtxPreTranslate(KHMTX *m, const KHVEC *t);
void KhMtxScale(KHMTX *m, const KHVEC *s);
void KhMtxPreScale(KHMTX *m, const KHVEC *s);
void KhMtxRotateX(KHMTX *m, int angle);
void KhMtxRotateY(KHMTX *m, int angle);
void KhMtxRotateZ(KHMTX *m, int angle);
void KhMtxRotateXR(KHMTX *m, float radians);
void KhMtxRotateYR(KHMTX *m, float radians);
void KhMtxRotateZR(KHMTX *m, float radians);
void KhMtxPreRotateX(KHMTX *m, int angle);
void KhMtxPreRotateY(KHMTX *m, int angle);
void KhMtxPreRotateZ(KHMTX *m, int angle);

// The destination may be an operand of these.
void KhMtxMul(KHMTX *d, const KHMTX *a, const KHMTX *b);  // affine: column 3 = (0, 0, 0, 1)
void KhMtxMulH(KHMTX *d, const KHMTX *a, const KHMTX *b); // all sixteen elements
void KhMtxMulR(KHMTX *d, const KHMTX *a, const KHMTX *b); // 3x3 parts only
void KhMtxAddR(KHMTX *d, const KHMTX *a, const KHMTX *b);
void KhMtxSubR(KHMTX *d, const KHMTX *a, const KHMTX *b);

void KhMtxInv(KHMTX *d, const KHMTX *m);  // of an orthonormal affine matrix
void KhMtxInvR(KHMTX *d, const KHMTX *m); // the 3x3 part transposed
void KhMtxInvRSS(KHMTX *d, const KHMTX *m); // 3x3 inverse for rotation, scale, shear; d is not m
void KhMtxInvH(KHMTX *d, const KHMTX *m);   // full inverse; d untouched when m is singular
void KhMtxTranspose(KHMTX *d, const KHMTX *m); // d is not m
void KhMtxTransposeR(KHMTX *d, const KHMTX *m); // column 3 of rows 0 to 2 of d kept
float KhMtxDet3(const KHMTX *m);

void KhMtxAlignX(KHMTX *m, const KHVEC *v);
void KhMtxAlignY(KHMTX *m, const KHVEC *v);
void KhMtxAlignZ(KHMTX *m, const KHVEC *v); // keeps the three axis lengths
void KhMtxLookAtX(KHMTX *m, const KHVEC *target);
void KhMtxLookAtY(KHMTX *m, const KHVEC *target);
void KhMtxLookAtZ(KHMTX *m, const KHVEC *target);
void KhMtxOrth(KHMTX *m);

void KhMtxGetXAxis(const KHMTX *m, KHVEC *v);
void KhMtxGetYAxis(const KHMTX *m, KHVEC *v);
void KhMtxGetZAxis(const KHMTX *m, KHVEC *v);
void KhMtxGetTranslation(const KHMTX *m, KHVEC *v);
void KhMtxGetScale(KHVEC *v, const KHMTX *m); // the lengths of the three axes
