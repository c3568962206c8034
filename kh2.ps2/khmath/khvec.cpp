// 3-vector arithmetic. Every operation reads all it needs before it writes,
// so a destination may be an operand.
#include "khmath/khvec.h"

#include "khmath/khmath.h"
#include "khmath/khmtx.h"
#include "khmath/khsatfloat.h"
#include "khmath/khtrig.h"

// Works on row vectors of three floats: sums, products, lengths, distances, turns, and products
// with a 4x4 matrix whose fourth row is the translation. Larger operations are built from smaller
// ones, so a surface normal runs through two subtractions, a cross product and KhVecNorm.
// Divisions go through the KhSat helpers, which lets a zero length or a zero w pass without a
// branch of its own. The turns read KhTrigTable, so KhTrigInit has to run before them.
const KHVEC khvec_zero = {0, 0, 0};
const KHVEC khvec_one = {1, 1, 1};
const KHVEC khvec_x = {1, 0, 0};
const KHVEC khvec_y = {0, 1, 0};
const KHVEC khvec_z = {0, 0, 1};

void KhVecAdd(KHVEC *d, const KHVEC *a, const KHVEC *b) { *d = {a->x + b->x, a->y + b->y, a->z + b->z}; }
void KhVecSub(KHVEC *d, const KHVEC *a, const KHVEC *b) { *d = {a->x - b->x, a->y - b->y, a->z - b->z}; }
void KhVecScale(KHVEC *d, const KHVEC *v, float s) { *d = {v->x * s, v->y * s, v->z * s}; }

void KhVecScaleAccum(KHVEC *d, const KHVEC *v, float s)
{
    *d = {d->x + v->x * s, d->y + v->y * s, d->z + v->z * s};
}

// Takes one reciprocal and scales by it, so the last bit can differ from a division of each
// component as in KhVecInvMtxScale.
void KhVecInvScale(KHVEC *d, const KHVEC *v, float s) { KhSatScale(d, v, KhSatRecip(s)); }

void KhVecLerp(KHVEC *d, const KHVEC *a, const KHVEC *b, float t)
{
    // Weighting both ends makes t = 0 give b and t = 1 give a exactly. With a.x = 8, b.x = 4 and t
    // = 0.25 the result is 2 + 3 = 5. t is not clamped.
    float u = 1.0f - t;
    *d = {a->x * t + b->x * u, a->y * t + b->y * u, a->z * t + b->z * u};
}

float KhVecDot(const KHVEC *a, const KHVEC *b) { return a->x * b->x + a->y * b->y + a->z * b->z; }

void KhVecCross(KHVEC *d, const KHVEC *a, const KHVEC *b)
{
    *d = {a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x};
}

void KhVecCrossRel(KHVEC *d, const KHVEC *a, const KHVEC *b, const KHVEC *c)
{
    // For a = (0,0,0), b = (1,0,0), c = (0,1,0) this gives (0,0,1), while KhVecSurfaceNormal gives
    // (0,0,-1) for the same points.
    KHVEC ab, ac;
    KhVecSub(&ab, b, a);
    KhVecSub(&ac, c, a);
    KhVecCross(d, &ab, &ac);
}

float KhVecMagSqr(const KHVEC *v) { return v->x * v->x + v->y * v->y + v->z * v->z; }
float KhVecMag(const KHVEC *v) { return KhFsqrt(KhVecMagSqr(v)); }

// A zero vector takes the saturated reciprocal and so comes out as zero.
float KhVecNorm(KHVEC *d, const KHVEC *v)
{
    // The length is taken before d is written, since d may be v, and it is the length returned:
    // (3,0,4) returns 5 and leaves (0.6,0,0.8).
    float length = KhVecMag(v);
    KhVecScale(d, v, KhSatRecip(length));
    return length;
}

void KhVecSurfaceNormal(KHVEC *d, const KHVEC *p0, const KHVEC *p1, const KHVEC *p2)
{
    // Points on one line give a zero n, which KhVecNorm leaves at zero.
    KHVEC e1, e2, n;
    KhVecSub(&e1, p2, p0);
    KhVecSub(&e2, p1, p0);
    KhVecCross(&n, &e1, &e2);
    KhVecNorm(d, &n);
}

float KhVecDistSqr(const KHVEC *a, const KHVEC *b, KHVEC *diff)
{
    // Working in a local lets diff be the same vector as a or b.
    KHVEC delta;
    KhVecSub(&delta, a, b);
    if (diff)
        *diff = delta;
    return KhVecMagSqr(&delta);
}

float KhVecDist(const KHVEC *a, const KHVEC *b, KHVEC *diff) { return KhFsqrt(KhVecDistSqr(a, b, diff)); }

float KhVecXZDistSqr(const KHVEC *a, const KHVEC *b, KHVEC *diff)
{
    // Height is dropped: (3,9,4) against the origin returns 25, not 106.
    KHVEC delta = {a->x - b->x, 0.0f, a->z - b->z};
    if (diff)
        *diff = delta;
    return delta.x * delta.x + delta.z * delta.z;
}

float KhVecXZDist(const KHVEC *a, const KHVEC *b, KHVEC *diff) { return KhFsqrt(KhVecXZDistSqr(a, b, diff)); }

// v times column c of the 3x3 part.
static float RotatedColumn(const KHVEC *v, const KHMTX *m, int c)
{
    return v->x * m->m[0][c] + v->y * m->m[1][c] + v->z * m->m[2][c];
}

// Row 3 is added whole, as if v had a w of 1.
static float TransformedColumn(const KHVEC *v, const KHMTX *m, int c) { return RotatedColumn(v, m, c) + m->m[3][c]; }

void KhVecMtxTransform(KHVEC *d, const KHVEC *v, const KHMTX *m)
{
    *d = {TransformedColumn(v, m, 0), TransformedColumn(v, m, 1), TransformedColumn(v, m, 2)};
}

void KhVecMtxTransformH(KHVEC *d, const KHVEC *v, const KHMTX *m)
{
    // With a fourth column of 0, 0, 0, 1 this w is 1 and the division changes nothing.
    float w = TransformedColumn(v, m, 3);
    KHVEC p;
    KhVecMtxTransform(&p, v, m);
    KhSatScale(d, &p, KhSatRecip(w));
}

void KhVecMtxRotate(KHVEC *d, const KHVEC *v, const KHMTX *m)
{
    *d = {RotatedColumn(v, m, 0), RotatedColumn(v, m, 1), RotatedColumn(v, m, 2)};
}

void KhVecMtxRotateH(KHVEC *d, const KHVEC *v, const KHMTX *m)
{
    // m[3][3] is left out here, so a fourth column of 0, 0, 0, 1 gives w = 0 and the saturated
    // reciprocal becomes the scale.
    float w = RotatedColumn(v, m, 3);
    KHVEC p;
    KhVecMtxRotate(&p, v, m);
    KhSatScale(d, &p, KhSatRecip(w));
}

void KhVecMtxTranslate(KHVEC *d, const KHVEC *v, const KHMTX *m)
{
    *d = {v->x + m->m[3][0], v->y + m->m[3][1], v->z + m->m[3][2]};
}

void KhVecMtxScale(KHVEC *d, const KHVEC *v, const KHMTX *m)
{
    *d = {v->x * m->m[0][0], v->y * m->m[1][1], v->z * m->m[2][2]};
}

// v dotted with the first three elements of row r.
static float RowDot(const KHVEC *v, const KHMTX *m, int r)
{
    // Rows in place of columns amount to multiplying by the transpose, which undoes a rotation
    // only while the rows are orthonormal.
    return v->x * m->m[r][0] + v->y * m->m[r][1] + v->z * m->m[r][2];
}

void KhVecInvMtxRotate(KHVEC *d, const KHVEC *v, const KHMTX *m)
{
    *d = {RowDot(v, m, 0), RowDot(v, m, 1), RowDot(v, m, 2)};
}

void KhVecInvMtxTranslate(KHVEC *d, const KHVEC *v, const KHMTX *m)
{
    *d = {v->x - m->m[3][0], v->y - m->m[3][1], v->z - m->m[3][2]};
}

void KhVecInvMtxTransform(KHVEC *d, const KHVEC *v, const KHMTX *m)
{
    KHVEC u;
    // The forward transform rotates and then adds the translation, so the translation must come
    // off first.
    KhVecInvMtxTranslate(&u, v, m);
    KhVecInvMtxRotate(d, &u, m);
}

void KhVecInvMtxScale(KHVEC *d, const KHVEC *v, const KHMTX *m)
{
    *d = {KhSatDiv(v->x, m->m[0][0]), KhSatDiv(v->y, m->m[1][1]), KhSatDiv(v->z, m->m[2][2])};
}

void KhVecRotateX(KHVEC *d, const KHVEC *v, int angle)
{
    // A quarter turn, 16384, takes +Y to +Z here, +Z to +X in KhVecRotateY and +X to +Y in
    // KhVecRotateZ.
    float s = KhTrigSin(angle), c = KhTrigCos(angle);
    *d = {v->x, v->y * c - v->z * s, v->y * s + v->z * c};
}

void KhVecRotateY(KHVEC *d, const KHVEC *v, int angle)
{
    float s = KhTrigSin(angle), c = KhTrigCos(angle);
    *d = {v->x * c + v->z * s, v->y, v->z * c - v->x * s};
}

void KhVecRotateZ(KHVEC *d, const KHVEC *v, int angle)
{
    float s = KhTrigSin(angle), c = KhTrigCos(angle);
    *d = {v->x * c - v->y * s, v->x * s + v->y * c, v->z};
}

// The angles are floats truncated toward zero; the quarter turn of the
// cosine is added before truncating.
void KhVecRotateAxis(KHVEC *d, const KHVEC *v, const void *, const KHVEC *angles)
{
    // The order matters for negative fractions: -0.5 + 16384 truncates to entry 16383, while
    // truncating first would give 16384.
    float sx = KhTrigTable[(int)angles->x & 0xffff], cx = KhTrigTable[(int)(angles->x + 16384.0f) & 0xffff];
    float sy = KhTrigTable[(int)angles->y & 0xffff], cy = KhTrigTable[(int)(angles->y + 16384.0f) & 0xffff];
    float sz = KhTrigTable[(int)angles->z & 0xffff], cz = KhTrigTable[(int)(angles->z + 16384.0f) & 0xffff];
    *d = {
        v->x * cy * cz + v->y * (sx * sy * cz - cx * sz) + v->z * (cx * sy * cz + sx * sz),
        v->x * cy * sz + v->y * (sx * sy * sz + cx * cz) + v->z * (cx * sy * sz - sx * cz),
        -v->x * sy + v->y * sx * cy + v->z * cx * cy,
    };
}

// The determinant of the matrix with these three rows.
static float Det3(const KHVEC *r0, const KHVEC *r1, const KHVEC *r2)
{
    KHMTX rows = {{{r0->x, r0->y, r0->z, 0}, {r1->x, r1->y, r1->z, 0}, {r2->x, r2->y, r2->z, 0}, {0, 0, 0, 1}}};
    return KhMtxDet3(&rows);
}

// Cramer's rule on p1 + t1 d1 + s c = p2 + t2 d2 with c = d1 x d2; parallel
// lines make c zero, and the saturated 1/|c|² times a zero determinant is 0.
void KhLineLineIntersect(const KHVEC *p1, const KHVEC *d1, const KHVEC *p2, const KHVEC *d2, float *t1, float *t2)
{
    KHVEC c, between;
    KhVecCross(&c, d1, d2);
    KhVecSub(&between, p2, p1);
    // Neither direction has to be unit length. With p1 = 0, d1 = (2,0,0), p2 = (3,-2,5), d2 =
    // (0,1,0), c is (0,0,2) and k is 1/4, so t1 = 6/4 = 1.5 and t2 = 8/4 = 2.
    float r = KhSatRecip(KhVecMag(&c));
    // A plain square of a saturated r would overflow to infinity, and infinity times a zero
    // determinant is NaN.
    float k = KhSatMul(r, r);
    *t1 = KhSatMul(Det3(&between, d2, &c), k);
    *t2 = KhSatMul(Det3(&between, d1, &c), k);
}
