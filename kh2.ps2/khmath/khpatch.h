// Bicubic Bezier patches with their partial derivatives, quadratic Bezier
// triangles, and one-dimensional cubic Bezier curves.
#pragma once

#include "khmath/khvec.h"

// A patch is 16 control points, point (i, j) at index 4 j + i with i along u
// and j along v. Corner outputs come in the order (u, v) = (0, 0), (0, 1),
// (1, 0), (1, 1).
KHVEC *KhBezierCubicPatchEvaluate(KHVEC *out, const KHVEC points[16], float u, float v);
// The partial derivative of orders 0 to 3 in u and in v at (u, v).
KHVEC *KhBezierCubicPatchEvaluatePartials(KHVEC *out, const KHVEC points[16], int order_u, int order_v, float u,
                                          float v);

// The partial derivative the suffix names (one letter per differentiation)
// at the four corners.
void KhBezierCubicPatchPartialsU(const KHVEC points[16], KHVEC *c00, KHVEC *c01, KHVEC *c10, KHVEC *c11);
void KhBezierCubicPatchPartialsV(const KHVEC points[16], KHVEC *c00, KHVEC *c01, KHVEC *c10, KHVEC *c11);
void KhBezierCubicPatchPartialsUU(const KHVEC points[16], KHVEC *c00, KHVEC *c01, KHVEC *c10, KHVEC *c11);
void KhBezierCubicPatchPartialsVV(const KHVEC points[16], KHVEC *c00, KHVEC *c01, KHVEC *c10, KHVEC *c11);
void KhBezierCubicPatchPartialsUUU(const KHVEC points[16], KHVEC *c00, KHVEC *c01, KHVEC *c10, KHVEC *c11);
void KhBezierCubicPatchPartialsVVV(const KHVEC points[16], KHVEC *c00, KHVEC *c01, KHVEC *c10, KHVEC *c11);
void KhBezierCubicPatchPartialsUUV(const KHVEC points[16], KHVEC *c00, KHVEC *c01, KHVEC *c10, KHVEC *c11);
void KhBezierCubicPatchPartialsUVV(const KHVEC points[16], KHVEC *c00, KHVEC *c01, KHVEC *c10, KHVEC *c11);
void KhBezierCubicPatchPartialsUUVV(const KHVEC points[16], KHVEC *c00, KHVEC *c01, KHVEC *c10, KHVEC *c11);
void KhBezierCubicPatchPartialsUUVVV(const KHVEC points[16], KHVEC *c00, KHVEC *c01, KHVEC *c10, KHVEC *c11);

// A triangle is 6 control points: corners P0, P3, P5, edge points P1, P2, P4.
KHVEC *KhBezierQuadraticTriangleEvaluateBarycentric(KHVEC *out, const KHVEC points[6], float a, float b, float c);
KHVEC *KhBezierQuadraticTriangleEvaluateParametric(KHVEC *out, const KHVEC points[6], float u, float v);
KHVEC *KhBezierQuadraticTrianglePartialsUU(KHVEC *out, const KHVEC points[6]);
KHVEC *KhBezierQuadraticTrianglePartialsVV(KHVEC *out, const KHVEC points[6]);
KHVEC *KhBezierQuadraticTrianglePartialsUeV(KHVEC *out, const KHVEC points[6]); // along (+1, -1)

// A curve is four Bezier values b0 to b3; its power form the coefficients of
// t³, t², t and 1.
void KhCubicToBez3(const float power[4], float bezier[4]);
void KhBez3ToCubic(const float bezier[4], float power[4]);
void KhBez3Subdiv(const float bezier[4], float left[4], float right[4], float t); // halves apart from the input
float KhBez3EvaluateX(const float bezier[4], float t);
