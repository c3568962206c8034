// Planes n · p + d = 0 and the tests built on them: segments against planes
// and triangles, two planes, a point against a triangle, a segment or a box,
// and a line against the planes X, Y or Z = k.
#pragma once

#include "khmath/khvec.h"

typedef struct KHPLANE {
    KHVEC normal; // unit length from KhPlnEqn, as given from KhPlnEqnPn
    float d;      // -(normal · any point of the plane)
} KHPLANE;
static_assert(sizeof(KHPLANE) == 16, "one quadword");

// Classification bits of KhPointRelToBoundingBox: at or beyond the maximum,
// at or below the minimum.
enum {
    KH_BOX_MAX_X = 1,
    KH_BOX_MAX_Y = 2,
    KH_BOX_MAX_Z = 4,
    KH_BOX_MIN_X = 8,
    KH_BOX_MIN_Y = 16,
    KH_BOX_MIN_Z = 32,
};

// The normal points to the side from which p0, p1, p2 run counter-clockwise.
void KhPlnEqn(KHPLANE *plane, const KHVEC *p0, const KHVEC *p1, const KHVEC *p2);
void KhPlnEqnPn(KHPLANE *plane, const KHVEC *p, const KHVEC *n); // n kept unnormalised
float KhPlnDist(const KHPLANE *plane, const KHVEC *p);
// The end nearer the plane when both lie on one side, else 0.
float KhPlnDist2(const KHPLANE *plane, const KHVEC *p0, const KHVEC *p1);
// 1 and the crossing point when the ends' signs differ (by the sign bit).
int KhPlnLine(const KHPLANE *plane, const KHVEC *p0, const KHVEC *p1, KHVEC *out);
// As KhPlnLine, the crossing also inside the triangle; dist and fraction,
// when given, receive |out - p0| and that over |p1 - p0|.
int KhPlnLine2(const KHPLANE *plane, const KHVEC *a, const KHVEC *b, const KHVEC *c, const KHVEC *p0, const KHVEC *p1,
               KHVEC *out, float *dist, float *fraction);
// The common line as a point and a unit direction; returns 0.
int KhPlnPlnIntersect(const KHPLANE *plane1, const KHPLANE *plane2, KHVEC *point, KHVEC *dir);

// 1 when p is inside the triangle or on its edge, in the projection that the
// plane's normal picks; the named forms use one fixed projection (u, v).
int KhPtInPoly(const KHVEC *p, const KHVEC *a, const KHVEC *b, const KHVEC *c, const KHPLANE *plane);
int KhPtInPolyXY(const KHVEC *p, const KHVEC *a, const KHVEC *b, const KHVEC *c);
int KhPtInPolyYX(const KHVEC *p, const KHVEC *a, const KHVEC *b, const KHVEC *c);
int KhPtInPolyXZ(const KHVEC *p, const KHVEC *a, const KHVEC *b, const KHVEC *c);
int KhPtInPolyZX(const KHVEC *p, const KHVEC *a, const KHVEC *b, const KHVEC *c);
int KhPtInPolyYZ(const KHVEC *p, const KHVEC *a, const KHVEC *b, const KHVEC *c);
int KhPtInPolyZY(const KHVEC *p, const KHVEC *a, const KHVEC *b, const KHVEC *c);

float KhLineToPointDistSqr(const KHVEC *a, const KHVEC *b, const KHVEC *p); // p to the segment a b
int KhPointRelToBoundingBox(const KHVEC *p, const KHVEC *max, const KHVEC *min);

// The line p + t dir where it meets X (Y, Z) = *k, or 0 when k is null; out is
// not p.
void KhClipXPlane(KHVEC *out, const KHVEC *p, const KHVEC *dir, const float *k);
void KhClipYPlane(KHVEC *out, const KHVEC *p, const KHVEC *dir, const float *k);
void KhClipZPlane(KHVEC *out, const KHVEC *p, const KHVEC *dir, const float *k);
