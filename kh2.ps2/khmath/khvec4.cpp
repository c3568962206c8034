// 4-vector arithmetic; a destination may be an operand.
#include "khmath/khvec4.h"

#include "khmath/khmtx.h"

#include <cmath>

// Carries vector arithmetic over to four components, with w treated like the rest in sums, scales
// and dot products. A matrix product is four column sums, and KhVec4MtxTransform is
// KhVec4MtxTransformH run on a copy whose w is 1.
const KHVEC4 khvec4_zero = {0, 0, 0, 0};
const KHVEC4 khvec4_one = {1, 1, 1, 1};
const KHVEC4 khvec4_x = {1, 0, 0, 0};
const KHVEC4 khvec4_y = {0, 1, 0, 0};
const KHVEC4 khvec4_z = {0, 0, 1, 0};
const KHVEC4 khvec4_w = {0, 0, 0, 1};

void KhVec4Add(KHVEC4 *d, const KHVEC4 *a, const KHVEC4 *b)
{
    *d = {a->x + b->x, a->y + b->y, a->z + b->z, a->w + b->w};
}

void KhVec4Sub(KHVEC4 *d, const KHVEC4 *a, const KHVEC4 *b)
{
    *d = {a->x - b->x, a->y - b->y, a->z - b->z, a->w - b->w};
}

void KhVec4Scale(KHVEC4 *d, const KHVEC4 *v, float s) { *d = {v->x * s, v->y * s, v->z * s, v->w * s}; }

void KhVec4ScaleAccum(KHVEC4 *d, const KHVEC4 *v, float s)
{
    *d = {d->x + v->x * s, d->y + v->y * s, d->z + v->z * s, d->w + v->w * s};
}

// Exact at t = 0, but t = 1 can miss a by rounding, unlike KhVecLerp: with a.x = 1 and b.x = 1e8
// the difference rounds to -1e8 and the result is 0.
void KhVec4Lerp(KHVEC4 *d, const KHVEC4 *a, const KHVEC4 *b, float t)
{
    *d = {b->x + (a->x - b->x) * t, b->y + (a->y - b->y) * t, b->z + (a->z - b->z) * t, b->w + (a->w - b->w) * t};
}

float KhVec4Dot(const KHVEC4 *a, const KHVEC4 *b) { return a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w; }
float KhVec4MagSqr(const KHVEC4 *v) { return KhVec4Dot(v, v); }
float KhVec4Mag(const KHVEC4 *v) { return (float)sqrt((double)KhVec4MagSqr(v)); }

void KhVec4MtxTransform(KHVEC4 *d, const KHVEC4 *v, const KHMTX *m)
{
    // The copy leaves the caller's v unchanged and lets d be v.
    KHVEC4 point = {v->x, v->y, v->z, 1.0f};
    KhVec4MtxTransformH(d, &point, m);
}

// v times column c of m, all four rows.
static float Column(const KHVEC4 *v, const KHMTX *m, int c)
{
    return v->x * m->m[0][c] + v->y * m->m[1][c] + v->z * m->m[2][c] + v->w * m->m[3][c];
}

void KhVec4MtxTransformH(KHVEC4 *d, const KHVEC4 *v, const KHMTX *m)
{
    *d = {Column(v, m, 0), Column(v, m, 1), Column(v, m, 2), Column(v, m, 3)};
}
