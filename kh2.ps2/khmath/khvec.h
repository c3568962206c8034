// 3-vectors: points and directions as row vectors. The destination comes
// first and may be an operand; a float scalar follows the vector operands.
// The distance family and KhLineLineIntersect put their extra outputs last.
#pragma once

typedef struct KHVEC {
    float x, y, z;
} KHVEC;
static_assert(sizeof(KHVEC) == 12, "three floats and nothing else");

struct KHMTX;

extern const KHVEC khvec_zero, khvec_one, khvec_x, khvec_y, khvec_z;

void KhVecAdd(KHVEC *d, const KHVEC *a, const KHVEC *b);
void KhVecSub(KHVEC *d, const KHVEC *a, const KHVEC *b);
void KhVecScale(KHVEC *d, const KHVEC *v, float s);
void KhVecScaleAccum(KHVEC *d, const KHVEC *v, float s); // d += v s
void KhVecInvScale(KHVEC *d, const KHVEC *v, float s);
void KhVecLerp(KHVEC *d, const KHVEC *a, const KHVEC *b, float t); // t = 1 gives a

float KhVecDot(const KHVEC *a, const KHVEC *b);
void KhVecCross(KHVEC *d, const KHVEC *a, const KHVEC *b);
void KhVecCrossRel(KHVEC *d, const KHVEC *a, const KHVEC *b, const KHVEC *c); // (b - a) x (c - a)
float KhVecMag(const KHVEC *v);
float KhVecMagSqr(const KHVEC *v);
float KhVecNorm(KHVEC *d, const KHVEC *v); // returns the source's length
// The unit normal along (p2 - p0) x (p1 - p0), the opposite turn to KhVecCrossRel.
void KhVecSurfaceNormal(KHVEC *d, const KHVEC *p0, const KHVEC *p1, const KHVEC *p2);

// diff, when not null, receives a - b (the XZ forms give it y = 0).
float KhVecDist(const KHVEC *a, const KHVEC *b, KHVEC *diff);
float KhVecDistSqr(const KHVEC *a, const KHVEC *b, KHVEC *diff);
float KhVecXZDist(const KHVEC *a, const KHVEC *b, KHVEC *diff);
float KhVecXZDistSqr(const KHVEC *a, const KHVEC *b, KHVEC *diff);

void KhVecMtxTransform(KHVEC *d, const KHVEC *v, const KHMTX *m);
void KhVecMtxTransformH(KHVEC *d, const KHVEC *v, const KHMTX *m); // divided by w
void KhVecMtxRotate(KHVEC *d, const KHVEC *v, const KHMTX *m);
void KhVecMtxRotateH(KHVEC *d, const KHVEC *v, const KHMTX *m); // w without the translation
void KhVecMtxTranslate(KHVEC *d, const KHVEC *v, const KHMTX *m);
void KhVecMtxScale(KHVEC *d, const KHVEC *v, const KHMTX *m);
void KhVecInvMtxTransform(KHVEC *d, const KHVEC *v, const KHMTX *m); // for an orthonormal m
void KhVecInvMtxTranslate(KHVEC *d, const KHVEC *v, const KHMTX *m);
void KhVecInvMtxRotate(KHVEC *d, const KHVEC *v, const KHMTX *m);
void KhVecInvMtxScale(KHVEC *d, const KHVEC *v, const KHMTX *m);

void KhVecRotateX(KHVEC *d, const KHVEC *v, int angle);
void KhVecRotateY(KHVEC *d, const KHVEC *v, int angle);
void KhVecRotateZ(KHVEC *d, const KHVEC *v, int angle);
// About X, then Y, then Z by the angle units held in the floats of angles;
// the third argument is not used.
void KhVecRotateAxis(KHVEC *d, const KHVEC *v, const void *unused, const KHVEC *angles);

// The parameters of the closest points of the lines p1 + t1 d1 and p2 + t2 d2;
// parallel lines give 0 and 0.
void KhLineLineIntersect(const KHVEC *p1, const KHVEC *d1, const KHVEC *p2, const KHVEC *d2, float *t1, float *t2);
