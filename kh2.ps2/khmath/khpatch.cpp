// Bezier patches, triangles and curves.
#include "khmath/khpatch.h"

#include "khmath/khmtx.h"
#include "khmath/khvec4.h"

// The four weights of derivative order 0 to 3 of the cubic Bernstein basis.
static void Weights(float w[4], int order, float t)
{
    // The weights of order 0 sum to 1 and those of orders 1 to 3 to 0, so moving all control
    // points together leaves the derivatives unchanged.
    float s = 1.0f - t;
    switch (order) {
    case 0:
        w[0] = s * s * s, w[1] = 3 * s * s * t, w[2] = 3 * s * t * t, w[3] = t * t * t;
        break;
    case 1:
        w[0] = -3 * s * s, w[1] = 9 * t * t - 12 * t + 3, w[2] = 6 * t - 9 * t * t, w[3] = 3 * t * t;
        break;
    case 2:
        w[0] = 6 - 6 * t, w[1] = 18 * t - 12, w[2] = 6 - 18 * t, w[3] = 6 * t;
        break;
    // The third derivative of a cubic is constant, so t has no part here. Any order outside 0 to 2
    // also lands here.
    default:
        w[0] = -6, w[1] = 18, w[2] = -18, w[3] = 6;
        break;
    }
}

// i runs along u and is the fast index, j runs along v: i = 1, j = 2 is points[9].
static const KHVEC *Point(const KHVEC points[16], int i, int j) { return &points[4 * j + i]; }

KHVEC *KhBezierCubicPatchEvaluatePartials(KHVEC *out, const KHVEC points[16], int order_u, int order_v, float u,
                                          float v)
{
    float wu[4], wv[4];
    Weights(wu, order_u, u);
    Weights(wv, order_v, v);
    // Summed aside, so out may be one of the control points.
    KHVEC sum = khvec_zero;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            KhVecScaleAccum(&sum, Point(points, i, j), wu[i] * wv[j]);
    *out = sum;
    return out;
}

KHVEC *KhBezierCubicPatchEvaluate(KHVEC *out, const KHVEC points[16], float u, float v)
{
    return KhBezierCubicPatchEvaluatePartials(out, points, 0, 0, u, v);
}

// One corner's derivative: the terms in control-point order, zero weights
// left out, the first scaled and the rest accumulated.
static void Corner(KHVEC *out, const KHVEC points[16], int order_u, int order_v, float u, float v)
{
    float wu[4], wv[4];
    Weights(wu, order_u, u);
    Weights(wv, order_v, v);
    int first = 1;
    for (int j = 0; j < 4; j++)
        for (int i = 0; i < 4; i++) {
            float weight = wu[i] * wv[j];
            // At a corner t is exactly 0 or 1, so the vanishing weights come out as exact zeros.
            // Order 1 at t = 0 gives -3, 3, 0, 0.
            if (weight == 0.0f)
                continue;
            // The first term kept overwrites whatever out held. Since out is written while points
            // are still being read, it must not be one of them.
            if (first)
                KhVecScale(out, Point(points, i, j), weight);
            else
                KhVecScaleAccum(out, Point(points, i, j), weight);
            first = 0;
        }
}

static void Corners(const KHVEC points[16], int order_u, int order_v, KHVEC *c00, KHVEC *c01, KHVEC *c10, KHVEC *c11)
{
    // The first digit of each name is u and the second v: c01 belongs to the corner at points[12],
    // c10 to the one at points[3].
    Corner(c00, points, order_u, order_v, 0, 0);
    Corner(c01, points, order_u, order_v, 0, 1);
    Corner(c10, points, order_u, order_v, 1, 0);
    Corner(c11, points, order_u, order_v, 1, 1);
}

// c00 comes to 3 (points[1] - points[0]) and c10 to 3 (points[3] - points[2]).
void KhBezierCubicPatchPartialsU(const KHVEC points[16], KHVEC *c00, KHVEC *c01, KHVEC *c10, KHVEC *c11)
{
    Corners(points, 1, 0, c00, c01, c10, c11);
}

// The same differences taken across rows: c00 is 3 (points[4] - points[0]).
void KhBezierCubicPatchPartialsV(const KHVEC points[16], KHVEC *c00, KHVEC *c01, KHVEC *c10, KHVEC *c11)
{
    Corners(points, 0, 1, c00, c01, c10, c11);
}

// c00 is 6 points[0] - 12 points[1] + 6 points[2].
void KhBezierCubicPatchPartialsUU(const KHVEC points[16], KHVEC *c00, KHVEC *c01, KHVEC *c10, KHVEC *c11)
{
    Corners(points, 2, 0, c00, c01, c10, c11);
}

void KhBezierCubicPatchPartialsVV(const KHVEC points[16], KHVEC *c00, KHVEC *c01, KHVEC *c10, KHVEC *c11)
{
    Corners(points, 0, 2, c00, c01, c10, c11);
}

// Constant along u, so c00 equals c10 and c01 equals c11.
void KhBezierCubicPatchPartialsUUU(const KHVEC points[16], KHVEC *c00, KHVEC *c01, KHVEC *c10, KHVEC *c11)
{
    Corners(points, 3, 0, c00, c01, c10, c11);
}

// Constant along v, so c00 equals c01 and c10 equals c11.
void KhBezierCubicPatchPartialsVVV(const KHVEC points[16], KHVEC *c00, KHVEC *c01, KHVEC *c10, KHVEC *c11)
{
    Corners(points, 0, 3, c00, c01, c10, c11);
}

void KhBezierCubicPatchPartialsUUV(const KHVEC points[16], KHVEC *c00, KHVEC *c01, KHVEC *c10, KHVEC *c11)
{
    Corners(points, 2, 1, c00, c01, c10, c11);
}

void KhBezierCubicPatchPartialsUVV(const KHVEC points[16], KHVEC *c00, KHVEC *c01, KHVEC *c10, KHVEC *c11)
{
    Corners(points, 1, 2, c00, c01, c10, c11);
}

// Each corner draws on the nine nearest control points; in c00, points[5] weighs -12 times -12, or
// 144.
void KhBezierCubicPatchPartialsUUVV(const KHVEC points[16], KHVEC *c00, KHVEC *c01, KHVEC *c10, KHVEC *c11)
{
    Corners(points, 2, 2, c00, c01, c10, c11);
}

// Order 2 in u and 3 in v, so the result does not change with v: c00 equals c01 and c10 equals
// c11.
void KhBezierCubicPatchPartialsUUVVV(const KHVEC points[16], KHVEC *c00, KHVEC *c01, KHVEC *c10, KHVEC *c11)
{
    Corners(points, 2, 3, c00, c01, c10, c11);
}

KHVEC *KhBezierQuadraticTriangleEvaluateBarycentric(KHVEC *out, const KHVEC points[6], float a, float b, float c)
{
    // The terms of (a + b + c) squared, which sum to 1 only when a + b + c is 1; nothing
    // normalises them. The corners are points[0], points[3] and points[5], and the other three
    // belong to the edges between them.
    const float weight[6] = {a * a, (a + a) * b, (a + a) * c, b * b, (b + b) * c, c * c};
    KHVEC sum = khvec_zero;
    for (int k = 0; k < 6; k++)
        KhVecScaleAccum(&sum, &points[k], weight[k]);
    *out = sum;
    return out;
}

// (a, b, c) = (v, w, u) with w = 1 - u - v.
KHVEC *KhBezierQuadraticTriangleEvaluateParametric(KHVEC *out, const KHVEC points[6], float u, float v)
{
    // u = 1 reaches points[5], v = 1 points[0], and u = v = 0 points[3].
    return KhBezierQuadraticTriangleEvaluateBarycentric(out, points, v, 1.0f - u - v, u);
}

// 2 p - 4 q + 2 r: a second difference along one direction.
static KHVEC *SecondDifference(KHVEC *out, const KHVEC *p, const KHVEC *q, const KHVEC *r)
{
    KHVEC sum;
    KhVecScale(&sum, p, 2);
    KhVecScaleAccum(&sum, q, -4);
    KhVecScaleAccum(&sum, r, 2);
    *out = sum;
    return out;
}

// Second derivatives of a quadratic are constant over the triangle, so this and the next two take
// no parameters.
KHVEC *KhBezierQuadraticTrianglePartialsUU(KHVEC *out, const KHVEC points[6])
{
    return SecondDifference(out, &points[3], &points[4], &points[5]);
}

KHVEC *KhBezierQuadraticTrianglePartialsVV(KHVEC *out, const KHVEC points[6])
{
    return SecondDifference(out, &points[0], &points[1], &points[3]);
}

// The direction in which u grows as v shrinks by the same amount, along the edge from points[0] to
// points[5].
KHVEC *KhBezierQuadraticTrianglePartialsUeV(KHVEC *out, const KHVEC points[6])
{
    return SecondDifference(out, &points[0], &points[2], &points[5]);
}

// The row vector of Bezier values times this gives the power coefficients.
static const KHMTX bezier_basis = {{{-1, 3, -3, 1}, {3, -6, 3, 0}, {-3, 3, 0, 0}, {1, 0, 0, 0}}};

// The power coefficients run from the cube down to the constant: 0, 0, 1, 1 becomes -2, 3, 0, 0,
// that is -2 t^3 + 3 t^2.
void KhBez3ToCubic(const float bezier[4], float power[4])
{
    KHVEC4 b = {bezier[0], bezier[1], bezier[2], bezier[3]}, p;
    KhVec4MtxTransformH(&p, &b, &bezier_basis);
    power[0] = p.x, power[1] = p.y, power[2] = p.z, power[3] = p.w;
}

void KhCubicToBez3(const float power[4], float bezier[4])
{
    // All four are read before any write, so both arguments may be the same array. -2, 3, 0, 0
    // gives back 0, 0, 1, 1.
    float p3 = power[0], p2 = power[1], p1 = power[2], p0 = power[3];
    bezier[0] = p0;
    bezier[1] = p0 + p1 / 3;
    bezier[2] = p0 + (p2 + 2 * p1) / 3;
    bezier[3] = p3 + p2 + p1 + p0;
}

// De Casteljau at t.
void KhBez3Subdiv(const float bezier[4], float left[4], float right[4], float t)
{
    float s = 1.0f - t;
    float q0 = s * bezier[0] + t * bezier[1], q1 = s * bezier[1] + t * bezier[2], q2 = s * bezier[2] + t * bezier[3];
    float r0 = s * q0 + t * q1, r1 = s * q1 + t * q2;
    float middle = s * r0 + t * r1;
    // Both halves take the same middle value, so they meet exactly. 0, 0, 1, 1 at t = 0.5 splits
    // into 0, 0, 0.25, 0.5 and 0.5, 0.75, 1, 1.
    left[0] = bezier[0], left[1] = q0, left[2] = r0, left[3] = middle;
    // bezier[3] is read after left is filled, so left must not be the input array; right may be.
    right[0] = middle, right[1] = r1, right[2] = q2, right[3] = bezier[3];
}

float KhBez3EvaluateX(const float bezier[4], float t)
{
    float power[4];
    KhBez3ToCubic(bezier, power);
    // The powers of t descend to match the coefficient order. 0, 0, 1, 1 at t = 0.5 gives -0.25 +
    // 0.75 = 0.5, the middle value of the split above.
    KHVEC4 coefficients = {power[0], power[1], power[2], power[3]}, powers = {t * t * t, t * t, t, 1};
    return KhVec4Dot(&coefficients, &powers);
}
