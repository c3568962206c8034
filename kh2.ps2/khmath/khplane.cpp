// Planes and the polygon tests on them.
#include "khmath/khplane.h"

#include "khcore/kherror.h"
#include "khmath/khfloat.h"
#include "khmath/khsatfloat.h"

#include <cmath>

static const char khplane_path[] = "..\\kh2.ps2\\khmath\\khplane";

enum { AXIS_X, AXIS_Y, AXIS_Z };

static float Coord(const KHVEC *v, int axis) { return axis == AXIS_X ? v->x : axis == AXIS_Y ? v->y : v->z; }

static void SetCoord(KHVEC *v, int axis, float value)
{
    if (axis == AXIS_X)
        v->x = value;
    else if (axis == AXIS_Y)
        v->y = value;
    else
        v->z = value;
}

void KhPlnEqn(KHPLANE *plane, const KHVEC *p0, const KHVEC *p1, const KHVEC *p2)
{
    KHVEC e1, e2, n;
    KhVecSub(&e1, p1, p0);
    KhVecSub(&e2, p2, p0);
    KhVecCross(&n, &e1, &e2);
    KhVecNorm(&plane->normal, &n);
    plane->d = -KhVecDot(&plane->normal, p0);
}

void KhPlnEqnPn(KHPLANE *plane, const KHVEC *p, const KHVEC *n)
{
    plane->normal = *n;
    plane->d = -KhVecDot(n, p);
}

float KhPlnDist(const KHPLANE *plane, const KHVEC *p) { return KhVecDot(&plane->normal, p) + plane->d; }

float KhPlnDist2(const KHPLANE *plane, const KHVEC *p0, const KHVEC *p1)
{
    float s0 = KhPlnDist(plane, p0), s1 = KhPlnDist(plane, p1);
    if (s0 < 0.0f && s1 < 0.0f)
        return s0 > s1 ? s0 : s1;
    if (s0 > 0.0f && s1 > 0.0f)
        return s0 < s1 ? s0 : s1;
    return 0.0f;
}

// The sign bit decides the side, so an end on the plane at +0 is on the
// positive side and one at -0 on the negative side.
int KhPlnLine(const KHPLANE *plane, const KHVEC *p0, const KHVEC *p1, KHVEC *out)
{
    float s0 = KhPlnDist(plane, p0), s1 = KhPlnDist(plane, p1);
    if (KhFsign(s0) == KhFsign(s1))
        return 0;
    KHVEC along;
    KhVecSub(&along, p1, p0);
    float t = KhSatDiv(-s0, s1 - s0);
    *out = {p0->x + along.x * t, p0->y + along.y * t, p0->z + along.z * t};
    return 1;
}

int KhPlnLine2(const KHPLANE *plane, const KHVEC *a, const KHVEC *b, const KHVEC *c, const KHVEC *p0, const KHVEC *p1,
               KHVEC *out, float *dist, float *fraction)
{
    if (!KhPlnLine(plane, p0, p1, out) || !KhPtInPoly(out, a, b, c, plane))
        return 0;
    if (!dist && !fraction)
        return 1;
    float length = KhVecDist(out, p0, nullptr);
    if (dist)
        *dist = length;
    if (fraction)
        *fraction = KhSatDiv(length, KhVecDist(p1, p0, nullptr));
    return 1;
}

// n · p + d, saturating: the point of two parallel planes lies at the float
// range's end.
static float SaturatingDist(const KHPLANE *plane, const KHVEC *p)
{
    float sum = KhSatAdd(KhSatMul(plane->normal.x, p->x), KhSatMul(plane->normal.y, p->y));
    sum = KhSatAdd(sum, KhSatMul(plane->normal.z, p->z));
    return KhSatAdd(sum, plane->d);
}

// The point has 0 on the axis the line runs most along and solves the two
// plane equations for the other two. Parallel planes give a zero direction
// and a point that fails the check; that is reported as a warning, as nearly
// parallel planes can fail it on ordinary input too.
int KhPlnPlnIntersect(const KHPLANE *plane1, const KHPLANE *plane2, KHVEC *point, KHVEC *dir)
{
    const double tolerance = 0.0001;
    KHVEC n;
    KhVecCross(&n, &plane1->normal, &plane2->normal);
    KhVecNorm(dir, &n);
    float ax = fabsf(dir->x), ay = fabsf(dir->y), az = fabsf(dir->z);
    int i = AXIS_Y, j = AXIS_Z, k = AXIS_X;
    if (ax <= az && ay <= az)
        i = AXIS_X, j = AXIS_Y, k = AXIS_Z;
    else if (ax <= ay)
        i = AXIS_X, j = AXIS_Z, k = AXIS_Y;
    int second_pivots = fabs((double)Coord(&plane2->normal, i)) >= tolerance;
    const KHPLANE *q = second_pivots ? plane2 : plane1, *o = second_pivots ? plane1 : plane2;
    float qi = Coord(&q->normal, i), qj = Coord(&q->normal, j);
    float oi = Coord(&o->normal, i), oj = Coord(&o->normal, j);
    float numerator = KhSatAdd(KhSatDiv(KhSatMul(oi, q->d), qi), -o->d);
    float pj = KhSatDiv(numerator, KhSatAdd(oj, -KhSatDiv(KhSatMul(oi, qj), qi)));
    float pi = KhSatDiv(KhSatAdd(-q->d, -KhSatMul(qj, pj)), qi);
    KHVEC result;
    SetCoord(&result, k, 0.0f);
    SetCoord(&result, j, pj);
    SetCoord(&result, i, pi);
    *point = result;
    if (fabs((double)SaturatingDist(plane1, point)) > tolerance || fabs((double)SaturatingDist(plane2, point)) > tolerance)
        KhWarningProlog(khplane_path, __LINE__)("Plane intersection test suspect.");
    return 0;
}

static int SameProjection(const KHVEC *a, const KHVEC *b, int u, int v)
{
    return Coord(a, u) == Coord(b, u) && Coord(a, v) == Coord(b, v);
}

// Inside when p is on the inner side of, or on, all three edges in the
// projection (u, v); a triangle that collapses there contains nothing.
static int InProjectedTriangle(const KHVEC *p, const KHVEC *a, const KHVEC *b, const KHVEC *c, int u, int v)
{
    const KHVEC *corner[3] = {a, b, c};
    for (int edge = 0; edge < 3; edge++) {
        const KHVEC *s = corner[edge], *e = corner[(edge + 1) % 3];
        float side = (Coord(e, u) - Coord(s, u)) * (Coord(p, v) - Coord(e, v)) -
                     (Coord(p, u) - Coord(e, u)) * (Coord(e, v) - Coord(s, v));
        if (side > 0.0f)
            return 0;
    }
    return !SameProjection(a, b, u, v) && !SameProjection(a, c, u, v) && !SameProjection(b, c, u, v);
}

int KhPtInPolyXY(const KHVEC *p, const KHVEC *a, const KHVEC *b, const KHVEC *c)
{
    return InProjectedTriangle(p, a, b, c, AXIS_X, AXIS_Y);
}

int KhPtInPolyYX(const KHVEC *p, const KHVEC *a, const KHVEC *b, const KHVEC *c)
{
    return InProjectedTriangle(p, a, b, c, AXIS_Y, AXIS_X);
}

int KhPtInPolyXZ(const KHVEC *p, const KHVEC *a, const KHVEC *b, const KHVEC *c)
{
    return InProjectedTriangle(p, a, b, c, AXIS_X, AXIS_Z);
}

int KhPtInPolyZX(const KHVEC *p, const KHVEC *a, const KHVEC *b, const KHVEC *c)
{
    return InProjectedTriangle(p, a, b, c, AXIS_Z, AXIS_X);
}

int KhPtInPolyYZ(const KHVEC *p, const KHVEC *a, const KHVEC *b, const KHVEC *c)
{
    return InProjectedTriangle(p, a, b, c, AXIS_Y, AXIS_Z);
}

int KhPtInPolyZY(const KHVEC *p, const KHVEC *a, const KHVEC *b, const KHVEC *c)
{
    return InProjectedTriangle(p, a, b, c, AXIS_Z, AXIS_Y);
}

// Projects along the normal's largest component (ties to Z, then Y), in the
// order of the axes that keeps the winding of KhPlnEqn inside.
int KhPtInPoly(const KHVEC *p, const KHVEC *a, const KHVEC *b, const KHVEC *c, const KHPLANE *plane)
{
    const KHVEC *n = &plane->normal;
    float ax = fabsf(n->x), ay = fabsf(n->y), az = fabsf(n->z);
    if (ay < ax && az < ax)
        return n->x > 0.0f ? KhPtInPolyZY(p, a, b, c) : KhPtInPolyYZ(p, a, b, c);
    if (ay >= ax && az < ay)
        return n->y > 0.0f ? KhPtInPolyXZ(p, a, b, c) : KhPtInPolyZX(p, a, b, c);
    return n->z > 0.0f ? KhPtInPolyYX(p, a, b, c) : KhPtInPolyXY(p, a, b, c);
}

float KhLineToPointDistSqr(const KHVEC *a, const KHVEC *b, const KHVEC *p)
{
    KHVEC unit, from_a, nearest;
    KhVecSub(&unit, b, a);
    float length = KhVecNorm(&unit, &unit);
    KhVecSub(&from_a, p, a);
    float t = KhVecDot(&unit, &from_a);
    if (t <= 0.0f)
        nearest = *a;
    else if (t >= length)
        nearest = *b;
    else {
        nearest = *a;
        KhVecScaleAccum(&nearest, &unit, t);
    }
    return KhVecDistSqr(&nearest, p, nullptr);
}

// A point on a face counts as outside it.
int KhPointRelToBoundingBox(const KHVEC *p, const KHVEC *max, const KHVEC *min)
{
    KH_ASSERT(khplane_path, p && max && min);
    static const int max_bit[3] = {KH_BOX_MAX_X, KH_BOX_MAX_Y, KH_BOX_MAX_Z};
    static const int min_bit[3] = {KH_BOX_MIN_X, KH_BOX_MIN_Y, KH_BOX_MIN_Z};
    int bits = 0;
    for (int axis = AXIS_X; axis <= AXIS_Z; axis++) {
        if (Coord(max, axis) <= Coord(p, axis))
            bits |= max_bit[axis];
        else if (Coord(p, axis) <= Coord(min, axis))
            bits |= min_bit[axis];
    }
    return bits;
}

static void ClipAxisPlane(KHVEC *out, const KHVEC *p, const KHVEC *dir, const float *k, int axis)
{
    float value = k ? *k : 0.0f;
    SetCoord(out, axis, value);
    float t = value - Coord(p, axis), divisor = Coord(dir, axis);
    for (int other = AXIS_X; other <= AXIS_Z; other++)
        if (other != axis)
            SetCoord(out, other, Coord(p, other) + KhSatDiv(t * Coord(dir, other), divisor));
}

void KhClipXPlane(KHVEC *out, const KHVEC *p, const KHVEC *dir, const float *k) { ClipAxisPlane(out, p, dir, k, AXIS_X); }
void KhClipYPlane(KHVEC *out, const KHVEC *p, const KHVEC *dir, const float *k) { ClipAxisPlane(out, p, dir, k, AXIS_Y); }
void KhClipZPlane(KHVEC *out, const KHVEC *p, const KHVEC *dir, const float *k) { ClipAxisPlane(out, p, dir, k, AXIS_Z); }
